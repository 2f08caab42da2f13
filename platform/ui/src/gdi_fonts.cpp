// Fonts: Windows faces mapped to the fonts the build installs, logical fonts made into Qt
// fonts with Windows's height rules.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "gdi_objects.h"

namespace zun::ui::detail {
namespace {

// Turns a LOGFONT into a Qt font and registers it in the object table as an HFONT. CreateFont
// packs its arguments into a LOGFONT for CreateFontIndirect, which calls MakeFont; MakeFont looks
// up the family by face name, may swap it for one that writes Cyrillic, then applies size, weight,
// style and stretch. Windows counts a positive height as the whole cell and Qt counts pixels of
// the font size, so the ratio measured here at size 100 converts between them: ascent plus descent
// of 116 gives 1.16.
double CellPerPixel(const QFont& font) {
  constexpr int kProbeSize = 100;
  QFont probe(font);
  probe.setPixelSize(kProbeSize);
  const QFontMetrics metrics(probe);
  return static_cast<double>(metrics.ascent() + metrics.descent()) / kProbeSize;
}

// A face that writes the script of a character set: the mapped face when it does, else the
// first installed face of that script with the same pitch.
QString FamilyForCharset(const QString& family, BYTE charset) {
  // Only the Russian character set triggers a search; for the others the mapped family stands.
  if (charset != RUSSIAN_CHARSET) return family;
  const QFontDatabase::WritingSystem script = QFontDatabase::Cyrillic;
  if (QFontDatabase::writingSystems(family).contains(script)) return family;
  const bool fixed = QFontDatabase::isFixedPitch(family);
  for (const QString& candidate : QFontDatabase::families(script)) {
    if (QFontDatabase::isFixedPitch(candidate) == fixed) return candidate;
  }
  // No installed Cyrillic face has the same pitch, so the mapped family is kept rather than one
  // that changes column widths.
  return family;
}

}  // namespace

QFont MakeFont(const LOGFONT& logfont) {
  // Windows's default height when none is asked.
  constexpr int kDefaultCellHeight = 16;
  // The face name may fill its array without a terminator, so strnlen bounds the read at
  // LF_FACESIZE.
  const QString mapped = QString::fromStdString(
      FontFamilyFor(std::string_view(logfont.lfFaceName, strnlen(logfont.lfFaceName, LF_FACESIZE))));
  // The font database needs a QGuiApplication; without one the mapped family is taken unchecked.
  QFont font(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                 ? FamilyForCharset(mapped, logfont.lfCharSet)
                 : mapped);
  font.setStyleHint(QFont::AnyStyle, QFont::PreferMatch);
  int pixels = 0;
  if (logfont.lfHeight < 0) {
    // A negative height is already the font size in pixels: -11 gives 11, with no ratio applied.
    pixels = -logfont.lfHeight;
  } else {
    const int cell = logfont.lfHeight == 0 ? kDefaultCellHeight : logfont.lfHeight;
    // Adding 0.5 rounds to the nearest pixel: a cell of 16 at ratio 1.16 is 13.79, which becomes
    // 14.
    pixels = std::max(1, static_cast<int>(cell / CellPerPixel(font) + 0.5));
  }
  font.setPixelSize(std::max(1, pixels));
  if (logfont.lfWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(logfont.lfWeight, 1, 1000)));
  font.setItalic(logfont.lfItalic != 0);
  font.setUnderline(logfont.lfUnderline != 0);
  font.setStrikeOut(logfont.lfStrikeOut != 0);
  font.setKerning(false);
  if (logfont.lfQuality == NONANTIALIASED_QUALITY) font.setStyleStrategy(QFont::NoAntialias);
  if (logfont.lfWidth > 0) {
    // Measured after size, weight and style are set, since the stretch is a percentage of this
    // font's own width: asking 6 where the natural width is 8 gives 75.
    const int natural = QFontMetrics(font).averageCharWidth();
    if (natural > 0) font.setStretch(std::clamp<int>(logfont.lfWidth * 100 / natural, 1, 4000));
  }
  return font;
}

}  // namespace zun::ui::detail

using zun::ui::detail::FontObject;
using zun::ui::detail::GdiObject;
using zun::ui::detail::Objects;

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                 DWORD pitch_and_family, LPCSTR face) {
  LOGFONT logfont{};
  logfont.lfHeight = height;
  logfont.lfWidth = width;
  logfont.lfEscapement = escapement;
  logfont.lfOrientation = orientation;
  logfont.lfWeight = weight;
  logfont.lfItalic = static_cast<BYTE>(italic != 0);
  logfont.lfUnderline = static_cast<BYTE>(underline != 0);
  logfont.lfStrikeOut = static_cast<BYTE>(strike_out != 0);
  logfont.lfCharSet = static_cast<BYTE>(charset);
  logfont.lfOutPrecision = static_cast<BYTE>(out_precision);
  logfont.lfClipPrecision = static_cast<BYTE>(clip_precision);
  logfont.lfQuality = static_cast<BYTE>(quality);
  logfont.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  // Copies at most LF_FACESIZE - 1 characters into the zeroed struct, so the name stays
  // terminated.
  if (face != nullptr) std::strncpy(logfont.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&logfont);
}

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (font == nullptr) return nullptr;
  // The object keeps the LOGFONT as asked beside the Qt font. The cast to GdiObject matters
  // because the table looks handles up by base address.
  return reinterpret_cast<HFONT>(
      static_cast<GdiObject*>(Objects().Add(std::make_unique<FontObject>(*font, zun::ui::detail::MakeFont(*font)))));
}

namespace zun::ui {

std::string FontFamilyFor(std::string_view face) {
  struct Mapping {
    std::string_view face;
    std::string_view family;
  };
  static constexpr Mapping kMappings[] = {
      {"arial", "Liberation Sans"},       {"helvetica", "Liberation Sans"}, {"times new roman", "Liberation Serif"},
      {"courier new", "Liberation Mono"}, {"courier", "Liberation Mono"},   {"lucida console", "Liberation Mono"},
      {"terminal", "DejaVu Sans Mono"},   {"fixedsys", "DejaVu Sans Mono"},
  };
  std::string lower(face);
  // Faces match whole names in lower case, so "Arial" finds its entry but "Arial Narrow" falls to
  // the default. The unsigned char keeps tolower defined for bytes above 127.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const Mapping& mapping : kMappings) {
    if (lower == mapping.face) return std::string(mapping.family);
  }
  // MS Sans Serif, MS Shell Dlg, System, Tahoma, Verdana and unknown faces.
  return "DejaVu Sans";
}

}  // namespace zun::ui
