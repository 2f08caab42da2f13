#include "title_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <system_error>

#include "win/files.h"
#include "win/paths.h"

namespace zun::ui::detail {
namespace fs = std::filesystem;

namespace {

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "w<pid>.<n>" -> (pid, n)
std::optional<TitleRegistry::Entry> ParseEntryName(std::string_view name) {
  if (name.size() < 4 || name[0] != 'w') return std::nullopt;
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto process = ParseNumber(name.substr(1, dot - 1));
  const auto number = ParseNumber(name.substr(dot + 1));
  if (!process || !number) return std::nullopt;
  return TitleRegistry::Entry{*process, *number};
}

// Names are built by appending: gcc 12 at -O3 warns falsely (-Wrestrict) about a string
// literal concatenated with a temporary string.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

std::string EntryName(std::uint32_t process, std::uint32_t number) {
  return Joined({"w", std::to_string(process), ".", std::to_string(number)});
}

std::string LockName(std::uint32_t process) {
  return Joined({"p", std::to_string(process), ".lock"});
}

}  // namespace

bool MakePrivateFolder(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path() && !fs::exists(dir.parent_path(), ec)) {
    if (!MakePrivateFolder(dir.parent_path())) return false;
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != getuid()) return false;
  if ((info.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

std::optional<fs::path> WindowsFolder() {
  const fs::path runtime = zun::win::RuntimeDirectory();
  fs::path folder = runtime / "windows";
  // Another user's folder under our name would let them read and answer our messages.
  if (!MakePrivateFolder(runtime) || !MakePrivateFolder(folder)) return std::nullopt;
  return folder;
}

TitleRegistry::TitleRegistry(fs::path folder)
    : folder_(std::move(folder)), self_(static_cast<std::uint32_t>(getpid())) {}

TitleRegistry::~TitleRegistry() {
  WithdrawProcess();
}

fs::path TitleRegistry::SocketOf(std::uint32_t process) const {
  return folder_ / Joined({"p", std::to_string(process), ".sock"});
}

bool TitleRegistry::RegisterProcess() {
  std::lock_guard lock(mutex_);
  if (lock_fd_ >= 0) return true;
  const fs::path path = folder_ / LockName(self_);
  // Someone cleaning up a dead process of the same id may remove the file between our
  // open and our lock; the lock only counts when it is on the file that the name shows.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX) != 0) {
      close(fd);
      return false;
    }
    struct stat held {
    }, named{};
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      lock_fd_ = fd;
      RemoveEntriesOf(self_, false);
      return true;
    }
    close(fd);
  }
  return false;
}

bool TitleRegistry::Publish(std::uint32_t number, std::string_view title) {
  if (!RegisterProcess()) return false;
  const std::string name = EntryName(self_, number);
  const fs::path temporary = folder_ / Joined({".", name, ".tmp"});
  std::error_code ec;
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out.write(title.data(), static_cast<std::streamsize>(title.size()));
  out.close();  // the last bytes reach the file here, and may fail here (a full disk)
  if (out) {
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, ec);
    fs::rename(temporary, folder_ / name, ec);
    if (!ec) return true;
  }
  // A title that could not be published leaves no temporary file behind.
  fs::remove(temporary, ec);
  return false;
}

void TitleRegistry::Withdraw(std::uint32_t number) {
  std::error_code ec;
  fs::remove(folder_ / EntryName(self_, number), ec);
}

void TitleRegistry::WithdrawProcess() {
  std::lock_guard lock(mutex_);
  if (lock_fd_ < 0) return;
  RemoveEntriesOf(self_, false);
  std::error_code ec;
  fs::remove(SocketOf(self_), ec);
  fs::remove(folder_ / LockName(self_), ec);
  close(lock_fd_);
  lock_fd_ = -1;
}

void TitleRegistry::RemoveEntriesOf(std::uint32_t process, bool with_lock) {
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder_, ec)) {
    const auto entry = ParseEntryName(item.path().filename().string());
    if (entry && entry->process == process) fs::remove(item.path(), ec);
  }
  if (with_lock) {
    fs::remove(SocketOf(process), ec);
    fs::remove(folder_ / LockName(process), ec);
  }
}

bool TitleRegistry::Alive(std::uint32_t process) {
  if (process == self_) return true;
  const fs::path path = folder_ / LockName(process);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
  close(fd);
  return !free;
}

std::vector<TitleRegistry::Entry> TitleRegistry::Find(std::string_view title) {
  std::map<std::uint32_t, bool> alive;
  std::vector<Entry> found;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder_, ec)) {
    const auto entry = ParseEntryName(item.path().filename().string());
    if (!entry || entry->process == self_) continue;
    auto known = alive.find(entry->process);
    if (known == alive.end()) known = alive.emplace(entry->process, Alive(entry->process)).first;
    if (!known->second) continue;
    const auto text = TitleOf(entry->process, entry->number);
    if (text && *text == title) found.push_back(*entry);
  }
  // Entries of processes that are gone vanish.
  for (const auto& [process, living] : alive) {
    if (!living) RemoveEntriesOf(process, true);
  }
  // A fixed order, so every caller gets the same window when titles repeat.
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    return a.process != b.process ? a.process < b.process : a.number < b.number;
  });
  return found;
}

std::optional<std::string> TitleRegistry::TitleOf(std::uint32_t process, std::uint32_t number) {
  // Another process wrote the entry: only a regular file of a title's length is read (a
  // pipe put in its place would block the reader, a huge file would fill its memory).
  DWORD error = ERROR_SUCCESS;
  return zun::win::ReadWholeFile(folder_ / EntryName(process, number), error, kLongestTitle);
}

}  // namespace zun::ui::detail
