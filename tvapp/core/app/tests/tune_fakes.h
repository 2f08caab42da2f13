// What the tuning tests put around the tuning object: the TV window's page and lock time,
// a graph that counts its calls, a pump whose messages run a test's hook, and a tuner
// port that records every call and either forwards it to the card or answers from a script.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chanvault/records.h"
#include "tvcore/message_pump.h"
#include "tvcore/tune_graph.h"
#include "tvcore/tune_thread.h"
#include "tvcore/tuner_port.h"

namespace tvcore_test {

class Owner final : public zun::tvcore::TuneOwner {
 public:
  Owner(int bandwidth_mhz, int retry, int lock_time_ms) : lock_time_ms_(lock_time_ms) {
    page_.id = 1;
    page_.bandwidthMHz = bandwidth_mhz;
    page_.retryOtherBandwidth = static_cast<uint16_t>(retry);
  }
  const FreqPage* CurrentPage() const override { return has_page_ ? &page_ : nullptr; }
  int LockTime() const override { return lock_time_ms_; }
  void DropPage() { has_page_ = false; }

 private:
  FreqPage page_{};
  bool has_page_ = true;
  int lock_time_ms_;
};

class Graph final : public zun::tvcore::TuneGraph {
 public:
  int Stop() override {
    ++stops;
    return 1;
  }
  int Run() override {
    ++runs;
    return 1;
  }
  void CancelWait() override { ++cancels; }
  std::atomic<int> stops{0}, runs{0}, cancels{0};
};

// Each PumpOne runs the hook once (when set); PumpAll runs it too. The hook's result is
// PumpOne's (false: it was WM_QUIT).
class Pump final : public zun::tvcore::MessagePump {
 public:
  bool PumpOne() override {
    ++pumped;
    return hook ? hook() : true;
  }
  void PumpAll() override {
    ++pumped_all;
    if (hook) hook();
  }
  std::function<bool()> hook;
  std::atomic<int> pumped{0}, pumped_all{0};
};

// One Tunelink call as the port saw it.
struct Call {
  std::string name;
  long value = 0;  // the bandwidth code, the frequency, or the acquisition result
  std::thread::id thread;
};

// Records every call; forwards to `inner` when given, else answers from the script.
class RecordingTuner final : public zun::tvcore::TunerPort {
 public:
  explicit RecordingTuner(zun::tvcore::TunerPort* inner = nullptr) : inner_(inner) {}

  // Script (without an inner port): the poll that locks (0: none), the fourth output of
  // GetChannelParams, the result of SetTuningValue, and the measurements.
  int lock_at_poll = 0;
  LONG go_output = 1;
  int tuning_result = 1;
  ULONG last_lock_khz = 0;

  // Hooks run on the worker's thread after the call, before it returns.
  std::function<void()> after_tuning_value;
  std::function<void()> after_channel_params;
  std::function<void(int poll)> after_poll;

  std::vector<Call> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<long> Values(const std::string& name) const {
    std::vector<long> values;
    for (const Call& call : Calls())
      if (call.name == name) values.push_back(call.value);
    return values;
  }
  int Polls() const { return static_cast<int>(Values("AcquisitionTask").size()); }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    polls_since_tune_ = 0;
  }

  int ResetTuner() override {
    Record("ResetTuner", 0);
    return inner_ ? inner_->ResetTuner() : 1;
  }
  int SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion) override {
    Record("SetChannelParams", bandwidth_code);
    return inner_ ? inner_->SetChannelParams(sampling_offset, if_offset, bandwidth_code, inversion) : 1;
  }
  int SetTuningValue(ULONG frequency_khz) override {
    Record("SetTuningValue", static_cast<long>(frequency_khz));
    polls_since_tune_ = 0;
    const int result = inner_ ? inner_->SetTuningValue(frequency_khz) : tuning_result;
    if (after_tuning_value) after_tuning_value();
    return result;
  }
  int GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth, LONG* go) override {
    int result = 1;
    if (inner_) {
      result = inner_->GetChannelParams(sampling_offset, if_offset, bandwidth, go);
    } else {
      *go = go_output;
    }
    Record("GetChannelParams", *go);
    if (after_channel_params) after_channel_params();
    return result;
  }
  int AcquisitionTask() override {
    const int poll = ++polls_since_tune_;
    const int result = inner_ ? inner_->AcquisitionTask() : (lock_at_poll != 0 && poll >= lock_at_poll ? 1 : 0);
    Record("AcquisitionTask", result);
    if (after_poll) after_poll(poll);
    return result;
  }
  ULONG GetLastLockFrequency() override {
    Record("GetLastLockFrequency", 0);
    return inner_ ? inner_->GetLastLockFrequency() : last_lock_khz;
  }
  int GetSN(SHORT* signal, SHORT* second) override {
    Record("GetSN", 0);
    if (inner_) return inner_->GetSN(signal, second);
    *signal = 70;
    *second = 25;
    return 1;
  }
  int GetBer(ULONG* first, ULONG* second, ULONG* third) override {
    Record("GetBer", 0);
    if (inner_) return inner_->GetBer(first, second, third);
    *first = 1;
    *second = 2;
    *third = 3;
    return 1;
  }
  int GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority,
                    LONG* code_rate) override {
    Record("GetOfdmParams", 0);
    if (inner_) return inner_->GetOfdmParams(mode, guard, constellation, hierarchy, priority, code_rate);
    *mode = 1;
    *guard = 2;
    *constellation = 3;
    *hierarchy = 4;
    *priority = 5;
    *code_rate = 6;
    return 1;
  }

 private:
  void Record(const char* name, long value) {
    std::lock_guard lock(mutex_);
    calls_.push_back({name, value, std::this_thread::get_id()});
  }

  zun::tvcore::TunerPort* inner_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::atomic<int> polls_since_tune_{0};
};

inline FreqChannel Channel(int frequency_khz, int offset_khz = 0) {
  FreqChannel channel{};
  channel.id = 1;
  channel.frequencyKHz = frequency_khz;
  channel.offsetKHz = offset_khz;
  return channel;
}

// Blocks the worker until the tuning object has been asked to stop (by a message the
// tuning thread pumps).
inline void WaitForStopRequest(const zun::tvcore::CTuneThread& tune) {
  while (!tune.StopRequested()) std::this_thread::yield();
}

}  // namespace tvcore_test
