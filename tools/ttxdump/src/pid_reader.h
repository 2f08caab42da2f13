// What the teletext and EIT tools read of a transport-stream file themselves: the file,
// and the services whose EIT sections it carries (eitdump names them in its EIT.ini).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace zun::tools {

inline constexpr size_t kTsPacketSize = 188;
inline constexpr uint16_t kEitPid = 0x12;

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path);
// The service ids of the EIT sections of the stream with one of the table ids.
std::vector<int> EitServiceIds(std::span<const uint8_t> stream, uint8_t first_table, uint8_t last_table);

}  // namespace zun::tools
