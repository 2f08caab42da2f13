// Draws a view's page into a picture: the page number label, rows 1 to 23 (and the Fastext
// row 24) in a character grid of a fixed-pitch font, with the teletext spacing attributes,
// mosaics, national character sets and the Fastext link areas recorded for hit testing.
// Drawing uses QtGui (QPainter on a QImage); the picture is then blitted to the window.
#pragma once

#include <QFont>
#include <QImage>
#include <QSize>
#include <array>
#include <string>

#include "teletext/view.h"

namespace zun::teletext {

inline constexpr char kDefaultFontFace[] = "Lucida Console";
inline constexpr int kDefaultFontHeight = 16;
// The monospace face used when the requested one is not installed.
inline constexpr char kFallbackFontFace[] = "DejaVu Sans Mono";
// Shown after the label while the page asked for has not been received: the words the TV
// program shows while it searches the broadcast.
inline constexpr char kAwaitedPageText[] = "Searching...";
inline constexpr int kPageGridColumns = 41;
inline constexpr int kPageGridRows = 25;

// GDI colour values 0x00BBGGRR of the eight teletext colours.
inline constexpr std::array<uint32_t, 8> kTeletextColours = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF,
                                                             0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
QColor TeletextColour(int index);

// The lit sextants of a mosaic character: bit 0 top-left ... bit 5 bottom-right.
int MosaicSextants(uint8_t code);

class PageRenderer {
 public:
  // Builds the four fonts (normal, double height, double width, double size) for the
  // requested face and height; returns whether the built font differs from the request.
  bool BuildFonts(const std::string& face, int height, bool narrow, bool cyrillic);

  // The normal-size font and its ascent (the base line's distance from a cell's top).
  const QFont& NormalFont() const { return fonts_[0]; }
  int Ascent() const { return ascent_; }
  int CellWidth() const { return cell_width_; }
  int CellHeight() const { return cell_height_; }
  QSize PageSize() const { return {cell_width_ * kPageGridColumns, cell_height_ * kPageGridRows}; }
  // Width and height reached by the last drawing; 0 x 0 for a blank page.
  QSize DrawnExtent() const { return extent_; }

  // The characters the last drawing showed, one row of 40 per display row: row 0 holds the
  // page number label (and kAwaitedPageText while the page is awaited), spacing attributes, mosaic cells and rows not
  // drawn are spaces.
  const std::array<std::u32string, kPageGridRows>& DrawnText() const { return drawn_text_; }

  // Draws the view's current page into a picture of the window's client size and sets the
  // view's link rectangles.
  QImage Draw(View& view, QSize client_size);

 private:
  void DrawRow(QPainter& painter, View& view, int row, int y, int row_height, int drawing_set);

  QFont fonts_[4];  // normal, double height, double width, double size
  int ascent_ = 0;
  int cell_width_ = 8;
  int cell_height_ = 16;
  QSize extent_{0, 0};
  std::array<std::u32string, kPageGridRows> drawn_text_;
};

}  // namespace zun::teletext
