// The scan workers: the quick scan and the first-run scan visit the channels of a page,
// the all-channel scan steps across the page's frequency range. Each runs on a thread of
// its own, tunes through the tuning port and reads the demultiplexer's service list; it
// changes only the page's channel and program records (and, in an increment scan, the
// group references), and tells its window what it does through ScanEvents, whose
// implementations post messages. Whatever the window reads elsewhere (program lists,
// current program and group, the saved tables) is done by the window on its own thread
// when the scan has ended.
//
// Stopping: Stop clears the worker's running flag before it stops the tuning (which also
// cancels a wait for the service list), so the worker ends after the tune or wait under
// way; the caller then waits for Done while it keeps handling its messages.
#pragma once

#include <atomic>
#include <thread>

#include "chanvault/records.h"
#include "clustora/records.h"
#include "demux/demux.h"

namespace zun::channels {

// What the scans use of the tuning and the media graph.
class ScanPort {
 public:
  virtual ~ScanPort() = default;
  // Tunes the channel and stores its offset and measurements; 1 when the tuner locked.
  virtual int TuneAndMeasure(FreqChannel& channel) = 0;
  // Stops a tune under way and cancels a wait for the service list.
  virtual void StopTuningThread() = 0;
  // Restarts the demultiplexer's service scan (clears a cancel of the wait).
  virtual void ResetDemux() = 0;
  // Waits for the service list; non-zero when it came.
  virtual int WaitForProgramList() = 0;
  // The service list; null when there is none.
  virtual DemuxProgramList* GetDemuxProgramList() = 0;
};

// What a worker tells its window, from the worker's thread.
class ScanEvents {
 public:
  virtual ~ScanEvents() = default;
  // The quick and first-run scans: the channel at `row` is being tuned.
  virtual void ChannelStarted(int /*row*/) {}
  // ... and has been scanned; `found` is its services-found flag.
  virtual void ChannelScanned(int /*row*/, bool /*found*/) {}
  // The all-channel scan: it begins, tries `frequency_khz` as step `step`, has ended.
  virtual void ScanBegun() {}
  virtual void FrequencyTried(int /*step*/, int /*frequency_khz*/) {}
  virtual void ScanEnded() {}
  // The worker is about to end (its records are final once Done holds).
  virtual void Finished() {}
};

class ScanWorker {
 public:
  ScanWorker(ScanPort& port, ScanEvents& events) : port_(port), events_(events) {}
  ~ScanWorker();
  ScanWorker(const ScanWorker&) = delete;
  ScanWorker& operator=(const ScanWorker&) = delete;

  // Scans the channels of `page` in list order. Without increment each channel that
  // delivers services gets them as program records; with increment they are merged into
  // the channel and the page's kind-0 groups (`groups`). False when a scan still runs.
  bool StartQuickScan(FreqPage* page, GroupIndex* groups, bool increment);
  // Steps from the page's scan start to beyond its end (`step_khz`, 4000 kHz after a
  // frequency with services). Without increment the frequencies with services become the
  // page's channels; with increment they are merged into the page (kind-1 group).
  bool StartAllChannelScan(FreqPage* page, GroupIndex* groups, bool increment, int step_khz);

  // Clears the running flag, then stops the tuning. Safe to repeat while waiting for Done.
  void Stop();
  bool Running() const { return running_.load(); }
  // Set when no worker runs (also before the first scan).
  bool Done() const { return done_.load(); }
  // Joins a worker that has set Done.
  void Join();

 private:
  // The services of `channel` after a lock: the found flag, with `take` applied to a list
  // that has services.
  template <typename Take>
  int Collect(FreqChannel& channel, Take take);
  void QuickScan(FreqPage* page, GroupIndex* groups, bool increment);
  void AllChannelScan(FreqPage* page, GroupIndex* groups, bool increment, int step_khz);
  bool Begin();

  ScanPort& port_;
  ScanEvents& events_;
  std::atomic<bool> running_{false};
  std::atomic<bool> done_{true};
  std::thread thread_;
};

}  // namespace zun::channels
