// The uninstaller's steps: close the suite's running programs, offer to delete the data
// files (and the saved still pictures), then start the installer's uninstall command.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "win/types.h"

namespace zun::uninstall {

// The small status window: hidden until shown, at (365, 350) with size 300 x 100.
class StatusView {
 public:
  virtual ~StatusView() = default;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void Show(const std::string& text) = 0;
  virtual void Hide() = 0;
  virtual void Close() = 0;
};

struct Options {
  // How long each status text stays up.
  UINT status_ms = 1500;
  // How long the closed programs get to go away, and how often they are looked for.
  UINT close_wait_ms = 10000;
  UINT close_poll_ms = 100;
  // Starts the uninstall command line (without a shell); WinExec in the program.
  std::function<UINT(const std::string& command_line)> run_command;
};

// The texts of the uninstaller's string table, in the user's language.
std::string Text(UINT id);

// The album's own data folder, where it keeps its thumbnail cache:
// $XDG_DATA_HOME/zun/ZunAlbum (XDG_DATA_HOME defaults to ~/.local/share).
std::filesystem::path AlbumDataFolder();

// Runs every step; returns when the program ends.
void RunUninstall(StatusView& status, const Options& options);

}  // namespace zun::uninstall
