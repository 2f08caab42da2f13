#include "av/video_placement.h"

#include <cstdlib>

#include "media/guids.h"

namespace zun::av {

RECT PlaceVideo(AM_ASPECT_RATIO_MODE mode, SIZE aspect, const RECT& client) {
  const LONG width = client.right - client.left;
  const LONG height = client.bottom - client.top;
  // As-primary takes the primary stream's aspect; the mixer's one input is the primary, so
  // its picture keeps its own aspect, letter-boxed.
  const bool boxed = mode == AM_ARMODE_LETTER_BOX || mode == AM_ARMODE_STRETCHED_AS_PRIMARY;
  const bool keeps_aspect = boxed || mode == AM_ARMODE_CROP;
  if (!keeps_aspect || aspect.cx <= 0 || aspect.cy <= 0 || width <= 0 || height <= 0) return client;
  // The window is wider than the picture when width / height > cx / cy.
  const bool window_wider = static_cast<long long>(width) * aspect.cy > static_cast<long long>(height) * aspect.cx;
  // Letter-box fits the picture's height to a wider window; crop fits its width.
  const bool fit_height = window_wider == boxed;
  RECT placed = client;
  if (fit_height) {
    const LONG fitted = static_cast<LONG>(static_cast<long long>(height) * aspect.cx / aspect.cy);
    placed.left = client.left + (width - fitted) / 2;
    placed.right = placed.left + fitted;
  } else {
    const LONG fitted = static_cast<LONG>(static_cast<long long>(width) * aspect.cy / aspect.cx);
    placed.top = client.top + (height - fitted) / 2;
    placed.bottom = placed.top + fitted;
  }
  return placed;
}

const BITMAPINFOHEADER* PictureHeaderOf(const AM_MEDIA_TYPE& type) {
  if (type.pbFormat == nullptr) return nullptr;
  if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
  }
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  }
  return nullptr;
}

SIZE PictureAspectOf(const AM_MEDIA_TYPE& type) {
  if (type.formattype == FORMAT_VideoInfo2 && type.pbFormat != nullptr && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    if (info->dwPictAspectRatioX != 0 && info->dwPictAspectRatioY != 0) {
      return SIZE{static_cast<LONG>(info->dwPictAspectRatioX), static_cast<LONG>(info->dwPictAspectRatioY)};
    }
  }
  const BITMAPINFOHEADER* picture = PictureHeaderOf(type);
  if (picture == nullptr) return SIZE{0, 0};
  return SIZE{std::abs(picture->biWidth), std::abs(picture->biHeight)};
}

}  // namespace zun::av
