/*
 * Takes the named mutex, opens the port and runs the start-up sequence, then passes each tuning or
 * measuring call to the Sp7Driver and narrows its result to 1 or 0. InitIo comes first, because it
 * loads the microcode and picks the tuner the later calls rely on; FreeIo undoes it. The members
 * mutex_ and open_ record what is held, so the clean-up paths can tell what is left to release.
 * Measurements land in locals first, so a failed call leaves the caller's outputs as they were,
 * and a null output is skipped.
 */
#include "tunelink/type1/back_end.h"

#include <cstdio>
#include <memory>

#include "tunelink/type1/microcode.h"
#include "win/clock.h"
#include "win/msgbox.h"
#include "win/sync.h"

namespace zun::tunelink::type1 {
namespace {

// The constant false lets a StartUp step show its box and fail in one statement.
bool ShowFailure(const char* text) {
  MessageBox(nullptr, text, "Error", MB_OK);
  return false;
}

struct FileCloser {
  // unique_ptr skips its deleter for a null pointer, so fclose is not called when no folder had
  // the file.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The microcode file from the first folder that has one.
File OpenMicrocode(const std::vector<std::filesystem::path>& folders) {
  // A folder where the open fails for whatever reason is passed over; a null File means that none
  // could be opened.
  for (const auto& folder : folders) {
    if (std::FILE* file = std::fopen((folder / kMicrocodeFileName).c_str(), "rb")) return File(file);
  }
  return nullptr;
}

// The driver's 0, -1 and -2 all become 0, so a caller cannot tell a timeout from a bad argument.
int ToExport(int result) {
  return result == 1 ? 1 : 0;
}

}  // namespace

// After FreeIo or a failed InitIo, open_ is false and mutex_ is null, so nothing is released
// twice.
BackEnd::~BackEnd() {
  if (open_) port_.Close();
  ReleaseMutex();
}

// Clearing mutex_ makes a second call harmless. The handle must be closed as well as released:
// while one stays open the name exists, and the next InitIo would take the card for occupied.
void BackEnd::ReleaseMutex() {
  if (mutex_ == nullptr) return;
  ::ReleaseMutex(mutex_);
  CloseHandle(mutex_);
  mutex_ = nullptr;
}

int BackEnd::InitIo() {
  HANDLE mutex = CreateMutex(nullptr, TRUE, kCardMutexName);
  if (mutex == nullptr) return 0;
  // The name is already there, from another process or from an earlier InitIo without a FreeIo.
  // The error code is read before another call can replace it, and mutex_ is left alone so that an
  // earlier claim of this object survives.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return 0;
  }
  mutex_ = mutex;
  if (!port_.Open()) {
    ReleaseMutex();
    return 0;
  }
  open_ = true;
  if (!StartUp()) {
    // Leave nothing held, so a later start-up can have the card.
    port_.Close();
    open_ = false;
    ReleaseMutex();
    return 0;
  }
  return 1;
}

// The order matters: loading the microcode stops the demodulator, TuneInit selects the tuner that
// TuneProperties and TuneProgram need, and the setters merely store values that Start later
// writes.
bool BackEnd::StartUp() {
  std::vector<std::uint16_t> image;
  {
    File file = OpenMicrocode(microcode_folders_);
    if (!file) return ShowFailure("No microcode file present!");
    if (ReadMicrocode(file.get(), nullptr, &image) != 1) return ShowFailure("SP7_ReadMicrocode fails.");
  }
  if (sp7_.LoadMicrocode(image) != 1) return ShowFailure("SP7_LoadMicrocode fails.");
  if (sp7_.TuneInit(kStartupTunerType) != 1) return ShowFailure("SP7_Tune_init fails.");
  TunerProperties tuner{};
  if (sp7_.TuneProperties(&tuner) != 1) return ShowFailure("SP7_Tune_properties fails.");
  if (sp7_.SetSamplingMode(kSamplingClockKhz, tuner.if_khz, tuner.inversion) != 1) {
    return ShowFailure("SP7_SetSamplingMode fails.");
  }
  if (sp7_.SetAgcParams(tuner.agc_type, 0, 0, 0, static_cast<std::uint16_t>(tuner.agc_flags)) != 1) {
    return ShowFailure("SP7_SetAGCParams fails.");
  }
  if (sp7_.SetOutputEnable(1, 1, 1) != 1) return ShowFailure("SP7_SetOutputEnable fails.");
  if (sp7_.TuneProgram(kDefaultChannelKhz) != 1) return ShowFailure("SP7_Tune_program fails");
  // Code 2 selects 6000 kHz. The 9 is neither 0 nor 1, so the inversion falls back to the one
  // SetSamplingMode stored, which is why this call follows it.
  if (sp7_.SetChannelParams(0, 0, 2, 9) != 1) return ShowFailure("Sp7_SetChannelParams failed.");
  if (sp7_.Start() != 1) return ShowFailure("SP7_Start fails.");
  int locked = 0;
  // Ends at the first lock or after 200 polls. Running out of polls is no failure; the start-up
  // then succeeds without a lock.
  for (int poll = 0; poll < kStartupLockPolls && !locked; ++poll) {
    if (sp7_.LockingStatus(&locked) != 1) return ShowFailure("SP7_LockingStatus fails.");
  }
  sp7_.SetOutputControl(1, 0);
  return true;
}

int BackEnd::FreeIo() {
  // Stop writes registers through the port, so it has to come before Close.
  sp7_.Stop();
  ReleaseMutex();
  if (open_) port_.Close();
  open_ = false;
  return 1;
}

int BackEnd::SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion) {
  return ToExport(sp7_.SetChannelParams(static_cast<int>(sampling_offset), static_cast<int>(if_offset),
                                        static_cast<int>(bandwidth_code), static_cast<int>(inversion)));
}

int BackEnd::SetTuningValue(ULONG frequency_khz) {
  // A refused frequency returns before Start, so the acquisition is not restarted for it.
  if (sp7_.TuneProgram(static_cast<std::uint32_t>(frequency_khz)) != 1) return 0;
  Sleep(10);
  return ToExport(sp7_.Start());
}

int BackEnd::AcquisitionTask() {
  int locked = 0;
  // A single poll without waiting; 0 stands for no lock as well as for a demodulator that was not
  // started.
  return sp7_.LockingStatus(&locked) == 1 && locked ? 1 : 0;
}

int BackEnd::GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth, LONG* inversion) {
  MeasuredChannel channel{};
  if (sp7_.ChannelParams(&channel) != 1) return 0;
  if (sampling_offset != nullptr) *sampling_offset = channel.sampling_offset_khz;
  if (if_offset != nullptr) *if_offset = channel.if_offset_khz;
  if (bandwidth != nullptr) *bandwidth = static_cast<LONG>(channel.bandwidth_code);
  if (inversion != nullptr) *inversion = static_cast<LONG>(channel.inverted);
  return 1;
}

int BackEnd::SetOfdmParams(LONG mode, LONG, LONG constellation, LONG hierarchy, LONG priority, LONG code_rate) {
  return ToExport(sp7_.SetOfdmParams(static_cast<int>(mode), static_cast<int>(constellation),
                                     static_cast<int>(hierarchy), static_cast<int>(priority),
                                     static_cast<int>(code_rate)));
}

int BackEnd::GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority,
                           LONG* code_rate) {
  TransmissionParams params{};
  if (sp7_.TransmissionParameters(&params) != 1) return 0;
  const std::pair<LONG*, std::uint32_t> outputs[] = {
      {mode, params.mode},           {guard, params.guard},       {constellation, params.constellation},
      {hierarchy, params.hierarchy}, {priority, params.priority}, {code_rate, params.code_rate}};
  for (const auto& [output, value] : outputs) {
    if (output != nullptr) *output = static_cast<LONG>(value);
  }
  return 1;
}

int BackEnd::GetSN(SHORT* signal, SHORT* second) {
  std::uint16_t first_value = 0;
  std::uint16_t second_value = 0;
  if (sp7_.SignalQuality(&first_value, &second_value) != 1) return 0;
  if (signal != nullptr) *signal = static_cast<SHORT>(first_value);
  if (second != nullptr) *second = static_cast<SHORT>(second_value);
  return 1;
}

int BackEnd::GetBer(ULONG* first, ULONG* second, ULONG* third) {
  std::uint32_t values[3] = {0, 0, 0};
  if (sp7_.ErrorFigures(&values[0], &values[1], &values[2]) != 1) return 0;
  if (first != nullptr) *first = values[0];
  if (second != nullptr) *second = values[1];
  if (third != nullptr) *third = values[2];
  return 1;
}

int BackEnd::ResetTuner() {
  return ToExport(sp7_.ResetTuner());
}

}  // namespace zun::tunelink::type1
