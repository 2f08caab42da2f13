// The events of the broadcast captures against an independent reading of the same
// sections (eit_oracle.py, a Python decoder kept with these tests).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eit/collector.h"
#include "systems/ts_packet.h"
#include "win/profile.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::eit {
namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Lower case with a leading zero, as the oracle prints it: 0x4E becomes "4e" and 5 becomes "05". A
// time byte of 0x20 keeps its digits as "20".
std::string Hex2(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", value);
  return text;
}

// Every event of the tree in the oracle's line form.
std::set<std::string> TreeLines(Collector& collector) {
  // A set makes the comparison independent of order and folds equal lines into one.
  std::set<std::string> lines;
  for (int i = 0; i < collector.ServiceCount(); ++i) {
    const CEitService* service = collector.GetService(i);
    for (int t = 0; t < kMaxTables; ++t) {
      const CEitTable* table = service->tables[static_cast<size_t>(t)].get();
      if (table == nullptr) continue;
      // The table's slot gives back its id: slot 10 of a schedule service is 0x5a, slot 0 of a
      // present/following service is 0x4e.
      const int table_id = service->schedule ? 0x50 + t : 0x4E;
      for (int s = 0; s < kMaxSections; ++s) {
        const CEitSection* section = table->sections[static_cast<size_t>(s)].get();
        if (section == nullptr) continue;
        for (const auto& event : section->events) {
          if (!event) continue;
          std::string name, text;
          if (event->short_event_count > 0) {
            // Only the first short event descriptor is compared; an event without one gets an
            // empty name and text.
            const ShortEventDescriptor& d = *event->short_events[0];
            // Whole, as transmitted, character-table selector included.
            if (d.name) name.assign(d.name.get(), d.name_length);
            // Copied by length, so a zero byte inside the text does not cut it short.
            if (d.text) text.assign(d.text.get(), d.text_length);
          }
          // Service and table must stay the first two fields, because OracleLines filters on the
          // second. The field order and separators have to match the script's output exactly.
          lines.insert(std::to_string(service->service_id) + " " + Hex2(table_id) + " " + std::to_string(s) + " " +
                       std::to_string(event->event_id) + " " + std::to_string(event->start_date) + " " +
                       Hex2(event->start_hour) + " " + Hex2(event->start_minute) + " " + Hex2(event->start_second) +
                       " " + Hex2(event->duration_hours) + " " + Hex2(event->duration_minutes) + " " +
                       Hex2(event->duration_seconds) + " " + name + "|" + text);
        }
      }
    }
  }
  return lines;
}

// Runs the script on the capture and keeps the lines whose table id, in two hex digits, is in the
// given set. The line is stored unsplit, so spaces in names survive.
std::set<std::string> OracleLines(const std::filesystem::path& stream, const std::set<std::string>& tables) {
  std::set<std::string> lines;
  std::istringstream out(zun::testing::RunCommand(std::string("python3 ") + EIT_ORACLE + " '" + stream.string() + "'"));
  for (std::string line; std::getline(out, line);) {
    std::istringstream fields(line);
    std::string service, table;
    fields >> service >> table;
    if (tables.count(table)) lines.insert(line);
  }
  return lines;
}

void Collect(Collector& collector, const std::vector<uint8_t>& stream) {
  // The packets of PID 0x12 in samples of 64 packets, as the demultiplexer hands them on.
  std::vector<uint8_t> data;
  // Assumes that the stream starts on a packet boundary; an incomplete packet at the end is
  // dropped.
  for (size_t offset = 0; offset + kTsPacketSize <= stream.size(); offset += kTsPacketSize) {
    const uint8_t* packet = stream.data() + offset;
    if (systems::ParseTsHeader(packet).pid == systems::kPidEit) data.insert(data.end(), packet, packet + kTsPacketSize);
  }
  constexpr size_t kSample = 64 * kTsPacketSize;
  for (size_t offset = 0; offset < data.size(); offset += kSample) {
    // The last sample may be shorter but still holds whole packets: 100 packets go out as 64 and
    // 36.
    const size_t size = std::min(kSample, data.size() - offset);
    collector.HandleSample(std::span<const uint8_t>(data.data() + offset, size));
  }
}

// Turns "7 9" into the entries 0=7, 1=9 and Count=2. Entries above Count from an earlier, longer
// list are not removed.
void ListServices(const char* section, const std::string& ids) {
  std::istringstream in(ids);
  int count = 0;
  for (std::string id; in >> id;)
    WritePrivateProfileString(section, std::to_string(count++).c_str(), id.c_str(), kEitIniFile);
  WritePrivateProfileString(section, "Count", std::to_string(count).c_str(), kEitIniFile);
}

// The parameter is the name of a capture in the streams folder.
class EitOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(EitOracle, PresentFollowingEventsEqualTheOracles) {
  const auto stream = zun::testing::TestData(std::string("streams/") + GetParam());
  const std::string services =
      zun::testing::RunCommand(std::string("python3 ") + EIT_ORACLE + " '" + stream.string() + "' --services");
  // The first output line is a three-character label followed by the ids. For "pf 7 9" the newline
  // is at index 6, so three characters from index 3 give "7 9".
  const std::string pf = services.substr(3, services.find('\n') - 3);
  ListServices(kPresentFollowingSection, pf);
  Collector collector;
  Collect(collector, ReadFile(stream));
  ASSERT_TRUE(collector.IsLoaded());
  const auto expected = OracleLines(stream, {"4e"});
  // Without this check, a script that printed nothing would match an empty tree.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(TreeLines(collector), expected);
}

INSTANTIATE_TEST_SUITE_P(Captures, EitOracle, ::testing::Values("eit-a.ts", "eit-b.ts"));

TEST(EitOracleSchedule, ScheduleEventsAreTheOraclesFirstCopies) {
  const auto stream = zun::testing::TestData("streams/eit-b.ts");
  const std::string services =
      zun::testing::RunCommand(std::string("python3 ") + EIT_ORACLE + " '" + stream.string() + "' --services");
  const size_t line = services.find("schedule ");
  // Skips the nine characters of "schedule " and takes the rest of the output, so this must be the
  // script's last line.
  ListServices(kScheduleSection, services.substr(line + 9));
  Collector collector;
  // Set before the first sample, so that the whole capture is collected as schedule.
  collector.SetMode(CollectionMode::kSchedule);
  Collect(collector, ReadFile(stream));
  const auto tree = TreeLines(collector);
  const auto expected = OracleLines(
      stream, {"50", "51", "52", "53", "54", "55", "56", "57", "58", "59", "5a", "5b", "5c", "5d", "5e", "5f"});
  ASSERT_FALSE(tree.empty());
  // Checks one direction only: each event in the tree must be among the oracle's, while oracle
  // lines that the tree lacks are accepted. An empty tree would pass unnoticed, hence the check
  // above.
  for (const std::string& event : tree) EXPECT_TRUE(expected.count(event)) << event;
}

}  // namespace
}  // namespace zun::eit
