/*
 * Works out where a line of text goes on a picture and draws it into the picture's own rows.
 * MouseMove and Click turn positions in the preview into a point and a strip, TextRect converts
 * that point to picture pixels, and StampText draws in the rectangle it is given. A click freezes
 * the point until Accepted is called, so the place holds while the rest is chosen.
 */
#include "album/add_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "album/pic_painter.h"

namespace zun::album {

// Nothing is zero-padded, so two seconds past 9:05 shows as 9:5:2. The tm fields count months from
// 0 and years from 1900, hence the additions.
std::string StampTime(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%d/%d/%d  %d:%d:%d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void AddTextModel::SetAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  guides_ = alignment == TextAlignment::UserDefined;
}

UINT AddTextModel::Format() const {
  switch (alignment_) {
    case TextAlignment::Center:
      return DT_CENTER;
    case TextAlignment::Right:
      return DT_RIGHT;
    // User-defined text is left-aligned too, because TextRect makes the chosen x the rectangle's
    // left edge.
    default:
      return DT_LEFT;
  }
}

void AddTextModel::SetFontHeight(int height) {
  const int previous = font_height_;
  font_height_ = std::max(height, 1);
  bottom_strip_.bottom = kAddTextPreview.bottom;
  bottom_strip_.top = kAddTextPreview.bottom - (font_height_ + 5);
  // Shifting by the change in height keeps the strip's lower edge still: going from 20 to 30 moves
  // the top up 10, and the bottom, now 30 below it, lands where it was.
  OffsetRect(&user_strip_, 0, previous - font_height_);
  user_strip_.bottom = user_strip_.top + font_height_;
}

void AddTextModel::MouseMove(POINT point) {
  if (alignment_ != TextAlignment::UserDefined) return;
  // Click empties clickable_, so after it no point passes this test and the chosen point and strip
  // stay put.
  if (!PtInRect(&clickable_, point)) {
    guides_ = false;
    return;
  }
  guides_ = true;
  user_point_ = point;
  if (point.y < kAddTextPreview.bottom) {
    if (point.y <= kAddTextMiddle) {
      user_strip_ = RECT{kAddTextPreview.left, point.y, kAddTextPreview.right, point.y + font_height_};
    } else {
      user_strip_ = RECT{kAddTextPreview.left, point.y - font_height_, kAddTextPreview.right, point.y};
    }
  }
}

void AddTextModel::Click(POINT point) {
  if (alignment_ != TextAlignment::UserDefined || !PtInRect(&clickable_, point)) return;
  user_point_ = point;
  guides_ = false;
  cross_ = true;
  clickable_ = RECT{0, 0, 0, 0};
}

void AddTextModel::Accepted() {
  cross_ = false;
  clickable_ = kAddTextPreview;
}

RECT AddTextModel::TextRect() const {
  if (alignment_ == TextAlignment::UserDefined && width_ > 0 && height_ > 0) {
    // The scale is preview over picture, so dividing leads back to picture pixels: for a picture
    // twice as wide as the preview it is 0.5, and a point 50 from the preview's left edge gives x
    // 100.
    const double scale_x = static_cast<double>(kAddTextPreviewWidth) / width_;
    const double scale_y = static_cast<double>(kAddTextPreviewHeight) / height_;
    const int x = static_cast<int>((user_point_.x - kAddTextPreview.left) / scale_x);
    const int y = static_cast<int>((user_point_.y - kAddTextPreview.top) / scale_y);
    if (user_point_.y < kAddTextMiddle) return RECT{x, y, static_cast<int>(width_), y + font_height_};
    return RECT{x, y - font_height_, static_cast<int>(width_), y};
  }
  // The other alignments use a full-width band at the bottom, the font height plus 5 pixels high,
  // like bottom_strip_ in the preview.
  return RECT{0, static_cast<int>(height_) - font_height_ - 5, static_cast<int>(width_), static_cast<int>(height_)};
}

bool StampText(Picture& picture, const std::string& text, const RECT& rect, const LOGFONT& font, COLORREF colour,
               COLORREF background, bool transparent, UINT format) {
  if (!picture || picture.BitCount() != 24) return false;
  const LONG width = picture.Width();
  const LONG height = picture.Height();
  HDC memory = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as the picture's rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    DeleteDC(memory);
    return false;
  }
  HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
  StretchPicture(memory, RECT{0, 0, width, height}, RECT{0, 0, width, height}, *picture.header, picture.header_length,
                 picture.bits.get());
  HFONT handle = CreateFontIndirect(&font);
  HGDIOBJ old_font = SelectObject(memory, handle);
  SetBkMode(memory, transparent ? TRANSPARENT : OPAQUE);
  SetBkColor(memory, background);
  SetTextColor(memory, colour);
  RECT area = rect;
  DrawText(memory, text.c_str(), -1, &area, format | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(memory, old_font);
  DeleteObject(handle);
  // The section's bits hold what was drawn: the rows are read back whole.
  std::memcpy(picture.bits.get(), bits, RowStride(width, 24) * static_cast<std::size_t>(height));
  // The section's memory goes with the bitmap, so this must stay after the rows are copied out.
  SelectObject(memory, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return true;
}

}  // namespace zun::album
