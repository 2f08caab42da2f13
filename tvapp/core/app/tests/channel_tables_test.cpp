// The TV window's copies of the channel tables and groups: renumbering and the page chain,
// the program list of the current group, the two list edits, the setup sheet's backup,
// and the files written back.
#include "tvcore/channel_tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "tvcore/group_records.h"
#include "win/paths.h"
#include "win/profile.h"

namespace {

using zun::tvcore::ChannelTables;
using zun::tvcore::TvSettings;

constexpr const char* kFolder = "C:\\ZunTV\\";

FreqProgram* AddProgram(FreqChannel* channel, int id, const char* name, bool with_info) {
  FreqProgram* program = NewProgram();
  program->id = id;
  std::snprintf(program->name, FREQ_NAME_BYTES, "%s", name);
  program->channelId = channel->id;
  program->videoPid = 0x100 + id;
  program->audioPid = 0x200 + id;
  program->programNumber = 90 + id;  // the copy renumbers
  if (with_info) {
    program->serviceInfo = static_cast<ProgramServiceInfo*>(std::calloc(1, sizeof(ProgramServiceInfo)));
    program->serviceInfo->serviceId = 1000 + id;
    program->extraInfo = static_cast<ProgramExtraInfo*>(std::calloc(1, sizeof(ProgramExtraInfo)));
    program->extraInfo->teletextPid = 0x300 + id;
  }
  AddNewProgram(channel, program);
  return program;
}

// Page 1 with three channels of 2, 0 and 3 programs; page 2 with one channel of 1 program.
FreqTable* SampleTable(const char* prefix = "P") {
  FreqTable* table = NewTable();
  const int counts[] = {2, 0, 3};
  FreqPage* page = NewPage();
  page->id = 1;
  page->bandwidthMHz = 8;
  AddNewPage(table, page);
  for (int c = 0; c < 3; ++c) {
    FreqChannel* channel = NewChannel();
    channel->id = c + 1;
    channel->frequencyKHz = 474000 + 8000 * c;
    AddNewChannel(page, channel);
    for (int p = 0; p < counts[c]; ++p)
      AddProgram(channel, p + 1, (std::string(prefix) + std::to_string(c + 1) + "." + std::to_string(p + 1)).c_str(),
                 p == 0);
  }
  FreqPage* second = NewPage();
  second->id = 2;
  second->bandwidthMHz = 7;
  AddNewPage(table, second);
  FreqChannel* channel = NewChannel();
  channel->id = 1;
  channel->frequencyKHz = 177500;
  AddNewChannel(second, channel);
  AddProgram(channel, 1, "Q1", true);
  return table;
}

// Group 1 of page 1 refers to programs 1..4 (and 9, which does not exist); group 2 of page 2.
GroupIndex* SampleGroups() {
  GroupIndex* index = NewGroupIndex();
  for (int g = 1; g <= 2; ++g) {
    GroupEntry* group = NewOneGroup();
    group->id = static_cast<uint16_t>(g);
    group->pageId = g;
    std::snprintf(group->name, GROUP_NAME_BYTES, "Group %d", g);
    const std::vector<int> numbers = g == 1 ? std::vector<int>{1, 2, 9, 3, 4} : std::vector<int>{1};
    for (int number : numbers) {
      GroupProgramRef* ref = NewOneGProgram();
      ref->programNumber = static_cast<uint16_t>(number);
      (group->lastRef != nullptr ? group->lastRef->next : group->firstRef) = ref;
      group->lastRef = ref;
      ++group->refCount;
    }
    (index->lastGroup != nullptr ? index->lastGroup->next : index->firstGroup) = group;
    index->lastGroup = group;
    ++index->groupCount;
  }
  index->currentGroupId = 1;
  index->currentGroup = index->firstGroup;
  return index;
}

// Every field of a table, for deep comparisons (pointers only as present or not).
std::string Dump(const FreqTable* table) {
  std::ostringstream out;
  if (table == nullptr) return "none";
  out << "table " << table->pageCount << " " << table->pageSize << "\n";
  const FreqPage* page = table->firstPage;
  for (int i = 0; i < table->pageCount; ++i, page = page->next) {
    out << " page " << page->id << " " << page->bandwidthMHz << " " << page->retryOtherBandwidth << " "
        << page->channelCount << "\n";
    const FreqChannel* channel = page->firstChannel;
    for (int c = 0; c < page->channelCount; ++c, channel = channel->next) {
      out << "  channel " << channel->id << " " << channel->frequencyKHz << " " << channel->offsetKHz << " "
          << channel->programCount << " " << channel->programSize << "\n";
      const FreqProgram* program = channel->firstProgram;
      for (int p = 0; p < channel->programCount; ++p, program = program->next) {
        out << "   program " << program->id << " " << std::string(program->name, FreqNameLength(program->name)) << " #"
            << program->programNumber << " " << program->videoPid << " " << program->audioPid;
        if (program->serviceInfo) out << " sid " << program->serviceInfo->serviceId;
        if (program->extraInfo) out << " ttx " << program->extraInfo->teletextPid;
        out << "\n";
      }
    }
  }
  return out.str();
}

std::string Dump(const GroupIndex* index) {
  std::ostringstream out;
  if (index == nullptr) return "none";
  out << "groups " << index->groupCount << " current " << index->currentGroupId << " "
      << (index->currentGroup ? index->currentGroup->id : 0) << "\n";
  const GroupEntry* group = index->firstGroup;
  for (int g = 0; g < index->groupCount; ++g, group = group->next) {
    out << " group " << group->id << " " << group->name << " page " << group->pageId << ":";
    const GroupProgramRef* ref = group->firstRef;
    for (int r = 0; r < group->refCount; ++r, ref = ref->next) out << " " << ref->programNumber;
    out << "\n";
  }
  return out.str();
}

std::vector<int> Numbers(const FreqProgram* first) {
  std::vector<int> numbers;
  for (; first != nullptr; first = first->next) numbers.push_back(first->programNumber);
  return numbers;
}

std::vector<std::string> Names(const FreqProgram* first) {
  std::vector<std::string> names;
  for (; first != nullptr; first = first->next) names.emplace_back(first->name, FreqNameLength(first->name));
  return names;
}

std::vector<int> Refs(const GroupEntry* group) {
  std::vector<int> refs;
  const GroupProgramRef* ref = group->firstRef;
  for (int r = 0; r < group->refCount; ++r, ref = ref->next) refs.push_back(ref->programNumber);
  return refs;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Panel final : public zun::tvcore::ProgramPanelRows {
 public:
  void Redraw() override { rows.clear(); }
  void AddListItem(const FreqProgram& program) override {
    rows.push_back(std::to_string(program.programNumber) + ":  " + std::string(program.name));
  }
  int PreviousNumber() const override { return previous; }
  int CurrentNumber() const override { return current; }
  void SetNumbers(int p, int c) override {
    previous = p;
    current = c;
  }
  std::vector<std::string> rows;
  int previous = 0;
  int current = 0;
};

class ChannelTablesTest : public ::testing::Test {
 protected:
  ChannelTablesTest() {
    std::filesystem::create_directories(zun::win::HostPath(kFolder));
    source_ = SampleTable();
    tables_.SetQuickScanTable(zun::tvcore::CopyChannelTable(source_));
    tables_.SetAllChannelTable(zun::tvcore::CopyChannelTable(nullptr));
    GroupIndex* groups = SampleGroups();
    tables_.SetGroups(zun::tvcore::CopyGroupList(groups));
    zun::tvcore::FreeGroupList(groups);
    tables_.SelectStartPage();
    tables_.RebuildProgramList();
  }
  ~ChannelTablesTest() override { DeleTable(source_); }

  TvSettings settings_;
  int lock_time_ = 5000;
  Panel panel_;
  ChannelTables tables_{settings_, kFolder, lock_time_, &panel_};
  FreqTable* source_ = nullptr;
};

TEST(CopyChannelTable, RenumbersEachPageAndChainsItsPrograms) {
  FreqTable* source = SampleTable();
  FreqTable* copy = zun::tvcore::CopyChannelTable(source);
  EXPECT_EQ(copy->pageSize, 168);
  const FreqPage* page = copy->firstPage;
  const FreqChannel* first = page->firstChannel;
  const FreqChannel* empty = first->next;
  const FreqChannel* third = empty->next;
  EXPECT_EQ(Numbers(first->firstProgram), (std::vector<int>{1, 2, 3, 4, 5})) << "the page chain";
  EXPECT_EQ(first->lastProgram->next, third->firstProgram) << "the second program's successor is the third";
  EXPECT_EQ(empty->programCount, 0);
  EXPECT_EQ(empty->firstProgram, nullptr);
  EXPECT_EQ(third->programCount, 3);
  EXPECT_EQ(third->lastProgram->programNumber, 5);
  EXPECT_EQ(third->lastProgram->next, nullptr);
  EXPECT_EQ(page->next->firstChannel->firstProgram->programNumber, 1) << "numbering restarts on every page";

  // A deep copy: sub-records are the copy's own, and the source is untouched.
  const FreqProgram* source_program = source->firstPage->firstChannel->firstProgram;
  const FreqProgram* copied_program = first->firstProgram;
  EXPECT_NE(copied_program->serviceInfo, source_program->serviceInfo);
  EXPECT_EQ(copied_program->serviceInfo->serviceId, 1001);
  EXPECT_EQ(copied_program->extraInfo->teletextPid, 0x301);
  EXPECT_EQ(source_program->programNumber, 91);
  DeleTable(source);
  EXPECT_EQ(copied_program->serviceInfo->serviceId, 1001);
  DeleTable(copy);

  FreqTable* empty_copy = zun::tvcore::CopyChannelTable(nullptr);
  EXPECT_EQ(empty_copy->pageCount, 0);
  EXPECT_EQ(empty_copy->pageSize, 168);
  DeleTable(empty_copy);
  EXPECT_EQ(zun::tvcore::CopyGroupList(nullptr), nullptr);
}

// A page is looked for among the table's counted pages only, as Chanvault walks its lists:
// a page linked past the count is not the table's.
TEST(FindPage, LooksAmongTheCountedPagesOnly) {
  FreqTable* table = SampleTable();
  EXPECT_EQ(zun::tvcore::FindPage(table, 1), table->firstPage);
  EXPECT_EQ(zun::tvcore::FindPage(table, 2), table->lastPage);
  EXPECT_EQ(zun::tvcore::FindPage(table, 3), nullptr);
  EXPECT_EQ(zun::tvcore::FindPage(nullptr, 1), nullptr);
  table->pageCount = 1;
  EXPECT_EQ(zun::tvcore::FindPage(table, 1), table->firstPage);
  EXPECT_EQ(zun::tvcore::FindPage(table, 2), nullptr);
  table->pageCount = 2;
  DeleTable(table);
}

TEST_F(ChannelTablesTest, ProgramListFollowsTheCurrentGroupAndKeepsTheCurrentProgram) {
  EXPECT_EQ(Numbers(tables_.ProgramList()), (std::vector<int>{1, 2, 3, 4})) << "reference 9 names no program";
  EXPECT_EQ(Names(tables_.ProgramList()), (std::vector<std::string>{"P1.1", "P1.2", "P3.1", "P3.2"}));
  EXPECT_EQ(panel_.rows, (std::vector<std::string>{"1:  P1.1", "2:  P1.2", "3:  P3.1", "4:  P3.2"}));
  tables_.SetCurrentProgram(zun::tvcore::FindProgram(tables_.ProgramList(), 3));
  tables_.RebuildProgramList();
  ASSERT_NE(tables_.CurrentProgram(), nullptr);
  EXPECT_EQ(std::string(tables_.CurrentProgram()->name), "P3.1");
  EXPECT_EQ(tables_.CurrentProgram()->serviceInfo->serviceId, 1001);

  tables_.Groups()->currentGroup = nullptr;
  tables_.RebuildProgramList();
  EXPECT_EQ(tables_.ProgramList(), nullptr);
  EXPECT_EQ(tables_.CurrentProgram(), nullptr);
  EXPECT_TRUE(panel_.rows.empty());
}

// The TV window's program selector refills its own panel port: the rows replace whatever
// that panel listed, in the list's present order, and the tables' own panel is left alone.
TEST_F(ChannelTablesTest, RefillPanelReplacesTheGivenPanelsRowsWithTheListInOrder) {
  Panel other;
  other.rows = {"stale"};
  tables_.SwapPrograms(1, 3);
  tables_.RefillPanel(other);
  EXPECT_EQ(other.rows, (std::vector<std::string>{"3:  P3.1", "2:  P1.2", "1:  P1.1", "4:  P3.2"}));
  EXPECT_EQ(panel_.rows, (std::vector<std::string>{"1:  P1.1", "2:  P1.2", "3:  P3.1", "4:  P3.2"}))
      << "a swap does not refill the tables' panel, and neither does a refill of another";

  tables_.Groups()->currentGroup = nullptr;
  tables_.RebuildProgramList(false);
  tables_.RefillPanel(other);
  EXPECT_TRUE(other.rows.empty()) << "an empty list leaves an empty panel";
}

// A saved page the table does not have (an id out of range) gives way to the table's first
// page, with the current group when it is of that page, else that page's first group, so
// that the page's first program heads the list.
TEST_F(ChannelTablesTest, AStartPageTheTableLacksGivesWayToItsFirstPageAndGroup) {
  const struct {
    const char* page;
    int current_group;
  } cases[] = {{"7", 1}, {"7", 2}, {"-7", 2}, {"0", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("nPage=") + c.page + ", group " + std::to_string(c.current_group));
    WritePrivateProfileString("SATE_INFO", "nPage", c.page, settings_.File().c_str());
    ChannelTables tables(settings_, kFolder, lock_time_, nullptr);
    tables.SetQuickScanTable(zun::tvcore::CopyChannelTable(source_));
    GroupIndex* groups = zun::tvcore::CopyGroupList(tables_.Groups());
    for (GroupEntry* group = groups->firstGroup; group != nullptr; group = group->next) {
      if (group->id == c.current_group) zun::tvcore::MakeCurrentGroup(groups, group);
    }
    tables.SetGroups(groups);
    tables.SelectStartPage();
    tables.RebuildProgramList(false);
    EXPECT_EQ(tables.PageId(), 1);
    ASSERT_NE(tables.CurrentPage(), nullptr);
    EXPECT_EQ(tables.CurrentPage()->id, 1);
    ASSERT_NE(tables.Groups()->currentGroup, nullptr);
    EXPECT_EQ(tables.Groups()->currentGroupId, 1);
    ASSERT_NE(tables.ProgramList(), nullptr);
    EXPECT_STREQ(tables.ProgramList()->name, "P1.1");
  }
}

TEST_F(ChannelTablesTest, SwapExchangesRecordsInPlaceAndTheGroupReferences) {
  tables_.SwapPrograms(2, 2);
  EXPECT_EQ(Names(tables_.ProgramList()), (std::vector<std::string>{"P1.1", "P1.2", "P3.1", "P3.2"}));
  FreqProgram* current = zun::tvcore::FindProgram(tables_.ProgramList(), 1);
  tables_.SetCurrentProgram(current);
  tables_.SwapPrograms(1, 3);
  EXPECT_EQ(Names(tables_.ProgramList()), (std::vector<std::string>{"P3.1", "P1.2", "P1.1", "P3.2"}));
  EXPECT_EQ(Numbers(tables_.ProgramList()), (std::vector<int>{3, 2, 1, 4}));
  EXPECT_EQ(std::string(tables_.CurrentProgram()->name), "P1.1") << "the current program follows its record";
  EXPECT_EQ(Refs(tables_.Groups()->currentGroup), (std::vector<int>{3, 2, 9, 1, 4}));
}

TEST_F(ChannelTablesTest, RemovingAProgramKeepsTheOthersNumbers) {
  GroupEntry* group = tables_.Groups()->currentGroup;
  tables_.RemoveProgramFromGroup(group, 9);  // a reference without a program
  EXPECT_EQ(Refs(group), (std::vector<int>{1, 2, 3, 4}));
  tables_.SetCurrentProgram(zun::tvcore::FindProgram(tables_.ProgramList(), 2));
  tables_.RemoveProgramFromGroup(group, 2);
  EXPECT_EQ(Refs(group), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(Names(tables_.ProgramList()), (std::vector<std::string>{"P1.1", "P3.1", "P3.2"}));
  EXPECT_EQ(Numbers(tables_.ProgramList()), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(tables_.CurrentProgram(), nullptr);
  // The list rebuilt from the group names the same programs.
  tables_.RebuildProgramList();
  EXPECT_EQ(Names(tables_.ProgramList()), (std::vector<std::string>{"P1.1", "P3.1", "P3.2"}));
  tables_.RemoveProgramFromGroup(group, 4);
  EXPECT_EQ(Refs(group), (std::vector<int>{1, 3}));
  EXPECT_EQ(group->lastRef->programNumber, 3) << "the last reference stays valid";
  EXPECT_EQ(group->lastRef->next, nullptr);
  tables_.RemoveProgramFromGroup(group, 1);
  EXPECT_EQ(Refs(group), (std::vector<int>{3}));
  EXPECT_EQ(group->firstRef, group->lastRef);
}

TEST_F(ChannelTablesTest, CancelAfterAScanBringsEverythingBack) {
  tables_.SetCurrentProgram(zun::tvcore::FindProgram(tables_.ProgramList(), 3));
  panel_.SetNumbers(1, 3);
  const std::string quick_before = Dump(tables_.QuickScanTable());
  const std::string all_before = Dump(tables_.AllChannelTable());
  const std::string groups_before = Dump(tables_.Groups());

  tables_.BackupTables();
  // The scan replaces the quick-scan table and the groups, and moves to another page.
  FreqTable* scanned = SampleTable("S");
  tables_.SetQuickScanTable(zun::tvcore::CopyChannelTable(scanned));
  DeleTable(scanned);
  tables_.SetGroups(NewGroupIndex());
  tables_.SelectPage(2);
  tables_.SetIsAllChannelScan(1);
  lock_time_ = 800;
  panel_.SetNumbers(0, 1);
  tables_.RebuildProgramList();

  tables_.RestoreTables();
  EXPECT_FALSE(tables_.HasBackup());
  EXPECT_EQ(Dump(tables_.QuickScanTable()), quick_before);
  EXPECT_EQ(Dump(tables_.AllChannelTable()), all_before);
  EXPECT_EQ(Dump(tables_.Groups()), groups_before);
  EXPECT_EQ(tables_.PageId(), 1);
  EXPECT_EQ(tables_.IsAllChannelScan(), 0);
  EXPECT_EQ(lock_time_, 5000);
  EXPECT_EQ(tables_.CurrentPage(), tables_.QuickScanTable()->firstPage);
  EXPECT_EQ(tables_.FirstProgram(), tables_.QuickScanTable()->firstPage->firstChannel->firstProgram);
  EXPECT_EQ(panel_.previous, 1);
  EXPECT_EQ(panel_.current, 3);
  ASSERT_NE(tables_.CurrentProgram(), nullptr);
  EXPECT_EQ(std::string(tables_.CurrentProgram()->name), "P3.1");
}

TEST_F(ChannelTablesTest, CommitWritesTheTablesAndMovesToTheChosenPage) {
  tables_.BackupTables();
  tables_.SelectPage(2);
  tables_.SetIsAllChannelScan(0);
  tables_.CommitTables();
  EXPECT_FALSE(tables_.HasBackup());
  EXPECT_EQ(tables_.CurrentPage()->id, 2);
  EXPECT_EQ(std::string(tables_.FirstProgram()->name), "Q1");
  EXPECT_TRUE(std::filesystem::exists(zun::win::HostPath(std::string(kFolder) + "Chanvault.tbl")));
  EXPECT_TRUE(std::filesystem::exists(zun::win::HostPath(std::string(kFolder) + "GroupTable.lst")));
  EXPECT_EQ(GetPrivateProfileInt("HW_INFO", "IsAllChannelScan", 9, settings_.File().c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileInt("SATE_INFO", "nPage", 9, settings_.File().c_str()), 9u) << "commit leaves nPage";
}

// A table file missing or damaged at the start is no table: the start's empty stand-in is
// never written into the file's place (the damaged file kept aside stays as it was), so the
// next start finds no table again, and the saved page stays; a scan that gives it locations
// makes it a table that is written. A file of no pages is a table, and is written back.
TEST_F(ChannelTablesTest, ATableThatCouldNotBeReadIsNotWrittenUntilAScanFillsIt) {
  struct Case {
    const char* what;
    std::string file;  // the quick-scan table's bytes at the start; "-" for no file
    bool exists;
  };
  const auto path = [](const char* name) { return zun::win::HostPath(std::string(kFolder) + name); };
  FreqTable* empty = NewTable();
  WriteDataIntoFile(empty, (std::string(kFolder) + "Chanvault.tbl").c_str());
  DeleTable(empty);
  const std::string no_pages = ReadFile(path("Chanvault.tbl"));
  const Case cases[] = {
      {"missing", "-", false},
      {"damaged", no_pages.substr(0, 20), false},
      {"a table of no pages", no_pages, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path(""));
    std::filesystem::create_directories(path(""));
    if (c.file != "-") std::ofstream(path("Chanvault.tbl"), std::ios::binary) << c.file;
    settings_.SetIsAllChannelScan(0);
    settings_.SetPage(2);
    ChannelTables tables(settings_, kFolder, lock_time_, nullptr);
    tables.LoadChannelTables();
    tables.LoadGroups();
    tables.SelectStartPage();
    // A table without page 2 forgets it; without a table the saved page stays for the table
    // to come.
    EXPECT_EQ(tables.PageId(), c.exists ? 0 : 2);
    EXPECT_EQ(tables.QuickScanTableExists(), c.exists);
    EXPECT_EQ(tables.ActiveTableExists(), c.exists);
    EXPECT_FALSE(tables.AllChannelTableExists()) << "no all-channel file";
    EXPECT_TRUE(tables.SaveChannelTables().ok);
    EXPECT_EQ(std::filesystem::exists(path("Chanvault.tbl")), c.exists);
    EXPECT_FALSE(std::filesystem::exists(path("AllCHChanvault.tbl")));
    EXPECT_EQ(settings_.Page(), c.exists ? 0 : 2);
    if (c.file != "-" && !c.exists) {
      EXPECT_EQ(ReadFile(path("Chanvault.tbl.damaged")), c.file);
    }
    EXPECT_TRUE(std::filesystem::exists(path("GroupTable.lst"))) << "the groups are written as before";

    // A scan's table in its place: a table with locations, written.
    FreqTable* scanned = SampleTable("S");
    tables.SetAllChannelTable(zun::tvcore::CopyChannelTable(scanned));
    DeleTable(scanned);
    tables.SetIsAllChannelScan(1);
    EXPECT_TRUE(tables.ActiveTableExists());
    EXPECT_TRUE(tables.SaveChannelTables().ok);
    EXPECT_TRUE(std::filesystem::exists(path("AllCHChanvault.tbl")));
    EXPECT_EQ(std::filesystem::exists(path("Chanvault.tbl")), c.exists);
  }
}

// A damaged table is kept aside under the first free name of "<file>.damaged", then
// ".damaged-2" and on. No copy kept before is ever replaced: when every such name is taken
// the file stays where it is, is named as unread without a kept name, and is not written.
TEST_F(ChannelTablesTest, ADamagedTableReplacesNoCopyKeptBefore) {
  const auto path = [](const std::string& name) { return zun::win::HostPath(std::string(kFolder) + name); };
  const auto aside = [](int n) { return "Chanvault.tbl.damaged" + (n == 1 ? std::string() : "-" + std::to_string(n)); };
  FreqTable* empty = NewTable();
  WriteDataIntoFile(empty, (std::string(kFolder) + "Chanvault.tbl").c_str());
  DeleTable(empty);
  const std::string damaged = ReadFile(path("Chanvault.tbl")).substr(0, 20);
  struct Case {
    const char* what;
    int taken;            // names taken before: ".damaged", "-2", ... up to this one
    const char* kept_as;  // empty: not moved
  };
  for (const Case& c : {Case{"the first name free", 0, "Chanvault.tbl.damaged"},
                        Case{"two names taken", 2, "Chanvault.tbl.damaged-3"}, Case{"every name taken", 100, ""}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path(""));
    std::filesystem::create_directories(path(""));
    std::ofstream(path("Chanvault.tbl"), std::ios::binary) << damaged;
    for (int n = 1; n <= c.taken; ++n) std::ofstream(path(aside(n)), std::ios::binary) << "kept " << n;
    settings_.SetIsAllChannelScan(0);
    ChannelTables tables(settings_, kFolder, lock_time_, nullptr);
    tables.LoadChannelTables();
    tables.LoadGroups();
    ASSERT_EQ(tables.UnreadFiles().size(), 1u);
    EXPECT_EQ(tables.UnreadFiles()[0].file, std::string(kFolder) + "Chanvault.tbl");
    EXPECT_EQ(tables.UnreadFiles()[0].kept_as, c.kept_as);
    for (int n = 1; n <= c.taken; ++n) EXPECT_EQ(ReadFile(path(aside(n))), "kept " + std::to_string(n)) << n;
    if (*c.kept_as != '\0') {
      EXPECT_EQ(ReadFile(path(c.kept_as)), damaged);
    }
    EXPECT_TRUE(tables.SaveChannelTables().ok);
    EXPECT_EQ(std::filesystem::exists(path("Chanvault.tbl")), *c.kept_as == '\0');
    if (*c.kept_as == '\0') {
      EXPECT_EQ(ReadFile(path("Chanvault.tbl")), damaged) << "left as it is, not written";
    }
  }
}

// A table as the library renumbers it, in the form a table read from a file has (every
// program with both sub-records, the program record size 158): the form the window's copy
// of it has, so that saving the copy writes the same file.
FreqTable* InWindowForm(FreqTable* table) {
  ReOrderSeq(table);
  for (FreqPage* page = table->firstPage; page != nullptr; page = page->next) {
    for (FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
      channel->programSize = 158;
      for (FreqProgram* program = channel->firstProgram; program != nullptr; program = program->next) {
        if (program->serviceInfo == nullptr)
          program->serviceInfo = static_cast<ProgramServiceInfo*>(std::calloc(1, sizeof(ProgramServiceInfo)));
        if (program->extraInfo == nullptr)
          program->extraInfo = static_cast<ProgramExtraInfo*>(std::calloc(1, sizeof(ProgramExtraInfo)));
        if (program == channel->lastProgram) break;
      }
    }
  }
  return table;
}

// Files written by the libraries, read as the TV window starts and saved again, come back
// byte for byte.
TEST_F(ChannelTablesTest, SavedFilesAreByteIdenticalToTheLibrariesOwn) {
  const auto path = [](const char* name) { return std::string(kFolder) + name; };
  FreqTable* quick = InWindowForm(SampleTable("Q"));
  WriteDataIntoFile(quick, path("Chanvault.tbl").c_str());
  FreqTable* all = InWindowForm(SampleTable("A"));
  WriteDataIntoFile(all, path("AllCHChanvault.tbl").c_str());
  GroupIndex* groups = SampleGroups();
  ASSERT_EQ(WriteGroupDataBaseFile(path("GroupTable.lst").c_str(), groups), 1);
  const std::string quick_bytes = ReadFile(zun::win::HostPath(path("Chanvault.tbl")));
  const std::string all_bytes = ReadFile(zun::win::HostPath(path("AllCHChanvault.tbl")));
  const std::string group_bytes = ReadFile(zun::win::HostPath(path("GroupTable.lst")));
  ASSERT_FALSE(quick_bytes.empty());

  ChannelTables tables(settings_, kFolder, lock_time_, nullptr);
  EXPECT_EQ(tables.LoadChannelTables(), 1);
  tables.LoadGroups();
  EXPECT_EQ(Dump(tables.Groups()), Dump(groups));
  std::filesystem::remove(zun::win::HostPath(path("Chanvault.tbl")));
  std::filesystem::remove(zun::win::HostPath(path("GroupTable.lst")));
  tables.SelectStartPage();
  tables.SaveChannelTables();
  EXPECT_EQ(ReadFile(zun::win::HostPath(path("Chanvault.tbl"))), quick_bytes);
  EXPECT_EQ(ReadFile(zun::win::HostPath(path("AllCHChanvault.tbl"))), all_bytes);
  EXPECT_EQ(ReadFile(zun::win::HostPath(path("GroupTable.lst"))), group_bytes);
  EXPECT_EQ(GetPrivateProfileInt("SATE_INFO", "nPage", 9, settings_.File().c_str()), 1u);
  DeleTable(quick);
  DeleTable(all);
  zun::tvcore::FreeGroupList(groups);
}

TEST_F(ChannelTablesTest, MissingFilesGiveEmptyTablesAndGroups) {
  ChannelTables tables(settings_, "C:\\Nowhere\\", lock_time_, nullptr);
  EXPECT_EQ(tables.LoadChannelTables(), 1);
  tables.LoadGroups();
  ASSERT_NE(tables.QuickScanTable(), nullptr);
  EXPECT_EQ(tables.QuickScanTable()->pageCount, 0);
  ASSERT_NE(tables.Groups(), nullptr);
  EXPECT_EQ(tables.Groups()->groupCount, 0);
  tables.SelectStartPage();
  tables.RebuildProgramList();
  EXPECT_EQ(tables.ProgramList(), nullptr);
}

}  // namespace
