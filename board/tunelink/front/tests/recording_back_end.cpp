// A back end that records every call with its arguments and answers with fixed values,
// so the front part's forwarding can be checked call by call.
#include <string>

#include "tunelink/tunelink.h"

namespace {

// The string is built on first use and lives until the library goes away, and all recorded calls
// append to this one object.
std::string& Log() {
  static std::string log;
  return log;
}

// Appends one line such as "SetTuningValue(593000)": the arguments in decimal, joined by commas,
// or empty brackets when there are none. std::to_string takes numbers only, so callers pass a
// pointed-to value or a flag in place of a pointer.
template <class... Args>
void Record(const char* name, Args... args) {
  std::string line = name;
  line += '(';
  bool first = true;
  ((line += (first ? "" : ","), line += std::to_string(args), first = false), ...);
  line += ")\n";
  Log() += line;
}

}  // namespace

// Default visibility and C linkage let GetProcAddress find the plain name. The pointer holds only
// until the next recorded call changes the string.
extern "C" __attribute__((visibility("default"))) const char* RecordedCalls() {
  return Log().c_str();
}

int DVBT_INIT_IO(void) {
  Record("INIT_IO");
  return 1;
}
int DVBT_FREE_IO(void) {
  Record("FREE_IO");
  return 1;
}
int DVBT_ResetTuner(void) {
  Record("ResetTuner");
  return 1;
}
int DVBT_SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion) {
  Record("SetChannelParams", sampling_offset, if_offset, bandwidth_code, inversion);
  return 1;
}
int DVBT_SetTuningValue(ULONG frequency_khz) {
  Record("SetTuningValue", frequency_khz);
  // 593000 gives 1 and 950000 gives 0, so a test can see both results.
  return frequency_khz < 900000 ? 1 : 0;
}
int DVBT_GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth, LONG* inversion_or_lock) {
  // The incoming value has to be logged before the assignments below overwrite it.
  Record("GetChannelParams", *inversion_or_lock);
  *sampling_offset = -12;
  *if_offset = 34;
  *bandwidth = TUNELINK_BANDWIDTH_7MHZ;
  *inversion_or_lock = 1;
  return 1;
}
int DVBT_AcquisitionTask(void) {
  Record("AcquisitionTask");
  return 1;
}
int DVBT_SetOfdmParams(LONG mode, LONG unused, LONG constellation, LONG hierarchy, LONG priority, LONG code_rate) {
  Record("SetOfdmParams", mode, unused, constellation, hierarchy, priority, code_rate);
  return 1;
}
int DVBT_GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority, LONG* code_rate) {
  Record("GetOfdmParams");
  *mode = 1;
  *guard = 2;
  *constellation = 3;
  *hierarchy = 4;
  *priority = 5;
  *code_rate = 6;
  return 1;
}
ULONG DVBT_GetLastLockFrequency(void) {
  Record("GetLastLockFrequency");
  return 593166;
}
int DVBT_GetSN(SHORT* signal, SHORT* second) {
  // Logs 1 or 0 for whether the optional second pointer was given.
  Record("GetSN", second != nullptr);
  *signal = 87;
  if (second != nullptr) *second = 65;
  return 1;
}
int DVBT_GetBer(ULONG* first, ULONG* second, ULONG* third) {
  Record("GetBer");
  *first = 100;
  *second = 200;
  *third = 300;
  return 1;
}
