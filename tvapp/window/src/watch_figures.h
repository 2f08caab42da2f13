// What the TV program measures of its own watching, reported when it ends: the program
// watched, the pictures shown and the sound played, the offset of each shown picture from
// the sound clock (mean and worst), and of each picture from the sound heard with it (mean
// and worst), and how long each program change took from its
// committed number to the first picture of the new program (to its first sound for a
// radio program).
#pragma once

#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

#include "tvcore/window/tv_window_logic.h"

namespace zun::tvwindow {

// One program change: from the committed number to the new program's first picture, or
// to its first sound when it is a radio program.
struct ChangeFigure {
  double seconds = 0;
  bool to_sound = false;
};

struct WatchReport {
  std::string program;
  long pictures = 0;
  double sound_seconds = 0;
  std::string sound_device;
  long measured_pictures = 0;
  double mean_offset_ms = 0;
  double latest_ms = 0;
  double earliest_ms = 0;
  long left_out_late = 0;  // late pictures the renderer left out
  // Each picture against the sound the output played with it (the late ones left out too).
  long heard_pictures = 0;
  double heard_mean_ms = 0;
  double heard_latest_ms = 0;
  double heard_earliest_ms = 0;
  std::vector<ChangeFigure> changes;
};

// The report as the program prints it.
std::string FormatReport(const WatchReport& report);

class WatchFigures {
 public:
  explicit WatchFigures(zun::tvcore::TvWindowLogic& logic);
  // A program number was committed: the change's clock starts.
  void OnCommitted();
  // What the graph shows now, with the changes measured so far.
  WatchReport Report() const;

 private:
  void Poll();
  zun::tvcore::TvWindowLogic& logic_;
  QTimer poll_;
  std::chrono::steady_clock::time_point committed_;
  // The renderers' flushes when the number was committed: the new program's pictures and
  // sound come after the flush of its selection.
  long flushes_at_commit_ = 0;
  long sound_flushes_at_commit_ = 0;
  std::vector<ChangeFigure> changes_;
};

}  // namespace zun::tvwindow
