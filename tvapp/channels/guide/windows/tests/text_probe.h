// Texts looked for in a screenshot: the expected text is drawn by the window layer into a
// bitmap of its own, in the type and place a window gives it, and the screenshot must show
// the same pixels there. Used by the mosaic's screen tests for the cells' names, notices and
// number labels.
#pragma once

#include <QColor>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "guide/mosaic.h"
#include "ui/gdi.h"
#include "ui/user.h"

namespace zun::guide::testing {

// A text centred across `area` from `top` down, in a bold sans-serif type (Arial) of
// `height` pixels and `colour`.
struct TextLook {
  std::string text;
  RECT area;
  int top;
  int height;
  COLORREF colour;
};

// The look drawn on `background`, as an image of the area.
inline QImage RenderText(const TextLook& look, COLORREF background) {
  const int width = look.area.right - look.area.left, height = look.area.bottom - look.area.top;
  QImage image(width, height, QImage::Format_RGB32);
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateCompatibleBitmap(nullptr, width, height);
  const HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  const HBRUSH brush = CreateSolidBrush(background);
  RECT all{0, 0, width, height};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  const HFONT font = CreateFont(look.height, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, FF_SWISS, "Arial");
  const HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, look.colour);
  RECT place{0, look.top - look.area.top, width, height};
  DrawText(dc, look.text.c_str(), static_cast<int>(look.text.size()), &place, DT_CENTER);
  SelectObject(dc, old_font);
  DeleteObject(font);
  SelectObject(dc, old_bitmap);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down, as the image's rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), image.bits(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return image;
}

inline bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The pixels the text covers fully (those in its very colour when drawn on a background of
// another colour) and how many of them the screenshot shows in that colour.
struct TextFound {
  int glyph_pixels = 0;
  int shown = 0;
  // Every fully covered pixel shows: the text is there, whatever lies beneath its edges.
  bool Whole() const { return glyph_pixels > 0 && shown == glyph_pixels; }
};

inline TextFound FindText(const QImage& shot, const TextLook& look) {
  constexpr int kTolerance = 8;
  // A background far from every text colour the windows use.
  const QImage reference = RenderText(look, RGB(128, 128, 128));
  const QRgb colour = qRgb(GetRValue(look.colour), GetGValue(look.colour), GetBValue(look.colour));
  TextFound found;
  for (int y = 0; y < reference.height(); ++y) {
    for (int x = 0; x < reference.width(); ++x) {
      if (reference.pixel(x, y) != colour) continue;
      ++found.glyph_pixels;
      const QPoint at(look.area.left + x, look.area.top + y);
      if (shot.rect().contains(at) && Near(shot.pixel(at), colour, kTolerance)) ++found.shown;
    }
  }
  return found;
}

// Every pixel the text covers fully shows on the screen (quiet: for polling).
inline bool TextThere(const QImage& shot, const TextLook& look) {
  return FindText(shot, look).Whole();
}

// The text is on the screen (every pixel it covers fully), and none of `others` drawn in the
// same place is: the probe tells the expected text from the others. Prints what it found.
inline bool TextShown(const QImage& shot, const TextLook& look, const std::vector<std::string>& others = {}) {
  const TextFound found = FindText(shot, look);
  bool good = found.Whole();
  if (!good) {
    std::printf("  \"%s\": %d of %d pixels shown at %ld,%ld\n", look.text.c_str(), found.shown, found.glyph_pixels,
                static_cast<long>(look.area.left), static_cast<long>(look.area.top));
  }
  for (const std::string& other : others) {
    if (other == look.text) continue;
    TextLook instead = look;
    instead.text = other;
    if (FindText(shot, instead).Whole()) {
      std::printf("  \"%s\" would be found in place of \"%s\"\n", other.c_str(), look.text.c_str());
      good = false;
    }
  }
  return good;
}

// The area shows exactly the text drawn on `background` (every pixel within a small
// tolerance): for a text on a field of one colour, such as a label.
inline bool AreaShowsText(const QImage& shot, const TextLook& look, COLORREF background) {
  constexpr int kTolerance = 8;
  const QImage reference = RenderText(look, background);
  int differing = 0;
  for (int y = 0; y < reference.height(); ++y) {
    for (int x = 0; x < reference.width(); ++x) {
      const QPoint at(look.area.left + x, look.area.top + y);
      if (!shot.rect().contains(at) || !Near(shot.pixel(at), reference.pixel(x, y), kTolerance)) ++differing;
    }
  }
  if (differing != 0) {
    std::printf("  \"%s\": %d pixels differ at %ld,%ld\n", look.text.c_str(), differing,
                static_cast<long>(look.area.left), static_cast<long>(look.area.top));
  }
  return differing == 0;
}

// The mosaic's texts, where a user sees them. A cell's still carries the program's name in
// green from half the cell's height down; a radio program's or a picture-less still cell
// shows "RADIO" or "NO SIGNAL" in red just above it, a live radio program "RADIO" in large
// type; a tune shows "Tuning..." in green from a third of the height down, and a failed one
// "Fail, Try  next" in red at half height. Each cell's label shows its program's row
// position ("%4d") in green on blue.
inline TextLook MosaicName(const MosaicLayout& layout, int cell, const std::string& name) {
  return {name, layout.VideoRect(cell), layout.Origin(cell).y + layout.CellHeight() / 2, 16, RGB(0, 255, 0)};
}
inline TextLook MosaicNoPicture(const MosaicLayout& layout, int cell, const std::string& text) {
  return {text, layout.NoPictureRect(cell), layout.Origin(cell).y + layout.CellHeight() / 2 - 20, 20, RGB(255, 0, 0)};
}
inline TextLook MosaicLiveRadio(const MosaicLayout& layout, int cell) {
  return {"RADIO", layout.NoPictureRect(cell), layout.Origin(cell).y + layout.CellHeight() / 2 - 20, 40,
          RGB(255, 0, 0)};
}
inline TextLook MosaicTuning(const MosaicLayout& layout, int cell) {
  return {"Tuning...", layout.TuningRect(cell), layout.Origin(cell).y + layout.CellHeight() / 3, 20, RGB(0, 255, 0)};
}
inline TextLook MosaicFailed(const MosaicLayout& layout, int cell) {
  return {"Fail, Try  next", layout.TuningRect(cell), layout.Origin(cell).y + layout.CellHeight() / 2, 20,
          RGB(255, 0, 0)};
}
// The label's text in screen places (the label is a popup at its rectangle).
inline TextLook MosaicLabel(const MosaicLayout& layout, int cell, int row) {
  const RECT label = layout.LabelRect(cell);
  char text[16];
  std::snprintf(text, sizeof text, "%4d", row);
  return {text, {label.left + 1, label.top + 1, label.left + 32, label.top + 18}, label.top + 3, 12, RGB(0, 255, 0)};
}
inline constexpr COLORREF kMosaicLabelBackground = RGB(0, 0, 255);

}  // namespace zun::guide::testing
