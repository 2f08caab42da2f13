/*
 * Paints the picture area when the window has to show something other than video. Paint blacks the
 * area out, then draws at most one picture on it, chosen from the window's state, with the banner
 * over the sound-only one. The two bitmaps are loaded once and owned by the painter, while fonts,
 * brushes and the still's bitmap are made and deleted within each paint.
 */
#include "picture_painter.h"

#include <cstring>
#include <ctime>
#include <random>

#include "tv_pictures.h"

namespace zun::tvwindow {
namespace {

// The part of the no-video bitmap that is stretched, measured from its top-left corner.
constexpr int kNoVideoWidth = 640;
constexpr int kNoVideoHeight = 480;
constexpr int kBannerTop = 65;
constexpr int kBannerBottom = 40;
// The banner's font: 25 pixels high, 10 wide, thin.
constexpr int kBannerFontHeight = 25;
constexpr int kBannerFontWidth = 10;
constexpr int kBannerFontWeight = FW_THIN;

// A null bitmap draws nothing, so a picture that failed to load leaves the black background. The
// old object is selected back before the DC goes, which leaves the bitmap free to be deleted by
// its owner.
void Stretch(HDC dc, HBITMAP bitmap, const zun::tvcore::VideoRect& area, int source_width, int source_height) {
  if (bitmap == nullptr) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, bitmap);
  StretchBlt(dc, area.x, area.y, area.width, area.height, source, 0, 0, source_width, source_height, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
}

void StretchStill(HDC dc, const zun::tvcore::StillPicture& still, const zun::tvcore::VideoRect& area) {
  if (still.Empty()) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = still.width;
  info.bmiHeader.biHeight = -still.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    return;
  }
  // The rows go over in one block, so they must already have the section's layout: 24-bit pixels,
  // top row first, each row padded to four bytes.
  std::memcpy(bits, still.rows.data(), still.rows.size());
  Stretch(dc, bitmap, area, still.width, still.height);
  DeleteObject(bitmap);
}

// The banner's colour: three pseudo-random bytes from a generator seeded with the time,
// red from the third, green from the second, blue from the first.
COLORREF BannerColour() {
  // The time counts in whole seconds, so paints within the same second get the same colour and
  // later ones may differ.
  std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
  const auto r1 = static_cast<unsigned>(generator());
  const auto r2 = static_cast<unsigned>(generator());
  const auto r3 = static_cast<unsigned>(generator());
  // Each cast keeps the low eight bits of the product: if r3 were 200, 2 * 200 = 400 would give a
  // red of 144.
  return RGB(static_cast<BYTE>(2 * r3), static_cast<BYTE>(6 * r2), static_cast<BYTE>(10 * r1));
}

void DrawBanner(HDC dc, const std::string& text, int width, int height) {
  if (text.empty()) return;
  HFONT font =
      CreateFont(kBannerFontHeight, kBannerFontWidth, 0, 0, kBannerFontWeight, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
  HGDIOBJ old_font = SelectObject(dc, font);
  const int old_mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF old_colour = SetTextColor(dc, BannerColour());
  RECT area = BannerArea(width, height);
  // DT_VCENTER takes effect only together with DT_SINGLELINE.
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SetTextColor(dc, old_colour);
  SetBkMode(dc, old_mode);
  // The font has to be out of the DC before it is deleted.
  SelectObject(dc, old_font);
  DeleteObject(font);
}

}  // namespace

RECT BannerArea(int width, int height) {
  // A client height of 600 gives rows 535 to 560, a band of 25 pixels, the same as the font's
  // height.
  return {0, height - kBannerTop, width, height - kBannerBottom};
}

PicturePainter::PicturePainter()
    : no_video_(LoadBitmap(TvPictureModule(), MAKEINTRESOURCE(kBitmapNoVideo))),
      audio_only_(LoadBitmap(TvPictureModule(), MAKEINTRESOURCE(kBitmapAudioOnly))) {}

PicturePainter::~PicturePainter() {
  if (no_video_ != nullptr) DeleteObject(no_video_);
  if (audio_only_ != nullptr) DeleteObject(audio_only_);
}

// The order of the tests settles which mode wins when several flags are set: sound only, then the
// still frame, then no video. With none of them the area stays black.
void PicturePainter::Paint(HDC dc, const zun::tvcore::WindowState& state, const zun::tvcore::VideoRect& area,
                           bool live_dvbt) const {
  const RECT rect{area.x, area.y, area.x + area.width, area.y + area.height};
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  FillRect(dc, &rect, black);
  DeleteObject(black);
  if (state.audio_only) {
    Stretch(dc, audio_only_, area, kAudioOnlyShownWidth, kAudioOnlyShownHeight);
    // The banner is placed by the client size in the state, not by `area`, so it keeps its
    // distance from the window's bottom edge wherever the picture lies.
    DrawBanner(dc, state.banner_text, state.width, state.height);
  } else if (state.still_frame) {
    StretchStill(dc, state.still_picture, area);
  } else if (state.no_video && live_dvbt) {
    Stretch(dc, no_video_, area, kNoVideoWidth, kNoVideoHeight);
  }
}

}  // namespace zun::tvwindow
