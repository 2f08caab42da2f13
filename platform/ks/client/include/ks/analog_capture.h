// The card's analog capture filter and crossbar as user mode binds them.
//
// "Quillorex Capture" has the output pins "Capture", "Preview" and "VBI" and then the
// input pin "Analog Video In", in that order. The two video pins offer the driver's
// formats for their streams (the defaults of its format ranges) and answer
// IAMStreamConfig; the VBI pin carries raw VBI lines of the decoder's current standard
// for the renderer's closed captions. While the filter runs or is paused, each connected
// output pin runs its driver stream and delivers the frames the driver completes, in
// order; the capture pin stamps them with the stream time when the graph has a clock,
// the preview pin never. "Analog Video In" takes analog video (MEDIATYPE_AnalogVideo,
// MEDIASUBTYPE_AnalogVideo_NTSC_M, FORMAT_AnalogVideo with an ANALOGVIDEOINFO, the
// driver's range for its analog video input); each sample it receives while the filter
// is active (a tuner's KS_TVTUNER_CHANGE_INFO) is written to the driver's analog video
// input stream, and the next VBI frame carries the change. On the filter:
// IAMAnalogVideoDecoder (the video-decoder property set), IAMVideoProcAmp (the proc-amp
// set) and the board-I/O set through IKsPropertySet and IKsObject, as the pinless device
// filter serves them.
//
// "Quillorex Analog Crossbar" routes its one output (the video decoder) from input 0
// (S-Video) or input 1 (composite), through the decoder control the driver lends. Its
// one pin, the output "Video Decoder Out", offers the same analog video type and
// connects to the capture filter's "Analog Video In"; it sends no samples itself.
#pragma once

#include <memory>

#include "com/unknown.h"
#include "ks/capture_device.h"
#include "ks/channel.h"

namespace zun::ks {

inline constexpr wchar_t kCaptureFilterName[] = L"Quillorex Capture";
inline constexpr wchar_t kCrossbarFriendlyName[] = L"Quillorex Analog Crossbar";
inline constexpr wchar_t kCapturePinName[] = L"Capture";
inline constexpr wchar_t kPreviewPinName[] = L"Preview";
inline constexpr wchar_t kVbiPinName[] = L"VBI";
inline constexpr wchar_t kAnalogVideoInPinName[] = L"Analog Video In";
inline constexpr wchar_t kCrossbarOutputPinName[] = L"Video Decoder Out";

// Crossbar inputs.
inline constexpr LONG kCrossbarSVideoInput = 0;
inline constexpr LONG kCrossbarCompositeInput = 1;

// The filter over a device's property channel and its streams. The caller owns the one
// reference returned.
IUnknown* CreateAnalogCaptureFilter(std::shared_ptr<PropertyChannel> channel, std::shared_ptr<CaptureDevice> device);
// The crossbar over the device's decoder control. The caller owns the one reference.
IUnknown* CreateAnalogCrossbar(std::shared_ptr<CaptureDevice> device);

}  // namespace zun::ks
