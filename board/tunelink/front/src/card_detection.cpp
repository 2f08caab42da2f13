#include "card_detection.h"

#include "com/factory.h"
#include "com/ptr.h"
#include "ks/board_io.h"
#include "ks/structures.h"
#include "media/guids.h"
#include "tunelink/board_io_transport.h"
#include "tunelink/tunelink.h"
#include "win/registry.h"

namespace zun::tunelink {
namespace {

constexpr ULONG kProbeHz = 100000;
// The front end's reset line: held low, neither card type's demodulator answers.
constexpr ULONG kFrontEndResetPin = 3;
constexpr ULONG kFirstDataDword = 0;

HRESULT I2cRequest(HANDLE handle, ULONG flags, ULONG command, ULONG frequency, BYTE address,
                   BOARDIO_I2C_BLOCK* answer) {
  BOARDIO_I2C_BLOCK block{};
  block.Property.Set = KSPROPSETID_BoardIo;
  block.Property.Id = KSPROPERTY_BOARDIO_I2C;
  block.Property.Flags = flags;
  block.Command = command;
  block.Frequency = frequency;
  block.Address = address;
  const HRESULT hr = KsPropertyIoctl(handle, &block, sizeof block);
  if (answer != nullptr) *answer = block;
  return hr;
}

HRESULT GpioRequest(HANDLE handle, ULONG command, ULONG bit, ULONG value) {
  BOARDIO_GPIO_BLOCK block{};
  block.Property.Set = KSPROPSETID_BoardIo;
  block.Property.Id = KSPROPERTY_BOARDIO_GPIO;
  block.Property.Flags = KSPROPERTY_TYPE_SET;
  block.Command = command;
  block.Bit = bit;
  block.Value = value;
  block.FirstBit = bit;
  block.LastBit = bit;
  block.Mask = value;
  block.Offset = kFirstDataDword;
  return KsPropertyIoctl(handle, &block, sizeof block);
}

// The last session's close parks the front end in reset (pin 3 low), where no
// demodulator answers: the reset line is raised before the probe, as every start-up
// leaves it, and no other pin is touched.
bool ReleaseFrontEndReset(HANDLE handle) {
  return SUCCEEDED(GpioRequest(handle, boardio::kSetOutputEnableBit, kFrontEndResetPin, 1)) &&
         SUCCEEDED(GpioRequest(handle, boardio::kWriteDataBits, kFrontEndResetPin, 1));
}

// A hardware-mode byte read from `address`: the get answers with the read's status, 0
// when the device acknowledged its address.
bool Answers(HANDLE handle, BYTE address) {
  if (FAILED(I2cRequest(handle, KSPROPERTY_TYPE_SET, boardio::kI2cSetReadAddress, 0, address, nullptr))) return false;
  BOARDIO_I2C_BLOCK answer{};
  if (FAILED(I2cRequest(handle, KSPROPERTY_TYPE_GET, boardio::kI2cHwRead, 0, 0, &answer))) return false;
  return answer.Status == 0;
}

}  // namespace

int ForcedCardType() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LONG result = RegQueryValueEx(key, kCardTypeValue, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_DWORD) return 0;
  return value == TUNELINK_CARD_TYPE1 || value == TUNELINK_CARD_TYPE2 ? static_cast<int>(value) : 0;
}

int ProbeCardType(HANDLE handle) {
  if (!ReleaseFrontEndReset(handle)) return 0;
  if (FAILED(I2cRequest(handle, KSPROPERTY_TYPE_SET, boardio::kI2cHardwareMode, kProbeHz, 0, nullptr))) return 0;
  int type = TUNELINK_NO_CARD;
  if (Answers(handle, kType2DemodulatorAddress)) {
    type = TUNELINK_CARD_TYPE2;
  } else if (Answers(handle, kType1DemodulatorAddress)) {
    type = TUNELINK_CARD_TYPE1;
  }
  I2cRequest(handle, KSPROPERTY_TYPE_SET, boardio::kI2cSoftwareMode, kProbeHz, 0, nullptr);
  return type;
}

int DetectCardType() {
  if (const int forced = ForcedCardType(); forced != 0) return forced;
  const bool com = SUCCEEDED(CoInitialize(nullptr));
  int type = TUNELINK_NO_CARD;
  {
    zun::com::ComPtr<IUnknown> filter;
    filter.Attach(FindCaptureFilter(kCaptureFilterName, CLSID_VideoInputDeviceCategory));
    if (filter) {
      if (HANDLE handle = GetFilterHandle(filter.Get()); handle != nullptr) type = ProbeCardType(handle);
    }
  }
  if (com) CoUninitialize();
  return type;
}

}  // namespace zun::tunelink
