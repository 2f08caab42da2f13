// The stream information the driver hands the stream class: a header naming the device
// property sets and the topology, then the four streams (capture, preview, VBI, analog
// video in) with their pins, mediums, format lists and stream property sets; and the two
// pinless device interfaces registered when initialisation completes.
#include <cstring>

#include "device_properties.h"
#include "driver_entry.h"
#include "stream_formats.h"
#include "stream_info.h"

namespace zun::driver {
namespace {

using zun::com::MakeGuid;

// Each of these four GUIDs is published as both the category and the name of its stream. Their
// numbers do not follow the stream order: VBI has 4284 and analog video in has 4283.
constexpr GUID kPinCapture = MakeGuid("{FB6C4281-0353-11D1-905F-0000C0CC16BA}");
constexpr GUID kPinPreview = MakeGuid("{FB6C4282-0353-11D1-905F-0000C0CC16BA}");
constexpr GUID kPinVbi = MakeGuid("{FB6C4284-0353-11D1-905F-0000C0CC16BA}");
constexpr GUID kPinAnalogVideoIn = MakeGuid("{FB6C4283-0353-11D1-905F-0000C0CC16BA}");

constexpr GUID kConnectionSet = MakeGuid("{1D58C920-AC9B-11CF-A5D6-28DB04C10000}");
constexpr GUID kDroppedFramesSet = MakeGuid("{C6E13344-30AC-11D0-A18C-00A0C9118956}");
constexpr GUID kUnservedStreamSet = MakeGuid("{53171960-148E-11D2-9979-0000C0CC16BA}");

// The item can be read but not set: TRUE stands in the get position, FALSE in the set position.
// The first 24 is the size of a plain KSPROPERTY, the least a request has to pass in.
const KSPROPERTY_ITEM kConnectionItems[] = {{3, TRUE, 24, 24, FALSE, nullptr}};
const KSPROPERTY_ITEM kDroppedFramesItems[] = {{0, TRUE, 48, 48, FALSE, nullptr}};
const KSPROPERTY_ITEM kUnservedItems[] = {{0, TRUE, 24, 4, FALSE, nullptr}};
// The 1 in each entry is the length of its item array and has to grow with it.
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
    RangeList formats;
    const GUID* name;
    const KSPIN_MEDIUM* medium;
    bool video;
  };
  // A position in this array is the stream's number towards the stream class, so the order must
  // agree with the stream constants handed to StreamRanges. `bob_mode` is read at this moment and
  // decides whether preview advertises 6 or 12 ranges.
  const StreamPlan plans[kStreamCount] = {
      {KSPIN_DATAFLOW_OUT, StreamRanges(kCaptureStream, adapter.bob_mode), &kPinCapture, &kStandardMedium, true},
      {KSPIN_DATAFLOW_OUT, StreamRanges(kPreviewStream, adapter.bob_mode), &kPinPreview, &kStandardMedium, true},
      {KSPIN_DATAFLOW_OUT, StreamRanges(kVbiStream, adapter.bob_mode), &kPinVbi, nullptr, true},
      {KSPIN_DATAFLOW_IN, StreamRanges(kAnalogVideoInStream, adapter.bob_mode), &kPinAnalogVideoIn,
       &adapter.analog_video_in_medium, false},
  };
  // Zeroed so that fields the loop skips, such as the property set count of the analog stream,
  // read as none.
  HW_STREAM_INFORMATION streams[kStreamCount] = {};
  for (int i = 0; i < kStreamCount; ++i) {
    const StreamPlan& plan = plans[i];
    HW_STREAM_INFORMATION& info = streams[i];
    info.NumberOfPossibleInstances = 1;
    info.DataFlow = plan.flow;
    info.DataAccessible = TRUE;
    info.NumberOfFormatArrayEntries = plan.formats.count;
    info.StreamFormatsArray = publish(plan.formats.ranges);
    if (plan.video) {
      // Must equal the length of kStreamSets.
      info.NumStreamPropArrayEntries = 3;
      info.StreamPropertiesArray = publish(kStreamSets);
    }
    info.Category = publish(plan.name);
    info.Name = publish(plan.name);
    // VBI has no medium; its count of 0 goes with the null pointer passed on the next line.
    info.MediumsCount = plan.medium != nullptr ? 1 : 0;
    info.Mediums = publish(plan.medium);
  }
  // The stream class expects the header with the stream entries directly behind it, so the second
  // copy starts at sizeof(header). The length reported below has to cover both copies.
  auto* out = reinterpret_cast<UCHAR*>(srb->CommandData.StreamBuffer);
  std::memcpy(out, &header, sizeof(header));
  std::memcpy(out + sizeof(header), streams, sizeof(streams));
  srb->ActualBytesTransferred = kStreamDescriptorSize;
}

void AdapterInitializationComplete(PHW_STREAM_REQUEST_BLOCK srb) {
  auto& adapter = *static_cast<AdapterExtension*>(srb->HWDeviceExtension);
  const ULONG instance = adapter.instance;
  // FALSE marks an input pin and TRUE an output pin. Directions and mediums are parallel arrays,
  // and the pin count passed with them must match the length of both.
  const BOOL tv_audio_directions[] = {FALSE, TRUE};
  // The instance number makes the medium differ from one adapter to the next, so that the TV audio
  // pins of two boards are not taken for connectable.
  const KSPIN_MEDIUM tv_audio_mediums[] = {{kTvAudioInMediumSet, instance, 0}, {kTvAudioOutMediumSet, instance, 0}};
  NTSTATUS status = StreamClassRegisterFilterWithNoKSPins(adapter.physical_device, &KSCATEGORY_TVAUDIO, 2,
                                                          tv_audio_directions, tv_audio_mediums, nullptr);
  const BOOL capture_directions[] = {TRUE, TRUE, TRUE, FALSE};
  const KSPIN_MEDIUM capture_mediums[] = {
      kStandardMedium, kStandardMedium, kStandardMedium, {kAnalogVideoInMediumSet, instance, 0}};
  // The capture interface is registered after TV audio has succeeded; otherwise the first failure
  // is kept and becomes the request's status.
  if (NT_SUCCESS(status)) {
    status = StreamClassRegisterFilterWithNoKSPins(adapter.physical_device, &KSCATEGORY_CAPTURE, 4, capture_directions,
                                                   capture_mediums, nullptr);
  }
  srb->Status = status;
}

}  // namespace zun::driver
