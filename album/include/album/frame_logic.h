// What the main frame decides without a window: the command line's argument, the capture
// folder of a still-picture hand-off, the folder history, and the status bar's texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "album/folder_items.h"
#include "win/types.h"

namespace zun::album {

// The hand-off's settings-file choice (COPYDATASTRUCT.dwData).
inline constexpr ULONG_PTR CDS_PICTURE_DVBS = 1;
inline constexpr ULONG_PTR CDS_PICTURE_DVBT = 2;
// The frame's start message: opens the start folder or the command line's path.
inline constexpr UINT WM_ALBUM_OPEN_START = 0x0400 + 2;
inline constexpr WPARAM kOpenStartMagic = 255;

// The program's command line in the Windows form: the program path always quoted, the
// arguments quoted where they hold a blank.
std::string BuildCommandLine(int argc, const char* const* argv);

// The argument the album takes from its whole command line: after the third double quote
// (or the first blank after the second), up to the next quote or blank. Empty when none.
std::string CommandLineArgument(const std::string& command_line);

// Whether the arguments are exactly "/V" (the compact window).
bool IsCompactSwitch(const std::vector<std::string>& arguments);

// The folder of the capture pictures named by the TV program's settings file
// (`settings_file` empty: every value takes its default).
std::string CaptureFolder(const std::string& settings_file);
// The settings file of a hand-off's dwData: the file the sending program writes its
// capture folder to (named without a folder, in the Windows directory); empty for another
// value.
std::string HandOffSettingsFile(ULONG_PTR data);
// A folder path without its final "\" when it is longer than three characters.
std::string TrimFolder(std::string path);

// The folder history: folders in the order first shown, with Back and Next.
class FolderHistory {
 public:
  // Records `path` (ending in "\") as shown and updates the flags.
  void Visit(const std::string& path);
  bool CanGoBack() const { return back_; }
  bool CanGoNext() const { return next_; }
  // The folder before or after `current`, trimmed; empty when none.
  std::string Neighbour(const std::string& current, bool forward) const;
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
  bool back_ = false;
  bool next_ = false;
};

// A path dropped on the browser or the viewer (the first of a drop): a folder, a picture
// file by its extension ("bmp", "jpg", "tif" or "pcx" in any case), or nothing the album
// takes (also a path that does not exist). `path` is the album's form of it (the Windows
// form on a drive), without trailing separators.
enum class DropKind { Nothing, Folder, Picture };
struct DroppedPath {
  DropKind kind = DropKind::Nothing;
  std::string path;
};
DroppedPath ClassifyDrop(std::string host_path);

// A size as the status bar shows it: bytes, KB, MB or GB.
std::string FormatSize(std::uint64_t size);

// The status bar panes 101 to 104 for a folder record (or none).
struct StatusTexts {
  std::string total;  // pane 101
  std::string file;   // pane 102: size and date
  std::string name;   // pane 103
  PictureKind kind = PictureKind::None;
  std::string picture;  // pane 104: size and depth
};
StatusTexts PictureInfo(const FolderContents* contents);

}  // namespace zun::album
