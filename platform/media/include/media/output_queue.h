// An output queue: delivers samples, end of stream and new segments to an input pin on a
// thread of its own, in the order they were queued.
//
// The producer blocks while `list_size` samples wait, so a slow consumer holds back its
// producer instead of letting memory grow. BeginFlush drops what waits, passes the flush
// downstream and releases a blocked producer; EndFlush waits until the thread is idle and
// passes EndFlush on. With `auto_detect` the queue delivers directly on the caller's
// thread when the input pin says its Receive never blocks. Destruction ends the thread
// cooperatively: stop the downstream filter first so a delivery in progress returns.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "com/ptr.h"
#include "media/base_pins.h"
#include "media/interfaces.h"

class COutputQueue {
 public:
  // `batch_size` samples go together to ReceiveMultiple (1 uses Receive); `batch_exact`
  // holds a batch until it is full or an end of stream or flush arrives.
  COutputQueue(IPin* input_pin, HRESULT* result, bool auto_detect, bool queue, LONG batch_size, bool batch_exact,
               LONG list_size, int thread_priority = 0);
  ~COutputQueue();
  COutputQueue(const COutputQueue&) = delete;
  COutputQueue& operator=(const COutputQueue&) = delete;

  // Takes the caller's reference to the sample. Returns the first delivery failure seen,
  // after which samples are released unsent; S_FALSE while flushing.
  HRESULT Receive(IMediaSample* sample);
  // Receive for several samples; `processed` counts those taken.
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed);
  void EOS();
  void NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  void BeginFlush();
  void EndFlush();
  // Sends a batch that waits for more samples (batch_exact).
  void SendAnyway();
  // Ends the queue as its pin stops: drops what waits, releases a blocked producer and
  // refuses what comes after, without a word downstream (a stopped filter downstream
  // must not be left flushing when the graph runs again).
  void Close();

  bool IsQueued() const { return queued_; }
  // Samples waiting to be delivered.
  LONG QueuedSamples();
  // Waits up to `limit_ms` until everything queued was delivered; false when time ran out.
  bool WaitDelivered(DWORD limit_ms);
  HRESULT LastResult();

 private:
  struct Entry {
    enum Kind { kSample, kEndOfStream, kNewSegment } kind;
    IMediaSample* sample = nullptr;  // with the queue's reference
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    double rate = 1.0;
  };

  void Thread();
  void DeliverBatch(std::deque<Entry>& batch);
  void ReleaseQueued();

  zun::com::ComPtr<IPin> pin_;
  zun::com::ComPtr<IMemInputPin> input_;
  bool queued_ = true;
  const LONG batch_size_;
  const bool batch_exact_;
  const LONG list_size_;

  std::mutex mutex_;
  std::condition_variable work_;   // the thread has something to do
  std::condition_variable space_;  // a producer may go on
  std::condition_variable idle_;   // the thread delivers nothing now
  std::deque<Entry> entries_;
  LONG queued_samples_ = 0;
  bool flushing_ = false;
  bool terminate_ = false;
  bool send_anyway_ = false;
  bool delivering_ = false;
  HRESULT result_ = S_OK;
  std::thread thread_;
};

// An output pin that delivers through an output queue of its own while active (list of
// `list_size` samples), so a slow downstream filter never stalls the thread that delivers.
// Deliver takes the caller's reference; the queue is made when the pin becomes active and
// closed when it becomes inactive. A delivery in progress keeps its queue alive, so the pin
// never holds its lock while a producer waits for room.
class CQueuedOutputPin : public CBaseOutputPin {
 public:
  static constexpr LONG kDefaultListSize = 10;
  using CBaseOutputPin::CBaseOutputPin;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // Waits up to `limit_ms` until what was delivered has reached the input pin (true at once
  // while inactive); false when time ran out.
  bool WaitDelivered(DWORD limit_ms);

 private:
  std::shared_ptr<COutputQueue> Queue();

  std::mutex queue_mutex_;
  std::shared_ptr<COutputQueue> queue_;
};
