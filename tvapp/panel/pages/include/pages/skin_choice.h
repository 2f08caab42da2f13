// The skin page's list: the skin files of the install folder's Skins folder, each shown as
// its file title followed by " Skin", and the file name taken back from a list item.
#pragma once

#include <string>
#include <vector>

namespace zun::pages {

inline constexpr const char* kSkinPattern = "\\Skins\\*.skn";
inline constexpr const char* kSkinLoadFolder = "\\skins\\";

// Follows the item of a skin file that cannot be loaded (cut short, not a library, or
// damaged so that loading it fails or faults: tvcore/skin/skin_probe.h).
inline constexpr const char* kUnusableSkinMark = " (damaged, cannot be used)";

// "blue.skn" -> "blue Skin" (`suffix` is the string table's " Skin").
std::string SkinItemText(const std::string& file_name, const std::string& suffix);
// "blue Skin" -> "blue.skn": the appended suffix removed and ".skn" added.
std::string SkinFileOfItem(const std::string& item, const std::string& suffix);

struct SkinList {
  std::vector<std::string> files;  // by name, without regard to case
  std::vector<bool> usable;        // of each file: it loads safely
  int chosen = 0;                  // the file equal to the stored name, else 0
};

// The *.skn files of `app_path`\Skins, sorted by name; `stored` (SHELL_FILE) chooses the
// item whose name and extension equal its own, without regard to case. A file that does
// not load safely (checked once per file as it stands, tvcore/skin/skin_probe.h) is listed
// as unusable.
SkinList ListSkins(const std::string& app_path, const std::string& stored);

}  // namespace zun::pages
