// Putting a decoded picture out: YUY2 or RGB24 into the host's output frame, with the
// "Video" (vertical blend) or "Film" (as decoded) treatment of interlaced pictures.
#include <algorithm>

#include "decoder_core.h"

namespace zun::videodec {

PictureView DecoderCore::ViewOf(int store) const {
  PictureView view;
  const int chroma_width_of_picture =
      state_.chromaFormat == kChroma444 ? state_.horizontalSize : (state_.horizontalSize + 1) / 2;
  const int chroma_height_of_picture =
      state_.chromaFormat == kChroma420 ? (state_.verticalSize + 1) / 2 : state_.verticalSize;
  for (int plane = 0; plane < 3; ++plane) view.planes[plane] = stores_[store].planes[plane].samples.data();
  view.strides[0] = state_.lumaWidth;
  view.strides[1] = view.strides[2] = state_.chromaWidth;
  view.width = std::min(state_.horizontalSize, state_.lumaWidth);
  view.height = std::min(state_.verticalSize, state_.lumaHeight);
  view.chromaWidth = std::min(chroma_width_of_picture, state_.chromaWidth);
  view.chromaHeight = std::min(chroma_height_of_picture, state_.chromaHeight);
  view.pictureCodingType = store_coding_type_[static_cast<size_t>(store)];
  return view;
}

void DecoderCore::OutputPicture(int store) {
  if (state_.lumaWidth == 0) return;
  const OutputFrame frame = host_.GetOutputFrame();
  state_.outputBuffer = frame.data;
  state_.output_buffer_size = frame.size;
  if (frame.data != nullptr) ConvertPicture(store);
  host_.PictureReady(ViewOf(store));
}

void DecoderCore::ConvertPicture(int store) {
  const PictureView view = ViewOf(store);
  const bool rgb = state_.outputFormat != OutputFormat::Yuy2;
  const int bytes_per_pixel = rgb ? 3 : 2;
  const int height = view.height;
  const size_t size = state_.output_buffer_size;
  const ptrdiff_t stride = state_.outputStride > 0 ? state_.outputStride : view.width * bytes_per_pixel;
  // Only what fits the output buffer is written: whole pixel pairs of a line, whole lines.
  int width = std::min(view.width, static_cast<int>(stride / bytes_per_pixel));
  if (!rgb) width &= ~1;
  if (width <= 0 || height <= 0) return;
  const size_t line_bytes = static_cast<size_t>(width) * bytes_per_pixel;
  if (size < line_bytes) return;
  const int rows_that_fit = static_cast<int>(
      std::min<size_t>((size - line_bytes) / static_cast<size_t>(stride) + 1, static_cast<size_t>(height)));

  const bool mpeg1 = state_.mpeg1Picture != 0;
  // A mode other than Video converts as Film; MPEG-1 pictures are never blended.
  const bool blend = !mpeg1 && host_.DeinterlaceMode() == 1;
  const int chromaFormat = state_.chromaFormat;
  const int chroma_lines = view.chromaHeight;
  const int half_width = (width + 1) / 2;

  uint8_t* scratch = line_scratch_.data();
  uint8_t* luma_line = scratch;
  uint8_t* cb_line = scratch + state_.lumaWidth;
  uint8_t* cr_line = cb_line + state_.lumaWidth;

  auto luma_row = [&](int l) -> const uint8_t* {
    const uint8_t* y = view.planes[0] + static_cast<ptrdiff_t>(l) * view.strides[0];
    if (!blend || l == 0 || l == height - 1) return y;
    kernels_.filter121(luma_line, y - view.strides[0], y, y + view.strides[0], width);
    return luma_line;
  };
  // The chroma line of output line l, filtered in the Video treatment, at half horizontal
  // resolution.
  auto chroma_row = [&](int plane, int l, uint8_t* out) -> const uint8_t* {
    const int k = chromaFormat == kChroma420 ? l / 2 : l;
    const int stride = view.strides[plane];
    const uint8_t* c = view.planes[plane] + static_cast<ptrdiff_t>(k) * stride;
    const uint8_t* row = c;
    if (blend && chroma_lines >= 3 && k > 0 && k < chroma_lines - 1) {
      if (chromaFormat == kChroma420) {
        // 4:2:0: lines 1..h-3 mean of the line and the one above, h-2 of the line and the one below.
        if (k <= chroma_lines - 3) {
          kernels_.average2(out, c - stride, c, half_width * (chromaFormat == kChroma444 ? 2 : 1));
        } else {
          kernels_.average2(out, c, c + stride, half_width * (chromaFormat == kChroma444 ? 2 : 1));
        }
      } else {
        kernels_.filter121(out, c - stride, c, c + stride, chromaFormat == kChroma444 ? width : half_width);
      }
      row = out;
    }
    if (chromaFormat == kChroma444) {
      // 4:4:4: every other sample.
      for (int i = 0; i < half_width; ++i) out[i] = row[2 * i];
      row = out;
    }
    return row;
  };

  uint8_t* buffer = state_.outputBuffer;
  if (!rgb) {
    // MPEG-1 pictures taller than 576 lines drop lines evenly down to at most 576, unless
    // the host keeps every line.
    const int drop_every = mpeg1 && height > 576 && state_.keep_all_lines == 0 ? height / (height - 576) : 0;
    int out_line = 0;
    for (int l = 0; l < height && out_line < rows_that_fit; ++l) {
      if (drop_every > 0 && (l + 1) % drop_every == 0) continue;
      kernels_.pack_yuy2(buffer + static_cast<ptrdiff_t>(out_line) * stride, luma_row(l), chroma_row(1, l, cb_line),
                         chroma_row(2, l, cr_line), width / 2);
      ++out_line;
    }
    return;
  }
  const bool bottom_up = state_.outputFormat == OutputFormat::Rgb24BottomUp;
  for (int l = 0; l < height; ++l) {
    const int row = bottom_up ? height - 1 - l : l;
    if (row >= rows_that_fit) continue;
    kernels_.rgb24(buffer + static_cast<ptrdiff_t>(row) * stride, luma_row(l), chroma_row(1, l, cb_line),
                   chroma_row(2, l, cr_line), width);
  }
}

}  // namespace zun::videodec
