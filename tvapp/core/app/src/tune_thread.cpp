/*
 * Tunes a DVB-T tuner on a worker thread while the calling thread keeps its window messages
 * moving. TvTuning stops the graph, resets the tuner and starts CTuneThread; the worker sets the
 * parameters, polls for a lock and publishes the result, and the caller joins it before the graph
 * runs again. tune_mutex_ admits one tune at a time, and tuning_thread_ lets a call made from a
 * pumped message be refused with kTuneNested. A StartTune that returned 1 must be followed by
 * FinishTune on the same thread, which releases the mutex.
 */
#include "tvcore/tune_thread.h"

#include <system_error>
#include <utility>

#include "tunelink/tunelink.h"
#include "win/clock.h"

namespace zun::tvcore {
namespace {

constexpr int kBandwidth6Mhz = 6;
constexpr int kBandwidth7Mhz = 7;
constexpr int kBandwidth8Mhz = 8;
constexpr int kLocked = 1;
// DVBT_GetChannelParams' fourth output before the call, and the value that lets polling start.
constexpr LONG kChannelParamsUnset = 9;
constexpr LONG kChannelParamsGo = 1;
// A poll budget is one poll per 25 ms of lock time, rounded up.
constexpr int kLockTimePerPollMs = 25;

}  // namespace

LONG BandwidthCode(int bandwidth_mhz) {
  if (bandwidth_mhz == kBandwidth6Mhz) return TUNELINK_BANDWIDTH_6MHZ;
  if (bandwidth_mhz == kBandwidth7Mhz) return TUNELINK_BANDWIDTH_7MHZ;
  // Every width other than 6 or 7 lands here, an unexpected one included.
  return TUNELINK_BANDWIDTH_8MHZ;
}

// 7 and 8 MHz are each other's alternative; 6 MHz has none, so it gets a single attempt even when
// a retry is asked for.
std::optional<LONG> RetryBandwidthCode(int bandwidth_mhz) {
  if (bandwidth_mhz == kBandwidth7Mhz) return TUNELINK_BANDWIDTH_8MHZ;
  if (bandwidth_mhz == kBandwidth8Mhz) return TUNELINK_BANDWIDTH_7MHZ;
  return std::nullopt;
}

int PollBudget(int lock_time_ms) {
  if (lock_time_ms <= 0) return 0;
  // For example, 100 ms gives 124 / 25 = 4 polls and 101 ms gives 125 / 25 = 5.
  return (lock_time_ms + kLockTimePerPollMs - 1) / kLockTimePerPollMs;
}

CTuneThread::CTuneThread(TunerPort& tuner, MessagePump& pump) : tuner_(tuner), pump_(pump) {}

CTuneThread::~CTuneThread() {
  stop_.store(true);
  if (worker_.joinable()) worker_.join();
}

bool CTuneThread::Start(const FreqChannel& channel, int bandwidth_mhz, bool retry_other_bandwidth, int lock_time_ms,
                        std::function<void()> ended) {
  // The old worker must be joined first: it reads the members set below, and assigning to a
  // joinable std::thread terminates the program.
  StopWorker();
  ended_call_ = std::move(ended);
  // The worker reads only the frequency and the offset; the copy links to nothing.
  channel_ = channel;
  channel_->firstProgram = nullptr;
  channel_->lastProgram = nullptr;
  channel_->next = nullptr;
  bandwidth_mhz_ = bandwidth_mhz;
  retry_ = retry_other_bandwidth;
  lock_time_ms_ = lock_time_ms;
  stop_.store(false);
  lock_result_.store(0);
  // Set before the thread exists, so that a late store here cannot overwrite the false a quick
  // worker writes at its end.
  running_.store(true);
  try {
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    running_.store(false);
    stop_.store(false);
    channel_.reset();
    ended_call_ = nullptr;
    return false;
  }
  return true;
}

// No limit waits until the worker ends, a positive limit waits at most that long, and zero only
// yields. The flag is read again at the end, so a worker that finishes during the yield still
// counts.
bool CTuneThread::EndedWithin(std::optional<std::chrono::nanoseconds> max_block) {
  const auto ended = [this] { return !running_.load(); };
  std::unique_lock lock(end_mutex_);
  if (!max_block) {
    ended_.wait(lock, ended);
  } else if (max_block->count() > 0) {
    ended_.wait_for(lock, *max_block, ended);
  } else if (!ended()) {
    // A look that may not block (a virtual clock's step): the worker gets its turn before
    // the time moves on.
    lock.unlock();
    std::this_thread::yield();
  }
  return ended();
}

bool CTuneThread::WaitStepForEnd() {
  return win::CurrentClock().WaitFor(
      std::chrono::milliseconds(kWaitStepMs),
      [this](std::optional<std::chrono::nanoseconds> max_block) { return EndedWithin(max_block); });
}

void CTuneThread::WaitForWorker() {
  bool pumping = true;
  while (running_.load()) {
    if (WaitStepForEnd()) break;
    if (pumping && !pump_.PumpOne()) {
      // The program is ending: the worker stops after its current step, and the quit
      // message waits for the thread's own loop.
      stop_.store(true);
      pumping = false;
    }
  }
  // The worker clears running_ before it calls its end callback, so this join also waits for that
  // callback to return.
  if (worker_.joinable()) worker_.join();
}

// Waits for the end but does not join; the thread stays joinable until StopWorker, WaitForWorker
// or the destructor.
void CTuneThread::StopAndWaitForEnd() {
  if (!running_.load()) return;
  stop_.store(true);
  while (running_.load()) {
    if (WaitStepForEnd()) break;
    pump_.PumpAll();
  }
}

void CTuneThread::StopWorker() {
  StopAndWaitForEnd();
  if (worker_.joinable()) worker_.join();
  channel_.reset();
}

int CTuneThread::TryBandwidth(LONG bandwidth_code, int polls) {
  int result = 0;
  tuner_.SetChannelParams(0, 0, bandwidth_code, TUNELINK_INVERSION_AUTOMATIC);
  // The offset a measured tune stored is added here, so the next tune goes straight to the
  // frequency that locked.
  const ULONG frequency_khz = static_cast<ULONG>(channel_->frequencyKHz + channel_->offsetKHz);
  if (tuner_.SetTuningValue(frequency_khz) == 0) return result;
  Sleep(kSettleMs);
  SHORT sampling_offset = 0;
  SHORT if_offset = 0;
  LONG bandwidth = 0;
  LONG go = kChannelParamsUnset;
  tuner_.GetChannelParams(&sampling_offset, &if_offset, &bandwidth, &go);
  if (go != kChannelParamsGo) return result;
  for (int poll = 0; poll < polls; ++poll) {
    if (stop_.load()) break;
    busy_.store(true);
    result = tuner_.AcquisitionTask();
    lock_result_.store(result);
    if (result == kLocked) break;
    busy_.store(false);
    if (stop_.load()) break;
    Sleep(kPollIntervalMs);
  }
  busy_.store(false);
  return result;
}

void CTuneThread::Work() {
  // Without a current page there is no bandwidth to try, and the result stays at the 0 that Start
  // stored.
  if (bandwidth_mhz_ != kNoPage) {
    const int polls = PollBudget(lock_time_ms_);
    int result = TryBandwidth(BandwidthCode(bandwidth_mhz_), polls);
    const std::optional<LONG> retry_code = RetryBandwidthCode(bandwidth_mhz_);
    if (retry_ && result != kLocked && retry_code) result = TryBandwidth(*retry_code, polls);
    // Stored again because a second attempt can return before its first poll, which would leave
    // the first attempt's value in place.
    lock_result_.store(result);
  }
  busy_.store(false);
  // Taken before the end is told: from then on the starting thread may start the next tune.
  const std::function<void()> ended = std::move(ended_call_);
  {
    // The flag changes under the mutex so that it cannot slip in between a waiter's check and its
    // sleep, where the notification would be lost.
    std::lock_guard lock(end_mutex_);
    running_.store(false);
  }
  ended_.notify_all();
  if (ended) ended();
}

TvTuning::TvTuning(TuneOwner& owner, TuneGraph* graph, TunerPort& tuner, MessagePump& pump)
    : owner_(owner), graph_(graph), tuner_(tuner), tune_(tuner, pump) {}

bool TvTuning::EnterTune(std::unique_lock<std::mutex>& lock) {
  // Checked before locking, since a thread that locks a std::mutex it already holds would not get
  // through.
  if (tuning_thread_.load() == std::this_thread::get_id()) return false;
  // Asks a tune running on another thread to end early, so that the lock below comes free sooner.
  tune_.RequestStop();
  lock = std::unique_lock<std::mutex>(tune_mutex_);
  tuning_thread_.store(std::this_thread::get_id());
  return true;
}

bool TvTuning::StartWorker(const FreqChannel& channel, std::function<void()> ended) {
  graph_->Stop();
  tuner_.ResetTuner();
  const FreqPage* page = owner_.CurrentPage();
  const int bandwidth = page != nullptr ? page->bandwidthMHz : CTuneThread::kNoPage;
  const bool retry = page != nullptr && page->retryOtherBandwidth == 1;
  if (!tune_.Start(channel, bandwidth, retry, owner_.LockTime(), std::move(ended))) {
    graph_->Run();
    return false;
  }
  return true;
}

int TvTuning::EndWorker() {
  tune_.WaitForWorker();
  const int result = tune_.LockResult();
  graph_->Run();
  return result;
}

int TvTuning::TuneLocked(const FreqChannel& channel) {
  return StartWorker(channel, {}) ? EndWorker() : 0;
}

int TvTuning::StartTune(const FreqChannel& channel, std::function<void()> ended) {
  if (channel.frequencyKHz == 0 || graph_ == nullptr) return 0;
  if (tuning_thread_.load() == std::this_thread::get_id()) return kTuneNested;
  // Unlike EnterTune, this neither stops a tune on another thread nor waits for it; a taken mutex
  // is reported as kTuneNested.
  std::unique_lock lock(tune_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return kTuneNested;
  tuning_thread_.store(std::this_thread::get_id());
  if (!StartWorker(channel, std::move(ended))) {
    tuning_thread_.store(std::thread::id{});
    return 0;
  }
  started_ = std::move(lock);
  return 1;
}

int TvTuning::FinishTune() {
  if (!started_.owns_lock() || tuning_thread_.load() != std::this_thread::get_id()) return 0;
  const int result = EndWorker();
  tuning_thread_.store(std::thread::id{});
  started_.unlock();
  return result;
}

int TvTuning::TuneChannel(const FreqChannel& channel) {
  if (channel.frequencyKHz == 0 || graph_ == nullptr) return 0;
  std::unique_lock<std::mutex> lock;
  if (!EnterTune(lock)) return kTuneNested;
  const int result = TuneLocked(channel);
  // Cleared while the mutex is still held, so it cannot erase the id of the next thread to enter.
  tuning_thread_.store(std::thread::id{});
  return result;
}

int TvTuning::TuneAndMeasure(FreqChannel& channel) {
  if (channel.frequencyKHz == 0 || graph_ == nullptr) return 0;
  std::unique_lock<std::mutex> lock;
  if (!EnterTune(lock)) return kTuneNested;
  const int result = TuneLocked(channel);
  if (result == 1) {
    // A channel at 474000 kHz that locked at 474166 kHz gets the offset 166.
    channel.offsetKHz = static_cast<int32_t>(tuner_.GetLastLockFrequency()) - channel.frequencyKHz;
    SHORT quality[2] = {};
    tuner_.GetSN(&quality[0], &quality[1]);
    for (int i = 0; i < 2; ++i) channel.signalQuality[i] = static_cast<uint16_t>(quality[i]);
    ULONG ber[3] = {};
    tuner_.GetBer(&ber[0], &ber[1], &ber[2]);
    for (int i = 0; i < 3; ++i) channel.berValues[i] = static_cast<int32_t>(ber[i]);
    LONG ofdm[6] = {};
    tuner_.GetOfdmParams(&ofdm[0], &ofdm[1], &ofdm[2], &ofdm[3], &ofdm[4], &ofdm[5]);
    for (int i = 0; i < 6; ++i) channel.ofdmCodes[i] = static_cast<uint16_t>(ofdm[i]);
  }
  tuning_thread_.store(std::thread::id{});
  return result;
}

void TvTuning::StopTuningThread() {
  if (graph_ == nullptr) return;
  tune_.StopAndWaitForEnd();
  graph_->CancelWait();
}

}  // namespace zun::tvcore
