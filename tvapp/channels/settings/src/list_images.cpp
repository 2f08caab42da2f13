/*
 * Adds list-view columns with captions from the string table and reads the text of dialog
 * controls.
 */
#include "channelsettings/list_images.h"

#include <array>

#include "channelsettings/strings.h"
#include "ui/dialog.h"

namespace zun::channels {

void InsertColumn(HWND list, int index, int string_id, int width) {
  std::string text = ChannelString(string_id);
  LVCOLUMN column{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, width, text.data(), 0, index};
  SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

// Text beyond 255 bytes is cut, leaving room for the terminator in the zero-filled buffer.
std::string ItemText(HWND dialog, int id) {
  std::array<char, 256> text{};
  GetDlgItemText(dialog, id, text.data(), static_cast<int>(text.size()));
  return text.data();
}

}  // namespace zun::channels
