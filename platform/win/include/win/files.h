// Whole-file reads and crash-safe whole-file replacement, for the files the system keeps
// (settings, channel and group tables). Paths are host paths: turn a Windows path into
// one with win/paths.h HostPath.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "win/types.h"

namespace zun::win {

// The whole file; empty with `error` set (ERROR_FILE_NOT_FOUND for a missing file) when it
// cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, DWORD& error);

// Writes `contents` to a temporary file beside `target`, flushes it and renames it over
// `target`, keeping the old file's permissions (a symbolic link is written through). On
// failure the old file is untouched, no temporary file is left, and the Win32 error is
// returned; ERROR_SUCCESS otherwise.
DWORD ReplaceFileContents(const std::filesystem::path& target, std::string_view contents);

}  // namespace zun::win
