#include "win/profile.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "file_store.h"
#include "ini_document.h"
#include "win/paths.h"

namespace fs = std::filesystem;

namespace {

using zun::win::IniDocument;

fs::path ProfilePath(LPCTSTR file) {
  const std::string_view name = file == nullptr || *file == '\0' ? "win.ini" : file;
  const bool rooted = (name.size() >= 2 && name[1] == ':') || name.front() == '\\' || name.front() == '/';
  if (rooted) return zun::win::HostPath(name);
  return zun::win::HostPathUnder(zun::win::WindowsDirectory(), name);
}

// What tells one state of a file from another: its identity, size and times.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileVersion&) const = default;
};

std::optional<FileVersion> VersionOf(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return FileVersion{info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim), ns(info.st_ctim)};
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The parsed profile files, each read again only when it has changed: a value read at every
// turn of a loop does not read and parse a large file each time. A file is known unchanged
// when its identity, size and times are the ones it had when it was read. File times come
// from a coarse clock (and some file systems keep whole seconds), so a file changed within
// kSettleNs before it was read could change again without its times moving: it is read
// again until it has been still for that long.
class ProfileCache {
 public:
  std::shared_ptr<const IniDocument> Load(const fs::path& path) {
    const std::optional<FileVersion> before = VersionOf(path);
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      const auto found = files_.find(path);
      if (found != files_.end() && before && found->second.version == *before && found->second.settled)
        return found->second.document;
    }
    const std::int64_t read_at = NowNs();
    DWORD error = ERROR_SUCCESS;
    const std::optional<std::string> text = zun::win::ReadWholeFile(path, error);
    if (!text) {
      SetLastError(error);
      return nullptr;
    }
    auto document = std::make_shared<const IniDocument>(IniDocument::Parse(*text));
    const std::optional<FileVersion> after = VersionOf(path);
    const std::lock_guard<std::mutex> hold(mutex_);
    if (before && after && *before == *after) {
      if (files_.size() >= kMostFiles) files_.clear();
      const bool settled = read_at - std::max(after->modified_ns, after->changed_ns) > kSettleNs;
      files_[path] = Entry{*after, settled, document};
    } else {
      files_.erase(path);
    }
    return document;
  }

 private:
  static constexpr std::int64_t kSettleNs = 1'000'000'000;
  static constexpr std::size_t kMostFiles = 16;
  struct Entry {
    FileVersion version;
    bool settled = false;
    std::shared_ptr<const IniDocument> document;
  };
  std::mutex mutex_;
  std::map<fs::path, Entry> files_;
};

// One cache for the process: the profile calls are free functions over named files.
ProfileCache& Cache() {
  static ProfileCache cache;
  return cache;
}

// The document of the file; null (last error set) when it cannot be read.
std::shared_ptr<const IniDocument> Load(const fs::path& path) {
  return Cache().Load(path);
}

DWORD CopyValue(std::string_view value, LPTSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  const size_t copied = std::min<size_t>(value.size(), size - 1);
  std::memcpy(buffer, value.data(), copied);
  buffer[copied] = '\0';
  return static_cast<DWORD>(copied);
}

// Copies "a\0b\0\0"; when it does not fit, the list is cut to size - 2 bytes followed by
// two zeros and size - 2 is returned.
DWORD CopyList(const std::vector<std::string>& items, LPTSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  std::string list;
  for (const std::string& item : items) {
    list += item;
    list += '\0';
  }
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    if (list.empty()) buffer[1] = '\0';
    return static_cast<DWORD>(list.size());
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string WithoutLineBreaks(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c == '\r' || c == '\n') c = ' ';
  return result;
}

bool ValidSection(std::string_view section) {
  return !HasLineBreak(section) && section.find(']') == std::string_view::npos;
}

bool ValidKey(std::string_view key) {
  return !HasLineBreak(key) && key.find('=') == std::string_view::npos && !key.empty() && key.front() != '[' &&
         key.front() != ';';
}

// Replaces the file under its lock with what `contents` makes of its text (none for a
// missing file); `contents` gives nothing when there is nothing to write. ERROR_SUCCESS or
// the Win32 error.
template <typename Contents>
DWORD Rewrite(LPCTSTR file, Contents contents) {
  std::error_code ec;
  fs::create_directories(zun::win::WindowsDirectory(), ec);
  const fs::path path = ProfilePath(file);
  const zun::win::FileLock lock(zun::win::LockFileFor(path), true);
  DWORD error = ERROR_SUCCESS;
  const std::optional<std::string> text = zun::win::ReadWholeFile(path, error);
  if (!text && error != ERROR_FILE_NOT_FOUND) return error;
  // A damaged file is never written over: its bytes stay for the program that sets it aside.
  if (text && !zun::win::IsProfileText(*text)) return ERROR_INVALID_DATA;
  const std::optional<std::string> updated = contents(text);
  return updated ? zun::win::ReplaceFileContents(path, *updated) : ERROR_SUCCESS;
}

// Reads, edits and replaces the file under its lock.
template <typename Edit>
BOOL Modify(LPCTSTR file, Edit edit) {
  const DWORD error = Rewrite(file, [&](const std::optional<std::string>& text) -> std::optional<std::string> {
    IniDocument document = IniDocument::Parse(text.value_or(""));
    edit(document);
    std::string updated = document.Serialize();
    if (text && updated == *text) return std::nullopt;
    return updated;
  });
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

DWORD GetPrivateProfileString(LPCTSTR section, LPCTSTR key, LPCTSTR default_value, LPTSTR buffer, DWORD size,
                              LPCTSTR file) {
  const std::shared_ptr<const IniDocument> document = Load(ProfilePath(file));
  if (section == nullptr)
    return CopyList(document ? document->SectionNames() : std::vector<std::string>{}, buffer, size);
  if (key == nullptr) {
    std::optional<std::vector<std::string>> keys;
    if (document) keys = document->KeyNames(section);
    return CopyList(keys.value_or(std::vector<std::string>{}), buffer, size);
  }
  if (document) {
    if (const std::optional<std::string> value = document->Value(section, key)) return CopyValue(*value, buffer, size);
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  std::string_view fallback = default_value == nullptr ? "" : default_value;
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return CopyValue(fallback, buffer, size);
}

UINT GetPrivateProfileInt(LPCTSTR section, LPCTSTR key, INT default_value, LPCTSTR file) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(default_value);
  const std::shared_ptr<const IniDocument> document = Load(ProfilePath(file));
  if (!document) return static_cast<UINT>(default_value);
  const std::optional<std::string> value = document->Value(section, key);
  if (!value || value->empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<UINT>(default_value);
  }
  std::string_view text = *value;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Overflow wraps at 32 bits, as the Windows conversion does.
  std::uint32_t number = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      digit = static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    } else {
      break;
    }
    number = number * base + digit;
  }
  return negative ? 0u - number : number;
}

BOOL WritePrivateProfileString(LPCTSTR section, LPCTSTR key, LPCTSTR value, LPCTSTR file) {
  if (section == nullptr) {
    // All three null flushes a profile cache; this one checks the file at every read.
    if (key == nullptr && value == nullptr) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ValidSection(section) || (key != nullptr && !ValidKey(key))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Modify(file, [&](IniDocument& document) {
    if (key == nullptr) {
      document.DeleteSection(section);
    } else if (value == nullptr) {
      document.DeleteKey(section, key);
    } else {
      document.SetValue(section, key, WithoutLineBreaks(value));
    }
  });
}

DWORD GetPrivateProfileSection(LPCTSTR section, LPTSTR buffer, DWORD size, LPCTSTR file) {
  std::optional<std::vector<std::string>> entries;
  if (section != nullptr)
    if (const std::shared_ptr<const IniDocument> document = Load(ProfilePath(file)))
      entries = document->SectionEntries(section);
  return CopyList(entries.value_or(std::vector<std::string>{}), buffer, size);
}

BOOL WritePrivateProfileSection(LPCTSTR section, LPCTSTR entries, LPCTSTR file) {
  if (section == nullptr || !ValidSection(section)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> lines;
  if (entries != nullptr) {
    for (const char* entry = entries; *entry != '\0'; entry += std::strlen(entry) + 1) {
      std::string line = WithoutLineBreaks(entry);
      if (!line.empty() && line.front() != '[') lines.push_back(std::move(line));
    }
  }
  return Modify(file, [&](IniDocument& document) {
    if (entries == nullptr) {
      document.DeleteSection(section);
    } else {
      document.ReplaceSection(section, lines);
    }
  });
}

DWORD GetPrivateProfileSectionNames(LPTSTR buffer, DWORD size, LPCTSTR file) {
  return GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, size, file);
}

namespace zun::win {

fs::path ProfileFilePath(LPCTSTR file) {
  return ProfilePath(file);
}

bool IsProfileText(std::string_view text) {
  constexpr char kEndOfFileMark = 0x1A;
  if (!text.empty() && text.back() == kEndOfFileMark) text.remove_suffix(1);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F) return false;
  }
  return true;
}

std::optional<UnreadableProfile> SetAsideUnreadableProfile(LPCTSTR file) {
  std::error_code ec;
  fs::create_directories(WindowsDirectory(), ec);
  const fs::path path = ProfilePath(file);
  const FileLock lock(LockFileFor(path), true);
  DWORD error = ERROR_SUCCESS;
  const std::optional<std::string> text = ReadWholeFile(path, error);
  if (!text && error == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (text && IsProfileText(*text)) return std::nullopt;
  constexpr std::string_view kAsideSuffix = ".unreadable";
  const std::optional<fs::path> aside = MoveAside(path, kAsideSuffix, error);
  return UnreadableProfile{path, aside.value_or(fs::path())};
}

DWORD ProfileWriteError(LPCTSTR file) {
  return Rewrite(file, [](const std::optional<std::string>& text) { return std::optional(text.value_or("")); });
}

}  // namespace zun::win
