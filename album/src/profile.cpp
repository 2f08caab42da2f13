/*
 * Keeps the album's settings as numbers and strings in the current user's registry, under
 * kProfileKey. Each read or write opens its own Key for the length of the call; reads report a
 * missing value as nullopt, which lets callers choose the default, while writes create the key
 * when needed. AlbumOptions moves its whole set of fields through these functions. CheckProfile
 * has to run before AlbumOptions::Read if a first start is to see the default settings.
 */
#include "album/profile.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "win/paths.h"
#include "win/registry.h"

namespace zun::album {
namespace {

// An empty sub_key means the profile's own key; anything else is appended below it after a
// backslash.
std::string KeyPath(const std::string& sub_key) {
  return sub_key.empty() ? std::string(kProfileKey) : std::string(kProfileKey) + "\\" + sub_key;
}

// Owns one open registry key and closes it on leaving scope. Copying is deleted because two owners
// would close the same handle twice.
class Key {
 public:
  explicit Key(const std::string& sub_key, bool create) {
    const std::string path = KeyPath(sub_key);
    if (create) {
      // This also opens a key that already exists, so writing needs no separate check. Reading
      // takes the other branch and therefore leaves no empty keys behind.
      RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                     &key_, nullptr);
    } else {
      RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key_);
    }
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  // Starts as null so that an open that yields no handle shows in get(), the only thing callers
  // test, and the destructor then has nothing to close.
  HKEY key_ = nullptr;
};

// One number written by WriteDefaultSettings; section is the sub key relative to the profile's
// key.
struct DefaultValue {
  const char* section;
  const char* name;
  DWORD value;
};

// The sizing bars' sizes and the docking layout of a first start: folder-list bar 1000 and
// preview bar 1001 docked left, one above the other.
constexpr DefaultValue kDefaultLayout[] = {
    {"SizeInfo\\@Default\\SizeInfo-1000", "FloatCX", 200},
    {"SizeInfo\\@Default\\SizeInfo-1000", "FloatCY", 200},
    {"SizeInfo\\@Default\\SizeInfo-1000", "HorzCX", 200},
    {"SizeInfo\\@Default\\SizeInfo-1000", "HorzCY", 200},
    {"SizeInfo\\@Default\\SizeInfo-1000", "VertCX", 300},
    {"SizeInfo\\@Default\\SizeInfo-1000", "VertCY", 326},
    {"SizeInfo\\@Default\\SizeInfo-1001", "FloatCX", 200},
    {"SizeInfo\\@Default\\SizeInfo-1001", "FloatCY", 200},
    {"SizeInfo\\@Default\\SizeInfo-1001", "HorzCX", 200},
    {"SizeInfo\\@Default\\SizeInfo-1001", "HorzCY", 200},
    {"SizeInfo\\@Default\\SizeInfo-1001", "VertCX", 300},
    {"SizeInfo\\@Default\\SizeInfo-1001", "VertCY", 322},
    {"SizeInfo\\@Default\\SizeInfo-Bar0", "BarID", 59392},
    {"SizeInfo\\@Default\\SizeInfo-Bar1", "BarID", 59396},
    {"SizeInfo\\@Default\\SizeInfo-Bar2", "BarID", 59393},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "BarID", 1000},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "Docking", 1},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "MRUDockBottomPos", 656},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "MRUDockID", 0},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "MRUDockLeftPos", static_cast<DWORD>(-2)},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "MRUDockRightPos", 298},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "MRUDockTopPos", static_cast<DWORD>(-2)},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "MRUFloatStyle", 8196},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "MRUFloatXPos", 0x80000000u},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "MRUFloatYPos", static_cast<DWORD>(-842150451)},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "XPos", static_cast<DWORD>(-2)},
    {"SizeInfo\\@Default\\SizeInfo-Bar3", "YPos", static_cast<DWORD>(-2)},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "BarID", 1001},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "Docking", 1},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "MRUDockBottomPos", 656},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "MRUDockID", 59420},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "MRUDockLeftPos", static_cast<DWORD>(-2)},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "MRUDockRightPos", 298},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "MRUDockTopPos", 326},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "MRUFloatStyle", 8196},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "MRUFloatXPos", 0x80000000u},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "MRUFloatYPos", static_cast<DWORD>(-842150451)},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "XPos", static_cast<DWORD>(-2)},
    {"SizeInfo\\@Default\\SizeInfo-Bar4", "YPos", 326},
    {"SizeInfo\\@Default\\SizeInfo-Bar5", "Bar#0", 0},
    {"SizeInfo\\@Default\\SizeInfo-Bar5", "Bar#1", 1000},
    {"SizeInfo\\@Default\\SizeInfo-Bar5", "Bar#2", 1001},
    {"SizeInfo\\@Default\\SizeInfo-Bar5", "Bar#3", 0},
    {"SizeInfo\\@Default\\SizeInfo-Bar5", "BarID", 59420},
    {"SizeInfo\\@Default\\SizeInfo-Bar5", "Bars", 4},
    {"SizeInfo\\@Default\\SizeInfo-Summary", "Bars", 6},
    {"SizeInfo\\@Default\\SizeInfo-Summary", "ScreenCX", 1024},
    {"SizeInfo\\@Default\\SizeInfo-Summary", "ScreenCY", 768},
};

// The position ties a name to associate[i] and last_association[i], and the name becomes part of
// the value names: index 1 gives "AssociateJPEG" and "LastAssociationForJPEG". Changing the order
// or the spelling disconnects settings already stored.
constexpr std::array<const char*, 4> kTypeNames = {"BMP", "JPEG", "TIFF", "PCX"};

std::string HostToWindows(const char* host) {
  return zun::win::WindowsPath(std::filesystem::path(host));
}

}  // namespace

std::optional<DWORD> ReadProfileInt(const std::string& value, const std::string& sub_key) {
  Key key(sub_key, false);
  if (key.get() == nullptr) return std::nullopt;
  DWORD type = 0;
  DWORD data = 0;
  // Tells the query how much room there is, so a longer value fails instead of overrunning data.
  // The type is checked as well, because a short string could fit into the four bytes.
  DWORD size = sizeof data;
  if (RegQueryValueEx(key.get(), value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD) {
    return std::nullopt;
  }
  return data;
}

void WriteProfileInt(const std::string& value, DWORD number, const std::string& sub_key) {
  Key key(sub_key, true);
  // Without a key the number is dropped silently, and the caller gets no sign of it.
  if (key.get() == nullptr) return;
  RegSetValueEx(key.get(), value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

std::optional<std::string> ReadProfileString(const std::string& value, const std::string& sub_key) {
  Key key(sub_key, false);
  if (key.get() == nullptr) return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer and only learns the type and the size in bytes; the second
  // one fetches the text.
  if (RegQueryValueEx(key.get(), value.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
    return std::nullopt;
  }
  // Registry strings may be stored without their terminating zero. The extra byte supplies one:
  // three stored bytes "BMP" get a buffer of four, and the text still ends properly.
  std::vector<char> text(size + 1, '\0');
  if (RegQueryValueEx(key.get(), value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Built from a char pointer, so the result stops at the first zero and leaves out the stored
  // terminator.
  return std::string(text.data());
}

void WriteProfileString(const std::string& value, const std::string& text, const std::string& sub_key) {
  Key key(sub_key, true);
  if (key.get() == nullptr) return;
  // The size of a REG_SZ value includes the terminating zero, so "abc" is written as 4 bytes.
  RegSetValueEx(key.get(), value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                static_cast<DWORD>(text.size() + 1));
}

// Each field begins with a preset and is replaced only when the registry has a number for it. The
// three presets set here override those of the struct, so a missing value can read differently
// from what WriteDefaultSettings would store.
AlbumOptions AlbumOptions::Read() {
  AlbumOptions options;
  options.slider_interval_ms = 1;
  options.warp_around_single = -1;
  options.fill_image = 1;
  // Negative numbers survive the trip through DWORD: -1 is stored as 0xFFFFFFFF and cast back to
  // -1 here.
  auto read = [](const char* name, int& field) {
    if (auto value = ReadProfileInt(name)) field = static_cast<int>(*value);
  };
  read("SliderIntervalTime", options.slider_interval_ms);
  read("WarpAroundSlider", options.warp_around_slider);
  read("ViewWndSize", options.view_window_size);
  read("DefaultDirectory", options.default_directory);
  read("WindowPosition", options.window_position);
  read("WarpAroundSingle", options.warp_around_single);
  read("SliderShowDirection", options.slider_show_direction);
  read("FillImage", options.fill_image);
  read("TrueDelete", options.true_delete);
  read("RemoveConfirm", options.remove_confirm);
  options.default_path = ReadProfileString("DefaultPath").value_or("");
  // Clamping follows the reads, so it bounds a stored number that is out of range as well as the
  // preset of 1.
  options.slider_interval_ms = std::clamp(options.slider_interval_ms, kMinInterval, kMaxInterval);
  for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
    read((std::string("Associate") + kTypeNames[i]).c_str(), options.associate[i]);
    options.last_association[i] = ReadProfileString(std::string("LastAssociationFor") + kTypeNames[i]).value_or("");
  }
  return options;
}

// Stores the fields as they are, without clamping; the interval is bounded at the next Read.
void AlbumOptions::Write() const {
  WriteProfileInt("SliderIntervalTime", static_cast<DWORD>(slider_interval_ms));
  WriteProfileInt("WarpAroundSlider", static_cast<DWORD>(warp_around_slider));
  WriteProfileInt("ViewWndSize", static_cast<DWORD>(view_window_size));
  WriteProfileInt("DefaultDirectory", static_cast<DWORD>(default_directory));
  WriteProfileInt("WindowPosition", static_cast<DWORD>(window_position));
  WriteProfileInt("WarpAroundSingle", static_cast<DWORD>(warp_around_single));
  WriteProfileInt("SliderShowDirection", static_cast<DWORD>(slider_show_direction));
  WriteProfileInt("FillImage", static_cast<DWORD>(fill_image));
  WriteProfileInt("TrueDelete", static_cast<DWORD>(true_delete));
  WriteProfileString("DefaultPath", default_path);
  WriteProfileInt("RemoveConfirm", static_cast<DWORD>(remove_confirm));
  for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
    WriteProfileString(std::string("LastAssociationFor") + kTypeNames[i], last_association[i]);
  }
  for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
    WriteProfileInt(std::string("Associate") + kTypeNames[i], static_cast<DWORD>(associate[i]));
  }
}

std::string MyPicturesFolder() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the root directory.
  const std::filesystem::path base = home != nullptr && *home != '\0' ? std::filesystem::path(home) : "/";
  // With an error code is_directory does not throw; a path that cannot be examined counts as no
  // directory, and the base folder is used.
  std::error_code ec;
  if (std::filesystem::is_directory(base / "Pictures", ec)) return HostToWindows((base / "Pictures").c_str());
  return HostToWindows(base.c_str());
}

// Overwrites these settings whatever they held, including ones the user has changed, but leaves
// the association values alone. IsRun is not set here, so until a nonzero one is stored each
// CheckProfile writes the defaults again.
void WriteDefaultSettings() {
  WriteProfileInt("LargePictureShowSize", 1);
  WriteProfileInt("AutoLoad", 1);
  for (const DefaultValue& entry : kDefaultLayout) WriteProfileInt(entry.name, entry.value, entry.section);
  // Takes the struct's own initial values on purpose of a fresh profile; going through Read would
  // bring back what is already stored.
  AlbumOptions defaults;
  WriteProfileInt("SliderIntervalTime", static_cast<DWORD>(defaults.slider_interval_ms));
  WriteProfileInt("WarpAroundSlider", static_cast<DWORD>(defaults.warp_around_slider));
  WriteProfileInt("ViewWndSize", static_cast<DWORD>(defaults.view_window_size));
  WriteProfileInt("DefaultDirectory", static_cast<DWORD>(defaults.default_directory));
  WriteProfileInt("WindowPosition", static_cast<DWORD>(defaults.window_position));
  WriteProfileInt("WarpAroundSingle", static_cast<DWORD>(defaults.warp_around_single));
  WriteProfileInt("SliderShowDirection", static_cast<DWORD>(defaults.slider_show_direction));
  WriteProfileInt("FillImage", static_cast<DWORD>(defaults.fill_image));
  WriteProfileInt("TrueDelete", static_cast<DWORD>(defaults.true_delete));
  WriteProfileInt("RemoveConfirm", static_cast<DWORD>(defaults.remove_confirm));
  WriteProfileString("VersionNumber", kVersionText);
  WriteProfileString("DefaultPath", MyPicturesFolder());
}

void CheckProfile() {
  // A missing IsRun counts as 0 and a missing version as different text, so an empty profile gets
  // the defaults. So does one written under another kVersionText, which resets its options.
  if (ReadProfileInt("IsRun").value_or(0) == 0 || ReadProfileString("VersionNumber").value_or("") != kVersionText) {
    WriteDefaultSettings();
  }
}

}  // namespace zun::album
