/*
 * Builds the nine texts of the "Picture Properties" page and shows them beside a thumbnail.
 * PictureProperties turns one folder item into strings without touching a window. CProperty's
 * dialog procedure calls it once, at WM_INITDIALOG, for the item that is current then, and copies
 * the strings into the edit controls that PropertyTemplate laid out. The control ids join these
 * two halves. Painting is separate and draws just the thumbnail.
 */
#include "album/properties.h"

#include <cstdio>

#include "album/pic_painter.h"
#include "ui/controls.h"
#include "ui/user.h"

namespace zun::album {
namespace {

using zun::ui::ControlKind;

// Each id stands both in PropertyTemplate and in the WM_INITDIALOG list. A row added to one of
// them alone stays blank or has no control to go to.
enum : int {
  kPath = 1019,
  kFormat = 1020,
  kWidth = 1012,
  kHeight = 1013,
  kColors = 1025,
  kPages = 1026,
  kFileSize = 1027,
  kUncompressed = 1028,
  kRatio = 1029,
};

constexpr double kKilo = 1024.0;
constexpr double kMega = 1048576.0;
constexpr double kGiga = 1073741824.0;

// The format is not a literal, so the compiler can't check it: it must take exactly one double.
// Results longer than 63 characters are cut.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Sizes are tested from both ends, and MB is what remains. The unit is picked before rounding, so
// 1048575 bytes give "1024.00 KB", not "1.00 MB".
std::string ByteCount(std::uint64_t size) {
  if (size < 1024) return std::to_string(size) + " Bytes";
  if (size <= 1048575) return Format("%4.2f KB", static_cast<double>(size) / kKilo);
  if (size > 1073741823) return Format("%4.2f GB", static_cast<double>(size) / kGiga);
  return Format("%4.2f MB", static_cast<double>(size) / kMega);
}

zun::ui::DialogTemplate PropertyTemplate() {
  zun::ui::DialogTemplate page;
  page.id = 106;
  page.caption = "Picture Properties";
  page.width = 250;
  page.height = 180;
  int y = 8;
  // Captures y by reference, so each call places a label and its edit and moves 16 units down. The
  // ninth edit starts at 8 + 8 * 16 = 136 and ends at 148, inside the height of 180.
  auto row = [&y](const char* label, int id) {
    std::vector<zun::ui::ControlTemplate> controls = {
        {ControlKind::Static, IDC_STATIC, label, 74, y + 2, 60, 10},
        {ControlKind::Edit, id, "", 136, y, 106, 12, ES_READONLY | ES_AUTOHSCROLL},
    };
    y += 16;
    return controls;
  };
  // The first entry names std::pair so that the list's type can be deduced; the braced entries
  // after it convert to that type.
  for (auto [label, id] : {std::pair{"Path:", kPath},
                           {"Format:", kFormat},
                           {"Width:", kWidth},
                           {"Height:", kHeight},
                           {"Colors:", kColors},
                           {"Pages:", kPages},
                           {"File Size:", kFileSize},
                           {"Uncompressed Size:", kUncompressed},
                           {"Compresion Ratio:", kRatio}}) {
    for (auto& control : row(label, id)) page.controls.push_back(control);
  }
  return page;
}

}  // namespace

PropertyTexts PictureProperties(const std::string& folder_path, const FolderItem& item) {
  PropertyTexts texts;
  // Nothing is put between the two parts, so folder_path must already end in its separator.
  texts.path = folder_path + item.name;
  switch (item.kind) {
    case PictureKind::Bmp:
      texts.format = "Windows Bitmap";
      break;
    case PictureKind::Jpeg:
      texts.format = "JPEG Image";
      break;
    case PictureKind::Tiff:
      texts.format = "TIFF Image";
      break;
    case PictureKind::Pcx:
      texts.format = "PCX Image";
      break;
    default:
      break;
  }
  texts.width = std::to_string(static_cast<unsigned>(item.width)) + " Pixels";
  texts.height = std::to_string(static_cast<unsigned>(item.height)) + " Pixels";
  const int bits = item.bit_count;
  if (bits == 16 || bits == 24 || bits == 32) {
    texts.colors = std::to_string(bits) + " bit (True Color)";
  } else {
    // A palette picture shows its number of colours: 8 bits give 256 and 1 bit gives 2. The limit
    // of 63 keeps the shift below the width of the 64-bit value, beyond which it is undefined.
    texts.colors = std::to_string(1ull << std::min(bits, 63));
  }
  texts.pages.assign(1, '1');  // one page (assigned as a character: gcc 12 at -O3 warns falsely on the literal)
  const std::uint64_t size = item.file_size;
  texts.file_size = ByteCount(size);
  // A bitmap counts as uncompressed already, so its ratio comes out as 1.00 unless the file is
  // empty. For other kinds the width is widened to 64 bits before multiplying, so large pictures
  // don't overflow an int.
  const std::uint64_t uncompressed =
      item.kind == PictureKind::Bmp
          ? size
          : static_cast<std::uint64_t>(item.width) * (bits / 8) * static_cast<std::uint64_t>(item.height) +
                4 * (1ull << (bits / 8)) + 14;
  if (uncompressed < 1024) {
    texts.uncompressed_size = std::to_string(uncompressed) + " Bytes";
  } else if (uncompressed < 1048576) {
    texts.uncompressed_size = Format("%4.2f KB", static_cast<double>(uncompressed) / kKilo);
  } else if (uncompressed < 1073741824) {
    texts.uncompressed_size = Format("%4.2f MB", static_cast<double>(uncompressed) / kMega);
  } else {
    texts.uncompressed_size = Format("%4.2f GB", static_cast<double>(uncompressed) / kGiga);
  }
  // An empty file has no ratio to show.
  texts.ratio = size == 0 ? "" : Format("%4.2f", static_cast<double>(uncompressed) / static_cast<double>(size));
  return texts;
}

CProperty::CProperty(const FolderContents& contents, const CPicPainter& painter)
    : zun::ui::PropertyPage(PropertyTemplate()), contents_(contents), painter_(painter) {}

INT_PTR CProperty::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const FolderItem* item = contents_.Current();
      // With no current item, or with a folder, the page opens with its edits blank.
      if (item == nullptr || item->IsFolder()) return TRUE;
      texts_ = PictureProperties(contents_.folder_path, *item);
      for (auto [id, text] : {std::pair{kPath, &texts_.path},
                              {kFormat, &texts_.format},
                              {kWidth, &texts_.width},
                              {kHeight, &texts_.height},
                              {kColors, &texts_.colors},
                              {kPages, &texts_.pages},
                              {kFileSize, &texts_.file_size},
                              {kUncompressed, &texts_.uncompressed_size},
                              {kRatio, &texts_.ratio}}) {
        SetDlgItemText(Handle(), id, text->c_str());
      }
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint and EndPaint must stay paired even if nothing is drawn: they validate the
      // update region, and without them WM_PAINT would keep coming.
      HDC hdc = BeginPaint(Handle(), &paint);
      painter_.DrawThumbnail(hdc, 10, 30);
      EndPaint(Handle(), &paint);
      return TRUE;
    }
    default:
      return zun::ui::PropertyPage::DialogProc(message, wParam, lParam);
  }
}

}  // namespace zun::album
