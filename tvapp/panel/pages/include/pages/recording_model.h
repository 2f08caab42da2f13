// The recording page's rules without a window: the maximum time that fits on the drive,
// the duration boxes' checks, automatic names, the record type and its file extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win/clock.h"
#include "win/types.h"

namespace zun::pages {

// The space kept free on a drive: 40 MiB.
inline constexpr std::uint64_t kDiskReserve = 41943040;

struct MaxTime {
  int minutes = 0;
  int seconds = 0;
};
// What fits in the space available to the user (nothing when the drive could not be
// queried) at the two bit rates in kbit/s. Rates adding up to 0 give 0:00.
MaxTime MaxAvailableTime(std::optional<std::uint64_t> free_bytes, int video_rate, int audio_rate);

// The set time capped by the maximum (also the whole maximum in unlimited mode); true when
// the set time was within it.
bool CapDuration(bool duration_mode, MaxTime max, int& minutes, int& seconds);

// The duration boxes as the page reads them: nothing for an empty box.
struct DurationBoxes {
  std::optional<int> minutes;
  std::optional<int> seconds;
};
// What a check did: the boxes to show, the messages (pairs of string ids joined by a line
// break; the second 0 for one alone) and whether the page must stay.
struct DurationCheck {
  DurationBoxes boxes;
  std::vector<std::pair<UINT, UINT>> messages;
  bool stay = false;
};
DurationCheck CheckSecondsLeave(DurationBoxes boxes);
DurationCheck CheckMinutesLeave(DurationBoxes boxes);
DurationCheck CheckPageLeave(DurationBoxes boxes);
DurationCheck CheckOk(DurationBoxes boxes);
// Once the page is initialised a time of 0:00 becomes 0:01.
void NoZeroDuration(DurationBoxes& boxes);

// The folder part of FileName with the control panel's time-stamp name of `now`
// (panel/file_names.h TimeBase) and ".mp3" for record type 2, else ".mpg".
std::string AutoRecordName(const std::string& file_name, const SYSTEMTIME& now, int rec_type);
// The last three characters made "mp3" (audio) or "mpg".
std::string WithRecordExtension(const std::string& name, bool audio);
// RecType from the radios: 2 only "Audio", 1 only "Video", 0 otherwise.
int RecTypeOf(bool audio_checked, bool video_checked);

}  // namespace zun::pages
