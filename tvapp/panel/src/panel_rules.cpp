/*
 * Answers the control panel's questions by plain calculation: which part lies under a point, how
 * wide a bar is, where a knob or a docked window goes, how long the disk lasts, how a text reads.
 * The program panel's snap test and the joint docked rectangle both take its place from one
 * function, so they agree. Nothing is kept between calls, so their order is free; only the disk
 * query asks the system.
 */
#include "panel/panel_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tvcore/layout/panel_layout.h"
#include "win/paths.h"

namespace zun::panel {
namespace {

using namespace layout;

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;
constexpr int kSignalScale = 120;
constexpr int kSignalDivisor = 400;
constexpr int kKnobTop = 86;
// Docking: the panel's dock point left of the TV window's outer right edge and above its
// bottom, the program panel's left of the panel's right edge and above its bottom (short
// and tall), the program panel's sizes, and how near a point counts as at it.
constexpr int kDockFromRight = 626;
constexpr int kDockFromBottom = 32;
constexpr int kProgramDockFromRight = 50;
constexpr int kProgramDockRiseShort = 247;
constexpr int kProgramDockRiseTall = 407;
constexpr int kProgramPanelWidth = 252;
constexpr int kProgramPanelShortHeight = 239;
constexpr int kProgramPanelTallHeight = 399;
constexpr int kSnapDistance = 10;
constexpr int kKnobBottom = 155;
constexpr int kMaxVolume = 32;

bool IsSwitchable(int part) {
  return std::find(kSwitchableParts.begin(), kSwitchableParts.end(), part) != kSwitchableParts.end();
}

}  // namespace

// A part without a case, such as mute or volume, is enabled in every mode. Switching off a new
// part takes a case here and an entry in kSwitchableParts, without which PartAt never asks.
bool PartEnabled(int part, PlayMode mode, const EnableContext& c) {
  const bool live = mode == PlayMode::kLive;
  switch (part) {
    case kPartPlay:
      return live || mode == PlayMode::kTimeShift;
    case kPartTimeShift:
      return live || mode == PlayMode::kPlayback;
    case kPartStop:
      return !live;
    case kPartRecord:
      return live;
    case kPartForward:
      return (mode == PlayMode::kTimeShift && c.playing_from_buffer) ||
             (mode == PlayMode::kPlayback && !c.sequence_running);
    case kPartBackward:
      return mode == PlayMode::kPlayback && !c.sequence_running;
    case kPartSource:
    case kPartOpenFile:
      return live && !c.sequence_running;
    case kPartSetup:
      return live;
    case kPartSnapshot:
      return (live || mode == PlayMode::kPlayback) && !c.audio_only;
    case kPartProgramPanel:
    case kPartTeletext:
    case kPartEpg:
      return live && c.dvbt;
    default:
      return true;
  }
}

int PartAt(int x, int y, PlayMode mode, const EnableContext& context) {
  for (int part : kHitOrder) {
    // A disabled part is passed over rather than ending the search, so a later part in kHitOrder
    // that covers the same point can still be found.
    if (IsSwitchable(part) && !PartEnabled(part, mode, context)) continue;
    if (InPartShape(part, x, y)) return part;
  }
  return kNoPart;
}

std::string ElapsedText(std::int64_t t) {
  if (t < 0) t = 0;
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  if (t >= kSecondsPerHour) {
    hours = t / kSecondsPerHour;
    minutes = (t % kSecondsPerHour) / kSecondsPerMinute;
  } else if (t >= kSecondsPerMinute) {
    minutes = t / kSecondsPerMinute;
  }
  // Seconds come from the whole time, as an hour is a multiple of 60: 3725 gives 1 hour, 125 / 60
  // = 2 minutes and 3725 % 60 = 5, so "01:02:05".
  const std::int64_t seconds = t % kSecondsPerMinute;
  char text[64];
  std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                static_cast<long long>(minutes), static_cast<long long>(seconds));
  return text;
}

RecordBars RecordBarWidths(std::int64_t t) {
  if (t < kSecondsPerMinute) return {0, 0};
  const std::int64_t hours = t / kSecondsPerHour;
  const std::int64_t minutes = (t % kSecondsPerHour) / kSecondsPerMinute;
  return {static_cast<int>(2 * (minutes * kSeekUnits / 60)), static_cast<int>(2 * (hours * kSeekUnits / 24))};
}

int SeekBarWidth(int position, int duration) {
  if (duration <= 0) return 0;
  // The + 1 shows one unit even at the start; at the end it would give kSeekUnits + 1, which the
  // min below cuts back. Widening to 64 bits keeps the product from overflowing.
  const long long units = static_cast<long long>(std::max(position, 0)) * kSeekUnits / duration + 1;
  return static_cast<int>(2 * std::min<long long>(units, kSeekUnits));
}

int SeekUnitsAt(int x) {
  return std::clamp((x - kBarLeft) / 2, 0, kSeekUnits);
}

int SeekSeconds(int duration, int units) {
  return static_cast<int>(static_cast<long long>(duration) * units / kSeekUnits);
}

int SignalPercent(std::uint32_t value) {
  // Only the low 16 bits count. A value of 200 gives 200 * 120 / 400 = 60 percent; from 334 up the
  // result is held at 100.
  const int s = static_cast<int>(value & 0xFFFF);
  return std::min(s * kSignalScale / kSignalDivisor, 100);
}

int SignalIconWidth(int percent) {
  if (percent < 20) return 15;
  if (percent < 40) return 24;
  if (percent < 60) return 32;
  if (percent < 80) return 40;
  if (percent < 100) return 48;
  return 56;
}

// Smaller y is louder. The ends have their own positions, 155 for silence and 86 for full volume,
// while the line between runs from 152 at volume 1 to 92 at 31.
int KnobOfVolume(int v) {
  if (v >= kMaxVolume) return kKnobTop;
  if (v <= 0) return kKnobBottom;
  return 154 - 2 * v;
}

int VolumeOfKnob(int y) {
  // The slope differs from that of KnobOfVolume, so the two are not exact inverses: volume 31 sits
  // at 92, which reads back as 65 * 20 / 43 = 30. At 86 the quotient is 33, hence the clamp.
  return std::clamp((157 - y) * 20 / 43, 0, kMaxVolume);
}

// Both axes must be within 10 pixels, 10 included. With TV edges at 1000 and 700 the dock point is
// 374, 668; a panel at 380, 660 is off by -6 and 8 and is sent there. The first flag means already
// docked, the second that a move is needed.
DockResult DockPanel(int tv_right, int tv_bottom, int panel_left, int panel_top) {
  const int dx = tv_right - kDockFromRight - panel_left;
  const int dy = tv_bottom - kDockFromBottom - panel_top;
  const bool near = std::abs(dx) <= kSnapDistance && std::abs(dy) <= kSnapDistance;
  if (!near) return {false, false, panel_left, panel_top};
  if (dx == 0 && dy == 0) return {true, false, panel_left, panel_top};
  return {false, true, panel_left + dx, panel_top + dy};
}

// Either height ends 8 pixels above the panel's bottom, 247 - 239 or 407 - 399, so each rise and
// its height must change together.
ProgramPanelPlace SnapProgramPanel(int panel_right, int panel_bottom, bool tall) {
  return ProgramPanelPlace{panel_right - kProgramDockFromRight,
                           panel_bottom - (tall ? kProgramDockRiseTall : kProgramDockRiseShort), kProgramPanelWidth,
                           tall ? kProgramPanelTallHeight : kProgramPanelShortHeight};
}

bool NearProgramPanelDock(int panel_right, int panel_bottom, int list_left, int list_top, bool tall) {
  const ProgramPanelPlace spot = SnapProgramPanel(panel_right, panel_bottom, tall);
  return std::abs(spot.x - list_left) <= kSnapDistance && std::abs(spot.y - list_top) <= kSnapDistance;
}

DockedRect DockedPanelsRect(int tv_right, int tv_bottom, bool program_panel, bool tall) {
  const int left = tv_right - kDockFromRight;
  const int top = tv_bottom - kDockFromBottom;
  DockedRect rect{left, top, left + kWidth, top + kDockedHeight};
  if (!program_panel) return rect;
  const ProgramPanelPlace list = SnapProgramPanel(rect.right, rect.bottom, tall);
  // The left edge stays the panel's, since the list starts 50 pixels inside the right edge; the
  // other three grow as needed.
  rect.top = std::min(rect.top, list.y);
  rect.right = std::max(rect.right, list.x + list.width);
  rect.bottom = std::max(rect.bottom, list.y + list.height);
  return rect;
}

std::uint64_t FreeBeyondReserve(bool query_ok, std::uint64_t available) {
  // Testing before subtracting keeps the unsigned difference from wrapping to a huge number; a
  // failed query counts as a full disk.
  if (!query_ok || available < kReserveBytes) return 0;
  return available - kReserveBytes;
}

std::uint64_t FreeBeyondReserve(const std::string& folder) {
  ULARGE_INTEGER available{};
  const bool ok = GetDiskFreeSpaceEx(folder.c_str(), &available, nullptr, nullptr) != FALSE;
  return FreeBeyondReserve(ok, available.QuadPart);
}

std::uint64_t MaxCaptureSeconds(std::uint64_t free_bytes, std::uint64_t audio_kbit, std::uint64_t video_kbit) {
  // 128 is 1024 / 8, the bytes in a kbit. 224 audio and 4000 video make 540672 bytes a second, so
  // 1000000000 free bytes last 1849 seconds.
  const std::uint64_t bytes_per_second = audio_kbit * 128 + video_kbit * 128;
  return bytes_per_second == 0 ? 0 : free_bytes / bytes_per_second;
}

// Checks each argument's type before snprintf sees it, since a mismatch there is undefined. An
// argument is used up only by a conversion that fits it. "(%d%%%)" with 75 gives "(75%)": the pair
// makes one percent sign and the last one is dropped.
std::string FormatChecked(std::string_view format, const std::vector<FormatArgument>& arguments) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    std::size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      out.push_back('%');
      i = j;
      continue;
    }
    // Flags, width and precision, then the conversion.
    const std::size_t directive_start = j;
    while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos) ++j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    }
    if (j >= format.size()) {
      // The text ended inside a directive, so what followed the '%' is kept: "100%" becomes "100".
      out.append(format.substr(directive_start));
      break;
    }
    const char conversion = format[j];
    const std::string directive(format.substr(directive_start, j - directive_start));
    if (directive.size() <= 8 && next < arguments.size()) {
      char piece[128];
      if (conversion == 'd' && std::holds_alternative<long long>(arguments[next])) {
        std::string piece_format = "%";
        piece_format.append(directive).append("lld");
        std::snprintf(piece, sizeof(piece), piece_format.c_str(), std::get<long long>(arguments[next++]));
        out.append(piece);
        i = j;
        continue;
      }
      if (conversion == 's' && std::holds_alternative<std::string>(arguments[next]) && directive.empty()) {
        out.append(std::get<std::string>(arguments[next++]));
        i = j;
        continue;
      }
    }
    // Not a conversion this formatter fills: its characters stay, the '%' goes.
    out.append(format.substr(directive_start, j + 1 - directive_start));
    i = j;
  }
  return out;
}

std::string WithoutExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  std::string result = name;
  result.erase(dot, 4);
  return result;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ShortSourceLabel(const std::string& label) {
  if (label.size() < 18) return label;
  // 14 bytes and three dots make 17, the longest label that passes uncut.
  return label.substr(0, 14) + "...";
}

}  // namespace zun::panel
