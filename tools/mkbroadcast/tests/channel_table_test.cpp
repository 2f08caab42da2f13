// The shipped channel table and group file read back: a location whose channels include the
// frequencies the simulated card receives the shipped multiplexes on, each with every
// program the demultiplexer lists for it (position, name, PIDs), a second location of the
// same language after it by name, and one group naming the programs of the first; plans
// the table cannot hold are refused without touching the file, and so is a table the disk
// refuses.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "mkbroadcast/channel_table.h"
#include "sim/transmitter/transmitter.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

// Files of this process may grow to `bytes` while it lives; a write past that fails (with
// EFBIG, the signal that would end the process ignored) as on a full disk. Restores both.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : old_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  void (*old_signal_)(int);
};

std::string ProgramListOf(const std::filesystem::path& stream) {
  const std::string command =
      "'" + zun::testing::ProgramPath("tsdemux").string() + "' --programs '" + stream.string() + "' 2>&1";
  return zun::testing::RunCommandStatus(command).output;
}

TEST(ShippedChannelTable, ItsLocationHoldsTheShippedMultiplexesWithTheProgramsTheDemultiplexerLists) {
  const auto folder = zun::testing::BinaryDir() / "broadcast";
  FreqTable* table = GetDataFromFile((folder / "Chanvault.tbl").c_str());
  ASSERT_NE(table, nullptr) << folder << "/Chanvault.tbl is made by the build";
  ASSERT_EQ(table->pageCount, 2);
  const FreqPage* page = table->firstPage;
  EXPECT_STREQ(page->name, zun::mkbroadcast::kShippedLocation);
  EXPECT_EQ(page->id, 1);
  EXPECT_EQ(page->bandwidthMHz, 8);
  EXPECT_EQ(page->scanStartKHz + 8000, 474000) << "the all-channel scan's first try is channel 21";
  EXPECT_EQ(page->scanEndKHz, 858000);
  EXPECT_EQ(FreqPageLanguageId(page), 0x0409);
  EXPECT_EQ(FreqPageVideoStandard(page), 4);
  const FreqPage* west = page->next;
  ASSERT_NE(west, nullptr);
  EXPECT_STREQ(west->name, zun::mkbroadcast::kShippedSecondLocation);
  EXPECT_EQ(west->id, 2);
  EXPECT_EQ(FreqPageLanguageId(west), FreqPageLanguageId(page)) << "the same language";
  EXPECT_GT(std::string(west->name), std::string(page->name)) << "after the first by name";
  for (const FreqChannel* channel = west->firstChannel; channel != nullptr; channel = channel->next) {
    EXPECT_EQ(channel->programCount, 0) << channel->name;
  }

  const auto multiplexes = zun::sim::ShippedMultiplexes();
  ASSERT_EQ(page->channelCount, 4);
  const std::string names[4] = {"CH21", "CH24", "CH27", "CH30"};
  int number = 0;
  int id = 0;
  int carrying = 0;
  for (const FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
    EXPECT_EQ(channel->id, ++id);
    EXPECT_EQ(channel->name, names[id - 1]);
    EXPECT_EQ(channel->frequencyKHz, 474000 + (std::stoi(names[id - 1].substr(2)) - 21) * 8000);
    const auto multiplex = std::find_if(multiplexes.begin(), multiplexes.end(),
                                        [&](const auto& each) { return each.frequency_khz == channel->frequencyKHz; });
    if (multiplex == multiplexes.end()) {
      EXPECT_EQ(channel->programCount, 0) << channel->name << " is empty";
      continue;
    }
    ++carrying;
    EXPECT_EQ(multiplex->bandwidth_mhz, page->bandwidthMHz);
    const std::string listed = ProgramListOf(folder / (std::to_string(multiplex->frequency_khz) + ".ts"));
    EXPECT_EQ(channel->programCount, 4) << listed;
    for (const FreqProgram* program = channel->firstProgram; program != nullptr; program = program->next) {
      EXPECT_EQ(program->programNumber, ++number) << "numbered through the page";
      EXPECT_EQ(program->channelId, channel->id);
      EXPECT_EQ(program->pageId, page->id);
      const std::string line = std::to_string(program->id) + " program=";
      const auto at = listed.find(line);
      ASSERT_NE(at, std::string::npos) << program->name << "\n" << listed;
      const std::string entry = listed.substr(at, listed.find('\n', at) - at);
      EXPECT_NE(entry.find("name=\"" + std::string(program->name) + "\""), std::string::npos) << entry;
      EXPECT_NE(entry.find(" video=" + std::to_string(program->videoPid) + " "), std::string::npos) << entry;
      EXPECT_NE(entry.find(" audio=" + std::to_string(program->audioPid) + " "), std::string::npos) << entry;
      // What a scan keeps from the service description table and the teletext descriptor:
      // the guide collects a program's events by its service id and EIT flags.
      ASSERT_NE(program->serviceInfo, nullptr) << entry;
      ASSERT_NE(program->extraInfo, nullptr) << entry;
      const ProgramServiceInfo& service = *program->serviceInfo;
      EXPECT_EQ(entry.rfind(line + std::to_string(service.serviceId) + " ", 0), 0u) << entry;
      EXPECT_NE(entry.find(" tsid=" + std::to_string(service.transportStreamId) +
                           " onid=" + std::to_string(service.originalNetworkId) + " "),
                std::string::npos)
          << entry;
      EXPECT_EQ(service.eitPresentFollowing, 1) << entry;
      EXPECT_EQ(service.eitSchedule, 1) << entry;
      const ProgramExtraInfo& extra = *program->extraInfo;
      EXPECT_NE(entry.find(" teletext=" + std::to_string(extra.teletextPid) + " "), std::string::npos) << entry;
      const std::string language{static_cast<char>((extra.teletextLanguage >> 16) & 0xFF),
                                 static_cast<char>((extra.teletextLanguage >> 8) & 0xFF),
                                 static_cast<char>(extra.teletextLanguage & 0xFF)};
      EXPECT_NE(entry.find(" teletext_language=" + language), std::string::npos) << entry;
    }
  }
  EXPECT_EQ(carrying, static_cast<int>(multiplexes.size())) << "every shipped multiplex is on a channel";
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

TEST(ChannelTablePlan, APlanTheTableCannotHoldIsRefusedAndTheOldFileStays) {
  const auto folder = zun::testing::ScratchDir() / "mkbroadcast_plan";
  std::filesystem::create_directories(folder);
  const auto file = folder / "Chanvault.tbl";
  ASSERT_TRUE(zun::mkbroadcast::WriteShippedChannelTable(file));
  std::ifstream before_in(file, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(before_in)), std::istreambuf_iterator<char>());
  using zun::mkbroadcast::FrequencyPlan;
  struct Case {
    const char* what;
    void (*spoil)(FrequencyPlan&);
  };
  const Case cases[] = {
      {"a location without a name", [](FrequencyPlan& plan) { plan[1].name.clear(); }},
      {"a location name of 100 characters", [](FrequencyPlan& plan) { plan[1].name.assign(100, 'x'); }},
      {"a channel name of 100 characters", [](FrequencyPlan& plan) { plan[1].channels[0].name.assign(100, 'x'); }},
      {"a bandwidth of 5 MHz", [](FrequencyPlan& plan) { plan[0].bandwidth_mhz = 5; }},
      {"a frequency of 0", [](FrequencyPlan& plan) { plan[0].channels[1].frequency_khz = 0; }},
      {"a negative frequency", [](FrequencyPlan& plan) { plan[1].channels[2].frequency_khz = -474000; }},
  };
  for (const Case& c : cases) {
    FrequencyPlan plan = zun::mkbroadcast::ShippedFrequencyPlan();
    c.spoil(plan);
    EXPECT_FALSE(zun::mkbroadcast::WriteChannelTable(plan, file)) << c.what;
    std::ifstream after_in(file, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(after_in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, before) << c.what << " leaves the old table";
  }
  FrequencyPlan names = zun::mkbroadcast::ShippedFrequencyPlan();
  names[1].name.assign(99, 'y');
  EXPECT_TRUE(zun::mkbroadcast::WriteChannelTable(names, file)) << "a name of 99 characters fits with its end";
  FreqTable* table = GetDataFromFile(file.c_str());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::string(table->lastPage->name, FreqNameLength(table->lastPage->name)), std::string(99, 'y'));
  DeleTable(table);
}

// The file system refuses the table's file (a limit on file size stands for a full disk:
// the table library says nothing of a failed write and keeps the old file): the write is
// refused, the old table stays, and no file of the attempt is left beside it.
TEST(ChannelTablePlan, ATableTheDiskRefusesIsRefusedAndTheOldFileStays) {
  const auto folder = zun::testing::ScratchDir() / "mkbroadcast_refused";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto file = folder / "Chanvault.tbl";
  const std::string old_table = "an old table";
  std::ofstream(file, std::ios::binary) << old_table;
  bool written = true;
  {
    // Nothing else is written meanwhile (a test log may be past the limit too).
    const FileSizeLimit limit(1024);  // the shipped table is about 3 KB
    written = zun::mkbroadcast::WriteShippedChannelTable(file);
  }
  EXPECT_FALSE(written);
  std::ifstream after_in(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_in)), std::istreambuf_iterator<char>()), old_table);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"Chanvault.tbl"});
  // Without the limit the same call replaces the old table with the shipped one.
  ASSERT_TRUE(zun::mkbroadcast::WriteShippedChannelTable(file));
  FreqTable* table = GetDataFromFile(file.c_str());
  EXPECT_NE(table, nullptr);
  DeleTable(table);
}

}  // namespace
