/*
 * Translates between Windows paths and host paths, and answers drive queries from the result. Each
 * drive letter stands for a host folder, taken from the environment or from a default under the
 * user's data folder. Going to the host, a path is split into components and each is matched
 * against the disk without regard to case; going back, the drive roots are tried from A to Z. The
 * environment is read anew on each call, so a changed variable takes effect at once.
 */
#include "win/paths.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace zun::win {
namespace {

// A variable set to nothing counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

fs::path Home() {
  return EnvOr("HOME", "/");
}

fs::path DataHome() {
  return EnvOr("XDG_DATA_HOME", (Home() / ".local" / "share").string());
}

fs::path ConfigHome() {
  return EnvOr("XDG_CONFIG_HOME", (Home() / ".config").string());
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Empty components vanish, so "\a\\b/" gives "a" and "b". The parts are views into `path`, whose
// text must outlive them.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The loop runs one step past the last character so that the final component is stored too.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool HasDriveLetter(std::string_view path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Finds `name` in `directory`: the exact name when it exists, else the first entry (in
// name order) that equals it without regard to case, else `name` itself.
fs::path FindEntry(const fs::path& directory, std::string_view name) {
  fs::path exact = directory / std::string(name);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as the exact entry.
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  std::string best;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    // Taking the lowest name makes the choice independent of the order the folder is listed in:
    // for "readme", "README" wins over "Readme".
    if (EqualsIgnoreCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  // Without a match the caller's spelling is kept, which lets a file that does not exist yet be
  // created under that name.
  return best.empty() ? exact : directory / best;
}

// The stack holds the path found at each depth, so ".." steps back by dropping the last one,
// without asking the disk. The root is never dropped: "..\..\a" ends up as "a" directly under it.
fs::path Resolve(const fs::path& root, const std::vector<std::string_view>& components) {
  std::vector<fs::path> stack{root};
  for (std::string_view component : components) {
    if (component == ".") continue;
    if (component == "..") {
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    stack.push_back(FindEntry(stack.back(), component));
  }
  return stack.back();
}

UINT DriveTypeOf(const fs::path& root) {
  struct statfs info {};
  if (statfs(root.c_str(), &info) != 0) return DRIVE_NO_ROOT_DIR;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x01021994:  // tmpfs
    case 0x858458f6:  // ramfs
      return DRIVE_RAMDISK;
    case 0x6969:      // nfs
    case 0x517B:      // smb
    case 0xFF534D42:  // cifs
    case 0xFE534D42:  // smb2
      return DRIVE_REMOTE;
    case 0x9660:      // iso9660
    case 0x15013346:  // udf
      return DRIVE_CDROM;
    default:
      return DRIVE_FIXED;
  }
}

// The override of a drive's kind or free space a test sets, so that a program's answers to
// a full or removable drive can be shown without one: $ZUN_DRIVE_<X>_FREE, the free bytes
// of an existing drive X (decimal; GetDiskFreeSpaceEx answers it for every folder on the
// drive), and $ZUN_DRIVE_<X>_TYPE, its kind (GetDriveType): "removable", "fixed", "remote",
// "cdrom", "ramdisk", "unknown" or the DRIVE_* number. Other values are not taken.
std::optional<std::string> DriveSetting(char letter, const char* what) {
  std::string name = "ZUN_DRIVE_";
  name += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  name += '_';
  name += what;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<ULONGLONG> FreeOverride(char letter) {
  const std::optional<std::string> text = DriveSetting(letter, "FREE");
  if (!text) return std::nullopt;
  ULONGLONG bytes = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), bytes);
  // The whole text must be a number: "100MB" stops at the "M" and is not taken, nor is a value too
  // large for the type.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return bytes;
}

// A kind by its number (DRIVE_FIXED is 3) or its name: "removable", "fixed", "remote",
// "cdrom", "ramdisk", "unknown".
std::optional<UINT> TypeOverride(char letter) {
  const std::optional<std::string> text = DriveSetting(letter, "TYPE");
  if (!text) return std::nullopt;
  static constexpr struct {
    const char* name;
    UINT type;
  } kKinds[] = {{"unknown", DRIVE_UNKNOWN}, {"removable", DRIVE_REMOVABLE}, {"fixed", DRIVE_FIXED},
                {"remote", DRIVE_REMOTE},   {"cdrom", DRIVE_CDROM},         {"ramdisk", DRIVE_RAMDISK}};
  for (const auto& kind : kKinds) {
    if (EqualsIgnoreCase(*text, kind.name)) return kind.type;
  }
  UINT number = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  if (error != std::errc() || end != text->data() + text->size() || number > DRIVE_RAMDISK) return std::nullopt;
  return number;
}

// The drive letter a path lies on ('\0' for a host path outside every drive).
char DriveLetterOf(std::string_view windows_path, const fs::path& host_path) {
  // The letter written in the path wins. Otherwise it is worked out from the host path, so a
  // relative path also finds its drive.
  if (HasDriveLetter(windows_path)) return static_cast<char>(std::toupper(static_cast<unsigned char>(windows_path[0])));
  const std::string windows = WindowsPath(host_path);
  return HasDriveLetter(windows) ? windows[0] : '\0';
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Gives an empty path for anything but a letter. The folder of 'd' or 'D' is $ZUN_DRIVE_D, or else
// "zun/d" in the data folder. Only drive C is created on demand; another drive exists only when
// its folder does.
fs::path DriveRoot(char letter) {
  if (!std::isalpha(static_cast<unsigned char>(letter))) return {};
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  const std::string variable = std::string("ZUN_DRIVE_") + upper;
  fs::path root = EnvOr(variable.c_str(), (DataHome() / "zun" / std::string(1, lower)).string());
  if (upper == 'C') {
    std::error_code ec;
    fs::create_directories(root, ec);
  }
  return root;
}

fs::path WindowsDirectory() {
  return EnvOr("ZUN_WINDIR", (ConfigHome() / "zun" / "windows").string());
}

fs::path ConfigDirectory() {
  return ConfigHome() / "zun";
}

// The first of $ZUN_RUNTIME_DIR, "zun" in $XDG_RUNTIME_DIR and a per-user folder in the temporary
// directory that is set becomes the candidate; it is returned only if it passes the ownership and
// mode test below.
fs::path RuntimeDirectory() {
  fs::path dir;
  if (const char* own = std::getenv("ZUN_RUNTIME_DIR"); own != nullptr && *own != '\0') {
    dir = own;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    dir = fs::path(runtime) / "zun";
  } else {
    dir = fs::temp_directory_path() / ("zun-" + std::to_string(getuid()));
  }
  // The folder is created with mode 0700 from the start. The fallback handles missing parents, and
  // there the mode is set afterwards.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    chmod(dir.c_str(), 0700);
  }
  // Named objects must not live where another user can plant or replace them: a folder
  // that is not this user's own real folder, or that others may write to (say, one made
  // by someone else in the shared /tmp), is not used; the process then keeps its objects
  // in a private folder of its own.
  struct stat info {};
  // lstat looks at the entry itself, so a symbolic link is refused even when it leads to a proper
  // folder. Mode 0755 passes, 0775 does not, because the group may write.
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 022) != 0) {
    // Made once per process, so later calls return the same folder; it is empty when mkdtemp
    // fails.
    static const fs::path private_dir = [] {
      std::string pattern = (fs::temp_directory_path() / "zun-private-XXXXXX").string();
      return mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path{};
    }();
    return private_dir;
  }
  return dir;
}

fs::path HostPathUnder(const fs::path& base, std::string_view relative) {
  return Resolve(base, SplitComponents(relative));
}

fs::path HostPath(std::string_view windows_path) {
  // A drive has no current directory of its own here: "D:a" and "D:\a" both mean "a" at the root
  // of D.
  if (HasDriveLetter(windows_path)) return Resolve(DriveRoot(windows_path[0]), SplitComponents(windows_path.substr(2)));
  if (!windows_path.empty() && windows_path[0] == '/') return Resolve("/", SplitComponents(windows_path));
  // A leading backslash without a letter means the root of drive C, while a leading slash is taken
  // as a host path.
  if (!windows_path.empty() && windows_path[0] == '\\') return Resolve(DriveRoot('C'), SplitComponents(windows_path));
  std::error_code ec;
  return Resolve(fs::current_path(ec), SplitComponents(windows_path));
}

// The first drive whose root contains the path gives the letter. With C at /data/c,
// "/data/c/Games/a.txt" becomes "C:\Games\a.txt" and "/data/c" itself "C:\". A path outside every
// drive comes back as the host path. The comparison is on text alone, so the file need not exist.
std::string WindowsPath(const fs::path& host_path) {
  const fs::path target = host_path.lexically_normal();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const fs::path root = DriveRoot(letter).lexically_normal();
    const fs::path relative = target.lexically_relative(root);
    // A relative path that starts with ".." leaves the root, so the target is not on this drive.
    if (relative.empty() || *relative.begin() == "..") continue;
    std::string result = std::string(1, letter) + ":\\";
    bool first = true;
    for (const fs::path& part : relative) {
      if (part == "." || part.empty()) continue;
      if (!first) result += '\\';
      result += part.string();
      first = false;
    }
    return result;
  }
  return host_path.string();
}

}  // namespace zun::win

using zun::win::DriveRoot;

UINT GetWindowsDirectory(LPTSTR buffer, UINT size) {
  const std::string dir = zun::win::WindowsDirectory().string();
  // Too small a buffer is left untouched and the size needed, terminator included, is returned;
  // success returns the length without it. For 10 characters, `size` 10 returns 11 and `size` 11
  // returns 10.
  if (buffer == nullptr || size <= dir.size()) return static_cast<UINT>(dir.size() + 1);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<UINT>(dir.size());
}

UINT GetDriveType(LPCTSTR root) {
  if (root == nullptr) return DRIVE_FIXED;
  const std::string_view text(root);
  if (text.size() >= 2 && text[1] == ':') {
    // Only a root is accepted: "D:", "D:\" or "D:/", but not "D:\games".
    if (text.size() > 3 || (text.size() == 3 && text[2] != '\\' && text[2] != '/')) return DRIVE_NO_ROOT_DIR;
    const fs::path drive = DriveRoot(text[0]);
    std::error_code ec;
    // This test comes before the override, so a type set in the environment cannot make a missing
    // drive appear.
    if (drive.empty() || !fs::is_directory(drive, ec)) return DRIVE_NO_ROOT_DIR;
    return zun::win::TypeOverride(text[0]).value_or(zun::win::DriveTypeOf(drive));
  }
  if (text == "/" || text == "\\") return zun::win::DriveTypeOf(text == "/" ? fs::path("/") : DriveRoot('C'));
  return DRIVE_NO_ROOT_DIR;
}

DWORD GetLogicalDrives() {
  DWORD drives = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::error_code ec;
    // Bit 0 is drive A, so a system with C and D alone gives 4 + 8 = 12. Asking for the root of C
    // creates it first if it can.
    if (fs::is_directory(DriveRoot(letter), ec)) drives |= 1u << (letter - 'A');
  }
  return drives;
}

BOOL GetDiskFreeSpaceEx(LPCTSTR directory, PULARGE_INTEGER free_bytes_available_to_caller, PULARGE_INTEGER total_bytes,
                        PULARGE_INTEGER total_free_bytes) {
  const fs::path path = directory == nullptr ? DriveRoot('C') : zun::win::HostPath(directory);
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : zun::win::ErrorFromErrno(errno));
    return FALSE;
  }
  // The block counts are in units of f_frsize; f_bsize serves only when that is zero. 1000 blocks
  // of 4096 bytes give 4096000.
  const ULONGLONG unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  // f_bavail leaves out blocks reserved for privileged users, so it can be lower than f_bfree.
  ULONGLONG available = info.f_bavail * unit;
  ULONGLONG total = info.f_blocks * unit;
  ULONGLONG free = info.f_bfree * unit;
  const char letter = directory == nullptr ? 'C' : zun::win::DriveLetterOf(directory, path);
  if (const auto forced = letter != '\0' ? zun::win::FreeOverride(letter) : std::nullopt) {
    available = *forced;
    free = *forced;
    // The total is raised if needed so that a forced free space never exceeds it: 80 free on a
    // drive of 50 reports a total of 80.
    total = std::max(total, free);
  }
  if (free_bytes_available_to_caller != nullptr) free_bytes_available_to_caller->QuadPart = available;
  if (total_bytes != nullptr) total_bytes->QuadPart = total;
  if (total_free_bytes != nullptr) total_free_bytes->QuadPart = free;
  return TRUE;
}
