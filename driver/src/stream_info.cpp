// The stream information the driver hands the stream class: a header naming the device
// property sets and the topology, then the four streams (capture, preview, VBI, analog
// video in) with their pins, mediums, format lists and stream property sets; and the two
// pinless device interfaces registered when initialisation completes.
#include <cstring>

#include "kinoport/device_properties.h"
#include "kinoport/driver.h"
#include "kinoport/stream_info.h"

namespace kinoport {
namespace {

using zun::com::MakeGuid;

constexpr GUID kMajorVideo = MakeGuid("{73646976-0000-0010-8000-00AA00389B71}");
constexpr GUID kMajorVbi = MakeGuid("{F72A76E1-EB0A-11D0-ACE4-0000C0CC16BA}");
constexpr GUID kMajorAnalogVideo = MakeGuid("{0482DDE1-7817-11CF-8A03-00AA006ECB65}");
constexpr GUID kSubtypeRgb24 = MakeGuid("{E436EB7D-524F-11CE-9F53-0020AF0BA770}");
constexpr GUID kSubtypeRgb555 = MakeGuid("{E436EB7C-524F-11CE-9F53-0020AF0BA770}");
constexpr GUID kSubtypeYuy2 = MakeGuid("{32595559-0000-0010-8000-00AA00389B71}");
constexpr GUID kSubtypeYvu9 = MakeGuid("{39555659-0000-0010-8000-00AA00389B71}");
constexpr GUID kSubtypeI420 = MakeGuid("{30323449-0000-0010-8000-00AA00389B71}");
constexpr GUID kSubtypeRaw8 = MakeGuid("{CA20D9A0-3E3E-11D1-9BF9-00C04FBBDEBF}");
constexpr GUID kSubtypeNtscM = MakeGuid("{0482DDE2-7817-11CF-8A03-00AA006ECB65}");
constexpr GUID kSpecifierVideoInfo = MakeGuid("{05589F80-C356-11CE-BF01-00AA0055595A}");
constexpr GUID kSpecifierVideoInfo2 = MakeGuid("{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}");
constexpr GUID kSpecifierVbi = MakeGuid("{F72A76E0-EB0A-11D0-ACE4-0000C0CC16BA}");
constexpr GUID kSpecifierAnalogVideo = MakeGuid("{0482DDE0-7817-11CF-8A03-00AA006ECB65}");

constexpr GUID kPinCapture = MakeGuid("{FB6C4281-0353-11D1-905F-0000C0CC16BA}");
constexpr GUID kPinPreview = MakeGuid("{FB6C4282-0353-11D1-905F-0000C0CC16BA}");
constexpr GUID kPinVbi = MakeGuid("{FB6C4284-0353-11D1-905F-0000C0CC16BA}");
constexpr GUID kPinAnalogVideoIn = MakeGuid("{FB6C4283-0353-11D1-905F-0000C0CC16BA}");

constexpr GUID kConnectionSet = MakeGuid("{1D58C920-AC9B-11CF-A5D6-28DB04C10000}");
constexpr GUID kDroppedFramesSet = MakeGuid("{C6E13344-30AC-11D0-A18C-00A0C9118956}");
constexpr GUID kUnservedStreamSet = MakeGuid("{53171960-148E-11D2-9979-0000C0CC16BA}");

// The format ranges of each stream, by media type; the ranges' own records come with
// the streams.
constexpr FormatRangeId kRgb555N{kMajorVideo, kSubtypeRgb555, kSpecifierVideoInfo, 0x203};
constexpr FormatRangeId kRgb24N{kMajorVideo, kSubtypeRgb24, kSpecifierVideoInfo, 0x203};
constexpr FormatRangeId kYuy2N{kMajorVideo, kSubtypeYuy2, kSpecifierVideoInfo, 0x203};
constexpr FormatRangeId kYuy2AltN{kMajorVideo, kSubtypeYuy2, kSpecifierVideoInfo2, 0x203};
constexpr FormatRangeId kYvu9N{kMajorVideo, kSubtypeYvu9, kSpecifierVideoInfo, 0x203};
constexpr FormatRangeId kI420N{kMajorVideo, kSubtypeI420, kSpecifierVideoInfo, 0x203};
constexpr FormatRangeId kRgb555P{kMajorVideo, kSubtypeRgb555, kSpecifierVideoInfo, 0xFF5F0};
constexpr FormatRangeId kRgb24P{kMajorVideo, kSubtypeRgb24, kSpecifierVideoInfo, 0xFF5F0};
constexpr FormatRangeId kYuy2P{kMajorVideo, kSubtypeYuy2, kSpecifierVideoInfo, 0xFF5F0};
constexpr FormatRangeId kYuy2AltP{kMajorVideo, kSubtypeYuy2, kSpecifierVideoInfo2, 0xFF5F0};
constexpr FormatRangeId kYvu9P{kMajorVideo, kSubtypeYvu9, kSpecifierVideoInfo, 0xFF5F0};
constexpr FormatRangeId kI420P{kMajorVideo, kSubtypeI420, kSpecifierVideoInfo, 0xFF5F0};

const FormatRangeId kCaptureFormats[] = {kRgb555N, kRgb24N, kYuy2N, kRgb555P, kRgb24P, kYuy2P};
const FormatRangeId kPreviewFormats[] = {kYuy2N, kRgb555N, kRgb24N, kYuy2P, kRgb555P, kRgb24P};
const FormatRangeId kPreviewBobFormats[] = {kYuy2N, kYuy2AltN, kRgb555N, kRgb24N, kYvu9N, kI420N,
                                            kYuy2P, kYuy2AltP, kRgb555P, kRgb24P, kYvu9P, kI420P};
const FormatRangeId kVbiFormats[] = {{kMajorVbi, kSubtypeRaw8, kSpecifierVbi, 0x203},
                                     {kMajorVbi, kSubtypeRaw8, kSpecifierVbi, 0xFF5F0}};
const FormatRangeId kAnalogVideoFormats[] = {{kMajorAnalogVideo, kSubtypeNtscM, kSpecifierAnalogVideo, 0}};

const KSPROPERTY_ITEM kConnectionItems[] = {{3, TRUE, 24, 24, FALSE, nullptr}};
const KSPROPERTY_ITEM kDroppedFramesItems[] = {{0, TRUE, 48, 48, FALSE, nullptr}};
const KSPROPERTY_ITEM kUnservedItems[] = {{0, TRUE, 24, 4, FALSE, nullptr}};
const KSPROPERTY_SET kStreamSets[] = {
    {&kConnectionSet, 1, kConnectionItems},
    {&kDroppedFramesSet, 1, kDroppedFramesItems},
    {&kUnservedStreamSet, 1, kUnservedItems},
};

const GUID kTopologyCategories[] = {KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE, KSCATEGORY_TVAUDIO};
const KSTOPOLOGY kTopology{3, kTopologyCategories, 0, nullptr, 0, nullptr};

const KSPIN_MEDIUM kStandardMedium{KSMEDIUMSETID_Standard, 0, 0};

}  // namespace

void AdapterGetStreamInfo(PHW_STREAM_REQUEST_BLOCK srb) {
  auto& adapter = *static_cast<AdapterExtension*>(srb->HWDeviceExtension);
  PVOID extension = srb->HWDeviceExtension;
  auto publish = [extension](const void* object) { return StreamClassPublishDescriptor(extension, object); };

  HW_STREAM_HEADER header{};
  header.NumberOfStreams = kStreamCount;
  header.SizeOfHwStreamInformation = sizeof(HW_STREAM_INFORMATION);
  header.NumDevPropArrayEntries = kDevicePropertySetCount;
  header.DevicePropertiesArray = publish(DevicePropertySets());
  header.Topology = publish(&kTopology);

  struct StreamPlan {
    KSPIN_DATAFLOW flow;
    const FormatRangeId* formats;
    ULONG format_count;
    const GUID* name;
    const KSPIN_MEDIUM* medium;
    bool video;
  };
  const bool bob = adapter.bob_mode == 1;
  const StreamPlan plans[kStreamCount] = {
      {KSPIN_DATAFLOW_OUT, kCaptureFormats, 6, &kPinCapture, &kStandardMedium, true},
      {KSPIN_DATAFLOW_OUT, bob ? kPreviewBobFormats : kPreviewFormats, bob ? 12u : 6u, &kPinPreview, &kStandardMedium,
       true},
      {KSPIN_DATAFLOW_OUT, kVbiFormats, 2, &kPinVbi, nullptr, true},
      {KSPIN_DATAFLOW_IN, kAnalogVideoFormats, 1, &kPinAnalogVideoIn, &adapter.analog_video_in_medium, false},
  };
  HW_STREAM_INFORMATION streams[kStreamCount] = {};
  for (int i = 0; i < kStreamCount; ++i) {
    const StreamPlan& plan = plans[i];
    HW_STREAM_INFORMATION& info = streams[i];
    info.NumberOfPossibleInstances = 1;
    info.DataFlow = plan.flow;
    info.DataAccessible = TRUE;
    info.NumberOfFormatArrayEntries = plan.format_count;
    info.StreamFormatsArray = publish(plan.formats);
    if (plan.video) {
      info.NumStreamPropArrayEntries = 3;
      info.StreamPropertiesArray = publish(kStreamSets);
    }
    info.Category = publish(plan.name);
    info.Name = publish(plan.name);
    info.MediumsCount = plan.medium != nullptr ? 1 : 0;
    info.Mediums = publish(plan.medium);
  }
  auto* out = reinterpret_cast<UCHAR*>(srb->CommandData.StreamBuffer);
  std::memcpy(out, &header, sizeof(header));
  std::memcpy(out + sizeof(header), streams, sizeof(streams));
  srb->ActualBytesTransferred = kStreamDescriptorSize;
}

void AdapterInitializationComplete(PHW_STREAM_REQUEST_BLOCK srb) {
  auto& adapter = *static_cast<AdapterExtension*>(srb->HWDeviceExtension);
  const ULONG instance = adapter.instance;
  const BOOL tv_audio_directions[] = {FALSE, TRUE};
  const KSPIN_MEDIUM tv_audio_mediums[] = {{kTvAudioInMediumSet, instance, 0}, {kTvAudioOutMediumSet, instance, 0}};
  NTSTATUS status = StreamClassRegisterFilterWithNoKSPins(adapter.physical_device, &KSCATEGORY_TVAUDIO, 2,
                                                          tv_audio_directions, tv_audio_mediums, nullptr);
  const BOOL capture_directions[] = {TRUE, TRUE, TRUE, FALSE};
  const KSPIN_MEDIUM capture_mediums[] = {kStandardMedium, kStandardMedium, kStandardMedium,
                                          {kAnalogVideoInMediumSet, instance, 0}};
  if (NT_SUCCESS(status)) {
    status = StreamClassRegisterFilterWithNoKSPins(adapter.physical_device, &KSCATEGORY_CAPTURE, 4,
                                                   capture_directions, capture_mediums, nullptr);
  }
  srb->Status = status;
}

}  // namespace kinoport
