// The whole-file reader, the file replacement and the moves on any contents, read limits
// and whatever stands at the paths. The input's first four bytes choose:
//   0: the read limit (255: the default limit, so files larger than one read are read whole;
//      else three times the byte);
//   1: what stands at the path (nothing, nothing but a file to take the mode of, a file, a
//      read-only file, a link to a file, a link to nothing, a folder, a pipe, a missing
//      folder, a file where the folder should be);
//   2: the mode of the file there or of the file to take it from;
//   3: the suffix of the move aside and how many of its names are taken already (low four
//      bits), and how many operations follow (high four bits).
// Then two bytes for each operation (what and where, then its argument); the rest is the
// contents. A read gives what is there within the limit and the error the header names
// otherwise; a replacement writes the contents with the mode it promises or fails with the
// file untouched; the move aside takes the first free name; no temporary file is ever left.
//
// The operations then run in turn on what the first steps left: make something at a name
// (nothing, a file, a read-only file, a folder, a folder with a file, a link to another
// name, a link to itself, a pipe), read, replace, move aside, or move to another name.
// Each is checked against what stands at its names just before it, as the header promises.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

// What stands at `path` itself (a link is not followed); nothing when nothing is there.
std::optional<Identity> IdentityOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

std::string ContentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names the operations work on: the target's, those its moves aside take, one in a
// folder, one under a file, one in a missing folder.
constexpr std::string_view kNames[] = {"file.bin",   "other.bin",       "file.bin.bad",    "file.bin.bad-2",
                                       "file.bin-2", "folder",          "folder/file.bin", "file.bin/under",
                                       "loop",       "missing/file.bin"};

// A folder, or a link to one; never throws (a link may lead round in a circle).
bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

class Operations {
 public:
  Operations(const fs::path& folder, std::uintmax_t limit, std::string_view contents)
      : folder_(folder), limit_(limit), contents_(contents) {}

  void Run(std::uint8_t which, std::uint8_t argument) {
    const fs::path path = Name(which >> 3);
    switch (which % 5) {
      case 0:
        Make(path, argument);
        break;
      case 1:
        Read(path);
        break;
      case 2:
        Replace(path, contents_.substr(0, std::min<std::size_t>(argument, contents_.size())));
        break;
      case 3:
        Aside(path, kSuffixes[argument % std::size(kSuffixes)]);
        break;
      default:
        Move(path, Name(argument));
        break;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      if (entry.path().filename().string().front() == '.') std::abort();  // a temporary file left
    }
  }

 private:
  fs::path Name(unsigned index) const { return folder_ / kNames[index % std::size(kNames)]; }

  // Puts a thing of the argument's kind at `path` in place of what was there (nothing where
  // the folder is missing).
  void Make(const fs::path& path, std::uint8_t argument) {
    std::error_code ec;
    if (IdentityOf(path)) fs::remove_all(path, ec);
    switch (argument % 8) {
      case 0:
        break;
      case 1:
      case 2:
        if (IsFolder(path.parent_path())) Write(path, kOld, argument % 8 == 1 ? 0600 : 0400);
        break;
      case 3:
        fs::create_directory(path, ec);
        break;
      case 4:
        if (fs::create_directory(path, ec)) Write(path / "inside.bin", kOld, 0600);
        break;
      case 5:
        fs::create_symlink(Name(argument >> 3), path, ec);
        break;
      case 6:
        fs::create_symlink(path.filename(), path, ec);
        break;
      default:
        ::mkfifo(path.c_str(), 0600);
        break;
    }
  }

  void Read(const fs::path& path) const {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    DWORD error = ERROR_SUCCESS;
    const auto read = zun::win::ReadWholeFile(path, error, limit_);
    if (status.type() == fs::file_type::regular) {
      const std::string there = ContentsOf(path);
      if (there.size() > limit_ ? read || error != ERROR_FILE_TOO_LARGE : !read || *read != there) std::abort();
    } else if (status.type() == fs::file_type::not_found) {
      if (read || error != ERROR_FILE_NOT_FOUND) std::abort();
    } else if (ec) {  // a link that leads round in a circle
      if (read || error == ERROR_SUCCESS) std::abort();
    } else if (read || error != ERROR_ACCESS_DENIED) {  // a folder, a pipe
      std::abort();
    }
  }

  void Replace(const fs::path& path, std::string_view contents) const {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    const bool link = fs::is_symlink(fs::symlink_status(path, ec));
    const bool exists = status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
    const std::optional<Identity> before = IdentityOf(path);
    const DWORD replaced = zun::win::ReplaceFileContents(path, contents);
    if (!exists) {
      // A new file, in place of a link that leads nowhere too, where the folder is.
      if (IsFolder(path.parent_path()) != (replaced == ERROR_SUCCESS)) std::abort();
      if (replaced == ERROR_SUCCESS &&
          (fs::is_symlink(fs::symlink_status(path, ec)) || ModeOf(path) != 0600 || ContentsOf(path) != contents)) {
        std::abort();
      }
      if (replaced != ERROR_SUCCESS && IdentityOf(path) != before) std::abort();
    } else if (status.type() == fs::file_type::directory) {
      if (replaced == ERROR_SUCCESS || !IsFolder(path)) std::abort();
    } else if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
      if (replaced != ERROR_ACCESS_DENIED || IdentityOf(path) != before) std::abort();
    } else {
      // A file or a pipe, replaced by a file of its mode; a link stays and leads to it.
      const mode_t mode = static_cast<mode_t>(status.permissions());
      if (replaced != ERROR_SUCCESS || !fs::is_regular_file(path, ec) || ModeOf(path) != mode ||
          fs::is_symlink(fs::symlink_status(path, ec)) != link || ContentsOf(path) != contents) {
        std::abort();
      }
    }
  }

  void Aside(const fs::path& path, std::string_view suffix) const {
    const std::optional<Identity> before = IdentityOf(path);
    fs::path expected;  // the first free name
    for (int n = 1; before && expected.empty(); ++n) {
      fs::path name = path;
      name += suffix;
      if (n > 1) name += "-" + std::to_string(n);
      if (name != path && !IdentityOf(name)) expected = name;
    }
    DWORD error = ERROR_SUCCESS;
    const auto aside = zun::win::MoveAside(path, suffix, error);
    if (!before) {
      if (aside || error == ERROR_SUCCESS) std::abort();
      if (IsFolder(path.parent_path()) && error != ERROR_FILE_NOT_FOUND) std::abort();
    } else if (!aside || *aside != expected || error != ERROR_SUCCESS || IdentityOf(expected) != before ||
               IdentityOf(path)) {
      std::abort();
    }
  }

  void Move(const fs::path& from, const fs::path& to) const {
    if (from == to) return;
    const std::optional<Identity> before = IdentityOf(from);
    const std::optional<Identity> taken = IdentityOf(to);
    std::error_code ec;
    // Where `to` is, found before the move: the move may take away the link its name goes through.
    const bool room = IsFolder(to.parent_path());
    const fs::path destination = fs::canonical(to.parent_path(), ec) / to.filename();
    // A folder (not a link to one) cannot go inside itself, whatever the names say.
    bool into_itself = false;
    if (fs::is_directory(fs::symlink_status(from, ec))) {
      const fs::path inner = fs::weakly_canonical(to, ec);
      const fs::path outer = fs::canonical(from, ec);
      into_itself = !outer.empty() && !inner.empty() &&
                    std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
    }
    const DWORD moved = zun::win::MoveWithoutReplacing(from, to);
    if (!before || taken || into_itself || !room) {
      // Nothing to move, the name taken, a folder into itself or nowhere to put it: both
      // stay as they were.
      if (moved == ERROR_SUCCESS || IdentityOf(from) != before || IdentityOf(to) != taken) std::abort();
      if (before && taken && !into_itself && moved != ERROR_ALREADY_EXISTS) std::abort();
    } else if (moved != ERROR_SUCCESS || IdentityOf(destination) != before || IdentityOf(from)) {
      std::abort();
    }
  }

  const fs::path& folder_;
  std::uintmax_t limit_;
  std::string_view contents_;
};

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
  const std::string_view suffix = kSuffixes[(data[3] & 0x0F) % std::size(kSuffixes)];
  const int taken = (data[3] >> 2) % 4;
  const std::size_t operations = std::min<std::size_t>(data[3] >> 4, (size - 4) / 2);
  const std::uint8_t* program = data + 4;
  const std::string_view contents(reinterpret_cast<const char*>(program + 2 * operations), size - 4 - 2 * operations);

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

  Operations run(folder, limit, contents);
  for (std::size_t i = 0; i < operations; ++i) run.Run(program[2 * i], program[2 * i + 1]);
  return 0;
}
