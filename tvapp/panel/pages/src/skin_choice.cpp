/*
 * Builds the list of skins a user can pick from and converts between a skin's file name and the
 * text shown for it. ListSkins collects the .skn files of the program's Skins folder, sorts them,
 * has them probed and finds the stored one. SkinItemText and SkinFileOfItem are the two directions
 * of the conversion, and need the same suffix to lead back to the same title.
 */
#include "pages/skin_choice.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tvcore/skin/skin_probe.h"
#include "win/paths.h"

namespace zun::pages {
namespace {

constexpr std::string_view kExtension = ".skn";

bool HasSkinExtension(const std::string& name) {
  // Strictly longer, so a file called just ".skn", whose title would be empty, does not count as a
  // skin.
  return name.size() > kExtension.size() &&
         zun::win::EqualsIgnoreCase(std::string_view(name).substr(name.size() - kExtension.size()), kExtension);
}

// The name and extension of a stored file name (what follows its last separator).
std::string NameAndExtension(const std::string& path) {
  // The colon counts too: "C:black.skn" gives "black.skn".
  const auto slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LowerCase(std::string text) {
  // tolower is undefined for negative values, so the bytes pass through unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string SkinItemText(const std::string& file_name, const std::string& suffix) {
  std::string title = file_name;
  const auto dot = title.rfind('.');
  if (dot != std::string::npos) title.resize(dot);
  return title + suffix;
}

std::string SkinFileOfItem(const std::string& item, const std::string& suffix) {
  std::string title = item;
  // Text without the suffix keeps its whole title. With the suffix " Skin", "my skin Skin" gives
  // "my skin.skn".
  if (title.size() >= suffix.size() && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0) {
    title.resize(title.size() - suffix.size());
  }
  return title + std::string(kExtension);
}

SkinList ListSkins(const std::string& app_path, const std::string& stored) {
  const std::filesystem::path folder = zun::win::HostPath(app_path + "\\Skins");
  std::vector<std::filesystem::path> found;
  std::error_code error;
  // The error_code overloads do not throw, so a missing folder gives an empty list.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (HasSkinExtension(it->path().filename().string()) && !it->is_directory(error)) found.push_back(it->path());
  }
  // By name, as a person looks for one, whatever order the file system keeps them in.
  std::sort(found.begin(), found.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string left = LowerCase(a.filename().string()), right = LowerCase(b.filename().string());
    // Names that differ in case alone fall back to the exact comparison, which keeps their order
    // definite.
    return left != right ? left < right : a.filename().string() < b.filename().string();
  });
  SkinList list;
  // Probed after the sort, in the order in which files is filled below.
  list.usable = zun::tvcore::SkinsLoadSafely(found);
  const std::string wanted = NameAndExtension(stored);
  for (const std::filesystem::path& file : found) {
    const std::string name = file.filename().string();
    // The size before push_back is the index this file is about to get.
    if (zun::win::EqualsIgnoreCase(name, wanted)) list.chosen = static_cast<int>(list.files.size());
    list.files.push_back(name);
  }
  return list;
}

}  // namespace zun::pages
