// The program panel's Delete on the TV window's own channel data: after each delete the
// tables and the group file are written, read back by a second copy of the data as the
// next start would, and the list it rebuilds names the same programs as the panel's rows,
// with the current and previous numbers still naming the programs they named before.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "guide/panel_model.h"
#include "tvcore/channel_tables.h"
#include "win/paths.h"

namespace zun::guide {
namespace {

using zun::tvcore::ChannelTables;

constexpr const char* kFolder = "C:\\ZunTV\\";

// One page of two channels holding `count` programs "Program 1".."Program n" between them,
// and the page's group referring to all of them.
FreqTable* SampleTable(int count) {
  FreqTable* table = NewTable();
  FreqPage* page = NewPage();
  page->id = 1;
  page->bandwidthMHz = 8;
  AddNewPage(table, page);
  FreqChannel* channels[2] = {NewChannel(), NewChannel()};
  for (int c = 0; c < 2; ++c) {
    channels[c]->id = c + 1;
    channels[c]->frequencyKHz = 474000 + 8000 * c;
    AddNewChannel(page, channels[c]);
  }
  for (int i = 1; i <= count; ++i) {
    FreqChannel* channel = channels[i <= count / 2 ? 0 : 1];
    FreqProgram* program = NewProgram();
    program->id = i;
    std::snprintf(program->name, FREQ_NAME_BYTES, "Program %d", i);
    program->channelId = channel->id;
    program->videoPid = 0x100 + i;
    program->audioPid = 0x200 + i;
    AddNewProgram(channel, program);
  }
  return table;
}

GroupIndex* SampleGroups(int count) {
  GroupIndex* index = NewGroupIndex();
  GroupEntry* group = NewOneGroup();
  group->id = 1;
  group->pageId = 1;
  std::snprintf(group->name, GROUP_NAME_BYTES, "Group 1");
  for (int number = 1; number <= count; ++number) {
    GroupProgramRef* ref = NewOneGProgram();
    ref->programNumber = static_cast<uint16_t>(number);
    (group->lastRef != nullptr ? group->lastRef->next : group->firstRef) = ref;
    group->lastRef = ref;
    ++group->refCount;
  }
  index->firstGroup = index->lastGroup = group;
  index->groupCount = 1;
  index->currentGroupId = 1;
  index->currentGroup = group;
  return index;
}

std::string NameOf(const FreqProgram& program) {
  return std::string(program.name, static_cast<std::size_t>(FreqNameLength(program.name)));
}

// The TV window's side of the panel, on its real channel data: the data fills the panel's
// rows, and Delete removes the program from the data's current group.
class TablesHost final : public PanelHost, public zun::tvcore::ProgramPanelRows {
 public:
  explicit TablesHost(int visible_rows) : model(*this, visible_rows) {}

  // ProgramPanelRows
  void Redraw() override { model.Clear(); }
  void AddListItem(const FreqProgram& program) override { model.AddListItem(program); }
  int PreviousNumber() const override { return model.Previous(); }
  int CurrentNumber() const override { return model.Current(); }
  void SetNumbers(int previous, int current) override { model.SetNumbers(previous, current); }

  // PanelHost
  bool ChangeAllowed() override { return true; }
  const FreqProgram* FindProgram(int number) override {
    return zun::tvcore::FindProgram(tables->ProgramList(), number);
  }
  bool CheckProgramLock(const FreqProgram&) override { return true; }
  void SelectProgram(int) override {}
  const FreqProgram* RemoveProgramFromGroup(int number) override {
    GroupIndex* groups = tables->Groups();
    tables->RemoveProgramFromGroup(groups != nullptr ? groups->currentGroup : nullptr, number);
    return tables->ProgramList();
  }

  PanelModel model;
  ChannelTables* tables = nullptr;
};

TEST(PanelDelete, TheGroupFileReadBackNamesTheSamePrograms) {
  struct Case {
    const char* what;
    int rows, scroll_down, focus_y, current, previous;
    int deleted, previous_after;
  };
  const Case cases[] = {
      {"first row", 12, 0, 0, 5, 3, 1, 3},
      {"top row of a later page", 30, 10, 0, 1, 2, 11, 2},
      {"on the last page", 25, 15, 5 * 16, 1, 2, 21, 2},
      {"the previous program", 12, 0, 2 * 16, 1, 3, 3, 1},
  };
  std::filesystem::create_directories(zun::win::HostPath(kFolder));
  for (const Case& c : cases) {
    const zun::tvcore::TvSettings settings;
    int lock_time = 5000;
    TablesHost host(10);
    ChannelTables tables(settings, kFolder, lock_time, &host);
    host.tables = &tables;
    FreqTable* source = SampleTable(c.rows);
    tables.SetQuickScanTable(zun::tvcore::CopyChannelTable(source));
    tables.SetAllChannelTable(zun::tvcore::CopyChannelTable(nullptr));
    DeleTable(source);
    GroupIndex* groups = SampleGroups(c.rows);
    tables.SetGroups(zun::tvcore::CopyGroupList(groups));
    zun::tvcore::FreeGroupList(groups);
    tables.SelectStartPage();
    tables.RebuildProgramList();
    ASSERT_EQ(host.model.Rows().Count(), c.rows) << c.what;
    host.model.SetNumbers(c.previous, c.current);
    for (int i = 0; i < c.scroll_down; ++i) host.model.Rows().LineDown();
    ASSERT_TRUE(host.model.Rows().FocusAt(c.focus_y)) << c.what;
    ASSERT_TRUE(host.model.DeleteFocusRow()) << c.what;
    EXPECT_EQ(host.model.Current(), c.current) << c.what;
    EXPECT_EQ(host.model.Previous(), c.previous_after) << c.what;
    tables.SaveChannelTables();

    // The next start reads the files back.
    TablesHost next_host(10);
    ChannelTables next(settings, kFolder, lock_time, &next_host);
    next_host.tables = &next;
    next.LoadChannelTables();
    next.LoadGroups();
    next.SelectStartPage();
    next.RebuildProgramList();
    std::vector<std::string> rows, read_back;
    for (int r = 0; r < host.model.Rows().Count(); ++r) {
      const ProgramRow& row = host.model.Rows().Row(r);
      EXPECT_EQ(row.row_number, r + 1) << c.what;
      rows.push_back(std::to_string(row.program_number) + " " + NameOf(*host.FindProgram(row.program_number)));
    }
    for (const FreqProgram* program = next.ProgramList(); program != nullptr; program = program->next) {
      read_back.push_back(std::to_string(program->programNumber) + " " + NameOf(*program));
    }
    EXPECT_EQ(read_back, rows) << c.what;
    ASSERT_EQ(static_cast<int>(read_back.size()), c.rows - 1) << c.what;
    for (int r = 0; r < c.rows - 1; ++r) {
      const int number = r + 1 >= c.deleted ? r + 2 : r + 1;
      EXPECT_EQ(read_back[static_cast<std::size_t>(r)], std::to_string(number) + " Program " + std::to_string(number))
          << c.what;
    }
    for (const int kept : {c.current, c.previous_after}) {
      const FreqProgram* program = next_host.FindProgram(kept);
      ASSERT_NE(program, nullptr) << c.what;
      EXPECT_EQ(NameOf(*program), "Program " + std::to_string(kept)) << c.what;
    }
  }
}

}  // namespace
}  // namespace zun::guide
