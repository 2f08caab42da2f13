// The media types of the video decoder filters: what the input may be, what the output
// offers, and the output picture format chosen by a type; with the object name, the capture
// path limit and the overlay probe both filters share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/media_type.h"
#include "videodec/mpeg_video_decoder.h"

namespace zun::videodec {

// The object name both video decoder filters carry.
inline constexpr wchar_t kVideoDecoderObjectName[] = L"MPEG Video codec filter";
// The longest capture path a capture request takes.
inline constexpr size_t kCapturePathChars = 259;  // and the terminating NUL

// What the input type tells the filter: the picture size, whether the stream is MPEG-1
// and the aspect agreed with downstream.
struct InputFormat {
  int32_t width = 0;
  int32_t height = 0;
  int32_t mpeg1Syntax = 0;
  int32_t aspectX = 4, aspectY = 3;
  int32_t deinterlaceMode = 1;
};

// The frame period offered when the input type carries no format block (29.97 frames/s).
inline constexpr REFERENCE_TIME kDefaultFramePeriod = 333667;
// The picture size assumed when the input type carries no usable format block (top-down).
inline constexpr int32_t kDefaultInputWidth = 768;
inline constexpr int32_t kDefaultInputHeight = -576;

// Checks an input type and reads it into `format`: S_OK, or E_INVALIDARG for a type the
// decoder does not take or a sequence header in the format block that is not valid.
HRESULT CheckInputType(const CMediaType& input, InputFormat& format);

// Whether an output type is one the decoder writes: video, YUY2 or RGB24, with a
// VIDEOINFOHEADER or VIDEOINFOHEADER2 block long enough for its picture header.
HRESULT CheckOutputType(const CMediaType& output);

// The output type offered at `position`: 0 YUY2, 1 RGB24 when `rgbAllowed`.
// VFW_S_NO_MORE_ITEMS past the end, E_INVALIDARG for a negative position.
HRESULT OfferedOutputType(int position, const CMediaType& input, const InputFormat& format, bool rgbAllowed,
                          CMediaType* output);

// The picture format and line stride an output type asks for; false when the type has no
// picture header.
bool OutputFormatOf(const CMediaType& output, OutputFormat* format, int32_t* stride);

// biSizeImage of a picture: rows of `bit_count` bits per pixel rounded up to 4 bytes.
uint32_t ImageSize(int32_t width, int32_t height, int bit_count);

// The bit rate of pictures of `image_bytes` every `framePeriod` (100 ns); 0 without a period.
DWORD BitRate(uint32_t image_bytes, REFERENCE_TIME framePeriod);

// Whether an overlay surface can be made on this machine; the RGB24 output is offered
// only when none can.
bool OverlaySurfaceAvailable();

}  // namespace zun::videodec
