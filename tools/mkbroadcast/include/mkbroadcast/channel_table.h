// The channel table and group file shipped with the broadcast, for the TV program's folder.
// The table is written from a frequency plan: its locations with their language, analog
// video standard, all-channel scan range, bandwidth and named channels. A channel on which
// the simulated transmitter sends a shipped multiplex carries every program of it, so the
// TV program plays its first program without a scan; the group file's one chosen group
// names the programs of the first location (GroupTable.lst).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zun::mkbroadcast {

inline constexpr const char* kShippedLocation = "Zun Valley";
inline constexpr const char* kShippedGroup = "Zun Valley";
// A second location of the same language, after the first by name, without a transmitter.
inline constexpr const char* kShippedSecondLocation = "Zun Valley West";

struct PlannedChannel {
  std::string name;
  int frequency_khz = 0;
};

struct PlannedLocation {
  std::string name;
  int language_id = 0;     // the Windows language id the first-run scan compares with the user's
  int video_standard = 0;  // the [HW_INFO] VIDEO_SYSTEM index of the location, 0..9
  int scan_start_khz = 0;  // the all-channel scan's range
  int scan_end_khz = 0;
  int bandwidth_mhz = 8;
  std::vector<PlannedChannel> channels;
};

using FrequencyPlan = std::vector<PlannedLocation>;

// "Zun Valley": the shipped multiplexes on UHF channels 21 and 27 among the empty channels
// 24 and 30; "Zun Valley West": empty channels only. Both English (United States), PAL B/G,
// 8 MHz, scanned over UHF channels 21 to 69.
FrequencyPlan ShippedFrequencyPlan();

// Writes the plan's table to `file`: one page per location (ids 1..n in plan order), one
// channel per planned channel (ids 1..n), and the programs of the shipped multiplex a
// channel's frequency carries, numbered through the location. False when a location or
// channel cannot be stored (a name longer than the table holds, a bandwidth other than 6,
// 7 or 8 MHz, a frequency that is not positive) or the file could not be written.
bool WriteChannelTable(const FrequencyPlan& plan, const std::filesystem::path& file);
// The table of the shipped plan.
bool WriteShippedChannelTable(const std::filesystem::path& file);
// Writes the group file to `file`; false when it could not be written.
bool WriteShippedGroups(const std::filesystem::path& file);

}  // namespace zun::mkbroadcast
