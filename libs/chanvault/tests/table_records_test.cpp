// Building, taking apart and renumbering tables: every list keeps its count, first, last
// and next pointers right whichever element goes.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "chanvault/chanvault.h"

namespace {

// The ids along a list from `first`, checking the owner's count and last pointer.
template <typename Node>
std::vector<int32_t> ListIds(int32_t count, Node* first, Node* last) {
  std::vector<int32_t> ids;
  Node* previous = nullptr;
  // The cap ends the walk after 65 nodes, so a list linked into a cycle fails the count check
  // instead of hanging the test.
  for (Node* node = first; node != nullptr && ids.size() <= 64; node = node->next) {
    ids.push_back(node->id);
    previous = node;
  }
  EXPECT_EQ(static_cast<int32_t>(ids.size()), count);
  // On an empty list previous is still null, so the owner's last pointer must be null as well.
  EXPECT_EQ(previous, last);
  return ids;
}

std::vector<int32_t> PageIds(const FreqTable& t) {
  return ListIds(t.pageCount, t.firstPage, t.lastPage);
}
std::vector<int32_t> ChannelIds(const FreqPage& p) {
  return ListIds(p.channelCount, p.firstChannel, p.lastChannel);
}
std::vector<int32_t> ProgramIds(const FreqChannel& c) {
  return ListIds(c.programCount, c.firstProgram, c.lastProgram);
}

// A table whose pages, channels and programs carry the given ids at every level; programs
// get both sub-records so their release is checked by the leak checker.
FreqTable* BuildTable(const std::vector<int32_t>& ids) {
  // The same ids are used at each level, so {4, 5, 6} gives 3 pages, 9 channels and 27 programs.
  // The checks are EXPECT because a fatal ASSERT returns without a value and does not compile in a
  // function that returns a pointer. The caller releases the result with DeleteTable.
  FreqTable* table = NewTable();
  for (int32_t pageId : ids) {
    FreqPage* page = NewPage();
    page->id = pageId;
    EXPECT_EQ(1, AddNewPage(table, page));
    for (int32_t channelId : ids) {
      FreqChannel* channel = NewChannel();
      channel->id = channelId;
      EXPECT_EQ(1, AddNewChannel(page, channel));
      for (int32_t programId : ids) {
        FreqProgram* program = NewProgram();
        program->id = programId;
        program->serviceInfo = static_cast<ProgramServiceInfo*>(calloc(1, sizeof(ProgramServiceInfo)));
        program->extraInfo = static_cast<ProgramExtraInfo*>(calloc(1, sizeof(ProgramExtraInfo)));
        EXPECT_EQ(1, AddNewProgram(channel, program));
      }
    }
  }
  return table;
}

// One removal case: the ids the lists start with, the id to remove and the ids that must remain.
// The text in where also becomes part of the test name.
struct Removal {
  const char* where;
  std::vector<int32_t> before;
  int32_t removed;
  std::vector<int32_t> after;
};

// GoogleTest finds this by argument-dependent lookup and prints the position in messages instead
// of the raw bytes of the struct.
void PrintTo(const Removal& removal, std::ostream* out) {
  *out << removal.where;
}

// With two equal ids the expected result shows that one call removes a single element, not each
// match.
const Removal kRemovals[] = {
    {"first", {4, 5, 6}, 4, {5, 6}},
    {"middle", {4, 5, 6}, 5, {4, 6}},
    {"last", {4, 5, 6}, 6, {4, 5}},
    {"only", {4}, 4, {}},
    {"first of two equal ids", {5, 5, 6}, 5, {5, 6}},
};

class ListSurgery : public ::testing::TestWithParam<Removal> {};

TEST_P(ListSurgery, DeleProgramUnlinksAtAnyPosition) {
  const Removal& r = GetParam();
  FreqTable* table = BuildTable(r.before);
  // Picks the last page and its first channel. In the "middle" row that is page 6, channel 4, from
  // which program 5 goes and 4 and 6 stay.
  const int32_t pageId = r.before.back(), channelId = r.before.front();
  ASSERT_EQ(1, DeleProgram(table, pageId, channelId, r.removed, 0));
  FreqPage* page = table->lastPage;
  FreqChannel* channel = page->firstChannel;
  EXPECT_EQ(r.after, ProgramIds(*channel));
  // Nothing else moved.
  EXPECT_EQ(r.before, PageIds(*table));
  EXPECT_EQ(r.before, ChannelIds(*page));
  // The "only" row has a single channel and so no neighbour to compare.
  if (channel->next != nullptr) {
    EXPECT_EQ(r.before, ProgramIds(*channel->next));
  }
  EXPECT_EQ(1, DeleTable(table));
}

TEST_P(ListSurgery, DeleChannelUnlinksAtAnyPosition) {
  const Removal& r = GetParam();
  FreqTable* table = BuildTable(r.before);
  ASSERT_EQ(1, DeleChannel(table, r.before.front(), r.removed, 0));
  EXPECT_EQ(r.after, ChannelIds(*table->firstPage));
  EXPECT_EQ(r.before, PageIds(*table));
  EXPECT_EQ(1, DeleTable(table));
}

TEST_P(ListSurgery, DelePageUnlinksAtAnyPositionAndRenumbers) {
  const Removal& r = GetParam();
  FreqTable* table = BuildTable(r.before);
  ASSERT_EQ(1, DelePage(table, r.removed));
  std::vector<int32_t> renumbered;
  // DelePage takes no renumber flag and numbers the remaining pages from 1: removing 5 from {4, 5,
  // 6} leaves 1, 2 rather than 4, 6.
  for (std::size_t i = 1; i <= r.after.size(); ++i) renumbered.push_back(static_cast<int32_t>(i));
  EXPECT_EQ(renumbered, PageIds(*table));
  EXPECT_EQ(168, table->pageSize);
  EXPECT_EQ(1, DeleTable(table));
}

INSTANTIATE_TEST_SUITE_P(Positions, ListSurgery, ::testing::ValuesIn(kRemovals), [](const auto& info) {
  std::string name = info.param.where;
  for (char& ch : name) {
    // Parameterised test names allow only letters, digits and underscores and must be unique, so
    // the where texts must still differ after this replacement. The cast is needed because isalnum
    // is undefined for a negative char.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(TableRecords, NewRecordsAreZeroFilledWithTheirSizes) {
  FreqTable* table = NewTable();
  FreqPage* page = NewPage();
  FreqChannel* channel = NewChannel();
  FreqProgram* program = NewProgram();
  ASSERT_TRUE(table && page && channel && program);
  EXPECT_EQ(166, table->pageSize);
  EXPECT_EQ(0, table->pageCount);
  EXPECT_EQ(152, page->channelSize);
  EXPECT_EQ(158, channel->programSize);
  EXPECT_EQ(nullptr, program->serviceInfo);
  EXPECT_EQ(nullptr, program->extraInfo);
  EXPECT_EQ(nullptr, program->next);
  // These records were never linked to each other, so each one is released on its own.
  EXPECT_EQ(1, FreeProgram(program));
  EXPECT_EQ(1, FreeChannel(channel));
  EXPECT_EQ(1, Freepage(page));
  EXPECT_EQ(1, FreeTable(table));
  EXPECT_EQ(0, FreeTable(nullptr));
  EXPECT_EQ(0, Freepage(nullptr));
}

TEST(TableRecords, AddingSetsSizesAndRefusesNull) {
  FreqTable* table = NewTable();
  FreqPage* page = NewPage();
  // A wrong size on purpose: it must read 152 once the page and its channel have been added.
  page->channelSize = 7;
  FreqChannel* channel = NewChannel();
  EXPECT_EQ(0, AddNewPage(nullptr, page));
  EXPECT_EQ(0, AddNewPage(table, nullptr));
  EXPECT_EQ(0, AddNewChannel(page, nullptr));
  EXPECT_EQ(0, AddNewProgram(channel, nullptr));
  EXPECT_EQ(0, AddNewProgram(nullptr, nullptr));
  // The same page was passed to a refused call above, which must have left it usable and still
  // owned by the test.
  ASSERT_EQ(1, AddNewPage(table, page));
  ASSERT_EQ(1, AddNewChannel(page, channel));
  EXPECT_EQ(152, page->channelSize);
  // Adding changes this from the 158 that NewChannel sets.
  EXPECT_EQ(160, channel->programSize);
  EXPECT_EQ(1, DeleTable(table));
}

TEST(TableRecords, RemovalsOfWhatIsNotThereFail) {
  FreqTable* table = BuildTable({1, 2});
  EXPECT_EQ(0, DeleProgram(nullptr, 1, 1, 1, 0));
  // The next three calls each get one id wrong, the page, the channel and then the program, so the
  // lookup has to fail at each level in turn.
  EXPECT_EQ(0, DeleProgram(table, 3, 1, 1, 0));
  EXPECT_EQ(0, DeleProgram(table, 1, 3, 1, 0));
  EXPECT_EQ(0, DeleProgram(table, 1, 1, 3, 0));
  EXPECT_EQ(0, DeleChannel(table, 1, 3, 0));
  EXPECT_EQ(0, DeleChannel(nullptr, 1, 1, 0));
  EXPECT_EQ(0, DelePage(table, 3));
  EXPECT_EQ(0, DelePage(nullptr, 1));
  EXPECT_EQ(0, DeleTable(nullptr));
  EXPECT_EQ(2, table->pageCount);
  EXPECT_EQ(1, DeleTable(table));
}

TEST(TableRecords, RemovingTheLastElementLeavesAnEmptyList) {
  FreqTable* table = BuildTable({9});
  ASSERT_EQ(1, DeleProgram(table, 9, 9, 9, 0));
  const FreqChannel* channel = table->firstPage->firstChannel;
  EXPECT_EQ(0, channel->programCount);
  EXPECT_EQ(nullptr, channel->firstProgram);
  EXPECT_EQ(nullptr, channel->lastProgram);

  // An emptied list takes new elements again.
  FreqProgram* program = NewProgram();
  program->id = 3;
  ASSERT_EQ(1, AddNewProgram(table->firstPage->firstChannel, program));
  EXPECT_EQ(std::vector<int32_t>{3}, ProgramIds(*table->firstPage->firstChannel));

  // The renumber flag is 0 here and above, so channel and page keep id 9 and can still be found by
  // it. This channel still holds the program just added.
  ASSERT_EQ(1, DeleChannel(table, 9, 9, 0));
  EXPECT_EQ(std::vector<int32_t>{}, ChannelIds(*table->firstPage));
  ASSERT_EQ(1, DelePage(table, 9));
  EXPECT_EQ(std::vector<int32_t>{}, PageIds(*table));
  EXPECT_EQ(1, DeleTable(table));
}

TEST(TableRecords, ReOrderSeqNumbersEveryLevelAndSetsSizes) {
  FreqTable* table = BuildTable({7, 3, 9});
  for (FreqPage* page = table->firstPage; page; page = page->next)
    for (FreqChannel* channel = page->firstChannel; channel; channel = channel->next)
      for (FreqProgram* program = channel->firstProgram; program; program = program->next) {
        // Marker values that the renumbering must leave alone; they are checked again below.
        program->pageId = 77;
        program->channelId = 88;
      }
  ReOrderSeq(table);
  ReOrderSeq(nullptr);

  EXPECT_EQ(168, table->pageSize);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), PageIds(*table));
  for (FreqPage* page = table->firstPage; page; page = page->next) {
    EXPECT_EQ(152, page->channelSize);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), ChannelIds(*page));
    // Restarts for each page but runs on across its channels: the second channel's programs are
    // numbered 4 to 6 while their ids are 1 to 3.
    int32_t number = 0;
    for (FreqChannel* channel = page->firstChannel; channel; channel = channel->next) {
      EXPECT_EQ(160, channel->programSize);
      EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), ProgramIds(*channel));
      for (FreqProgram* program = channel->firstProgram; program; program = program->next) {
        EXPECT_EQ(++number, program->programNumber) << "numbers run 1..n through the page";
        EXPECT_EQ(77, program->pageId);
        EXPECT_EQ(88, program->channelId);
      }
    }
    EXPECT_EQ(9, number);
  }
  EXPECT_EQ(1, DeleTable(table));
}

TEST(TableRecords, RenumberFlagRenumbersAfterARemoval) {
  FreqTable* table = BuildTable({5, 6, 7});
  ASSERT_EQ(1, DeleProgram(table, 6, 5, 5, 1));
  // Page 6 was the second of {5, 6, 7}, so it is reached by position; its id is now 2.
  FreqPage* page = table->firstPage->next;
  EXPECT_EQ(2, page->id);
  EXPECT_EQ((std::vector<int32_t>{1, 2}), ProgramIds(*page->firstChannel));
  // The removal touched only the first channel, yet its neighbour's programs went from 5, 6, 7 to
  // 1, 2, 3, so the flag renumbers more than the shortened list.
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), ProgramIds(*page->firstChannel->next));
  // Uses the new numbers: page 1 and channel 3 were 5 and 7 before the first removal.
  ASSERT_EQ(1, DeleChannel(table, 1, 3, 1));
  EXPECT_EQ((std::vector<int32_t>{1, 2}), ChannelIds(*table->firstPage));
  EXPECT_EQ(1, DeleTable(table));
}

}  // namespace
