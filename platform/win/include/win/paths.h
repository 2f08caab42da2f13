// Drive-letter paths, the Windows directory, drives and free space.
//
// A drive letter names a folder of the host: drive X is $ZUN_DRIVE_X, else
// $XDG_DATA_HOME/zun/x (so C:\ZunTVDVBT is $XDG_DATA_HOME/zun/c/ZunTVDVBT by default).
// Drive C always exists; another letter exists while its folder does. Names are found
// without regard to ASCII case, as on Windows: "C:\ZUNTVDVBT\skin" finds
// ".../c/ZunTVDVBT/Skin" when that exists. Both "\" and "/" separate components.
// A path that starts with "/" is a host path and is looked up the same way; a relative
// path is taken from the current directory. ".." never climbs above a drive's root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "win/types.h"

inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

// The Windows directory as a host path ($ZUN_WINDIR, else $XDG_CONFIG_HOME/zun/windows).
// Returns its length, or the size needed (with the terminator) when `size` is too small.
UINT GetWindowsDirectory(LPTSTR buffer, UINT size);
// The kind of drive of a root such as "C:\" (a host root "/" works too).
UINT GetDriveType(LPCTSTR root);
// Bit 0 for A: up to bit 25 for Z: for every drive that exists.
DWORD GetLogicalDrives();
// Space on the file system that holds `directory` (a drive root or any folder on it).
BOOL GetDiskFreeSpaceEx(LPCTSTR directory, PULARGE_INTEGER free_bytes_available_to_caller, PULARGE_INTEGER total_bytes,
                        PULARGE_INTEGER total_free_bytes);

namespace zun::win {

// The host path that a Windows path names (see the top of this file).
std::filesystem::path HostPath(std::string_view windows_path);
// `relative` (a Windows-style relative path) looked up below `base`, without regard to case.
std::filesystem::path HostPathUnder(const std::filesystem::path& base, std::string_view relative);
// The Windows form of a host path: "C:\..." when it lies on a drive, else the host path.
std::string WindowsPath(const std::filesystem::path& host_path);

// The folder of drive `letter` (A-Z, either case); empty for another character.
std::filesystem::path DriveRoot(char letter);
std::filesystem::path WindowsDirectory();
// $XDG_CONFIG_HOME/zun: the registry file lives here.
std::filesystem::path ConfigDirectory();
// The per-user folder of named objects: $ZUN_RUNTIME_DIR, else $XDG_RUNTIME_DIR/zun, else
// /tmp/zun-<uid>. Created with owner-only access on first use; a folder that is not the
// user's own or that others may write to is refused for a private folder of the process.
std::filesystem::path RuntimeDirectory();

// ASCII case-insensitive equality, the way Windows compares names.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace zun::win
