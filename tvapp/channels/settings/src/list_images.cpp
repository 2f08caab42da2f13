#include "channelsettings/list_images.h"

#include <array>

#include "channelsettings/strings.h"
#include "ui/dialog.h"

namespace zun::channels {
namespace {

constexpr int kImageSize = 20;

}  // namespace

HIMAGELIST MakeDiscImages(const std::vector<COLORREF>& colours) {
  HIMAGELIST list = ImageList_Create(kImageSize, kImageSize, ILC_COLOR32, static_cast<int>(colours.size()), 0);
  if (list == nullptr) return nullptr;
  const int width = kImageSize * static_cast<int>(colours.size());
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP strip = CreateCompatibleBitmap(memory, width, kImageSize);
  HGDIOBJ previous = SelectObject(memory, strip);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  const RECT all{0, 0, width, kImageSize};
  FillRect(memory, &all, white);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    HBRUSH brush = CreateSolidBrush(colours[i]);
    HGDIOBJ old_brush = SelectObject(memory, brush);
    const int left = static_cast<int>(i) * kImageSize;
    Ellipse(memory, left + 3, 3, left + kImageSize - 3, kImageSize - 3);
    SelectObject(memory, old_brush);
    DeleteObject(brush);
  }
  SelectObject(memory, previous);
  DeleteObject(white);
  DeleteDC(memory);
  ImageList_Add(list, strip, nullptr);
  DeleteObject(strip);
  return list;
}

void InsertColumn(HWND list, int index, int string_id, int width) {
  std::string text = ChannelString(string_id);
  LVCOLUMN column{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, width, text.data(), 0, index};
  SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

std::string ItemText(HWND dialog, int id) {
  std::array<char, 256> text{};
  GetDlgItemText(dialog, id, text.data(), static_cast<int>(text.size()));
  return text.data();
}

}  // namespace zun::channels
