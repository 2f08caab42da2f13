// Stream detection and the format-block readers take any bytes without reading past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/async_source.h"
#include "media/media_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zun::media::DetectStreamSubtype(data, size);
  if (size < 1) return 0;
  // The first byte picks the format type; the rest is the format block.
  const GUID formats[] = {FORMAT_VideoInfo,  FORMAT_VideoInfo2,   FORMAT_MPEGVideo,
                          FORMAT_MPEG2Video, FORMAT_WaveFormatEx, GUID_NULL};
  CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  type.SetFormatType(formats[data[0] % 6]);
  if (!type.SetFormat(data + 1, static_cast<ULONG>(size - 1))) return 0;
  if (const BITMAPINFOHEADER* header = zun::media::BitmapHeader(type)) {
    volatile LONG width = header->biWidth;
    (void)width;
  }
  if (const WAVEFORMATEX* wave = zun::media::WaveFormat(type)) {
    volatile WORD channels = wave->nChannels;
    (void)channels;
  }
  ULONG length = 0;
  if (const BYTE* sequence = zun::media::SequenceHeader(type, &length)) {
    if (sequence + length > type.Format() + type.FormatLength()) std::abort();
    volatile BYTE last = sequence[length - 1];
    (void)last;
  }
  zun::media::AverageTimePerFrame(type);
  const CMediaType copy = type;
  if (!(copy == type)) std::abort();
  return 0;
}
