// Text: metrics and extents of the selected font, and text drawn at a point, with
// character advances, or laid out in a rectangle.
#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>
#include <optional>

#include "gdi_dc.h"
#include "gdi_values.h"

namespace zun::ui::detail {
namespace {

// Measures and draws text with the font, colours and background mode selected in a device context.
// Byte strings are decoded here as UTF-8, where a negative length means the text ends at its
// terminator and other lengths count bytes, not characters. TextOut and ExtTextOutW paint through
// DrawTextAt, while DrawText does its own layout and painting. All the measuring uses ascent plus
// descent as the line height, so extents agree with the cells that get filled. Painting goes
// through a Drawing, which is told the touched area at the end.
QString TextOf(LPCSTR text, int length) {
  if (text == nullptr) return QString();
  return length < 0 ? QString::fromUtf8(text) : QString::fromUtf8(text, length);
}

// Takes (x, y) as the top left of the text cell. The order matters: the clip comes first so it
// bounds the fills, then the opaque area, then the cell background, and the text last so no fill
// covers it.
void DrawTextAt(HDC__& dc, int x, int y, const QString& text, const std::optional<QRect>& opaque_area,
                const std::optional<QRect>& clip) {
  Drawing drawing(dc);
  QPainter& painter = drawing.Painter();
  const QFont& font = dc.state.font->font;
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const QRect cell(x, y, metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent());
  if (clip) painter.setClipRect(*clip, Qt::IntersectClip);
  if (opaque_area) painter.fillRect(*opaque_area, ColorOf(dc.state.background));
  if (dc.state.background_mode == OPAQUE) painter.fillRect(cell, ColorOf(dc.state.background));
  painter.setPen(ColorOf(dc.state.text_color));
  // Qt places text by its baseline, so the ascent is added to the top: y 20 with ascent 15 draws
  // at 35.
  painter.drawText(QPoint(x, y + metrics.ascent()), text);
  // Without an opaque area the null rectangle adds nothing to the union. The clip isn't taken into
  // account, so the touched area can be larger than what was painted.
  drawing.Touch(cell.united(opaque_area.value_or(QRect())));
}

}  // namespace
}  // namespace zun::ui::detail

using zun::ui::detail::ColorOf;
using zun::ui::detail::Dc;
using zun::ui::detail::QRectOf;

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || metrics == nullptr) return FALSE;
  const QFont& font = dc->state.font->font;
  const QFontMetrics measure(font);
  TEXTMETRIC result{};
  result.tmAscent = measure.ascent();
  result.tmDescent = measure.descent();
  result.tmHeight = result.tmAscent + result.tmDescent;
  // The part of the cell beyond the font size: a cell of 19 for a 16 pixel font gives 3. It is
  // held at zero when the cell is the smaller.
  result.tmInternalLeading = std::max<LONG>(0, result.tmHeight - font.pixelSize());
  result.tmExternalLeading = std::max(0, measure.leading());
  result.tmAveCharWidth = measure.averageCharWidth();
  result.tmMaxCharWidth = measure.maxWidth();
  // A weight of 0 means none was asked for, so it is reported as normal.
  result.tmWeight = dc->state.font->logfont.lfWeight > 0 ? dc->state.font->logfont.lfWeight : FW_NORMAL;
  result.tmDigitizedAspectX = 96;
  result.tmDigitizedAspectY = 96;
  result.tmFirstChar = ' ';
  result.tmLastChar = '~';
  result.tmDefaultChar = '?';
  result.tmBreakChar = ' ';
  result.tmItalic = static_cast<BYTE>(font.italic());
  result.tmUnderlined = static_cast<BYTE>(font.underline());
  result.tmStruckOut = static_cast<BYTE>(font.strikeOut());
  // The pitch bit is set for a proportional font.
  result.tmPitchAndFamily = QFontInfo(font).fixedPitch() ? 0 : TMPF_FIXED_PITCH;
  result.tmCharSet = dc->state.font->logfont.lfCharSet;
  *metrics = result;
  return TRUE;
}

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int length, LPSIZE size) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || size == nullptr) return FALSE;
  const QFontMetrics metrics(dc->state.font->font);
  size->cx = metrics.horizontalAdvance(zun::ui::detail::TextOf(text, length));
  // The height comes from the font alone, so empty text still has a full line's height and zero
  // width.
  size->cy = metrics.ascent() + metrics.descent();
  return TRUE;
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || text == nullptr) return FALSE;
  zun::ui::detail::DrawTextAt(*dc, x, y, zun::ui::detail::TextOf(text, length), std::nullopt, std::nullopt);
  return TRUE;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length, const INT* dx) {
  HDC__* dc = Dc(hdc);
  // Null text is accepted with length 0, which lets a caller only fill the rectangle.
  if (dc == nullptr || (text == nullptr && length > 0)) return FALSE;
  std::optional<QRect> opaque;
  std::optional<QRect> clip;
  if (rect != nullptr && (options & ETO_OPAQUE) != 0) opaque = QRectOf(*rect);
  if (rect != nullptr && (options & ETO_CLIPPED) != 0) clip = QRectOf(*rect);
  // Without an advance array the string is drawn whole, with the font's own spacing.
  if (dx == nullptr) {
    const QString string = text != nullptr ? QString::fromWCharArray(text, static_cast<qsizetype>(length)) : QString();
    zun::ui::detail::DrawTextAt(*dc, x, y, string, opaque, clip);
    return TRUE;
  }
  // Each character at its own place: dx[i] is the distance from character i to the next.
  if (opaque) zun::ui::detail::DrawTextAt(*dc, x, y, QString(), opaque, clip);
  int at = x;
  for (UINT i = 0; i < length; ++i) {
    const QString character = QString::fromWCharArray(text + i, 1);
    zun::ui::detail::DrawTextAt(*dc, at, y, character, std::nullopt, clip);
    // The caller's advance replaces the font's: from x 10 with dx {8, 6, 7} the characters start
    // at 10, 18 and 24. The array must hold length entries.
    at += dx[i];
  }
  return TRUE;
}

// Returns the text height whether it draws or only measures, and 0 for a bad context, rectangle or
// text.
int DrawText(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || rect == nullptr || text == nullptr) return 0;
  QString string = zun::ui::detail::TextOf(text, length);
  const QFont& font = dc->state.font->font;
  const QFontMetrics metrics(font);
  const QRect area = QRectOf(*rect);
  int flags = 0;
  // DT_CENTER wins when DT_RIGHT is given too, and left is the fallback.
  flags |= (format & DT_CENTER) != 0 ? Qt::AlignHCenter : (format & DT_RIGHT) != 0 ? Qt::AlignRight : Qt::AlignLeft;
  // Vertical alignment applies to single lines, as on Windows.
  if ((format & DT_SINGLELINE) != 0) {
    flags |= Qt::TextSingleLine;
    flags |= (format & DT_VCENTER) != 0 ? Qt::AlignVCenter : (format & DT_BOTTOM) != 0 ? Qt::AlignBottom : Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
  }
  if ((format & DT_WORDBREAK) != 0) flags |= Qt::TextWordWrap;
  if ((format & DT_EXPANDTABS) != 0) flags |= Qt::TextExpandTabs;
  if ((format & DT_NOPREFIX) == 0) {
    // "&&" is an ampersand; a single "&" marks the mnemonic and is not drawn.
    QString plain;
    // A marker takes the next character with it, so "&File" gives "File" and "a&&b" gives "a&b".
    // An "&" at the very end fits neither branch and is dropped.
    for (qsizetype i = 0; i < string.size(); ++i) {
      if (string[i] == u'&' && i + 1 < string.size()) {
        plain += string[++i];
      } else if (string[i] != u'&') {
        plain += string[i];
      }
    }
    string = plain;
  }
  // Shortened after the prefixes are removed, so the width is that of the characters really drawn.
  // DT_PATH_ELLIPSIS cuts in the middle and takes precedence over the other two, which cut at the
  // end.
  if ((format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) != 0) {
    const Qt::TextElideMode mode = (format & DT_PATH_ELLIPSIS) != 0 ? Qt::ElideMiddle : Qt::ElideRight;
    string = metrics.elidedText(string, mode, area.width());
  }
  // Measures in a box as wide as the rectangle, so word wrap breaks where drawing will, but very
  // tall, so the height isn't limited. A rectangle with no width gets a very wide box instead.
  const QRect needed = metrics.boundingRect(
      QRect(area.left(), area.top(), area.width() > 0 ? area.width() : 1 << 20, 1 << 20), flags, string);
  const int line_height = metrics.ascent() + metrics.descent();
  // Text that isn't empty counts as at least one full line, even if its bounds are lower.
  const int height = std::max(needed.height(), string.isEmpty() ? 0 : line_height);
  // Only right and bottom change, and the return comes before the Drawing is made, so nothing is
  // painted.
  if ((format & DT_CALCRECT) != 0) {
    rect->right = rect->left + needed.width();
    rect->bottom = rect->top + height;
    return height;
  }
  zun::ui::detail::Drawing drawing(*dc);
  QPainter& painter = drawing.Painter();
  painter.setFont(font);
  if ((format & DT_NOCLIP) == 0) painter.setClipRect(area, Qt::IntersectClip);
  // Measured again inside the real rectangle, because alignment decides where the background has
  // to go.
  QRect drawn = metrics.boundingRect(area, flags, string);
  if (dc->state.background_mode == OPAQUE) painter.fillRect(drawn, ColorOf(dc->state.background));
  painter.setPen(ColorOf(dc->state.text_color));
  painter.drawText(area, flags, string);
  // With DT_NOCLIP the text can run past the rectangle, so both areas are reported.
  drawing.Touch(area.united(drawn));
  return height;
}
