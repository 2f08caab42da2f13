// The twelve tuning exports of the card-type-2 back end, on one back end per process.
#include "tunelink/board_io_transport.h"
#include "tunelink/tunelink.h"
#include "tunelink/type2/back_end.h"

namespace {

using zun::tunelink::type2::BackEnd;

class TransportPort final : public zun::tunelink::type2::CardPort {
 public:
  bool Open() override { return ::tunelink::BoardIoOpen() == 1; }
  void Close() override { ::tunelink::BoardIoClose(); }
  // A transfer that breaks off is not seen: the demodulator's registers show what happened.
  void I2cWrite(const std::uint8_t* bytes, int count) override { ::tunelink::BoardI2cWrite(bytes, count); }
  std::uint8_t I2cRead(std::uint8_t address, int last_register) override {
    BYTE value = 0;
    ::tunelink::BoardI2cRead(address, last_register, &value);
    return value;
  }
};

BackEnd& Card() {
  static TransportPort port;
  static BackEnd back_end(port);
  return back_end;
}

}  // namespace

TUNELINK_API int DVBT_INIT_IO(void) { return Card().InitIo(); }
TUNELINK_API int DVBT_FREE_IO(void) { return Card().FreeIo(); }
TUNELINK_API int DVBT_ResetTuner(void) { return Card().ResetTuner(); }
TUNELINK_API int DVBT_SetChannelParams(LONG, LONG, LONG bandwidth_code, LONG) {
  return Card().SetChannelParams(bandwidth_code);
}
TUNELINK_API int DVBT_SetTuningValue(ULONG frequency_khz) { return Card().SetTuningValue(frequency_khz); }
TUNELINK_API int DVBT_GetChannelParams(SHORT*, SHORT*, LONG* bandwidth, LONG* locked) {
  return Card().GetChannelParams(bandwidth, locked);
}
TUNELINK_API int DVBT_AcquisitionTask(void) { return Card().AcquisitionTask(); }
TUNELINK_API int DVBT_SetOfdmParams(LONG, LONG, LONG, LONG, LONG, LONG) { return 1; }
TUNELINK_API int DVBT_GetOfdmParams(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) { return 1; }
TUNELINK_API ULONG DVBT_GetLastLockFrequency(void) { return Card().GetLastLockFrequency(); }
TUNELINK_API int DVBT_GetSN(SHORT* signal, SHORT*) { return Card().GetSN(signal); }
TUNELINK_API int DVBT_GetBer(ULONG* first, ULONG* second, ULONG* third) { return Card().GetBer(first, second, third); }
