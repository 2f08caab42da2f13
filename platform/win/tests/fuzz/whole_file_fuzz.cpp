// The whole-file reader, the file replacement and the move aside on any contents, read
// limits and whatever stands at the path. The input's first four bytes choose:
//   0: the read limit (255: the default limit, so files larger than one read are read whole;
//      else three times the byte);
//   1: what stands at the path (nothing, nothing but a file to take the mode of, a file, a
//      read-only file, a link to a file, a link to nothing, a folder, a pipe, a missing
//      folder, a file where the folder should be);
//   2: the mode of the file there or of the file to take it from;
//   3: the suffix of the move aside and how many of its names are taken already.
// The rest is the contents. A read gives what is there within the limit and the error the
// header names otherwise; a replacement writes the contents with the mode it promises or
// fails with the file untouched; the move aside takes the first free name; no temporary
// file is ever left.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "win/files.h"
#include "zun/testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

enum Situation : std::uint8_t {
  kNothing,
  kModeSource,
  kFile,
  kReadOnly,
  kLink,
  kDanglingLink,
  kFolder,
  kPipe,
  kMissingFolder,
  kUnderFile,
  kSituations
};

constexpr std::string_view kOld = "the file as it was";
constexpr std::string_view kSuffixes[] = {".unreadable", ".bad", ""};

void Write(const fs::path& file, std::string_view contents, mode_t mode) {
  std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (::chmod(file.c_str(), mode) != 0) std::abort();
}

mode_t ModeOf(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) std::abort();
  return info.st_mode & 07777;
}

// The read of `file` must give `expected` (nothing: the error) within `limit`.
void CheckRead(const fs::path& file, std::uintmax_t limit, std::optional<std::string_view> expected, DWORD error) {
  DWORD got = ERROR_SUCCESS;
  const auto read = zun::win::ReadWholeFile(file, got, limit);
  if (expected && expected->size() > limit) {
    expected.reset();
    error = ERROR_FILE_TOO_LARGE;
  }
  if (expected) {
    if (!read || *read != *expected || got != ERROR_SUCCESS) std::abort();
  } else if (read || got != error) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zun::testing::ScratchFolder scratch("zun-whole-file-fuzz", zun::testing::MemoryFolder());
  const fs::path& folder = scratch.path();
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  if (size < 4) return 0;
  const std::uintmax_t limit = data[0] == 0xFF ? zun::win::kDefaultReadLimit : data[0] * 3u;
  const auto situation = static_cast<Situation>(data[1] % kSituations);
  // Modes the owner can read; writable or not by the owner as the situation wants.
  const mode_t mode = (data[2] & 0177) | 0400;
  const std::string_view suffix = kSuffixes[data[3] % std::size(kSuffixes)];
  const int taken = (data[3] >> 2) % 4;
  const std::string_view contents(reinterpret_cast<const char*>(data) + 4, size - 4);

  fs::path target = folder / "file.bin";
  fs::path mode_source;
  std::optional<std::string_view> before;  // what a read finds before the replacement
  DWORD before_error = ERROR_FILE_NOT_FOUND;
  DWORD replace_error = ERROR_SUCCESS;
  mode_t new_mode = 0600;
  switch (situation) {
    case kNothing:
      break;
    case kModeSource:
      mode_source = folder / "source.bin";
      Write(mode_source, kOld, mode);
      new_mode = mode;
      break;
    case kFile:
      Write(target, kOld, mode | 0200);
      before = kOld;
      new_mode = mode | 0200;
      break;
    case kReadOnly:
      Write(target, kOld, mode & ~0200);
      before = kOld;
      replace_error = ERROR_ACCESS_DENIED;
      break;
    case kLink:
      Write(folder / "linked.bin", kOld, mode | 0200);
      fs::create_symlink("linked.bin", target);
      before = kOld;
      new_mode = mode | 0200;
      break;
    case kDanglingLink:
      fs::create_symlink("nowhere.bin", target);
      break;
    case kFolder:
      fs::create_directory(target);
      before_error = ERROR_ACCESS_DENIED;
      replace_error = ERROR_ACCESS_DENIED;  // any error: the folder stays
      break;
    case kPipe:
      if (::mkfifo(target.c_str(), 0600) != 0) std::abort();
      before_error = ERROR_ACCESS_DENIED;
      break;
    case kMissingFolder:
      target = folder / "missing" / "file.bin";
      replace_error = ERROR_PATH_NOT_FOUND;
      break;
    case kUnderFile:
      Write(folder / "plain", kOld, 0600);
      target = folder / "plain" / "file.bin";
      replace_error = ERROR_PATH_NOT_FOUND;  // any error
      break;
    case kSituations:
      std::abort();
  }

  CheckRead(target, limit, before, before_error);
  const DWORD replaced = zun::win::ReplaceFileContents(target, contents, mode_source);
  if (replace_error == ERROR_SUCCESS) {
    if (replaced != ERROR_SUCCESS) std::abort();
    CheckRead(target, limit, contents, ERROR_SUCCESS);
    if (ModeOf(target) != new_mode) std::abort();
    if (situation == kLink && (!fs::is_symlink(target) || ModeOf(folder / "linked.bin") != new_mode)) std::abort();
  } else {
    if (replaced == ERROR_SUCCESS) std::abort();
    if (situation != kFolder && situation != kUnderFile && replaced != replace_error) std::abort();
    CheckRead(target, limit, before, before_error);
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().front() == '.') std::abort();  // a temporary file left
  }

  if (replace_error == ERROR_SUCCESS && situation != kLink) {
    // The names before the free one are taken (the file's own name too, for no suffix).
    for (int n = 1; n <= taken; ++n) {
      fs::path name = target;
      name += suffix;
      if (n > 1) name += "-" + std::to_string(n);
      if (name != target) Write(name, kOld, 0600);
    }
    const int free = suffix.empty() ? std::max(taken, 1) + 1 : taken + 1;
    fs::path expected = target;
    expected += suffix;
    if (free > 1) expected += "-" + std::to_string(free);
    DWORD error = ERROR_SUCCESS;
    const auto aside = zun::win::MoveAside(target, suffix, error);
    if (!aside || *aside != expected || error != ERROR_SUCCESS || fs::exists(fs::symlink_status(target))) std::abort();
    CheckRead(*aside, limit, contents, ERROR_SUCCESS);
  }
  return 0;
}
