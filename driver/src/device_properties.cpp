/*
 * Answers the get and set requests that reach the capture device for picture controls, the video
 * standard, TV audio and board I/O. A static table tells the stream class which items exist, how
 * large their blocks are and which can be set; HandleProperty then picks a helper by the request's
 * set GUID and item id. The helpers read and write fields at fixed byte offsets in the caller's
 * block and act on the adapter's decoder and the driver-wide state. Status and byte count go back
 * through the request block, and requests are refused until the adapter's chip objects exist.
 */
#include "device_properties.h"

#include <cstring>

#include "decoder_scaler.h"
#include "device_settings.h"

namespace zun::driver {
namespace {

constexpr ControlValues kControlValues{39, kControlMin, kControlMax, kControlDefault};

// Each entry gives the item id, get support, the minimum property and data sizes, set support and
// the published values. The sizes must agree with what the get helper reports: 80 here is the 80
// that TvAudioGet stores in bytes.
const KSPROPERTY_ITEM kTvAudioItems[] = {
    {tvaudio_item::kCapabilities, TRUE, 80, 80, FALSE, nullptr},
    {tvaudio_item::kMode, TRUE, 32, 32, TRUE, nullptr},
    {tvaudio_item::kAvailableModes, TRUE, 32, 32, FALSE, nullptr},
};
// One set of values serves all four items. Items are told apart by id, so contrast standing before
// brightness has no effect.
const KSPROPERTY_ITEM kProcAmpItems[] = {
    {procamp::kContrast, TRUE, 40, 40, TRUE, &kControlValues},
    {procamp::kBrightness, TRUE, 40, 40, TRUE, &kControlValues},
    {procamp::kHue, TRUE, 40, 40, TRUE, &kControlValues},
    {procamp::kSaturation, TRUE, 40, 40, TRUE, &kControlValues},
};
const KSPROPERTY_ITEM kDecoderItems[] = {
    {decoder_item::kCapabilities, TRUE, 40, 40, FALSE, nullptr},
    {decoder_item::kStandard, TRUE, 32, 32, TRUE, nullptr},
    {decoder_item::kStatus, TRUE, 32, 32, FALSE, nullptr},
};
const KSPROPERTY_ITEM kBoardIoItems[] = {
    {KSPROPERTY_BOARDIO_GPIO, TRUE, sizeof(BOARDIO_GPIO_BLOCK), sizeof(BOARDIO_GPIO_BLOCK), TRUE, nullptr},
    {KSPROPERTY_BOARDIO_I2C, TRUE, sizeof(BOARDIO_I2C_BLOCK), sizeof(BOARDIO_I2C_BLOCK), TRUE, nullptr},
    {KSPROPERTY_BOARDIO_REGISTER, TRUE, sizeof(BOARDIO_REGISTER_BLOCK), sizeof(BOARDIO_REGISTER_BLOCK), TRUE, nullptr},
};

// The counts are written by hand and must follow the arrays above. An item added to an array stays
// invisible until its count grows, and a count that is too large makes the reader run past the
// array's end.
const KSPROPERTY_SET kDeviceSets[kDevicePropertySetCount] = {
    {&PROPSETID_VIDCAP_TVAUDIO, 3, kTvAudioItems},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 4, kProcAmpItems},
    {&PROPSETID_VIDCAP_VIDEODECODER, 3, kDecoderItems},
    {&KSPROPSETID_BoardIo, 3, kBoardIoItems},
};

// Standards the decoder serves: NTSC M and J, PAL B, D, G, H, I, M, N, SECAM B to L1.
constexpr ULONG kSupportedStandards = 0xFF7F3;
constexpr ULONG kCanIndicateLocked = 4;
constexpr ULONG kSettlingTimeMs = 10;
constexpr ULONG kHSyncPerVSync = 6;
constexpr ULONG kManual = 2;
constexpr ULONG kStereo = 2;

// The fields of the standard property blocks after their 24-byte header.
void PutUlong(PVOID data, ULONG offset, ULONG value) {
  // Copying with memcpy makes no demand on the alignment of the buffer. The offset counts from the
  // start of the block, header included, so the first field is at 24.
  std::memcpy(static_cast<UCHAR*>(data) + offset, &value, 4);
}
ULONG GetUlong(const void* data, ULONG offset) {
  ULONG value;
  std::memcpy(&value, static_cast<const UCHAR*>(data) + offset, 4);
  return value;
}
void PutMedium(PVOID data, ULONG offset, const KSPIN_MEDIUM& medium) {
  std::memcpy(static_cast<UCHAR*>(data) + offset, &medium, sizeof(medium));
}

bool Is(const KSPROPERTY& property, const GUID& set) {
  return property.Set == set;
}

bool ProcAmpGet(AdapterExtension& adapter, ULONG id, PVOID data, ULONG* bytes) {
  DecoderScaler& decoder = *adapter.decoder;
  LONG value = 0;
  switch (id) {
    case procamp::kBrightness:
      value = decoder.GetBrightness();
      break;
    case procamp::kContrast:
      value = decoder.GetContrast();
      break;
    case procamp::kHue:
      value = decoder.GetHue();
      break;
    case procamp::kSaturation:
      value = decoder.GetSaturation();
      break;
    default:
      *bytes = 40;
      return true;
  }
  // The value goes to 24, the flags to 28 and the capabilities to 32. These fields end at 36,
  // while the reported 40 is the block size declared in kProcAmpItems.
  PutUlong(data, 24, static_cast<ULONG>(value));
  PutUlong(data, 28, kManual);
  PutUlong(data, 32, kManual);
  *bytes = 40;
  return true;
}

void ProcAmpSet(AdapterExtension& adapter, ULONG id, PVOID data) {
  // A value outside 0..10000 is refused by the decoder and changes nothing.
  DecoderScaler& decoder = *adapter.decoder;
  // The ULONG is taken as signed, so 0xFFFFFFFF arrives as -1 and falls outside the accepted
  // range.
  const auto value = static_cast<LONG>(GetUlong(data, 24));
  switch (id) {
    case procamp::kBrightness:
      decoder.SetBrightness(value);
      break;
    case procamp::kContrast:
      decoder.SetContrast(value);
      break;
    case procamp::kHue:
      decoder.SetHue(value);
      break;
    case procamp::kSaturation:
      decoder.SetSaturation(value);
      break;
    default:
      break;
  }
}

NTSTATUS DecoderGet(AdapterExtension& adapter, ULONG id, PVOID data, ULONG* bytes) {
  DecoderScaler& decoder = *adapter.decoder;
  switch (id) {
    case decoder_item::kCapabilities:
      PutUlong(data, 24, kSupportedStandards);
      PutUlong(data, 28, kCanIndicateLocked);
      PutUlong(data, 32, kSettlingTimeMs);
      PutUlong(data, 36, kHSyncPerVSync);
      *bytes = 40;
      return STATUS_SUCCESS;
    case decoder_item::kStandard:
      PutUlong(data, 24, decoder.GetStandard());
      *bytes = 32;
      return STATUS_SUCCESS;
    case decoder_item::kStatus: {
      const int format = decoder.GetFormat();
      // The line count is derived from the format, not measured: PAL M reports 525 like the two
      // NTSC formats, and the remaining formats report 625.
      const bool lines525 = format == format::kNtsc || format == format::kNtscJ || format == format::kPalM;
      PutUlong(data, 24, lines525 ? 525 : 625);
      PutUlong(data, 28, decoder.IsHorizontalLocked() ? 1 : 0);
      *bytes = 32;
      return STATUS_SUCCESS;
    }
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

NTSTATUS DecoderSet(AdapterExtension& adapter, ULONG id, PVOID data) {
  if (id != decoder_item::kStandard) return STATUS_NOT_SUPPORTED;
  const ULONG standard = GetUlong(data, 24);
  // A standard the decoder refuses is neither applied nor saved for the next start.
  if (adapter.decoder->SetStandard(standard) != 0) return STATUS_INVALID_PARAMETER;
  // Saving comes after the decoder has accepted the standard. The result of the write is not
  // passed on, because the new standard is already in force for this session.
  WriteVideoStandard(adapter.physical_device, standard);
  return STATUS_SUCCESS;
}

void TvAudioGet(AdapterExtension& adapter, ULONG id, PVOID data, ULONG* bytes) {
  switch (id) {
    case tvaudio_item::kCapabilities:
      PutUlong(data, 24, kStereo);
      // A medium takes 24 bytes, so the two fill 32 to 55 and 56 to 79, which gives the 80 bytes
      // reported. Bytes 28 to 31 lie between the capabilities and the first medium and are not
      // written.
      PutMedium(data, 32, Driver().tv_audio_in_medium);
      PutMedium(data, 56, Driver().tv_audio_out_medium);
      *bytes = 80;
      return;
    case tvaudio_item::kMode:
      PutUlong(data, 24, adapter.tv_audio_mode);
      *bytes = 32;
      return;
    case tvaudio_item::kAvailableModes:
      PutUlong(data, 24, kStereo);
      *bytes = 32;
      return;
    default:
      return;
  }
}

// The adapter of a property request, when its chip objects exist.
AdapterExtension* ReadyAdapter(PHW_STREAM_REQUEST_BLOCK srb) {
  // DestroyObjects sets these pointers to null, so a request arriving after teardown is turned
  // away here instead of reaching deleted objects.
  auto* adapter = static_cast<AdapterExtension*>(srb->HWDeviceExtension);
  if (adapter == nullptr || adapter->decoder == nullptr || adapter->i2c == nullptr || adapter->gpio == nullptr) {
    return nullptr;
  }
  return adapter;
}

void HandleProperty(PHW_STREAM_REQUEST_BLOCK srb, bool get) {
  srb->Status = STATUS_SUCCESS;
  AdapterExtension* adapter = ReadyAdapter(srb);
  STREAM_PROPERTY_DESCRIPTOR* descriptor = srb->CommandData.PropertyInfo;
  if (adapter == nullptr) {
    srb->Status = STATUS_NO_SUCH_DEVICE;
    return;
  }
  const KSPROPERTY& property = *descriptor->Property;
  PVOID data = descriptor->PropertyInfo;
  // Stays 0 unless a helper fills it in, so a refused or unknown item reports no data.
  ULONG bytes = 0;
  NTSTATUS status = STATUS_SUCCESS;
  if (Is(property, PROPSETID_VIDCAP_VIDEOPROCAMP)) {
    if (get) {
      ProcAmpGet(*adapter, property.Id, data, &bytes);
    } else {
      ProcAmpSet(*adapter, property.Id, data);
    }
  } else if (Is(property, PROPSETID_VIDCAP_TVAUDIO)) {
    if (get) {
      TvAudioGet(*adapter, property.Id, data, &bytes);
    } else if (property.Id == tvaudio_item::kMode) {
      adapter->tv_audio_mode = GetUlong(data, 24);
    }
  } else if (Is(property, PROPSETID_VIDCAP_VIDEODECODER)) {
    status = get ? DecoderGet(*adapter, property.Id, data, &bytes) : DecoderSet(*adapter, property.Id, data);
  } else if (Is(property, KSPROPSETID_BoardIo)) {
    status = get ? BoardIoGetProperty(*adapter, property.Id, data, &bytes)
                 : BoardIoSetProperty(*adapter, property.Id, data, &bytes);
  } else {
    status = STATUS_NOT_IMPLEMENTED;
  }
  srb->Status = status;
  srb->ActualBytesTransferred = bytes;
}

}  // namespace

// The pointer carries no length; callers pair it with kDevicePropertySetCount, which also fixes
// the size of the array.
const KSPROPERTY_SET* DevicePropertySets() {
  return kDeviceSets;
}

void AdapterGetProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  HandleProperty(srb, true);
}
void AdapterSetProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  HandleProperty(srb, false);
}

}  // namespace zun::driver
