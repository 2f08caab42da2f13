// The card-type-1 back end behind the twelve tuning exports: the named mutex that lets
// one user hold the card, the start-up with the microcode upload and the default
// channel, tuning, lock polling and the measurements.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tunelink/type1/card_port.h"
#include "tunelink/type1/sp7.h"
#include "win/types.h"

namespace zun::tunelink::type1 {

inline constexpr const char* kCardMutexName = "Code_DVBT";
inline constexpr std::uint32_t kSamplingClockKhz = 61000;
inline constexpr int kStartupTunerType = 6;
inline constexpr std::uint32_t kDefaultChannelKhz = 593000;
inline constexpr int kStartupLockPolls = 200;

class BackEnd {
 public:
  // `microcode_folders`: where the microcode file is looked for, in order.
  BackEnd(CardPort& port, std::vector<std::filesystem::path> microcode_folders)
      : port_(port), sp7_(port), microcode_folders_(std::move(microcode_folders)) {}
  ~BackEnd();
  BackEnd(const BackEnd&) = delete;
  BackEnd& operator=(const BackEnd&) = delete;

  int InitIo();
  int FreeIo();
  int SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion);
  int SetTuningValue(ULONG frequency_khz);
  int AcquisitionTask();
  int GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth, LONG* inversion);
  int SetOfdmParams(LONG mode, LONG unused, LONG constellation, LONG hierarchy, LONG priority, LONG code_rate);
  int GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority, LONG* code_rate);
  ULONG GetLastLockFrequency() const { return sp7_.TunerFrequency(); }
  int GetSN(SHORT* signal, SHORT* second);
  int GetBer(ULONG* first, ULONG* second, ULONG* third);
  int ResetTuner();

  Sp7Driver& sp7() { return sp7_; }

 private:
  // The start-up after the card is open; false after its error box.
  bool StartUp();
  void ReleaseMutex();

  CardPort& port_;
  Sp7Driver sp7_;
  std::vector<std::filesystem::path> microcode_folders_;
  HANDLE mutex_ = nullptr;
  bool open_ = false;
};

}  // namespace zun::tunelink::type1
