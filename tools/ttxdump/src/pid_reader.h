// A minimal reader of one PID of a transport-stream file, standing in front of the
// teletext and EIT filters in the command-line tools: the teletext PID named by a PMT, the
// PES payloads of a PID, and the packets of a PID.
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
// The first elementary stream a PMT marks with a teletext descriptor (EN 300 468, 6.2.43).
std::optional<uint16_t> FindTeletextPid(std::span<const uint8_t> stream);
// The payload of each whole PES packet of `pid` (after its header).
std::vector<std::vector<uint8_t>> PesPayloadsOfPid(std::span<const uint8_t> stream, uint16_t pid);
// The 188-byte packets of `pid`, one after another.
std::vector<uint8_t> PacketsOfPid(std::span<const uint8_t> stream, uint16_t pid);
// The service ids of the EIT sections of the stream with one of the table ids.
std::vector<int> EitServiceIds(std::span<const uint8_t> stream, uint8_t first_table, uint8_t last_table);

}  // namespace zun::tools
