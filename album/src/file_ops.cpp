/*
 * Pastes files from the album's clipboard into a folder and deletes files, either for good or into
 * the desktop trash. Both walk a list of Windows-style paths and turn each into a host path before
 * touching the disk. A cut is done as a copy followed by removal of the source, so a failed copy
 * never costs the original. File system errors are taken as error codes, and a failure on one file
 * lets the loop go on to the next.
 */
#include "album/file_ops.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "win/paths.h"

namespace zun::album {
namespace {

namespace fs = std::filesystem;

// Accepts either kind of slash; a path without one is returned whole, and one ending in a slash
// gives an empty name.
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsAccessDenied(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

// An empty XDG_DATA_HOME counts as unset. With HOME=/home/u and no XDG_DATA_HOME the result is
// /home/u/.local/share/Trash.
fs::path TrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const fs::path base = data != nullptr && *data != '\0' ? fs::path(data)
                        : home != nullptr                ? fs::path(home) / ".local" / "share"
                                                         : fs::temp_directory_path();
  return base / "Trash";
}

// Moves a file into the user's trash with the record that lets it be restored.
bool MoveToTrash(const fs::path& file) {
  const fs::path trash = TrashFolder();
  std::error_code ec;
  fs::create_directories(trash / "files", ec);
  fs::create_directories(trash / "info", ec);
  const std::string name = file.filename().string();
  std::string candidate = name;
  // A name must be free in both folders, since file and record are paired by it. If "a.jpg" is
  // taken, "a.2.jpg" is tried, then "a.3.jpg".
  for (int n = 2;
       fs::exists(trash / "files" / candidate, ec) || fs::exists(trash / "info" / (candidate + ".trashinfo"), ec);
       ++n) {
    candidate = file.stem().string() + "." + std::to_string(n) + file.extension().string();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  {
    // The record is written, and closed by the end of this block, before the file moves, so a file
    // in the trash has its record from the start.
    std::ofstream info(trash / "info" / (candidate + ".trashinfo"));
    if (!info) return false;
    info << "[Trash Info]\nPath=" << fs::absolute(file).string() << "\nDeletionDate=" << date << "\n";
  }
  fs::rename(file, trash / "files" / candidate, ec);
  // rename cannot cross file systems; on any failure the file stays where it was and its record is
  // taken back.
  if (ec) {
    fs::remove(trash / "info" / (candidate + ".trashinfo"), ec);
    return false;
  }
  return true;
}

}  // namespace

// target_folder must end in a slash, as the file name is simply appended. Refusing one overwrite
// ends the whole paste: files already handled stay as they are and the clipboard keeps its list.
PasteResult Paste(AlbumClipboard& clipboard, const std::string& target_folder, PastePrompts& prompts) {
  for (const std::string& source : clipboard.paths) {
    const std::string target = target_folder + FileNameOf(source);
    const fs::path source_host = zun::win::HostPath(source);
    const fs::path target_host = zun::win::HostPath(target);
    std::error_code ec;
    const bool exists = fs::exists(target_host, ec);
    const bool same = exists && fs::equivalent(source_host, target_host, ec);
    // A cut file put back where it is: nothing to move.
    if (same && clipboard.cut) continue;
    if (exists && !prompts.AskOverwrite(target)) return PasteResult::Cancelled;
    // A copy onto itself gets this far after the overwrite question and is then skipped, since
    // source and target are one file.
    if (same) continue;
    ec.clear();
    fs::copy_file(source_host, target_host, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      if (IsAccessDenied(ec)) prompts.AccessDenied(target);
      continue;  // the source stays when its copy failed
    }
    if (clipboard.cut) {
      fs::remove(source_host, ec);
      if (ec && IsAccessDenied(ec)) prompts.AccessDenied(target);
    }
  }
  // Cut files can be pasted once, while copied ones stay on the clipboard for further pastes.
  if (clipboard.cut) clipboard.paths.clear();
  return PasteResult::Done;
}

void DeleteFiles(const std::vector<std::string>& paths, bool true_delete, const std::function<void()>& step) {
  for (const std::string& path : paths) {
    const fs::path host = zun::win::HostPath(path);
    std::error_code ec;
    if (true_delete) {
      fs::remove(host, ec);
    } else {
      MoveToTrash(host);
    }
    // Called after each path whatever the outcome, so a progress count reaches the number of
    // paths.
    if (step) step();
  }
}

}  // namespace zun::album
