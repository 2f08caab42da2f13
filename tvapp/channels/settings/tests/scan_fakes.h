// A tuner and demultiplexer for the scan workers' tests: frequencies that lock and the
// services each carries, a tune that can be held until it is stopped, and a record of what
// the worker asked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channelsettings/scan_worker.h"

namespace zun::channels::testing {

class FakeScanPort : public ScanPort {
 public:
  struct Service {
    std::string name;
    int video_pid;
    int audio_pid;
  };
  // The transmitters: a tune locks within `capture_khz` of one.
  std::map<int, std::vector<Service>> transmitters;
  int capture_khz = 500;
  // A tune of this frequency waits until StopTuningThread.
  int hold_frequency = -1;
  // The wait for the list is held until StopTuningThread.
  bool hold_wait = false;
  // Each tune takes this long, as a tuner's lock does.
  int tune_ms = 0;

  int TuneAndMeasure(FreqChannel& channel) override {
    if (tune_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(tune_ms));
    std::unique_lock lock(mutex_);
    tuned_.push_back(channel.frequencyKHz);
    if (channel.frequencyKHz == hold_frequency) {
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopped_; });
      holding_ = false;
      return 0;
    }
    for (const auto& [frequency, services] : transmitters) {
      if (std::abs(frequency - channel.frequencyKHz) <= capture_khz) {
        channel.offsetKHz = frequency - channel.frequencyKHz;
        locked_ = frequency;
        return 1;
      }
    }
    locked_ = -1;
    return 0;
  }
  void StopTuningThread() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    ++stops_;
    changed_.notify_all();
  }
  void ResetDemux() override {
    std::lock_guard lock(mutex_);
    ++resets_;
  }
  int WaitForProgramList() override {
    std::unique_lock lock(mutex_);
    if (hold_wait) {
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopped_; });
      holding_ = false;
      return 0;
    }
    return locked_ >= 0 ? 1 : 0;
  }
  DemuxProgramList* GetDemuxProgramList() override {
    std::lock_guard lock(mutex_);
    const auto found = transmitters.find(locked_);
    nodes_.clear();
    list_ = DemuxProgramList{};
    if (found == transmitters.end()) return &list_;
    nodes_.resize(found->second.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      const Service& service = found->second[i];
      nodes_[i].index = static_cast<int>(i) + 1;
      std::memcpy(nodes_[i].name, service.name.data(), std::min<std::size_t>(service.name.size(), 99));
      nodes_[i].videoPid = service.video_pid;
      nodes_[i].audioPid = service.audio_pid;
      nodes_[i].next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
    }
    list_.count = static_cast<int>(nodes_.size());
    list_.head = nodes_.empty() ? nullptr : &nodes_.front();
    list_.tail = nodes_.empty() ? nullptr : &nodes_.back();
    return &list_;
  }

  // Waits until the worker sits in a held tune or wait.
  void WaitUntilHolding() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holding_; });
  }
  std::vector<int> Tuned() const {
    std::lock_guard lock(mutex_);
    return tuned_;
  }
  int Stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  bool holding_ = false;
  int stops_ = 0;
  int resets_ = 0;
  int locked_ = -1;
  std::vector<int> tuned_;
  std::vector<DemuxProgram> nodes_;
  DemuxProgramList list_{};
};

// Records the worker's events.
class RecordedEvents : public ScanEvents {
 public:
  void ChannelStarted(int row) override { Add("start " + std::to_string(row)); }
  void ChannelScanned(int row, bool found) override {
    Add("row " + std::to_string(row) + (found ? " found" : " empty"));
  }
  void ScanBegun() override { Add("begin"); }
  void FrequencyTried(int step, int frequency) override {
    Add("try " + std::to_string(step) + " " + std::to_string(frequency));
  }
  void ScanEnded() override { Add("end"); }
  void Finished() override { Add("finished"); }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace zun::channels::testing
