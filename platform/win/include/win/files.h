// Whole-file reads and crash-safe whole-file replacement, for the files the system keeps
// (settings, channel and group tables), and the one move of a file, which never replaces one. Paths are host paths:
// turn a Windows path into one with win/paths.h HostPath.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "win/types.h"

namespace zun::win {

// The largest file ReadWholeFile reads unless told otherwise.
inline constexpr std::uintmax_t kDefaultReadLimit = 64u << 20;

// The whole file; empty with `error` set when it cannot be read: ERROR_FILE_NOT_FOUND for a
// missing file, ERROR_ACCESS_DENIED for something that is not a regular file (a folder, a
// pipe, a device), ERROR_FILE_TOO_LARGE above `limit` bytes.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, DWORD& error,
                                         std::uintmax_t limit = kDefaultReadLimit);

// Writes `contents` to a temporary file beside `target`, flushes it and renames it over
// `target`, keeping the old file's permissions (a symbolic link is written through). A new
// file is private to its owner (0600: tables and settings may hold passwords), or takes
// the permissions of `mode_source` when that file exists. A read-only file is not replaced:
// ERROR_ACCESS_DENIED, as Windows answers. On failure the old file is untouched, no
// temporary file is left, and the Win32 error is returned; ERROR_SUCCESS otherwise.
DWORD ReplaceFileContents(const std::filesystem::path& target, std::string_view contents,
                          const std::filesystem::path& mode_source = {});

// Gives `from` the name `to` only while no file of that name exists: a move never replaces
// a file (the check and the move are one step of the file system where it offers one).
// Across file systems the file is copied into a new file of a name of its own beside the
// target (no other file is opened or replaced), flushed, given the target's name the same
// way, and the source removed, so a failed copy (a full disk) leaves nothing behind.
// ERROR_SUCCESS; ERROR_ALREADY_EXISTS when `to` is taken, both files left as they were;
// otherwise the Win32 error, the source left where it was.
DWORD MoveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `file` aside, in its folder, to the first free name of `file` followed by `suffix`,
// then by `suffix` and "-2", "-3", ..., so that nothing written later in its place replaces
// it. The new path; nothing, with `error` set, when the file could not be moved (it is
// then left where it was).
std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& file, std::string_view suffix,
                                               DWORD& error);

}  // namespace zun::win
