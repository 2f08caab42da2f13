/*
 * Looks up, moves and deletes files for the panel and works out the names its recordings and
 * stills are stored under. Names are strings with backslashes and go through HostPath just before
 * the file system sees them. The naming half takes a NameTaken test instead of looking at the disk
 * itself, so a name is free only at the moment of the test, and MoveFileTo still has to refuse one
 * taken since.
 */
#include "panel/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "win/files.h"
#include "win/paths.h"

namespace zun::panel {

bool FileExists(const std::string& name) {
  std::error_code error;
  return std::filesystem::exists(zun::win::HostPath(name), error);
}

std::uint64_t FileSize(const std::string& name) {
  std::error_code error;
  const auto size = std::filesystem::file_size(zun::win::HostPath(name), error);
  // A missing file gives 0 just like an empty one; callers that must tell them apart ask
  // FileExists first.
  return error ? 0 : size;
}

bool FileReadable(const std::string& name) {
  if (name.empty()) return false;
  std::error_code error;
  const std::filesystem::path path = zun::win::HostPath(name);
  // A directory can open as a stream on Linux, so only regular files get as far as the open.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  return std::ifstream(path, std::ios::binary).is_open();
}

bool StartsWithPackHeader(const std::string& name) {
  std::ifstream in(zun::win::HostPath(name), std::ios::binary);
  char code[4] = {};
  // The bytes 00 00 01 BA open an MPEG program stream pack; a file shorter than four bytes fails
  // the read and gives false.
  return in.read(code, sizeof(code)) && code[0] == 0 && code[1] == 0 && code[2] == 1 &&
         static_cast<unsigned char>(code[3]) == 0xBA;
}

bool DeleteFileNamed(const std::string& name) {
  std::error_code error;
  return std::filesystem::remove(zun::win::HostPath(name), error);
}

std::optional<SYSTEMTIME> FileMadeTime(const std::string& name) {
  struct statx status {};
  if (::statx(AT_FDCWD, zun::win::HostPath(name).c_str(), 0, STATX_BTIME | STATX_MTIME, &status) != 0) {
    return std::nullopt;
  }
  // Not every file system records a creation time; the mask tells whether it was filled in.
  const struct statx_timestamp& made = (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_mtime;
  const std::chrono::system_clock::time_point time{std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(made.tv_sec) + std::chrono::nanoseconds(made.tv_nsec))};
  return zun::win::ToSystemTime(time, true);
}

bool MoveFileTo(const std::string& from, const std::string& to) {
  return zun::win::MoveWithoutReplacing(zun::win::HostPath(from), zun::win::HostPath(to)) == ERROR_SUCCESS;
}

std::string TimeBase(const std::string& folder, const SYSTEMTIME& now) {
  char digits[64];
  std::snprintf(digits, sizeof(digits), "%2d%2d%2d%2d", now.wDay, now.wHour, now.wMinute, now.wSecond);
  std::string name = folder;
  name.append(digits);
  const std::size_t slash = name.rfind('\\');
  // The 5th at 09:03:07 prints as " 5 9 3 7" and becomes "05090307". Starting after the last
  // backslash leaves spaces in folder names alone.
  for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < name.size(); ++i) {
    if (name[i] == ' ') name[i] = '0';
  }
  return name;
}

RecordingName::RecordingName(const std::string& name) {
  const std::size_t slash = name.rfind('\\');
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    base_ = name.substr(0, dot);
    extension_ = name.substr(dot);
  } else {
    base_ = name;
  }
}

void RecordingName::MakeUnique(const NameTaken& taken) {
  if (!taken(base_ + extension_)) return;
  for (int i = 1;; ++i) {
    std::string candidate = base_;
    candidate.append("(").append(std::to_string(i)).append(")");
    if (!taken(candidate + extension_)) {
      base_ = candidate;
      return;
    }
  }
}

std::string RecordingName::PartName(int part, const NameTaken& taken) {
  auto named = [&](int counter) {
    std::string name = base_;
    if (part > 0) name.append("_").append(std::to_string(part));
    if (counter > 0) name.append("(").append(std::to_string(counter)).append(")");
    return name.append(extension_);
  };
  std::string name = named(0);
  if (!taken(name)) return name;
  int counter = 1;
  while (taken(named(counter))) ++counter;
  name = named(counter);
  // Part 0 fixes the base for the parts after it: if "x.mpg" is taken it becomes "x(1).mpg", and
  // the next part is "x(1)_1.mpg".
  if (part == 0) base_.append("(").append(std::to_string(counter)).append(")");
  return name;
}

std::string TemporaryRecordingPath(const std::string& name) {
  return name.substr(0, 3) + "ZunRecord.tmp";
}

char NextNameCharacter(char c) {
  if (c >= '0' && c < '9') return static_cast<char>(c + 1);
  if (c == '9') return 'a';
  if (c >= 'a' && c < 'z') return static_cast<char>(c + 1);
  if (c == 'z') return 'A';
  if (c >= 'A' && c < 'Z') return static_cast<char>(c + 1);
  return 0;
}

std::optional<std::string> FreeStillName(const std::string& base, const NameTaken& taken) {
  std::string name = base;
  if (name.empty()) return std::nullopt;
  // Only the last character moves on, through 0-9, a-z and A-Z: "05090307" is followed by
  // "05090308", and after a final "Z" there is no name left.
  while (taken(name + ".bmp")) {
    const char next = NextNameCharacter(name.back());
    if (next == 0) return std::nullopt;
    name.back() = next;
  }
  return name + ".bmp";
}

}  // namespace zun::panel
