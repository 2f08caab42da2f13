// The TV window's tuning: one worker thread per tune while the tuning thread keeps
// pumping its messages.
//
// CTuneThread is the tuning object: the worker with its flags, its result and its own copy
// of the channel being tuned. The worker programs the bandwidth and the frequency, lets
// the tuner settle for 500 ms, polls the demodulator for lock at most (lock time + 24) / 25
// times 10 ms apart, and tries the other of 7 and 8 MHz once where the page allows it.
// TvTuning holds the TV window's operations on it (TuneChannel, TuneAndMeasure,
// StopTuningThread, IsTuning), which the program selection, the preview and the scans'
// worker threads call.
//
// The worker stops cooperatively: a stop request is seen between two polls (a poll in
// progress completes) and the thread is joined, never suspended. The waiting thread's 10 ms
// steps end early when the worker ends, so a tune returns as soon as its worker is done
// rather than at the next step. One tune runs at a time:
// a tune from another thread asks the running one to stop and then waits its turn, and a
// tune started from a message pumped during a tune is refused.
//
// The TV window's program change does not wait: StartTune returns once the worker runs,
// the worker's end calls back on its thread (the window posts itself a message there), and
// FinishTune on the window's thread ends the tune. The window keeps painting meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "chanvault/records.h"
#include "tvcore/message_pump.h"
#include "tvcore/tune_graph.h"
#include "tvcore/tuner_port.h"

namespace zun::tvcore {

// What the tuning reads of the TV window when a tune starts.
class TuneOwner {
 public:
  virtual ~TuneOwner() = default;
  // The current page of the active channel table, or null.
  virtual const FreqPage* CurrentPage() const = 0;
  // The lock time in milliseconds ([LockTime] LockTime as the program loaded it).
  virtual int LockTime() const = 0;
};

// The bandwidth code Tunelink takes for a page's bandwidth: 6 MHz 2, 7 MHz 1, else 0.
LONG BandwidthCode(int bandwidth_mhz);
// The code of the retry in the other bandwidth: 7 MHz is retried as 8 and 8 as 7; none
// for other bandwidths.
std::optional<LONG> RetryBandwidthCode(int bandwidth_mhz);
// What TuneChannel and TuneAndMeasure answer besides 1 (locked) and 0 (no lock): the tune
// was not made because the calling thread is already inside a tune (it asked from a
// message pumped while that tune waits); the caller holds its request until the tune ends.
inline constexpr int kTuneNested = -1;

// The polls per bandwidth tried: (lock time + 24) / 25 (5000 ms give 200, 0 gives none).
int PollBudget(int lock_time_ms);

class CTuneThread {
 public:
  static constexpr int kNoPage = -1;
  static constexpr DWORD kSettleMs = 500;
  static constexpr DWORD kPollIntervalMs = 10;
  static constexpr DWORD kWaitStepMs = 10;

  CTuneThread(TunerPort& tuner, MessagePump& pump);
  // Stops and joins a running worker.
  virtual ~CTuneThread();
  CTuneThread(const CTuneThread&) = delete;
  CTuneThread& operator=(const CTuneThread&) = delete;

  // Copies the channel and starts the worker for a page of `bandwidth_mhz` (kNoPage:
  // none). `ended`, when given, is called on the worker's thread as its last step, once
  // Running() is false. False when the thread cannot be started.
  bool Start(const FreqChannel& channel, int bandwidth_mhz, bool retry_other_bandwidth, int lock_time_ms,
             std::function<void()> ended = {});
  // Waits for the worker, waiting up to 10 ms for its end and then, while it still runs,
  // taking at most one message each time. WM_QUIT (posted again) asks the worker to stop
  // and ends the pumping; the worker is joined in every case.
  void WaitForWorker();
  // Asks the worker to end after its current step; returns at once.
  void RequestStop() { stop_.store(true); }
  // The stop protocol: asks the worker to stop and, until it has ended, waits up to 10 ms
  // for its end and dispatches every queued message; then joins it and frees the channel
  // copy.
  void StopWorker();
  // Waits as StopWorker does but leaves the join to the thread that started the worker.
  void StopAndWaitForEnd();

  bool Running() const { return running_.load(); }
  bool Busy() const { return busy_.load(); }
  bool StopRequested() const { return stop_.load(); }
  // The last value of the acquisition (1 = locked); 0 when it never ran.
  int LockResult() const { return lock_result_.load(); }
  const std::optional<FreqChannel>& ChannelCopy() const { return channel_; }

 private:
  void Work();
  // Waits on the process's clock for at most one wait step, ending at once when the worker
  // ends; true when it has ended.
  bool WaitStepForEnd();
  // Blocks for at most `max_block` of real time (without one: until the end) for the
  // worker's end; true when it has ended.
  bool EndedWithin(std::optional<std::chrono::nanoseconds> max_block);
  // Programs one bandwidth, settles and polls; the last acquisition value.
  int TryBandwidth(LONG bandwidth_code, int polls);

  TunerPort& tuner_;
  MessagePump& pump_;
  std::thread worker_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> lock_result_{0};
  // The worker clears running_ under this lock and then wakes the waiting thread.
  std::mutex end_mutex_;
  std::condition_variable ended_;
  std::optional<FreqChannel> channel_;
  std::function<void()> ended_call_;
  int bandwidth_mhz_ = kNoPage;
  bool retry_ = false;
  int lock_time_ms_ = 0;
};

class TvTuning {
 public:
  // `graph` may be null (no graph manager): every tune then fails at once.
  TvTuning(TuneOwner& owner, TuneGraph* graph, TunerPort& tuner, MessagePump& pump);

  // Tunes the channel (its frequency plus its offset): stops the graph, resets the tuner,
  // runs the worker while pumping, runs the graph again. 1 when locked, else 0; 0 at once
  // for a zero frequency and without a graph manager; kTuneNested, touching nothing, for
  // a tune asked from a message pumped during a tune of the same thread.
  int TuneChannel(const FreqChannel& channel);
  // Starts a tune of the channel and returns without waiting for it: stops the graph,
  // resets the tuner and starts the worker, whose end calls `ended` on the worker's thread.
  // The calling thread ends the tune with FinishTune; until then the tune is its own (a
  // tune from another thread waits for it, one from the same thread is refused). 1 when
  // the worker runs; 0 at once for a zero frequency and without a graph manager, and 0
  // after running the graph again when the worker cannot start; kTuneNested, touching
  // nothing, while this thread is inside a tune or another thread tunes.
  int StartTune(const FreqChannel& channel, std::function<void()> ended);
  // On the thread that started the tune, once `ended` has been called: joins the worker,
  // runs the graph again and lets other tunes go on. 1 when locked, else 0; 0 without a
  // started tune.
  int FinishTune();
  // TuneChannel, then on lock the measurement into the caller's record: the offset (last
  // lock frequency minus the frequency), signal quality, bit-error values and OFDM codes.
  int TuneAndMeasure(FreqChannel& channel);
  // Stops a running worker (pumping the calling thread's messages meanwhile), then
  // cancels a scan's pending wait for the program list. Nothing without a graph manager.
  void StopTuningThread();
  // 1 while a worker runs.
  int IsTuning() const { return tune_.Running() ? 1 : 0; }
  // True on the thread a tune runs on (pumping messages): a tune asked from there now
  // would be refused as nested.
  bool InTune() const { return tuning_thread_.load() == std::this_thread::get_id(); }

  CTuneThread& TuneObject() { return tune_; }

 private:
  // True when the calling thread may tune now: not nested, and the running tune asked
  // to stop. Takes the tune lock into `lock`.
  bool EnterTune(std::unique_lock<std::mutex>& lock);
  int TuneLocked(const FreqChannel& channel);
  // Stops the graph, resets the tuner and starts the worker; false, with the graph run
  // again, when it cannot start.
  bool StartWorker(const FreqChannel& channel, std::function<void()> ended);
  // Waits for the worker, runs the graph again and gives the lock result.
  int EndWorker();

  TuneOwner& owner_;
  TuneGraph* graph_;
  TunerPort& tuner_;
  CTuneThread tune_;
  std::mutex tune_mutex_;
  std::atomic<std::thread::id> tuning_thread_{};
  // The tune lock while a tune StartTune began waits for FinishTune.
  std::unique_lock<std::mutex> started_;
};

}  // namespace zun::tvcore
