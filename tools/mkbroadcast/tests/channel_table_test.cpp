// The shipped channel table and group file read back: one location whose channels are the
// frequencies the simulated card receives the shipped multiplexes on, each with every
// program the demultiplexer lists for it (position, name, PIDs), and one group naming all
// of them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "mkbroadcast/channel_table.h"
#include "sim/transmitter/transmitter.h"
#include "zun/testing/test_paths.h"

namespace {

std::string ProgramListOf(const std::filesystem::path& stream) {
  const std::string command =
      "'" + zun::testing::ProgramPath("tsdemux").string() + "' --programs '" + stream.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  std::array<char, 512> line;
  while (pipe != nullptr && std::fgets(line.data(), line.size(), pipe) != nullptr) output += line.data();
  if (pipe != nullptr) ::pclose(pipe);
  return output;
}

TEST(ShippedChannelTable, ItsLocationHoldsTheShippedMultiplexesWithTheProgramsTheDemultiplexerLists) {
  const auto folder = zun::testing::BinaryDir() / "broadcast";
  FreqTable* table = GetDataFromFile((folder / "Chanvault.tbl").c_str());
  ASSERT_NE(table, nullptr) << folder << "/Chanvault.tbl is made by the build";
  ASSERT_EQ(table->pageCount, 1);
  const FreqPage* page = table->firstPage;
  EXPECT_STREQ(page->name, zun::mkbroadcast::kShippedLocation);
  EXPECT_EQ(page->bandwidthMHz, 8);
  EXPECT_EQ(page->scanStartKHz + 8000, 474000) << "the all-channel scan's first try is channel 21";
  const auto multiplexes = zun::sim::ShippedMultiplexes();
  ASSERT_EQ(page->channelCount, static_cast<int>(multiplexes.size()));
  const FreqChannel* channel = page->firstChannel;
  int number = 0;
  for (const auto& multiplex : multiplexes) {
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->frequencyKHz, multiplex.frequency_khz);
    EXPECT_EQ(multiplex.bandwidth_mhz, page->bandwidthMHz);
    const std::string listed = ProgramListOf(folder / (std::to_string(multiplex.frequency_khz) + ".ts"));
    EXPECT_EQ(channel->programCount, 4) << listed;
    for (const FreqProgram* program = channel->firstProgram; program != nullptr; program = program->next) {
      EXPECT_EQ(program->programNumber, ++number) << "numbered through the page";
      EXPECT_EQ(program->channelId, channel->id);
      const std::string line = std::to_string(program->id) + " program=";
      const auto at = listed.find(line);
      ASSERT_NE(at, std::string::npos) << program->name << "\n" << listed;
      const std::string entry = listed.substr(at, listed.find('\n', at) - at);
      EXPECT_NE(entry.find("name=\"" + std::string(program->name) + "\""), std::string::npos) << entry;
      EXPECT_NE(entry.find(" video=" + std::to_string(program->videoPid) + " "), std::string::npos) << entry;
      EXPECT_NE(entry.find(" audio=" + std::to_string(program->audioPid) + " "), std::string::npos) << entry;
    }
    channel = channel->next;
  }
  EXPECT_STREQ(page->firstChannel->name, "CH21");
  EXPECT_STREQ(page->lastChannel->name, "CH27");
  DeleTable(table);

  OpenGroupDataBaseFile((folder / "GroupTable.lst").c_str());
  ASSERT_EQ(GetGroupNumb(), 1);
  GroupIndex groups{};
  ASSERT_EQ(GetGroupInfo(&groups), 1);
  ASSERT_NE(groups.currentGroup, nullptr) << "the group is chosen, so the TV program lists its programs";
  EXPECT_EQ(groups.currentGroup->pageId, 1);
  EXPECT_EQ(groups.currentGroup->refCount, number);
  int expected = 0;
  for (const GroupProgramRef* ref = groups.currentGroup->firstRef; ref != nullptr; ref = ref->next) {
    EXPECT_EQ(ref->programNumber, ++expected);
  }
  EXPECT_EQ(expected, number);
  FreeGroupIndex(&groups);
}

}  // namespace
