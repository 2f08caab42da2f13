// The twelve tuning exports of the card-type-2 back end, on one back end per process.
#include "tunelink/board_io_transport.h"
#include "tunelink/tunelink.h"
#include "tunelink/type2/back_end.h"
#include "win/export_boundary.h"

// Every export runs at the C boundary: a failure to allocate, in the back end's first
// use or in a transfer, is the call's failure (0).
namespace {

using zun::tunelink::type2::BackEnd;

class TransportPort final : public zun::tunelink::type2::CardPort {
 public:
  bool Open() override { return zun::tunelink::BoardIoOpen() == 1; }
  void Close() override { zun::tunelink::BoardIoClose(); }
  // A transfer that breaks off is not seen: the demodulator's registers show what happened.
  void I2cWrite(const std::uint8_t* bytes, int count) override { zun::tunelink::BoardI2cWrite(bytes, count); }
  std::uint8_t I2cRead(std::uint8_t address, int last_register) override {
    BYTE value = 0;
    zun::tunelink::BoardI2cRead(address, last_register, &value);
    return value;
  }
};

BackEnd& Card() {
  static TransportPort port;
  static BackEnd back_end(port);
  return back_end;
}

}  // namespace

TUNELINK_API int DVBT_INIT_IO(void) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().InitIo(); });
}
TUNELINK_API int DVBT_FREE_IO(void) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().FreeIo(); });
}
TUNELINK_API int DVBT_ResetTuner(void) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().ResetTuner(); });
}
TUNELINK_API int DVBT_SetChannelParams(LONG, LONG, LONG bandwidth_code, LONG) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().SetChannelParams(bandwidth_code); });
}
TUNELINK_API int DVBT_SetTuningValue(ULONG frequency_khz) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().SetTuningValue(frequency_khz); });
}
TUNELINK_API int DVBT_GetChannelParams(SHORT*, SHORT*, LONG* bandwidth, LONG* locked) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().GetChannelParams(bandwidth, locked); });
}
TUNELINK_API int DVBT_AcquisitionTask(void) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().AcquisitionTask(); });
}
TUNELINK_API int DVBT_SetOfdmParams(LONG, LONG, LONG, LONG, LONG, LONG) {
  return zun::win::AtExportBoundary<int>(0, [&] { return 1; });
}
TUNELINK_API int DVBT_GetOfdmParams(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) {
  return zun::win::AtExportBoundary<int>(0, [&] { return 1; });
}
TUNELINK_API ULONG DVBT_GetLastLockFrequency(void) {
  return zun::win::AtExportBoundary<ULONG>(0, [&] { return Card().GetLastLockFrequency(); });
}
TUNELINK_API int DVBT_GetSN(SHORT* signal, SHORT*) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().GetSN(signal); });
}
TUNELINK_API int DVBT_GetBer(ULONG* first, ULONG* second, ULONG* third) {
  return zun::win::AtExportBoundary<int>(0, [&] { return Card().GetBer(first, second, third); });
}
