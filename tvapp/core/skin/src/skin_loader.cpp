#include "tvcore/skin/skin_loader.h"

#include <string>
#include <string_view>

#include "tvcore/skin/skin_probe.h"
#include "win/module.h"
#include "win/paths.h"

namespace zun::tvcore {
namespace {

// SHELL_FILE names a file in the skins folder and nothing else: a name with a folder part
// would load a library from anywhere, so it counts as a skin that cannot be loaded.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

// The loaded skin; unloaded when it goes out of scope, whatever happened.
class LoadedSkin {
 public:
  explicit LoadedSkin(HMODULE module) : module_(module) {}
  ~LoadedSkin() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  LoadedSkin(const LoadedSkin&) = delete;
  LoadedSkin& operator=(const LoadedSkin&) = delete;
  HMODULE Module() const { return module_; }

 private:
  HMODULE module_;
};

// Loads the skin only after it was found to load safely (skin_probe.h): a damaged skin
// would otherwise end the program inside the loader.
HMODULE LoadSkinFile(const std::string& app_path, const std::string& name) {
  if (!IsPlainFileName(name)) return nullptr;
  std::string path = app_path;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path.append(kSkinFolder).append("\\").append(name);
  if (!SkinLoadsSafely(zun::win::HostPath(path))) return nullptr;
  return LoadLibrary(path.c_str());
}

}  // namespace

HBITMAP SkinBitmaps::Get(int id) const {
  const auto found = bitmaps_.find(id);
  return found == bitmaps_.end() ? nullptr : found->second.get();
}

void SkinBitmaps::Put(int id, OwnedBitmap bitmap) {
  if (bitmap) bitmaps_[id] = std::move(bitmap);
}

HBITMAP SkinBitmaps::Take(int id) {
  const auto found = bitmaps_.find(id);
  if (found == bitmaps_.end()) return nullptr;
  HBITMAP bitmap = found->second.release();
  bitmaps_.erase(found);
  return bitmap;
}

std::optional<SkinBitmaps> SkinLoader::Load(std::span<const int> ids, std::string* replaced) const {
  const std::string app_path = settings_.AppPath();
  const std::string chosen = settings_.ShellFile();
  HMODULE module = LoadSkinFile(app_path, chosen);
  if (module == nullptr) {
    settings_.SetShellFile(kDefaultSkinFile);
    module = LoadSkinFile(app_path, kDefaultSkinFile);
    if (module != nullptr && replaced != nullptr && !chosen.empty() &&
        !zun::win::EqualsIgnoreCase(chosen, kDefaultSkinFile)) {
      *replaced = chosen;
    }
  }
  const LoadedSkin skin(module);
  if (skin.Module() == nullptr) return std::nullopt;
  const auto load_bitmap = reinterpret_cast<ZunLoadBitmapFunction>(GetProcAddress(skin.Module(), kSkinExport));
  if (load_bitmap == nullptr) return std::nullopt;
  SkinBitmaps bitmaps;
  for (const int id : ids) bitmaps.Put(id, OwnedBitmap(load_bitmap(id)));
  return bitmaps;
}

std::string SkinReplacedNotice(const std::string& replaced) {
  std::string text = "The skin \"";
  text.append(replaced)
      .append("\" chosen for the TV window could not be loaded: its file is missing or damaged.\n")
      .append("The blue skin (")
      .append(kDefaultSkinFile)
      .append(") is used instead. Another skin can be chosen on the setup's \"Select skins\" page.");
  return text;
}

}  // namespace zun::tvcore
