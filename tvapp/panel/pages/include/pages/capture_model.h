// The capture page's rules without a window: the opening states from the stored keys, the
// single and sequence switches, the names radios, the edits' checks, the folder browser's
// result and the drive list. The page fills its controls from CaptureModel after each step.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pages/page_settings.h"
#include "win/types.h"

namespace zun::pages {

inline constexpr int kMaxPictures = 60;

struct CaptureControls {
  bool total_enabled = true;
  bool interval_enabled = true;
  bool drive_list_enabled = true;
  bool browse_enabled = true;
  bool user_radio_enabled = true;
  bool show_enabled = true;
  bool auto_checked = true;
  bool user_checked = false;
  bool show_checked = false;
  UINT user_caption = 6005;
};

class CaptureModel {
 public:
  int total = 0;
  int interval = 0;
  int single = 0;
  int auto_names = 0;
  int show = 0;
  std::string folder;
  int drive_index = 0;
  std::vector<char> drives;  // the drive list's letters
  CaptureControls controls;

  // Opening the page: the keys read, the drive list given.
  void Open(const PageSettings& settings, std::vector<char> drive_letters);
  // "Capture single image" clicked.
  void ToggleSingle();
  void ChooseAutoNames();
  void ChooseUserNames();
  // Check box 1012 clicked: the new value, which the page writes to CaptureShow at once.
  int ToggleShow();
  // The sheet's OK: show-before-capture 0 (the page writes CaptureShow "0").
  void OnOk() { show = 0; }
  // The keys SaveSettings writes.
  void Save(const PageSettings& settings) const;
};

// An edit's check as the focus leaves it: the value to show and the message to show first
// (0 for none).
struct EditCheck {
  int value;
  UINT message;
};
// Total pictures: 0 or less -> 1 silently, above 60 -> 60 with 61219.
EditCheck CheckTotal(int value);
// Interval: outside 1..60 -> 1 with 6107.
EditCheck CheckInterval(int value);
// The folder browser's path as the save folder: a drive root of three characters as it
// is, any other path with "\" appended.
std::string SaveFolderOf(const std::string& chosen);

// The letters C..Z of the drives whose type `type_of` says is removable, fixed or RAM disk.
template <typename TypeOf>
std::vector<char> LocalDriveLetters(TypeOf type_of) {
  std::vector<char> letters;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const UINT type = type_of(letter);
    if (type == 2 || type == 3 || type == 6) letters.push_back(letter);
  }
  return letters;
}

}  // namespace zun::pages
