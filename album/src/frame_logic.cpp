/*
 * Holds the album's rules that need no window: command line handling, the capture folder, checks
 * of dropped paths, folder history and the texts of the status bar. The functions take values and
 * return new ones, reading settings, the time zone or the disk where needed. Only the history
 * keeps state, a list of visited paths with two flags for back and next. The quoting done when the
 * command line is joined is what the argument search later counts on.
 */
#include "album/frame_logic.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "album/strings.h"
#include "win/paths.h"
#include "win/profile.h"
#include "win/suite_settings.h"

namespace zun::album {

std::string BuildCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i] != nullptr ? argv[i] : "";
    if (i > 0) line += ' ';
    // The program name is quoted in any case, because CommandLineArgument looks for the argument
    // behind the second quote.
    const bool quote = i == 0 || argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    if (quote) line += '"';
    line += argument;
    if (quote) line += '"';
  }
  return line;
}

std::string CommandLineArgument(const std::string& command_line) {
  std::size_t start = 0;
  const std::size_t first = command_line.find('"');
  if (first != std::string::npos) {
    const std::size_t second = command_line.find('"', first + 1);
    if (second != std::string::npos) {
      // In "album" "C:\a b.bmp" the quotes stand at 0, 6 and 8, so the argument starts at 9; in
      // "album" C:\a.bmp there is no third quote, and the space at 7 puts the start at 8.
      const std::size_t third = command_line.find('"', second + 1);
      const std::size_t found = third != std::string::npos ? third : command_line.find(' ', second);
      if (found != std::string::npos) start = found + 1;
    }
  }
  if (start > command_line.size()) return {};
  // With the program name alone start is still 0, the quote is found at 0 and the result is empty.
  std::size_t end = command_line.find('"', start);
  if (end == std::string::npos) end = command_line.find(' ', start);
  if (end == std::string::npos) end = command_line.size();
  return command_line.substr(start, end - start);
}

bool IsCompactSwitch(const std::vector<std::string>& arguments) {
  return arguments.size() == 1 && arguments.front() == "/V";
}

std::string HandOffSettingsFile(ULONG_PTR data) {
  if (data == CDS_PICTURE_DVBS) return zun::win::kSatelliteSettingsFile;
  if (data == CDS_PICTURE_DVBT) return zun::win::kSuiteSettingsFile;
  return {};
}

std::string TrimFolder(std::string path) {
  if (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

std::string CaptureFolder(const std::string& settings_file) {
  const char* file = settings_file.c_str();
  if (GetPrivateProfileInt("CAPTUREIMAGE", "IsSaveFileNameAuto", 0, file) != 0) {
    char drive[MAX_PATH] = {};
    GetPrivateProfileString("CAPTUREIMAGE", "SaveDrive", "C:\\", drive, sizeof drive, file);
    return TrimFolder(drive);
  }
  char bmp_file[MAX_PATH] = {};
  GetPrivateProfileString("CAPTUREIMAGE", "BMPFile", "C:\\capture.bmp", bmp_file, sizeof bmp_file, file);
  const std::string path = bmp_file;
  const std::size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) return path;
  return slash >= 3 ? path.substr(0, slash) : path.substr(0, slash + 1);
}

// Paths keep the order of their first visit. After A, B, C a return to B moves nothing and turns
// both flags on; a new D then goes behind C, not behind B.
void FolderHistory::Visit(const std::string& path) {
  const auto it = std::find(paths_.begin(), paths_.end(), path);
  if (it == paths_.end()) {
    paths_.push_back(path);
    next_ = false;
    back_ = paths_.size() > 1;
    return;
  }
  const std::size_t at = static_cast<std::size_t>(it - paths_.begin());
  if (paths_.size() == 1) {
    back_ = next_ = false;
  } else if (at == 0) {
    next_ = true;
    back_ = false;
  } else if (at + 1 == paths_.size()) {
    next_ = false;
    back_ = true;
  } else {
    back_ = next_ = true;
  }
}

// Empty when there is no step that way or the current path was never visited.
std::string FolderHistory::Neighbour(const std::string& current, bool forward) const {
  const auto it = std::find(paths_.begin(), paths_.end(), current);
  if (it == paths_.end()) return {};
  if (forward) return it + 1 == paths_.end() ? std::string() : TrimFolder(*(it + 1));
  return it == paths_.begin() ? std::string() : TrimFolder(*(it - 1));
}

// A unit starts at its own limit: 1023 is given in bytes, 1024 as 1 and 1536 as 1.5 in kilobytes.
std::string FormatSize(std::uint64_t size) {
  constexpr std::uint64_t kKilo = 1024;
  constexpr std::uint64_t kMega = 1048576;
  constexpr std::uint64_t kGiga = 1073741824;
  if (size < kKilo) return FormatAlbumString(kIdsBytes, static_cast<int>(size));
  if (size < kMega) return FormatAlbumString(kIdsKiloBytes, static_cast<double>(size) / kKilo);
  if (size < kGiga) return FormatAlbumString(kIdsMegaBytes, static_cast<double>(size) / kMega);
  return FormatAlbumString(kIdsGigaBytes, static_cast<double>(size) / kGiga);
}

StatusTexts PictureInfo(const FolderContents* contents) {
  StatusTexts texts;
  const unsigned count = contents != nullptr ? static_cast<unsigned>(contents->ItemCount()) : 0;
  const std::uint64_t total = contents != nullptr ? contents->total_size : 0;
  // No contents count as zero items, and zero shares the text for one.
  texts.total = FormatAlbumString(count <= 1 ? kIdsTotalItem : kIdsTotalItems, count) + FormatSize(total);
  const FolderItem* item = contents != nullptr ? contents->Current() : nullptr;
  if (item == nullptr) return texts;
  std::time_t when = static_cast<std::time_t>(item->last_write_time);
  std::tm local{};
  localtime_r(&when, &local);
  char date[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give 2024-3. The leading space parts
  // the date from the size.
  std::snprintf(date, sizeof date, " %u-%u-%u %u:%u", static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min));
  texts.file = (item->IsFolder() ? std::string() : FormatSize(item->file_size)) + date;
  texts.name = item->name;
  texts.kind = item->kind;
  if (!item->IsFolder()) {
    char picture[64];
    // Up to 8 bits the number of colours is shown, 1 << 8 giving 640x480x256; deeper pictures show
    // the bits, as in 640x480x24b.
    if (item->bit_count <= 8) {
      std::snprintf(picture, sizeof picture, "%ux%ux%u", static_cast<unsigned>(item->width),
                    static_cast<unsigned>(item->height), 1u << item->bit_count);
    } else {
      std::snprintf(picture, sizeof picture, "%ux%ux%ub", static_cast<unsigned>(item->width),
                    static_cast<unsigned>(item->height), static_cast<unsigned>(item->bit_count));
    }
    texts.picture = picture;
    if (item->kind == PictureKind::Bmp) texts.picture += " bmp";
    if (item->kind == PictureKind::Jpeg) texts.picture += " jpg";
  }
  return texts;
}

}  // namespace zun::album

namespace zun::album {

DroppedPath ClassifyDrop(std::string host_path) {
  while (host_path.size() > 1 && (host_path.back() == '\\' || host_path.back() == '/')) host_path.pop_back();
  const std::filesystem::path path(host_path);
  std::error_code ec;
  DroppedPath dropped;
  if (host_path.empty() || !std::filesystem::exists(path, ec)) return dropped;
  dropped.path = zun::win::WindowsPath(path);
  if (std::filesystem::is_directory(path, ec)) {
    dropped.kind = DropKind::Folder;
    return dropped;
  }
  const std::size_t dot = host_path.find_last_of('.');
  std::string extension = dot == std::string::npos ? std::string() : host_path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The test is exact after lowering: PHOTO.JPG passes, photo.jpeg does not.
  if (extension == "bmp" || extension == "jpg" || extension == "tif" || extension == "pcx")
    dropped.kind = DropKind::Picture;
  return dropped;
}

}  // namespace zun::album
