/*
 * Turns a View's page into a picture, cell by cell, on a grid whose cell size BuildFonts derives
 * from the chosen font; BuildFonts has to run before Draw. Draw paints the header label, then
 * hands the rows to DrawRow, which replays a row's spacing attributes from left to right. Besides
 * the picture, drawing leaves results that others read: the drawn text, the drawn extent and, in
 * the view itself, the rectangles of the Fastext links.
 */
#include "teletext/renderer.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "teletext/charsets.h"

namespace zun::teletext {
namespace {

// Spacing attributes (EN 300 706, 12.2).
constexpr uint8_t kAlphaBlack = 0x00, kAlphaWhite = 0x07;
constexpr uint8_t kFlash = 0x08, kSteady = 0x09;
constexpr uint8_t kNormalSize = 0x0C, kDoubleHeight = 0x0D, kDoubleWidth = 0x0E, kDoubleSize = 0x0F;
constexpr uint8_t kMosaicBlack = 0x10, kMosaicWhite = 0x17;
constexpr uint8_t kConceal = 0x18, kContiguous = 0x19, kSeparated = 0x1A;
constexpr uint8_t kBlackBackground = 0x1C, kNewBackground = 0x1D, kHoldMosaics = 0x1E, kReleaseMosaics = 0x1F;
constexpr uint8_t kSpace = 0x20;
constexpr int kLastDrawnRow = 23;
constexpr int kNormalPercent = 100 * 2 / 3;  // width two thirds of the height
constexpr int kNarrowPercent = 85;
constexpr int kWideSeparatedGapHeight = 24;

enum FontIndex { kNormal = 0, kTall = 1, kWide = 2, kLarge = 3 };

// A proportional face is passed over even when its name matches, because the grid needs the same
// advance for each character; the fallback face is then used.
QString ResolveFace(const std::string& face) {
  const QString wanted = QString::fromStdString(face);
  for (const QString& family : QFontDatabase::families()) {
    if (family.compare(wanted, Qt::CaseInsensitive) == 0 && QFontDatabase::isFixedPitch(family)) return family;
  }
  return QString::fromLatin1(kFallbackFontFace);
}

QFont MakeFont(const QString& family, int pixel_size, int stretch) {
  QFont font(family);
  font.setPixelSize(std::max(1, pixel_size));
  font.setStretch(std::clamp(stretch, 1, 4000));
  font.setFixedPitch(true);
  font.setStyleHint(QFont::Monospace, QFont::PreferAntialias);
  font.setKerning(false);
  return font;
}

}  // namespace

// Table values hold red in the low byte, so 0x0000FF is pure red; the mask folds an index of 8 or
// more back into the eight colours.
QColor TeletextColour(int index) {
  const uint32_t value = kTeletextColours[static_cast<size_t>(index & 7)];
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

// Maps 0x20-0x3F to 0-0x1F and 0x60-0x7F to 0x20-0x3F, one bit per sextant. Code 0x35 gives 0x15,
// bits 0, 2 and 4, which is the whole left column.
int MosaicSextants(uint8_t code) {
  const int reduced = code >= 0x60 ? code - 0x40 : code - 0x20;
  return reduced & 0x3F;
}

bool PageRenderer::BuildFonts(const std::string& face, int height, bool narrow, bool /*cyrillic*/) {
  const QString family = ResolveFace(face);
  // Pick the pixel size whose line height is the requested cell height.
  int pixel_size = height;
  int line_height = QFontMetrics(MakeFont(family, pixel_size, 100)).height();
  if (line_height != height && line_height > 0) {
    // Scales the size by the measured error, rounded: for height 20 and a line of 24 pixels, (400
    // + 12) / 24 gives 17. Should the new line fall short, one more pixel is tried.
    pixel_size = std::max(1, (height * pixel_size + line_height / 2) / line_height);
    line_height = QFontMetrics(MakeFont(family, pixel_size, 100)).height();
    if (line_height < height) {
      ++pixel_size;
      line_height = QFontMetrics(MakeFont(family, pixel_size, 100)).height();
    }
  }
  // For height 20 this is 17 pixels with the narrow flag (85 percent) and 13 without it (66
  // percent).
  const int wanted_width = std::max(1, height * (narrow ? kNarrowPercent : 2 * 100 / 3) / 100);
  const int natural_width = std::max(1, QFontMetrics(MakeFont(family, pixel_size, 100)).horizontalAdvance(QChar('M')));
  const int stretch = (100 * wanted_width + natural_width / 2) / natural_width;
  fonts_[kNormal] = MakeFont(family, pixel_size, stretch);
  const QFontMetrics metrics(fonts_[kNormal]);
  // The cell takes the advance measured after stretching, not the wanted width, so the grid fits
  // the glyphs as drawn.
  cell_width_ = std::max(1, metrics.horizontalAdvance(QChar('M')));
  cell_height_ = std::max(1, metrics.height());
  ascent_ = metrics.ascent();
  // Doubling the pixel size doubles the width as well, so halving the stretch keeps a tall
  // character one cell wide; the large font keeps the full stretch to grow both ways.
  fonts_[kTall] = MakeFont(family, pixel_size * 2, stretch / 2);
  fonts_[kWide] = MakeFont(family, pixel_size, stretch * 2);
  fonts_[kLarge] = MakeFont(family, pixel_size * 2, stretch);
  (void)kNormalPercent;
  return cell_height_ != height || (narrow && cell_width_ != wanted_width);
}

QImage PageRenderer::Draw(View& view, QSize client_size) {
  if (client_size.isEmpty()) client_size = PageSize();
  QImage image(client_size, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setFont(fonts_[kNormal]);
  painter.setPen(TeletextColour(7));
  // Magazine 8 is stored as 0, so page 0x023 is shown as 823.
  const int shown = view.PageNumber() < 0x100 ? view.PageNumber() + 0x800 : view.PageNumber();
  QString label = QString::asprintf(" P%03X", shown);
  // A page not received yet (or no longer stored) is awaited: the header row says so.
  if (view.ShowsBlank()) label.append(QLatin1Char(' ')).append(QLatin1String(kAwaitedPageText));
  painter.drawText(0, ascent_, label);
  drawn_text_.fill(std::u32string(kPageColumns, U' '));
  for (qsizetype i = 0; i < label.size(); ++i) drawn_text_[0][static_cast<size_t>(i)] = label[i].unicode();
  // Old rectangles go first, or a link without text on this page would still answer at its former
  // place.
  for (Link& link : view.Links()) link.rect = PixelRect{};

  if (view.ShowsBlank()) {
    // An empty extent tells SavePageBitmap that there is no page to write.
    extent_ = {0, 0};
    return image;
  }
  extent_ = {40 * cell_width_, cell_height_};
  const int last_row = view.HasFastext() ? kFastextDisplayRow : kLastDrawnRow;
  const int drawing_set = view.DrawingCharset();
  int y = cell_height_;
  for (int row = 1; row <= last_row; ++row) {
    const uint8_t* text = view.PageBuffer().data() + row * kRowBytes;
    // One double-height code makes the whole row two cells high. If it is in row 5, row 6 is
    // skipped and row 7 follows directly below.
    const bool tall =
        std::any_of(text, text + kRowBytes, [](uint8_t c) { return c == kDoubleHeight || c == kDoubleSize; });
    const int row_height = tall ? 2 * cell_height_ : cell_height_;
    DrawRow(painter, view, row, y, row_height, drawing_set);
    y += row_height;
    if (tall) ++row;  // the row below a double-height row is not drawn
  }
  extent_.setHeight(y);
  return image;
}

void PageRenderer::DrawRow(QPainter& painter, View& view, int row, int y, int row_height, int drawing_set) {
  const uint8_t* text = view.PageBuffer().data() + row * kRowBytes;
  int foreground = 7, background = 0;
  bool mosaic = false, separated = false, flash = false, conceal = false, hold = false;
  bool double_height = false, double_width = false;
  // The held mosaic (EN 300 706, 12.2, Hold Mosaics): the row's most recent mosaic character
  // (one with bit 6 set, so not a blast-through capital) and the separation it was drawn in.
  // It is space at the start of the row and again on every change between alphanumerics
  // and mosaics and every change of size; it shows only in the cells of spacing attributes,
  // and only in mosaic mode while Hold Mosaics is in force.
  uint8_t held = kSpace;
  bool held_separated = false;
  auto set_mode = [&](bool mosaic_mode) {
    if (mosaic_mode != mosaic) held = kSpace;
    mosaic = mosaic_mode;
  };
  auto set_size = [&](bool tall, bool wide) {
    if (tall != double_height || wide != double_width) held = kSpace;
    double_height = tall;
    double_width = wide;
  };
  // A colour code followed by New Background: the background takes that colour instead.
  int pending_background = -1;
  const bool reveal = (view.flags & kViewReveal) != 0;
  int next_link = 0;
  int run_first = -1, run_last = -1;
  // Gives the finished run's rectangle to the next link in use, passing over unset links: with
  // links 0 and 2 set and link 1 unset, the second run goes to link 2.
  auto close_fastext_run = [&](int column_end_x) {
    (void)column_end_x;
    if (row != kFastextDisplayRow || run_first < 0) return;
    auto& links = view.Links();
    while (next_link < 5 && links[static_cast<size_t>(next_link)].page_byte == 0xFF &&
           links[static_cast<size_t>(next_link)].Subcode() == kAnySubcode &&
           links[static_cast<size_t>(next_link)].magazine_bits == 0) {
      ++next_link;
    }
    if (next_link < 5) {
      links[static_cast<size_t>(next_link)].rect =
          PixelRect{run_first * cell_width_, y, (run_last + 1) * cell_width_, y + row_height};
      ++next_link;
    }
    run_first = run_last = -1;
  };

  int x = 0;
  for (int column = 0; column < kPageColumns; ++column, x += cell_width_) {
    const uint8_t code = text[column] & 0x7F;
    const bool attribute = code < kSpace;
    // Set-At attributes take effect in their own cell.
    if (attribute) {
      // Attribute cells separate the Fastext labels; plain spaces do not, so a label of two words
      // stays one rectangle.
      close_fastext_run(x);
      switch (code) {
        case kSteady:
          flash = false;
          break;
        case kNormalSize:
          set_size(false, false);
          break;
        case kConceal:
          conceal = true;
          break;
        case kContiguous:
          separated = false;
          set_mode(true);
          break;
        case kSeparated:
          separated = true;
          set_mode(true);
          break;
        case kBlackBackground:
          background = 0;
          break;
        case kNewBackground:
          // pending_background is set only by a colour code in the cell just before; otherwise the
          // current foreground is used.
          background = pending_background >= 0 ? pending_background : foreground;
          break;
        case kHoldMosaics:
          hold = true;
          break;
        default:
          break;
      }
    }
    pending_background = -1;
    uint8_t shown = kSpace;
    bool shown_separated = separated;
    if (!attribute) {
      shown = code;
      const bool blast_through = code >= 0x40 && code <= 0x5F;
      if (mosaic && !blast_through) {
        held = code;
        held_separated = separated;
      }
    } else if (mosaic && hold) {
      shown = held;
      shown_separated = held_separated;
    }
    if (flash || (conceal && !reveal)) shown = kSpace;

    const int cell_height = double_height ? 2 * cell_height_ : cell_height_;
    const int cell_width = double_width ? 2 * cell_width_ : cell_width_;
    const QColor fg = TeletextColour(foreground);
    const QColor bg = TeletextColour(background);
    // Filled over the row's full height, so a normal-size cell in a tall row colours both halves.
    painter.fillRect(x, y, cell_width, row_height, bg);
    const bool blast_through = shown >= 0x40 && shown <= 0x5F;
    if (mosaic && !blast_through) {
      const int sextants = MosaicSextants(shown);
      const int h = row_height > cell_height ? row_height : cell_height;
      const int w = cell_width;
      const int gap = shown_separated ? (cell_height_ >= kWideSeparatedGapHeight ? 2 : 1) : 0;
      const int xs[3] = {0, w / 2, w};
      // Neighbouring bands share their integer limits, so rounding leaves no seam: h = 20 gives 0,
      // 6, 13 and 20.
      const int ys[4] = {0, h / 3, 2 * h / 3, h};
      for (int sextant = 0; sextant < 6; ++sextant) {
        if (!(sextants & (1 << sextant))) continue;
        const int column_in = sextant % 2, band = sextant / 2;
        int top = ys[band], bottom = ys[band + 1];
        if (band == 1) ++bottom;  // the middle band reaches one pixel further down
        QRect area(x + xs[column_in] + gap, y + top + gap, xs[column_in + 1] - xs[column_in] - gap,
                   bottom - top - 2 * gap);
        painter.fillRect(area, fg);
      }
    } else if (shown != kSpace) {
      const int font = double_height ? (double_width ? kLarge : kTall) : (double_width ? kWide : kNormal);
      painter.setFont(fonts_[font]);
      painter.setPen(fg);
      const char32_t character = CharacterOf(drawing_set, shown);
      // Mosaics are not recorded here; their cells remain spaces in the drawn text.
      drawn_text_[static_cast<size_t>(row)][static_cast<size_t>(column)] = character;
      const int baseline = y + (double_height ? 2 * ascent_ : ascent_);
      painter.drawText(x, baseline, QString::fromUcs4(&character, 1));
      // These characters are composed of two drawings; drawn_text_ keeps only the first. The next
      // character sets its own font, so the small one need not be undone.
      if (drawing_set == kCharsetTurkish && shown == 0x23) {
        QFont small = fonts_[kNormal];
        small.setPixelSize(std::max(1, fonts_[kNormal].pixelSize() / 2));
        painter.setFont(small);
        painter.drawText(x + cell_width / 2, baseline, QStringLiteral("L"));
      } else if (drawing_set == kCharsetLatvian && (shown == 0x5C || shown == 0x7E)) {
        painter.drawText(x, baseline, QString(QChar(0x00B8)));
      }
    }
    if (row == kFastextDisplayRow && !attribute && shown != kSpace) {
      if (run_first < 0) run_first = column;
      run_last = column;
    }
    // A double-width character in column 39 reaches 41 cells, past the 40 Draw starts with.
    extent_.setWidth(std::max(extent_.width(), x + cell_width));

    // Set-After attributes take effect from the next cell.
    if (attribute) {
      // Codes 0x00-0x07 select alphanumerics and 0x10-0x17 mosaics, the low three bits being the
      // colour: 0x13 is mosaics in colour 3.
      if (code <= kAlphaWhite || (code >= kMosaicBlack && code <= kMosaicWhite)) {
        const int colour = code & 7;
        set_mode(code >= kMosaicBlack);
        // Looks ahead so the foreground stays as it was when the colour is meant for the
        // background.
        if (column + 1 < kPageColumns && (text[column + 1] & 0x7F) == kNewBackground) {
          pending_background = colour;
        } else {
          foreground = colour;
        }
      } else if (code == kFlash) {
        flash = true;
      } else if (code == kDoubleHeight) {
        set_size(true, false);
      } else if (code == kDoubleWidth) {
        set_size(false, true);
      } else if (code == kDoubleSize) {
        set_size(true, true);
      } else if (code == kReleaseMosaics) {
        hold = false;
      }
    }
  }
  // A label that runs to the last column has no attribute after it to close it.
  close_fastext_run(x);
  (void)kAlphaBlack;
}

}  // namespace zun::teletext
