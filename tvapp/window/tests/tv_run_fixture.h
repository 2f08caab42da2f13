// What the TV program's screen tests share: a virtual X server, the environment of a run
// folder as `./zun run` lays it out, the run started as a process of its own, and its end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/testing/qt_app.h"
#include "ui/testing/user_input.h"
#include "ui/testing/virtual_x.h"
#include "x_cursor.h"

// The titles of the TV program's windows, by which the tests find them on the screen.
inline constexpr const char* kTvTitle = "ZunTV DVB-T";
inline constexpr const char* kControlPanelTitle = "Control Panel (Alt + C)";
inline constexpr const char* kProgramPanelTitle = "Program Panel";

// Starts the program `arguments[0]` with the rest as its arguments; -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& arguments);

// The process has ended within `limit` (and was waited for).
bool Ended(pid_t pid, std::chrono::milliseconds limit);

class TvRunScreens : public zun::ui::testing::QtApp {
 protected:
  // Starts the X server the programs show on, of `width` x `height`, and points the
  // environment at an empty run folder; skips where the TV program runs sanitized or no X
  // server is installed.
  void StartScreen(int width = 1024, int height = 768);
  // Starts ./zun run's job with `options`.
  void StartRun(std::vector<std::string> options = {});
  // Whether the TV window and its control panel show within a minute; the notice that the
  // run has no mixer, which comes first, is answered with Enter.
  bool Started();
  // Whether the picture in `video` moves within `deadline_ms`: screenshots a second apart
  // until two differ. The first is kept in out_ as `first_shot` when that is named.
  bool VideoMoves(const RECT& video, int deadline_ms, const std::string& first_shot = {});
  // The TV window once the start's picture has given it its 16:9 shape (over 800 pixels
  // across, 652 before; the docked panels follow it there); nothing when that has not
  // happened within `deadline_ms`.
  std::optional<XPlace> WidenedTvWindow(int deadline_ms = 30000);
  // Asks the TV program to close (ending the run), then ends the X server.
  void TearDown() override;

  std::unique_ptr<zun::ui::testing::VirtualX> x_;
  pid_t run_pid_ = -1;
  std::filesystem::path run_;
  std::string out_;
  std::unique_ptr<zun::ui::testing::UserInput> user_;
};
