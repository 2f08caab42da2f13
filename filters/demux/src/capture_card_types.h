// The output types the demultiplexer offers behind another maker's capture filter: that
// filter describes its stream through a property set of its own (stream kind, video
// standard, resolution, audio rate and channels), and the "Video" and "Audio" types
// follow what it says.
#pragma once

#include <cstdint>
#include <optional>

#include "media/media_type.h"
#include "win/types.h"

struct IFilterGraph;

namespace zun::demux {

// The friendly name under which the other capture filter sits in the graph.
inline constexpr const wchar_t* kOtherCaptureFilterName = L"Tessaline MPEG Stream Capture";
// Its property set and the items read from it (4-byte instance data, 4-byte values).
inline constexpr GUID kOtherCapturePropertySet = zun::com::MakeGuid("{D2185A40-0398-11D3-A53E-00A0C9EF506A}");
inline constexpr DWORD kOtherCaptureStreamKind = 0;
inline constexpr DWORD kOtherCaptureResolution = 3;
inline constexpr DWORD kOtherCaptureVideoStandard = 4;
inline constexpr DWORD kOtherCaptureAudioRate = 11;
inline constexpr DWORD kOtherCaptureAudioChannels = 12;

// What the capture filter reported; an empty value is a read that failed.
struct CaptureCardReport {
  std::optional<DWORD> stream_kind, video_standard, resolution;
  std::optional<DWORD> audio_rate, audio_channels;
};

// The filter's input mode (kInputTransport, kInputMpeg1System or program stream) the
// capture filter's stream kind implies.
int CaptureCardInputMode(const CaptureCardReport& report);
// The "Video" type for the report (MPEG-1 payload for kinds 2 and 11, else MPEG-2 video).
CMediaType CaptureCardVideoType(const CaptureCardReport& report);
// Rewrites the rate and channels of an audio type's wave format as the report says.
void AdaptCaptureCardAudioType(const CaptureCardReport& report, CMediaType& type);

// Reads the items of `kind`'s pin from the capture filter in `graph`; nothing when the
// graph holds no such filter or it has no property set.
std::optional<CaptureCardReport> ReadCaptureCard(IFilterGraph* graph, bool video);

}  // namespace zun::demux
