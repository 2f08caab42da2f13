// The capture device's property sets: video proc-amp, video decoder, TV audio and the
// board-I/O set through which the board libraries drive GPIO, I2C and chip registers.
#pragma once

#include "adapter.h"
#include "kernel/ks.h"
#include "kernel/stream_class.h"

namespace zun::driver {

inline constexpr GUID PROPSETID_VIDCAP_TVAUDIO = zun::com::MakeGuid("{6A2E0650-28E4-11D0-A18C-00A0C9118956}");
inline constexpr GUID PROPSETID_VIDCAP_VIDEOPROCAMP = zun::com::MakeGuid("{C6E13360-30AC-11D0-A18C-00A0C9118956}");
inline constexpr GUID PROPSETID_VIDCAP_VIDEODECODER = zun::com::MakeGuid("{C6E13350-30AC-11D0-A18C-00A0C9118956}");

inline constexpr GUID kTvAudioInMediumSet = zun::com::MakeGuid("{A19DC0F1-3B39-11D1-905F-0000C0CC16BA}");
inline constexpr GUID kTvAudioOutMediumSet = zun::com::MakeGuid("{A19DC0F3-3B39-11D1-905F-0000C0CC16BA}");
inline constexpr GUID kAnalogVideoInMediumSet = zun::com::MakeGuid("{A19DC0F4-3B39-11D1-905F-0000C0CC16BA}");

namespace procamp {
inline constexpr ULONG kBrightness = 0, kContrast = 1, kHue = 2, kSaturation = 3;
}
namespace decoder_item {
inline constexpr ULONG kCapabilities = 0, kStandard = 1, kStatus = 2;
}
namespace tvaudio_item {
inline constexpr ULONG kCapabilities = 0, kMode = 1, kAvailableModes = 2;
}

// The stepping range and default that each proc-amp item publishes.
struct ControlValues {
  LONG stepping_delta;
  LONG minimum;
  LONG maximum;
  LONG default_value;
};

inline constexpr ULONG kDevicePropertySetCount = 4;
// The device property table, in the order the stream class is told.
const KSPROPERTY_SET* DevicePropertySets();

// SRB_GET_DEVICE_PROPERTY and SRB_SET_DEVICE_PROPERTY.
void AdapterGetProperty(PHW_STREAM_REQUEST_BLOCK srb);
void AdapterSetProperty(PHW_STREAM_REQUEST_BLOCK srb);

// The board-I/O handlers on the data buffer of a request; the bytes reported in `bytes`.
NTSTATUS BoardIoGetProperty(AdapterExtension& adapter, ULONG id, PVOID data, ULONG* bytes);
NTSTATUS BoardIoSetProperty(AdapterExtension& adapter, ULONG id, PVOID data, ULONG* bytes);

}  // namespace zun::driver
