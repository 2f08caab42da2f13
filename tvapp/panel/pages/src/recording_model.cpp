/*
 * Computes how long a recording fits on a drive, repairs the duration boxes and builds file names.
 * The checks take the boxes by value and return a corrected copy with the messages to show, so the
 * caller must put the returned boxes back on the page. They differ in the fallback for an empty
 * box, depending on whether a box, the page or OK is being left.
 */
#include "pages/recording_model.h"

#include "pages/pages_strings.h"
#include "panel/file_names.h"

namespace zun::pages {
namespace {

constexpr UINT kSecondsEmpty = 61214;
constexpr UINT kSetTo0 = 61215;
constexpr UINT kMinutesEmpty = 61216;
constexpr UINT kSetTo1 = 61217;
constexpr UINT kSecondsAbove59 = 61218;
constexpr int kMaxSeconds = 59;

}  // namespace

MaxTime MaxAvailableTime(std::optional<std::uint64_t> free_bytes, int video_rate, int audio_rate) {
  // An unknown drive, or one with no more than the reserve free, gives 0 usable bytes and so 0:00.
  const std::uint64_t usable = free_bytes && *free_bytes > kDiskReserve ? *free_bytes - kDiskReserve : 0;
  // One kbit/s is 1024 / 8 = 128 bytes per second. At 4000 + 224 with 1 GiB free, 1031798784
  // usable bytes / 540672 give 1908 seconds, or 31:48. The sum is widened first so that it cannot
  // overflow an int.
  const std::int64_t rate = (static_cast<std::int64_t>(video_rate) + audio_rate) * 128;
  if (rate <= 0) return {};
  const std::uint64_t total = usable / static_cast<std::uint64_t>(rate);
  return {static_cast<int>(total / 60), static_cast<int>(total % 60)};
}

bool CapDuration(bool duration_mode, MaxTime max, int& minutes, int& seconds) {
  const long long set = static_cast<long long>(minutes) * 60 + seconds;
  const long long limit = static_cast<long long>(max.minutes) * 60 + max.seconds;
  const bool within = set <= limit;
  // A set time of 40:00 against 31:48 becomes 31:48 and returns false. Without duration mode even
  // a shorter time is replaced, yet the result still tells whether it fitted.
  if (!duration_mode || !within) {
    minutes = max.minutes;
    seconds = max.seconds;
  }
  return within;
}

// Two empty boxes give 0:01 and two messages, the minutes' first.
DurationCheck CheckSecondsLeave(DurationBoxes boxes) {
  DurationCheck check{boxes, {}, false};
  if (!check.boxes.minutes) {
    check.boxes.minutes = 0;
    check.messages.push_back({kMinutesEmpty, kSetTo0});
  }
  if (!check.boxes.seconds) {
    check.boxes.seconds = 1;
    check.messages.push_back({kSecondsEmpty, kSetTo1});
  } else if (*check.boxes.seconds > kMaxSeconds) {
    check.boxes.seconds = 1;
    check.messages.push_back({kSecondsAbove59, kSetTo1});
  }
  return check;
}

// An empty seconds box becomes 0 here, not 1 as in CheckSecondsLeave, so two empty boxes give
// 0:00.
DurationCheck CheckMinutesLeave(DurationBoxes boxes) {
  DurationCheck check{boxes, {}, false};
  if (!check.boxes.seconds) {
    check.boxes.seconds = 0;
    check.messages.push_back({kSecondsEmpty, kSetTo0});
  }
  if (!check.boxes.minutes) {
    check.boxes.minutes = 0;
    check.messages.push_back({kMinutesEmpty, kSetTo0});
  }
  return check;
}

DurationCheck CheckPageLeave(DurationBoxes boxes) {
  DurationCheck check{boxes, {}, false};
  // An empty box holds the page without a message and is left empty for the user to fill.
  if (!boxes.seconds || !boxes.minutes) {
    check.stay = true;
  } else if (*boxes.seconds > kMaxSeconds) {
    check.boxes.seconds = 1;
    check.messages.push_back({kSecondsAbove59, kSetTo1});
    check.stay = true;
  }
  return check;
}

DurationCheck CheckOk(DurationBoxes boxes) {
  DurationCheck check{boxes, {}, false};
  // Seconds are settled first because the fallback for the minutes depends on them: empty minutes
  // with 30 seconds give 0:30, while two empty boxes give 1:00.
  if (!check.boxes.seconds) {
    check.boxes.seconds = 0;
    check.messages.push_back({kSecondsEmpty, kSetTo0});
  }
  if (!check.boxes.minutes) {
    if (*check.boxes.seconds != 0) {
      check.boxes.minutes = 0;
      check.messages.push_back({kMinutesEmpty, 0});
    } else {
      check.boxes.minutes = 1;
      check.messages.push_back({kMinutesEmpty, kSetTo1});
    }
  }
  return check;
}

// An empty box counts as 0 here, so two empty boxes also become 0:01; an empty box beside a
// non-zero one stays empty.
void NoZeroDuration(DurationBoxes& boxes) {
  if (boxes.minutes.value_or(0) == 0 && boxes.seconds.value_or(0) == 0) {
    boxes.minutes = 0;
    boxes.seconds = 1;
  }
}

std::string AutoRecordName(const std::string& file_name, const SYSTEMTIME& now, int rec_type) {
  // "C:\capture.mpg" gives the folder "C:\"; a name without a backslash gives an empty folder.
  const auto slash = file_name.rfind('\\');
  const std::string folder = slash == std::string::npos ? std::string() : file_name.substr(0, slash + 1);
  return zun::panel::TimeBase(folder, now) + (rec_type == 2 ? ".mp3" : ".mpg");
}

// Replaces the characters without looking for a dot, so the name is expected to end in a
// three-letter extension: "capture.mpg" becomes "capture.mp3".
std::string WithRecordExtension(const std::string& name, bool audio) {
  std::string result = name;
  const char* extension = audio ? "mp3" : "mpg";
  if (result.size() >= 3) {
    result.replace(result.size() - 3, 3, extension);
  } else {
    result = extension;
  }
  return result;
}

// Both checked and neither checked give the same result, 0.
int RecTypeOf(bool audio_checked, bool video_checked) {
  if (audio_checked && !video_checked) return 2;
  if (video_checked && !audio_checked) return 1;
  return 0;
}

}  // namespace zun::pages
