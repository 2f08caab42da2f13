// Putting a decoded picture out: YUY2 or RGB24 into the host's output frame, with the
// "Video" (vertical blend) or "Film" (as decoded) treatment of interlaced pictures.
#include <algorithm>

#include "decoder_core.h"

namespace zun::videodec {

PictureView DecoderCore::ViewOf(int store) const {
  PictureView view;
  const int chromaWidthOfPicture =
      state_.chromaFormat == kChroma444 ? state_.horizontalSize : (state_.horizontalSize + 1) / 2;
  const int chromaHeightOfPicture =
      state_.chromaFormat == kChroma420 ? (state_.verticalSize + 1) / 2 : state_.verticalSize;
  for (int plane = 0; plane < 3; ++plane) view.planes[plane] = stores_[store].planes[plane].samples.data();
  view.strides[0] = state_.lumaWidth;
  view.strides[1] = view.strides[2] = state_.chromaWidth;
  view.width = std::min(state_.horizontalSize, state_.lumaWidth);
  view.height = std::min(state_.verticalSize, state_.lumaHeight);
  view.chromaWidth = std::min(chromaWidthOfPicture, state_.chromaWidth);
  view.chromaHeight = std::min(chromaHeightOfPicture, state_.chromaHeight);
  view.pictureCodingType = storeCodingType_[static_cast<size_t>(store)];
  return view;
}

void DecoderCore::OutputPicture(int store) {
  if (state_.lumaWidth == 0) return;
  const OutputFrame frame = host_.GetOutputFrame();
  state_.outputBuffer = frame.data;
  state_.outputBufferSize = frame.size;
  if (frame.data != nullptr) ConvertPicture(store);
  host_.PictureReady(ViewOf(store));
}

void DecoderCore::ConvertPicture(int store) {
  const PictureView view = ViewOf(store);
  const bool rgb = state_.outputFormat != OutputFormat::Yuy2;
  const int bytesPerPixel = rgb ? 3 : 2;
  const int height = view.height;
  const size_t size = state_.outputBufferSize;
  const ptrdiff_t stride = state_.outputStride > 0 ? state_.outputStride : view.width * bytesPerPixel;
  // Only what fits the output buffer is written: whole pixel pairs of a line, whole lines.
  int width = std::min(view.width, static_cast<int>(stride / bytesPerPixel));
  if (!rgb) width &= ~1;
  if (width <= 0 || height <= 0) return;
  const size_t lineBytes = static_cast<size_t>(width) * bytesPerPixel;
  if (size < lineBytes) return;
  const int rowsThatFit = static_cast<int>(
      std::min<size_t>((size - lineBytes) / static_cast<size_t>(stride) + 1, static_cast<size_t>(height)));

  const bool mpeg1 = state_.mpeg1Picture != 0;
  // A mode other than Video converts as Film; MPEG-1 pictures are never blended.
  const bool blend = !mpeg1 && host_.DeinterlaceMode() == 1;
  const int chromaFormat = state_.chromaFormat;
  const int chromaLines = view.chromaHeight;
  const int halfWidth = (width + 1) / 2;

  uint8_t* scratch = lineScratch_.data();
  uint8_t* lumaLine = scratch;
  uint8_t* cbLine = scratch + state_.lumaWidth;
  uint8_t* crLine = cbLine + state_.lumaWidth;

  auto lumaRow = [&](int l) -> const uint8_t* {
    const uint8_t* y = view.planes[0] + static_cast<ptrdiff_t>(l) * view.strides[0];
    if (!blend || l == 0 || l == height - 1) return y;
    kernels_.filter121(lumaLine, y - view.strides[0], y, y + view.strides[0], width);
    return lumaLine;
  };
  // The chroma line of output line l, filtered in the Video treatment, at half horizontal
  // resolution.
  auto chromaRow = [&](int plane, int l, uint8_t* out) -> const uint8_t* {
    const int k = chromaFormat == kChroma420 ? l / 2 : l;
    const int stride = view.strides[plane];
    const uint8_t* c = view.planes[plane] + static_cast<ptrdiff_t>(k) * stride;
    const uint8_t* row = c;
    if (blend && chromaLines >= 3 && k > 0 && k < chromaLines - 1) {
      if (chromaFormat == kChroma420) {
        // 4:2:0: lines 1..h-3 mean of the line and the one above, h-2 of the line and the one below.
        if (k <= chromaLines - 3) {
          kernels_.average2(out, c - stride, c, halfWidth * (chromaFormat == kChroma444 ? 2 : 1));
        } else {
          kernels_.average2(out, c, c + stride, halfWidth * (chromaFormat == kChroma444 ? 2 : 1));
        }
      } else {
        kernels_.filter121(out, c - stride, c, c + stride, chromaFormat == kChroma444 ? width : halfWidth);
      }
      row = out;
    }
    if (chromaFormat == kChroma444) {
      // 4:4:4: every other sample.
      for (int i = 0; i < halfWidth; ++i) out[i] = row[2 * i];
      row = out;
    }
    return row;
  };

  uint8_t* buffer = state_.outputBuffer;
  if (!rgb) {
    // MPEG-1 pictures taller than 576 lines drop lines evenly down to at most 576, unless
    // the host keeps every line.
    const int dropEvery = mpeg1 && height > 576 && state_.keepAllLines == 0 ? height / (height - 576) : 0;
    int outLine = 0;
    for (int l = 0; l < height && outLine < rowsThatFit; ++l) {
      if (dropEvery > 0 && (l + 1) % dropEvery == 0) continue;
      kernels_.packYuy2(buffer + static_cast<ptrdiff_t>(outLine) * stride, lumaRow(l), chromaRow(1, l, cbLine),
                        chromaRow(2, l, crLine), width / 2);
      ++outLine;
    }
    return;
  }
  const bool bottomUp = state_.outputFormat == OutputFormat::Rgb24BottomUp;
  for (int l = 0; l < height; ++l) {
    const int row = bottomUp ? height - 1 - l : l;
    if (row >= rowsThatFit) continue;
    kernels_.rgb24(buffer + static_cast<ptrdiff_t>(row) * stride, lumaRow(l), chromaRow(1, l, cbLine),
                   chromaRow(2, l, crLine), width);
  }
}

}  // namespace zun::videodec
