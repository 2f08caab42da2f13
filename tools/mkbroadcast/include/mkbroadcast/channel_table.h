// The channel table shipped with the broadcast: one location whose two 8 MHz channels are
// the shipped multiplexes, for the TV program's folder (Chanvault.tbl). Its programs come
// from a scan.
#pragma once

#include <filesystem>

namespace zun::mkbroadcast {

inline constexpr const char* kShippedLocation = "Zun Valley";

// Writes the table to `file`; false when it could not be written.
bool WriteShippedChannelTable(const std::filesystem::path& file);

}  // namespace zun::mkbroadcast
