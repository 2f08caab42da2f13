// Profile (.ini) files with the semantics of the Windows profile functions.
//
// A file name without a drive or a leading separator lives in the Windows directory (see
// win/paths.h); a null file name is "win.ini" there. Section and key names are matched
// without regard to case. Values lose surrounding blanks and one pair of enclosing
// quotes. A missing file or key yields the default. Writes replace the file through a
// temporary file and a rename, under a lock shared with other processes, so a failed
// write leaves the previous file and concurrent writers lose nothing. A file that is not
// profile text (see IsProfileText) is read as well as it goes but never written: a write
// fails with ERROR_INVALID_DATA and leaves it as it is.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "win/types.h"

// Copies the value (or the default; null means "", trailing blanks dropped) into the
// buffer, truncated to size - 1 bytes, and returns the bytes copied. With a null key the
// buffer receives the section's key names, with a null section the section names: each
// followed by a zero and the list by a second zero; when they do not fit the list is cut
// and the result is size - 2.
DWORD GetPrivateProfileString(LPCTSTR section, LPCTSTR key, LPCTSTR default_value, LPTSTR buffer, DWORD size,
                              LPCTSTR file);
// The value read as a number: leading blanks, an optional sign, then decimal digits, or
// hexadecimal after "0x"; reading stops at the first other character ("12abc" is 12,
// "abc" is 0). A missing key or an empty value gives the default.
UINT GetPrivateProfileInt(LPCTSTR section, LPCTSTR key, INT default_value, LPCTSTR file);
// Sets key=value in the section (both created when missing). A null value deletes the
// key, a null key deletes the section. Line breaks in the value become blanks.
BOOL WritePrivateProfileString(LPCTSTR section, LPCTSTR key, LPCTSTR value, LPCTSTR file);
// The section's "key=value" entries, each followed by a zero, the list by a second zero.
DWORD GetPrivateProfileSection(LPCTSTR section, LPTSTR buffer, DWORD size, LPCTSTR file);
// Replaces the section's entries with `entries` ("key=value" texts, each followed by a
// zero, the list by a second zero).
BOOL WritePrivateProfileSection(LPCTSTR section, LPCTSTR entries, LPCTSTR file);
DWORD GetPrivateProfileSectionNames(LPTSTR buffer, DWORD size, LPCTSTR file);

namespace zun::win {

// A profile file that was there but could not be read as settings, and where it went.
struct UnreadableProfile {
  std::filesystem::path file;     // the profile file's host path
  std::filesystem::path kept_as;  // where it was moved; empty when it could not be moved
};

// The host path of the profile file that the profile functions name `file`.
std::filesystem::path ProfileFilePath(LPCTSTR file);

// Whether `text` is what a profile file holds: text lines, without a zero byte or another
// control character than a tab and the line ends (an end-of-file mark may close it). The
// profile functions read any bytes, but a file of other bytes was never written as
// settings: a damaged file, whose values only read as their defaults by chance.
bool IsProfileText(std::string_view text);

// When the profile file `file` (named as the profile functions take it) exists but cannot
// be read, or is not profile text, moves it aside in its folder as "<name>.unreadable"
// ("-2", "-3", ... added when that is taken), under the lock its writers take, so that the
// next write starts a file of its own; says what became of it. Nothing for a missing or a
// readable file.
std::optional<UnreadableProfile> SetAsideUnreadableProfile(LPCTSTR file);

// Whether the profile file `file` can be written now: it is written anew with what it holds
// (a missing file is made, empty), under its writers' lock, so the answer is a real write's.
// ERROR_SUCCESS, or the Win32 error every write meets: ERROR_ACCESS_DENIED for a file or
// folder that may not be written, ERROR_INVALID_DATA for a file that is not profile text.
DWORD ProfileWriteError(LPCTSTR file);

}  // namespace zun::win
