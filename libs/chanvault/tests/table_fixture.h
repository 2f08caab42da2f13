// A channel table file written independently of Chanvault: each record is laid out by the
// byte offsets of the file format, from a plain description of the table.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zun::chanvault::fixture {

using Bytes = std::vector<std::uint8_t>;

// A name field as its 100 stored bytes: the text, a terminator, then as much of
// `after_terminator` as fits.
std::array<char, 100> NameField(const std::string& text, const std::string& after_terminator = {});

struct Program {
  std::int32_t id = 0;
  std::array<char, 100> name{};
  std::int32_t pageId = 0, channelId = 0, programNumber = 0, videoPid = 0, audioPid = 0, scrambled = 0;
  std::int32_t lockMode = 0, lockDays = 0, lockStartHour = 0, lockStartMinute = 0, lockMinutes = 0;
  std::array<char, 6> password{};
  std::int32_t spare = 0;
  // Version 20: bit 0 a service block follows, bit 1 an extra block follows.
  std::uint32_t flags = 0;
  std::int32_t eitPresentFollowing = 0, eitSchedule = 0, originalNetworkId = 0, serviceId = 0, transportStreamId = 0;
  std::int32_t teletextPid = 0, teletextLanguage = 0;
};

struct Channel {
  std::int32_t id = 0;
  std::array<char, 100> name{};
  std::int32_t servicesFound = 0, frequencyKHz = 0, offsetKHz = 0;
  std::array<std::uint16_t, 6> ofdmCodes{};
  std::array<std::uint16_t, 2> signalQuality{};
  std::array<std::int32_t, 3> berValues{};
  std::int32_t programSize = 158;
  std::vector<Program> programs;
};

struct Page {
  std::int32_t id = 0, spare1 = 0;
  std::array<char, 100> name{};
  std::int32_t spare2 = 0, spare3 = 0;
  std::uint16_t spare4 = 0, spare5 = 0, retryOtherBandwidth = 0;
  std::int32_t spare6 = 0, spare7 = 0, spare8 = 0, scanStartKHz = 0, spare9 = 0, spare10 = 0, scanEndKHz = 0;
  std::int32_t bandwidthMHz = 0;
  std::int32_t channelSize = 152;
  std::int32_t spare11 = 0;
  std::vector<Channel> channels;
};

struct Table {
  int version = 20;
  std::int32_t pageSize = 166;
  std::vector<Page> pages;
};

// The file image of `table`; counts come from the vectors.
Bytes Encode(const Table& table);

// Two pages, several channels, programs with every combination of sub-record flags,
// non-zero spares, a negative offset and name bytes after the terminator.
Table RichTable(int version);

// What reading `table` and writing it again gives: version 20, the size fields the reader
// sets, and both sub-record blocks on every program of a version-20 file.
Table AsRewritten(Table table);

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadFile(const std::filesystem::path& path);

}  // namespace zun::chanvault::fixture
