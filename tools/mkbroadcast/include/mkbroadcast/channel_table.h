// The channel table and group file shipped with the broadcast, for the TV program's folder:
// one location whose two 8 MHz channels are the shipped multiplexes with every program
// they carry (Chanvault.tbl), and one group of the location naming all of them
// (GroupTable.lst), so the TV program plays its first program without a scan.
#pragma once

#include <filesystem>

namespace zun::mkbroadcast {

inline constexpr const char* kShippedLocation = "Zun Valley";
inline constexpr const char* kShippedGroup = "Zun Valley";

// Writes the table to `file`; false when it could not be written.
bool WriteShippedChannelTable(const std::filesystem::path& file);
// Writes the group file to `file`; false when it could not be written.
bool WriteShippedGroups(const std::filesystem::path& file);

}  // namespace zun::mkbroadcast
