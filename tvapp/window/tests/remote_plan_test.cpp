// The rows the scripted user of a bounded run selects, from the channel table in use: each
// change to the other multiplex while there are two, every program walked (radio programs
// too), and a page of one multiplex walked row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chanvault/chanvault.h"
#include "remote_plan.h"

namespace zun::tvwindow {
namespace {

// A table of one page (id 1) whose channels carry these many programs each, on
// 474000, 522000, ... kHz; the programs named "P<row>", those whose row is in `radio`
// without a video PID.
struct TableDeleter {
  void operator()(FreqTable* table) const { DeleTable(table); }
};
std::unique_ptr<FreqTable, TableDeleter> PageOf(const std::vector<int>& programs_per_channel,
                                                const std::vector<int>& radio = {}) {
  std::unique_ptr<FreqTable, TableDeleter> table(NewTable());
  FreqPage* page = NewPage();
  page->id = 1;
  AddNewPage(table.get(), page);
  int row = 0;
  for (std::size_t c = 0; c < programs_per_channel.size(); ++c) {
    FreqChannel* channel = NewChannel();
    channel->id = static_cast<int>(c) + 1;
    channel->frequencyKHz = 474000 + static_cast<int>(c) * 48000;
    AddNewChannel(page, channel);
    for (int p = 0; p < programs_per_channel[c]; ++p) {
      FreqProgram* program = NewProgram();
      ++row;
      const std::string name = "P" + std::to_string(row);
      std::memcpy(program->name, name.data(), name.size());
      program->audioPid = 0x100 + row;
      program->videoPid = std::find(radio.begin(), radio.end(), row) != radio.end() ? 0 : 0x200 + row;
      AddNewProgram(channel, program);
    }
  }
  return table;
}

struct PlanCase {
  const char* what;
  std::vector<int> programs_per_channel;
  int current;
  int changes;
  std::vector<int> rows;
};

class RemotePlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RemotePlan, WalksThePageAcrossItsMultiplexes) {
  const PlanCase& c = GetParam();
  const auto table = PageOf(c.programs_per_channel);
  std::vector<int> rows;
  for (const PlannedProgram& planned : PlanChanges(PageRows(table.get(), 1), c.current, c.changes)) {
    rows.push_back(planned.row);
  }
  EXPECT_EQ(rows, c.rows) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RemotePlan,
    ::testing::Values(
        PlanCase{
            "the shipped table: 1-4 on one multiplex, 5-8 on the other", {4, 4}, 1, 9, {5, 2, 6, 3, 7, 4, 8, 1, 5}},
        PlanCase{"a capture of seven services and the shipped broadcast",
                 {7, 8},
                 1,
                 16,
                 {8, 2, 9, 3, 10, 4, 11, 5, 12, 6, 13, 7, 14, 1, 15, 2}},
        PlanCase{"starting on the second multiplex", {3, 2}, 5, 5, {1, 4, 2, 5, 3}},
        PlanCase{"one multiplex", {3}, 2, 4, {3, 1, 2, 3}}, PlanCase{"one program", {1}, 1, 3, {}},
        PlanCase{"a channel without programs is passed over", {2, 0, 2}, 1, 4, {3, 2, 4, 1}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return "Case" + std::to_string(info.index); });

TEST(RemotePlanRows, NameEveryProgramWithItsMultiplexAndWhetherItIsRadio) {
  const auto table = PageOf({2, 1}, {2});
  const std::vector<PlannedProgram> rows = PageRows(table.get(), 1);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].row, 2);
  EXPECT_EQ(rows[1].name, "P2");
  EXPECT_EQ(rows[1].frequency_khz, 474000);
  EXPECT_TRUE(rows[1].radio);
  EXPECT_FALSE(rows[2].radio);
  EXPECT_EQ(rows[2].frequency_khz, 522000);
  EXPECT_TRUE(PageRows(table.get(), 2).empty()) << "no such page";
}

}  // namespace
}  // namespace zun::tvwindow
