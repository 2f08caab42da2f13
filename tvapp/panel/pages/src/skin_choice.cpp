#include "pages/skin_choice.h"

#include <filesystem>
#include <system_error>

#include "win/module.h"
#include "win/paths.h"

namespace zun::pages {
namespace {

constexpr std::string_view kExtension = ".skn";

bool HasSkinExtension(const std::string& name) {
  return name.size() > kExtension.size() &&
         zun::win::EqualsIgnoreCase(std::string_view(name).substr(name.size() - kExtension.size()), kExtension);
}

// The name and extension of a stored file name (what follows its last separator).
std::string NameAndExtension(const std::string& path) {
  const auto slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
  if (title.size() >= suffix.size() && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0) {
    title.resize(title.size() - suffix.size());
  }
  return title + std::string(kExtension);
}

SkinList ListSkins(const std::string& app_path, const std::string& stored) {
  SkinList list;
  const std::filesystem::path folder = zun::win::HostPath(app_path + "\\Skins");
  const std::string wanted = NameAndExtension(stored);
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!HasSkinExtension(name) || it->is_directory(error)) continue;
    if (zun::win::EqualsIgnoreCase(name, wanted)) list.chosen = static_cast<int>(list.files.size());
    list.files.push_back(name);
    list.usable.push_back(zun::win::IsWholeLibraryFile(it->path()));
  }
  return list;
}

}  // namespace zun::pages
