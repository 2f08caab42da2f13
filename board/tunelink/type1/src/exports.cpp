// The twelve tuning exports of the card-type-1 back end, on one back end per process.
#include <filesystem>

#include "transport_port.h"
#include "tunelink/tunelink.h"
#include "tunelink/type1/back_end.h"
#include "win/export_boundary.h"
#include "win/module.h"
#include "win/paths.h"

// Every export runs at the C boundary: a failure to allocate, in the back end's first
// use or in a transfer, is the call's failure (0).
namespace {

using zun::tunelink::type1::BackEnd;
using zun::tunelink::type1::TransportPort;

// The microcode is looked for in the current folder, then beside this library.
std::vector<std::filesystem::path> MicrocodeFolders() {
  // The order is the search order: a microcode file in the current folder wins over one beside the
  // library.
  std::vector<std::filesystem::path> folders = {std::filesystem::path(".")};
  char file_name[4096] = {};
  const DWORD length = GetModuleFileName(zun::win::ThisModule(), file_name, sizeof file_name);
  // A length of 0 is a failure, and a length equal to the buffer size means the path was cut off.
  // In both cases the current folder remains the sole candidate.
  if (length > 0 && length < sizeof file_name) folders.push_back(zun::win::HostPath(file_name).parent_path());
  return folders;
}

// Both objects are built on the first export call. The port is declared first and so destroyed
// last, because the back end holds a reference to it and may still close it in its destructor. If
// building throws, the next call tries again.
BackEnd& Card() {
  static TransportPort port;
  static BackEnd back_end(port, MicrocodeFolders());
  return back_end;
}

}  // namespace

TUNELINK_API int DVBT_INIT_IO(void) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().InitIo(); });
}
// Called before any other export, this still builds the back end first.
TUNELINK_API int DVBT_FREE_IO(void) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().FreeIo(); });
}
TUNELINK_API int DVBT_ResetTuner(void) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().ResetTuner(); });
}
TUNELINK_API int DVBT_SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion) {
  return zun::win::AtExportBoundary<int>(
      0, [&] { return Card().SetChannelParams(sampling_offset, if_offset, bandwidth_code, inversion); });
}
// On success a new acquisition has been started but need not have locked; DVBT_AcquisitionTask
// polls for that.
TUNELINK_API int DVBT_SetTuningValue(ULONG frequency_khz) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().SetTuningValue(frequency_khz); });
}
TUNELINK_API int DVBT_GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth, LONG* inversion) {
  return zun::win::AtExportBoundary<int>(
      0, [&] { return Card().GetChannelParams(sampling_offset, if_offset, bandwidth, inversion); });
}
TUNELINK_API int DVBT_AcquisitionTask(void) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().AcquisitionTask(); });
}
// The second argument is accepted and ignored by the back end. The values are stored and reach the
// chip at the next start, for example through DVBT_SetTuningValue.
TUNELINK_API int DVBT_SetOfdmParams(LONG mode, LONG unused, LONG constellation, LONG hierarchy, LONG priority,
                                    LONG code_rate) {
  return zun::win::AtExportBoundary<int>(
      0, [&] { return Card().SetOfdmParams(mode, unused, constellation, hierarchy, priority, code_rate); });
}
TUNELINK_API int DVBT_GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority,
                                    LONG* code_rate) {
  return zun::win::AtExportBoundary<int>(
      0, [&] { return Card().GetOfdmParams(mode, guard, constellation, hierarchy, priority, code_rate); });
}
// This is the frequency the last accepted tuning really selects, which may differ from the one
// requested, and it is recorded whether or not a lock followed. It is 0 before the first tuning
// and also when the call fails at the boundary.
TUNELINK_API ULONG DVBT_GetLastLockFrequency(void) {
  return zun::win::AtExportBoundary<ULONG>(0, [&] { return Card().GetLastLockFrequency(); });
}
TUNELINK_API int DVBT_GetSN(SHORT* signal, SHORT* second) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().GetSN(signal, second); });
}
// Needs a started and locked demodulator; otherwise it returns 0 and writes no output.
TUNELINK_API int DVBT_GetBer(ULONG* first, ULONG* second, ULONG* third) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().GetBer(first, second, third); });
}
