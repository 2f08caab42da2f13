// The control panel's rules without a window: which parts a play mode enables, which part
// the pointer is over, the texts and bar widths of the display areas, the signal icon, the
// volume knob, the disk-space thresholds and a checked formatter for the string table's
// printf formats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tvcore/layout/play_mode.h"

namespace zun::panel {

using tvcore::PlayMode;
using tvcore::VideoSource;

// What the enabling depends on beside the mode.
struct EnableContext {
  bool dvbt = true;
  bool audio_only = false;
  bool sequence_running = false;
  bool playing_from_buffer = false;
};

bool PartEnabled(int part, PlayMode mode, const EnableContext& context);

// The part at (x, y) in hit order: a switchable part only while `enabled` says so. 15
// (layout::kNoPart) when none.
int PartAt(int x, int y, PlayMode mode, const EnableContext& context);

// "%02d:%02d:%02d" of a count of seconds.
std::string ElapsedText(std::int64_t seconds);

// The record bars' widths in pixels for an elapsed time (0 below a minute).
struct RecordBars {
  int upper;
  int lower;
};
RecordBars RecordBarWidths(std::int64_t seconds);

// The seek bar's width in pixels: twice position x 112 / duration + 1.
int SeekBarWidth(int position_seconds, int duration_seconds);

// The seek position 0..112 of a drag released at x, and the seconds it stands for.
int SeekUnitsAt(int x);
int SeekSeconds(int duration_seconds, int units);

// The signal: percent of the signal value (its low 16 bits), and the icon width.
int SignalPercent(std::uint32_t value);
int SignalIconWidth(int percent);

// The volume knob: y (86..155) of a volume 0..32, and the volume of a dragged y.
int KnobOfVolume(int volume);
int VolumeOfKnob(int y);

// Disk space: what a drive has available beyond the 40 MB reserve (0 below it or when the
// query fails).
inline constexpr std::uint64_t kReserveBytes = 41943040;
inline constexpr std::uint64_t kMegabyte = 1048576;
std::uint64_t FreeBeyondReserve(const std::string& folder);
std::uint64_t FreeBeyondReserve(bool query_ok, std::uint64_t available_bytes);
// Time-shift needs more than 100 MB beyond the reserve, a still more than 20 MB.
inline constexpr std::uint64_t kTimeShiftMinimum = 104857600;
inline constexpr std::uint64_t kStillMinimum = 20971520;

// Seconds a drive holds at the two bit rates (kbit/s); 0 when both are 0.
std::uint64_t MaxCaptureSeconds(std::uint64_t free_bytes, std::uint64_t audio_kbit, std::uint64_t video_kbit);

// Docking the panel to the TV window after the panel moved: with the TV window's outer right
// and bottom edges and the panel's top-left corner, whether the panel is docked (at its
// dock point, the TV window's right - 626 and bottom - 32), and where it snaps to (with the
// docked height) when it lies within 10 pixels of that point. The dock points are exact:
// where one lies off the screen, the TV window moves so that the docked panels fit
// (`DockedPanelsRect`) as far as it stays whole on the screen itself, and a panel moved into
// the screen would cover the other window's buttons.
struct DockResult {
  bool docked;
  bool snap;
  int x;
  int y;
};
DockResult DockPanel(int tv_right, int tv_bottom, int panel_left, int panel_top);
// Where the program panel snaps beside the panel's bottom-right corner (tall or short).
struct ProgramPanelPlace {
  int x;
  int y;
  int width;
  int height;
};
ProgramPanelPlace SnapProgramPanel(int panel_right, int panel_bottom, bool tall);
// The program panel lies within 10 pixels of its dock point.
bool NearProgramPanelDock(int panel_right, int panel_bottom, int list_left, int list_top, bool tall);
// The screen rectangle (left, top, right, bottom) that the panel docked at a TV window with
// these outer right and bottom edges covers, joined, with `program_panel`, with that of the
// program panel docked beside it.
struct DockedRect {
  int left;
  int top;
  int right;
  int bottom;
};
DockedRect DockedPanelsRect(int tv_right, int tv_bottom, bool program_panel, bool tall);

// A printf format of the string table filled with `arguments`: %d (also with flags, width
// and precision such as %02d and %.2d), %s and %%; a conversion without a matching argument
// or of another kind is written as its characters after the '%', so a damaged format
// ("(%d%%%)") still gives readable text ("(60%)").
using FormatArgument = std::variant<long long, std::string>;
std::string FormatChecked(std::string_view format, const std::vector<FormatArgument>& arguments);

// The name text without its extension (the four characters from the last '.'), when it
// has one.
std::string WithoutExtension(const std::string& name);
// The file name after the last backslash.
std::string FileNameOf(const std::string& path);
// A DVB-T location label of 18 characters or more: its first 14 and three dots.
std::string ShortSourceLabel(const std::string& label);

}  // namespace zun::panel
