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

// The TV window has the shape that the shipped broadcast's 16:9 picture gives it: its video
// area (inside the 3-pixel border, 6 pixels in from the left, top and right, above the
// 36-pixel bottom bar) is 16:9 within a pixel's rounding, whatever size the settings gave it.
bool PictureShaped(const XPlace& tv);
// The screen's rectangle of the TV window's video area, from the window as X shows it.
RECT VideoAreaOf(const XPlace& tv);

// The TV program's windows as the X server shows them at one read: the TV window, the
// control panel and the program panel, each none while it does not show.
struct TvPlaces {
  std::optional<XPlace> tv;
  std::optional<XPlace> panel;
  std::optional<XPlace> programs;
  bool operator==(const TvPlaces&) const = default;
};
TvPlaces ReadTvPlaces();
// What stands where, for what a test tells when it fails.
std::string Where(const TvPlaces& places);

// The docking rule against the windows as they stand: the control panel 626 left of the TV
// window's right edge and 32 above its bottom, 720 x 176; a shown program panel 50 left of
// the control panel's right edge and 247 (short) or 407 (tall) above its bottom. The second
// form reads the windows and tells in `where` what stands where.
bool DockedByTheRule(const TvPlaces& places);
bool DockedByTheRule(std::string* where);

// The TV window whole on a screen of `width` x `height`, and its shown panels whole on it
// too where they fit beside it: where the window and the program panel beside the control
// panel are wider than the screen, the window stands at its left edge and the program
// panel reaches beyond the right one.
bool OnTheScreen(const TvPlaces& places, int width, int height);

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
  // The first-run scan of a fresh install (`StartRun({"--fresh"})`) as a person runs it up
  // to its Exit: the Scan dialog (the notices before it answered with Enter), its locations
  // listed, Scan clicked, the scan running, and its "Scanning finished!" notice closed with
  // Enter. Gives the place of the dialog's Exit button; a step that does not come fails the
  // test and gives none. Screenshots of the steps are kept as `shots`start.png, list.png,
  // scanning.png and finished.png when `shots` is named.
  std::optional<POINT> ScanUpToExit(const std::string& shots = {});
  // The first-run scan's "Scanning finished!" notice (a small window titled like the TV
  // window), when it shows; and its close with Enter once it has the keyboard (its text
  // clicked first, and again when a loaded server had not given it the focus yet), false
  // when it stays.
  std::optional<XPlace> ScanNotice() const;
  bool CloseScanNotice();
  // Whether the picture in `video` moves within `deadline_ms`: screenshots a second apart
  // until two differ. The first is kept in out_ as `first_shot` when that is named.
  bool VideoMoves(const RECT& video, int deadline_ms, const std::string& first_shot = {});
  // The TV window once the start's picture has given it its 16:9 shape (`PictureShaped`; the
  // docked panels follow it there); nothing when that has not happened within `deadline_ms`.
  std::optional<XPlace> WidenedTvWindow(int deadline_ms = 30000);
  // Waits until the TV window took the start's picture's shape and its docked panels stand
  // at their dock spots, on the screen as `OnTheScreen` tells, the same at two reads in a
  // row. After they first show, the picture widens the window (the panels follow it) and
  // the window then moves so that they fit on the screen: on a loaded machine both come
  // late. `where` tells what stood where at the last read.
  bool DockedAtThePicture(std::string* where, int timeout_ms = 60000);
  // Asks the TV program to close (ending the run), then ends the X server.
  void TearDown() override;

  std::unique_ptr<zun::ui::testing::VirtualX> x_;
  int screen_width_ = 0;
  int screen_height_ = 0;
  pid_t run_pid_ = -1;
  std::filesystem::path run_;
  std::string out_;
  std::unique_ptr<zun::ui::testing::UserInput> user_;
};
