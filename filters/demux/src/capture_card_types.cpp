/*
 * Turns what another capture filter says about its stream into the demultiplexer's input mode and
 * its video and audio types. ReadCaptureCard finds that filter in the graph by name and fills a
 * report in which each item may be missing; the other functions work from the report alone and
 * replace missing items with defaults or leave the type as it was. The input mode and the video
 * type classify the stream kind in the same way, so the two agree.
 */
#include "capture_card_types.h"

#include <cstring>

#include "com/ptr.h"
#include "demux_core.h"
#include "ks/ks_proxy.h"
#include "media/format.h"
#include "media/interfaces.h"

namespace zun::demux {
namespace {

constexpr DWORD kStreamKindUnread = 10;  // taken when the stream kind cannot be read
constexpr DWORD kStreamKindTransport = 1;
constexpr DWORD kStreamKindMpeg1 = 2;
constexpr DWORD kStreamKindMpeg1Other = 11;
// In units of 100 ns: 10000000 / 333667 is about 29.97 pictures a second.
constexpr REFERENCE_TIME kCardFramePeriod = 333667;
constexpr LONG kMpeg1Width = 352;
constexpr LONG kMpeg1Height525 = 240;
constexpr LONG kMpeg1Height625 = 288;
constexpr LONG kFullWidth = 720;
constexpr LONG kHeight525 = 480;
constexpr LONG kHeight625 = 576;

bool Mpeg1Kind(DWORD kind) {
  return kind == kStreamKindMpeg1 || kind == kStreamKindMpeg1Other;
}

// Width for a resolution code on a 525-line (standard 0) or 625-line card.
LONG WidthFor(DWORD standard, DWORD resolution) {
  // A 625-line card has only two widths here: code 2 gives 352 and any other code 720.
  if (standard != 0) return resolution == 2 ? kMpeg1Width : kFullWidth;
  switch (resolution) {
    case 4:
      return 640;
    case 1:
      return 480;
    case 2:
      return kMpeg1Width;
    default:
      return kFullWidth;
  }
}

}  // namespace

int CaptureCardInputMode(const CaptureCardReport& report) {
  const DWORD kind = report.stream_kind.value_or(kStreamKindUnread);
  if (Mpeg1Kind(kind)) return kInputMpeg1System;
  // An unread kind becomes 10, which matches neither MPEG-1 nor transport, and so ends up as a
  // program stream.
  return kind == kStreamKindTransport ? kInputTransport : kInputMpeg2Program;
}

CMediaType CaptureCardVideoType(const CaptureCardReport& report) {
  const DWORD kind = report.stream_kind.value_or(kStreamKindUnread);
  const bool mpeg1 = Mpeg1Kind(kind);
  // These defaults stand when the resolution was not read, whatever the standard says: 720 x 576,
  // or 352 x 288 for MPEG-1.
  LONG width = mpeg1 ? kMpeg1Width : kFullWidth;
  LONG height = mpeg1 ? kMpeg1Height625 : kHeight625;
  // An unread standard counts as 525 lines once a resolution is known: resolution 1 alone gives
  // 480 x 480, while resolution 2 with standard 1 gives 352 x 576.
  const DWORD standard = report.video_standard.value_or(0);
  if (report.resolution) {
    width = WidthFor(standard, *report.resolution);
    height = standard == 0 ? kHeight525 : kHeight625;
    // MPEG-1 ignores the resolution code's value; the standard alone picks 240 or 288 lines.
    if (mpeg1) {
      width = kMpeg1Width;
      height = standard == 0 ? kMpeg1Height525 : kMpeg1Height625;
    }
  }
  CMediaType type(MEDIATYPE_Video);
  if (mpeg1) {
    type.SetSubtype(MEDIASUBTYPE_MPEG1Payload);
    type.SetFormatType(FORMAT_MPEGVideo);
    MPEG1VIDEOINFO info{};
    info.hdr.AvgTimePerFrame = kCardFramePeriod;
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = width;
    info.hdr.bmiHeader.biHeight = height;
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  } else {
    type.SetSubtype(MEDIASUBTYPE_MPEG2_VIDEO);
    type.SetFormatType(FORMAT_MPEG2Video);
    MPEG2VIDEOINFO info{};
    info.hdr.AvgTimePerFrame = kCardFramePeriod;
    info.hdr.dwPictAspectRatioX = 4;
    info.hdr.dwPictAspectRatioY = 3;
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = width;
    info.hdr.bmiHeader.biHeight = height;
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  }
  return type;
}

void AdaptCaptureCardAudioType(const CaptureCardReport& report, CMediaType& type) {
  // The format block is edited in place, so it must really be a WAVEFORMATEX of full length; any
  // other type is left untouched.
  if (type.formattype != FORMAT_WaveFormatEx || type.FormatLength() < sizeof(WAVEFORMATEX)) return;
  auto* format = reinterpret_cast<WAVEFORMATEX*>(type.Format());
  if (report.audio_rate) {
    switch (*report.audio_rate) {
      case 0:
        format->nSamplesPerSec = 44100;
        break;
      case 1:
        format->nSamplesPerSec = 48000;
        break;
      case 2:
        format->nSamplesPerSec = 32000;
        break;
      default:
        break;
    }
  }
  if (report.audio_channels) {
    // Codes 0 to 2 mean two channels and 3 means one; a higher code keeps the count already in the
    // type.
    if (*report.audio_channels <= 2) format->nChannels = 2;
    if (*report.audio_channels == 3) format->nChannels = 1;
  }
}

std::optional<CaptureCardReport> ReadCaptureCard(IFilterGraph* graph, bool video) {
  if (graph == nullptr) return std::nullopt;
  zun::com::ComPtr<IBaseFilter> card;
  if (FAILED(graph->FindFilterByName(kOtherCaptureFilterName, card.Put())) || !card) return std::nullopt;
  zun::com::ComPtr<IKsPropertySet> properties;
  if (FAILED(card->QueryInterface(IID_IKsPropertySet, properties.PutVoid())) || !properties) return std::nullopt;
  // Each item is read on its own, so one that fails stays empty without losing the others.
  auto read = [&](DWORD id) -> std::optional<DWORD> {
    DWORD instance = 0;
    DWORD value = 0;
    DWORD returned = 0;
    const HRESULT result =
        properties->Get(kOtherCapturePropertySet, id, &instance, sizeof instance, &value, sizeof value, &returned);
    if (FAILED(result)) return std::nullopt;
    return value;
  };
  CaptureCardReport report;
  // Only the items of the requested pin are read. A video report therefore leaves an audio type
  // unchanged.
  if (video) {
    report.stream_kind = read(kOtherCaptureStreamKind);
    report.video_standard = read(kOtherCaptureVideoStandard);
    report.resolution = read(kOtherCaptureResolution);
  } else {
    report.audio_rate = read(kOtherCaptureAudioRate);
    report.audio_channels = read(kOtherCaptureAudioChannels);
  }
  return report;
}

}  // namespace zun::demux
