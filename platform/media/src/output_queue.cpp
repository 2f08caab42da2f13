/*
 * Passes samples, segment starts and ends of stream to a downstream input pin, either directly on
 * the caller's thread or through a bounded queue emptied by a thread of its own. Control entries
 * share the queue with the samples, so their order is kept. One mutex guards the queue's state and
 * is not held during calls downstream. Three conditions signal work to the thread, space to
 * producers and idleness to those who wait for delivery. The pin class at the end creates a queue
 * when it becomes active and closes it when it becomes inactive.
 */
#include "media/output_queue.h"

#include <chrono>
#include <vector>

COutputQueue::COutputQueue(IPin* input_pin, HRESULT* result, bool auto_detect, bool queue, LONG batch_size,
                           bool batch_exact, LONG list_size, int)
    : pin_(input_pin),
      batch_size_(batch_size < 1 ? 1 : batch_size),
      batch_exact_(batch_exact),
      list_size_(list_size < 1 ? 1 : list_size) {
  // Without a usable input pin no thread is started; samples are later released with an error and
  // control calls do nothing.
  if (input_pin == nullptr || FAILED(input_pin->QueryInterface(IID_IMemInputPin, input_.PutVoid()))) {
    if (result) *result = VFW_E_NOT_CONNECTED;
    queued_ = false;
    return;
  }
  // With auto-detection the caller's choice is ignored: only an input that states it cannot block,
  // with S_FALSE, is called directly.
  queued_ = auto_detect ? input_->ReceiveCanBlock() != S_FALSE : queue;
  if (queued_) thread_ = std::thread([this] { Thread(); });
  if (result) *result = S_OK;
}

COutputQueue::~COutputQueue() {
  Close();
}

void COutputQueue::ReleaseQueued() {
  // Entries are swapped out under the lock but released outside it, because Release runs the
  // sample's own code, which may take other locks.
  std::deque<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(entries_);
    queued_samples_ = 0;
  }
  space_.notify_all();
  for (Entry& entry : dropped) {
    if (entry.sample) entry.sample->Release();
  }
}

HRESULT COutputQueue::Receive(IMediaSample* sample) {
  LONG processed = 0;
  return ReceiveMultiple(&sample, 1, &processed);
}

// Takes over one reference to each sample, whether it is delivered, queued or refused, so the
// caller must not release them again. processed must not be null.
HRESULT COutputQueue::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  *processed = 0;
  if (!input_) {
    for (LONG i = 0; i < count; ++i) samples[i]->Release();
    return VFW_E_NOT_CONNECTED;
  }
  if (!queued_) {
    HRESULT result;
    {
      std::lock_guard lock(mutex_);
      result = terminate_ ? VFW_E_WRONG_STATE : result_;
    }
    if (result == S_OK) {
      result = input_->ReceiveMultiple(samples, count, processed);
      // Only the first failure is kept. It refuses later samples until EndFlush clears it.
      std::lock_guard lock(mutex_);
      if (FAILED(result) && SUCCEEDED(result_)) result_ = result;
    }
    for (LONG i = 0; i < count; ++i) samples[i]->Release();
    return result;
  }
  std::unique_lock lock(mutex_);
  for (LONG i = 0; i < count; ++i) {
    // Blocks the producer at the bound, until the thread takes a sample or a flush or
    // the end drops what waits.
    space_.wait(lock, [this] { return queued_samples_ < list_size_ || flushing_ || terminate_; });
    if (flushing_ || terminate_ || result_ != S_OK) {
      // A flush takes precedence over an earlier failure, and S_FALSE tells the producer that this
      // is no error. Samples queued before this one stay counted in processed; the rest are
      // released.
      const HRESULT refused = flushing_ ? S_FALSE : (result_ != S_OK ? result_ : VFW_E_WRONG_STATE);
      lock.unlock();
      for (LONG j = i; j < count; ++j) samples[j]->Release();
      return refused;
    }
    entries_.push_back(Entry{Entry::kSample, samples[i]});
    ++queued_samples_;
    ++*processed;
  }
  lock.unlock();
  work_.notify_one();
  return S_OK;
}

void COutputQueue::EOS() {
  if (!input_) return;
  if (!queued_) {
    pin_->EndOfStream();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (flushing_) return;
    // Queued behind the waiting samples so that it cannot overtake them. Control entries do not
    // count towards the bound, so this call never waits for space.
    entries_.push_back(Entry{Entry::kEndOfStream});
  }
  work_.notify_one();
}

void COutputQueue::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!input_) return;
  if (!queued_) {
    pin_->NewSegment(start, stop, rate);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (flushing_) return;
    entries_.push_back(Entry{Entry::kNewSegment, nullptr, start, stop, rate});
  }
  work_.notify_one();
}

// Lets an incomplete exact batch go out. If nothing is queued, the flag stays set and applies to
// the next entry.
void COutputQueue::SendAnyway() {
  {
    std::lock_guard lock(mutex_);
    send_anyway_ = true;
  }
  work_.notify_one();
}

void COutputQueue::BeginFlush() {
  if (!input_) return;
  {
    std::lock_guard lock(mutex_);
    // Set before the queue is emptied, so a producer woken by the free space is refused and cannot
    // refill it.
    flushing_ = true;
  }
  space_.notify_all();
  ReleaseQueued();
  // Downstream flushes now; that also ends a delivery the thread is blocked in.
  pin_->BeginFlush();
}

void COutputQueue::EndFlush() {
  if (!input_) return;
  {
    std::unique_lock lock(mutex_);
    // A delivery begun before the flush must return before downstream leaves its flushing state,
    // or an old sample could arrive after it. This must not be called from the queue's own thread,
    // which would wait for itself.
    idle_.wait(lock, [this] { return !delivering_ || terminate_; });
  }
  ReleaseQueued();
  pin_->EndFlush();
  std::lock_guard lock(mutex_);
  // New samples are accepted only after downstream has ended its flush, and with any earlier
  // failure forgotten.
  flushing_ = false;
  result_ = S_OK;
}

void COutputQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    terminate_ = true;
  }
  work_.notify_all();
  space_.notify_all();
  // The thread ends once a delivery in progress returns, so nothing of this queue
  // arrives downstream after it is closed.
  if (thread_.joinable()) {
    // A thread cannot join itself, so a close that comes from within a delivery detaches it. A
    // second Close finds nothing to join.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  ReleaseQueued();
}

LONG COutputQueue::QueuedSamples() {
  std::lock_guard lock(mutex_);
  return queued_samples_;
}

HRESULT COutputQueue::LastResult() {
  std::lock_guard lock(mutex_);
  return result_;
}

// True once nothing is queued or being delivered, or when the queue is closing; false when the
// time runs out.
bool COutputQueue::WaitDelivered(DWORD limit_ms) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(limit_ms),
                        [this] { return (entries_.empty() && !delivering_) || terminate_; });
}

void COutputQueue::Thread() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] {
      if (terminate_) return true;
      if (entries_.empty()) return false;
      // With an exact batch of 4, three samples wait here. A fourth sample, a control entry or
      // SendAnyway lets them go.
      if (!batch_exact_ || send_anyway_ || batch_size_ == 1) return true;
      // An exact batch waits until it is full or something other than a sample comes.
      LONG samples = 0;
      for (const Entry& entry : entries_) {
        if (entry.kind != Entry::kSample) return true;
        if (++samples >= batch_size_) return true;
      }
      return false;
    });
    if (terminate_) break;
    send_anyway_ = false;
    std::deque<Entry> batch;
    // Up to a batch of samples, or one control entry.
    while (!entries_.empty()) {
      Entry& next = entries_.front();
      if (next.kind != Entry::kSample) {
        // For three samples followed by an end of stream, the samples form one batch; the end of
        // stream stays at the front and goes out alone in the next round.
        if (batch.empty()) {
          batch.push_back(next);
          entries_.pop_front();
        }
        break;
      }
      batch.push_back(next);
      entries_.pop_front();
      --queued_samples_;
      if (static_cast<LONG>(batch.size()) >= batch_size_) break;
    }
    // Set before the lock is released, so WaitDelivered cannot find the queue empty while this
    // batch is still on its way.
    delivering_ = true;
    lock.unlock();
    space_.notify_all();
    DeliverBatch(batch);
    lock.lock();
    delivering_ = false;
    idle_.notify_all();
  }
  delivering_ = false;
  idle_.notify_all();
}

// Runs without the lock, so producers can go on queueing. Control entries are sent even after a
// failure; samples are then only released.
void COutputQueue::DeliverBatch(std::deque<Entry>& batch) {
  if (batch.empty()) return;
  const Entry first = batch.front();
  if (first.kind == Entry::kEndOfStream) {
    pin_->EndOfStream();
    return;
  }
  if (first.kind == Entry::kNewSegment) {
    pin_->NewSegment(first.start, first.stop, first.rate);
    return;
  }
  HRESULT previous;
  {
    std::lock_guard lock(mutex_);
    previous = result_;
  }
  HRESULT result = previous;
  if (previous == S_OK) {
    if (batch.size() == 1) {
      result = input_->Receive(batch.front().sample);
    } else {
      std::vector<IMediaSample*> samples;
      for (const Entry& entry : batch) samples.push_back(entry.sample);
      LONG processed = 0;
      result = input_->ReceiveMultiple(samples.data(), static_cast<LONG>(samples.size()), &processed);
    }
  }
  for (Entry& entry : batch) entry.sample->Release();
  // A failure sticks until the next flush; a refusal while flushing (S_FALSE) does not.
  if (FAILED(result)) {
    std::lock_guard lock(mutex_);
    if (SUCCEEDED(result_)) result_ = result;
  }
}

// A pin that is not connected becomes active without a queue. The queue chooses by itself between
// direct calls and a thread, and sends samples one at a time.
HRESULT CQueuedOutputPin::Active() {
  const HRESULT result = CBaseOutputPin::Active();
  if (FAILED(result) || !IsConnected()) return result;
  HRESULT made = S_OK;
  auto queue = std::make_shared<COutputQueue>(GetConnected(), &made, true, true, 1, false, kDefaultListSize);
  if (FAILED(made)) return made;
  std::lock_guard lock(queue_mutex_);
  queue_ = std::move(queue);
  return result;
}

HRESULT CQueuedOutputPin::Inactive() {
  std::shared_ptr<COutputQueue> queue;
  {
    std::lock_guard lock(queue_mutex_);
    // Taken out under the lock but closed outside it, since closing may wait for a delivery, and
    // Queue must not block for that long.
    queue = std::move(queue_);
  }
  if (queue) queue->Close();
  return CBaseOutputPin::Inactive();
}

// Returns a shared copy, so a queue in use stays alive when Inactive removes it; once closed, it
// refuses further samples.
std::shared_ptr<COutputQueue> CQueuedOutputPin::Queue() {
  std::lock_guard lock(queue_mutex_);
  return queue_;
}

HRESULT CQueuedOutputPin::Deliver(IMediaSample* sample) {
  const std::shared_ptr<COutputQueue> queue = Queue();
  if (!queue) {
    // The reference is consumed here too, as the queue would have done, so callers treat every
    // outcome alike.
    sample->Release();
    return VFW_E_NOT_COMMITTED;
  }
  return queue->Receive(sample);
}

bool CQueuedOutputPin::WaitDelivered(DWORD limit_ms) {
  const std::shared_ptr<COutputQueue> queue = Queue();
  // Without a queue nothing can be waiting, so this counts as delivered.
  return !queue || queue->WaitDelivered(limit_ms);
}

HRESULT CQueuedOutputPin::DeliverEndOfStream() {
  // Without a queue there is nobody to tell, and the call still succeeds; the flush and segment
  // calls below do the same.
  if (const auto queue = Queue()) queue->EOS();
  return S_OK;
}

HRESULT CQueuedOutputPin::DeliverBeginFlush() {
  if (const auto queue = Queue()) queue->BeginFlush();
  return S_OK;
}

HRESULT CQueuedOutputPin::DeliverEndFlush() {
  if (const auto queue = Queue()) queue->EndFlush();
  return S_OK;
}

HRESULT CQueuedOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (const auto queue = Queue()) queue->NewSegment(start, stop, rate);
  return S_OK;
}
