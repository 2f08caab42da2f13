// The Add Program dialog's listing: programs the group lacks, categories, marks, the 1024
// entries, and OK with and without a current group.
#include "guide/add_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "clustora/clustora.h"

namespace zun::guide {
namespace {

// Chained program records numbered from 1, with video and no lock or scrambling unless a test
// changes them. The links point into the vector, so it must not grow, and a copy would still link
// to the original's records. At least one record is needed, as First reads the front.
struct Programs {
  explicit Programs(int count) : records(static_cast<size_t>(count)) {
    for (int i = 0; i < count; ++i) {
      FreqProgram& p = records[static_cast<size_t>(i)];
      p.programNumber = i + 1;
      p.videoPid = 0x100;
      std::snprintf(p.name, sizeof p.name, "P%d", i + 1);
      if (i + 1 < count) p.next = &records[static_cast<size_t>(i) + 1];
    }
  }
  const FreqProgram* First() const { return &records.front(); }
  std::vector<FreqProgram> records;
};

// Follows the links and ignores refCount, so a test must check the count by itself.
std::vector<int> Refs(const GroupEntry* group) {
  std::vector<int> numbers;
  for (const GroupProgramRef* ref = group->firstRef; ref != nullptr; ref = ref->next)
    numbers.push_back(ref->programNumber);
  return numbers;
}

// Keeps lastRef and refCount as Apply expects to find them. The group is released through the
// index it is put into, by FreeGroupIndex.
GroupEntry* GroupOf(std::vector<int> numbers) {
  GroupEntry* group = NewOneGroup();
  for (int number : numbers) {
    GroupProgramRef* ref = NewOneGProgram();
    ref->programNumber = static_cast<uint16_t>(number);
    (group->lastRef != nullptr ? group->lastRef->next : group->firstRef) = ref;
    group->lastRef = ref;
    ++group->refCount;
  }
  return group;
}

TEST(AddProgram, ListsWhatTheGroupLacksWithCategories) {
  // Of programs 1 to 6 the group holds the first and the last, which leaves 2 to 5 and shows that
  // the filter works at both ends of the chain.
  Programs programs(6);
  programs.records[1].lockMode = 1;
  programs.records[1].scrambled = 1;  // the lock goes first here
  programs.records[2].scrambled = 1;
  programs.records[3].videoPid = 0;
  GroupIndex index{};
  index.firstGroup = index.lastGroup = index.currentGroup = GroupOf({1, 6});
  index.groupCount = 1;
  const AddProgramListing listing(programs.First(), index.currentGroup);
  ASSERT_EQ(listing.Entries().size(), 4u);
  // In the order of programs 2 to 5; program 5 is untouched and so counts as television.
  const int categories[] = {kImageLocked, kImageScrambled, kImageRadio, kImageTv};
  for (size_t i = 0; i < 4; ++i) {
    // With program 1 filtered out, entry 0 is program 2.
    EXPECT_EQ(listing.Entries()[i].program_number, static_cast<int>(i) + 2);
    EXPECT_EQ(listing.Entries()[i].category, categories[i]);
  }
  EXPECT_EQ(AddProgramListing::NumberText(7), "   7");
  FreeGroupIndex(&index);
}

TEST(AddProgram, MarksToggleAndOnlyCheckedOnesAreAddedInOrder) {
  Programs programs(5);
  FreqPage page{};
  page.id = 3;
  GroupIndex index{};
  GroupEntry* group = GroupOf({2});
  index.firstGroup = index.lastGroup = index.currentGroup = group;
  index.groupCount = 1;
  AddProgramListing listing(programs.First(), group);
  // The group holds program 2, so entries 0 to 3 are programs 1, 3, 4 and 5.
  listing.Toggle(3);  // program 5
  listing.Toggle(0);  // program 1
  listing.Toggle(1);
  listing.Toggle(1);  // twice: unchecked
  listing.Toggle(-1);
  listing.Toggle(4);  // outside the table
  EXPECT_TRUE(listing.Apply(index, &page, false));
  // The higher entry was marked first, yet 1 comes before 5: additions follow the listing, behind
  // the reference already there.
  EXPECT_EQ(Refs(group), (std::vector<int>{2, 1, 5}));
  EXPECT_EQ(group->refCount, 3);
  EXPECT_EQ(index.groupCount, 1);

  // A fresh listing has no marks, so Apply adds nothing and returns false.
  AddProgramListing nothing(programs.First(), group);
  EXPECT_FALSE(nothing.Apply(index, &page, false));
  // This listing still has its marks, so only the null page can cause the refusal.
  EXPECT_FALSE(listing.Apply(index, nullptr, false)) << "no page: nothing";
  EXPECT_EQ(Refs(group), (std::vector<int>{2, 1, 5}));
  FreeGroupIndex(&index);
}

// Runs once for each table kind, with a new index each time, since Apply changes the index.
TEST(AddProgram, WithoutAGroupOneOfThePageIsMadeOfTheTablesKind) {
  for (bool all_channel : {false, true}) {
    Programs programs(4);
    FreqPage page{};
    page.id = 2;
    std::snprintf(page.name, sizeof page.name, "%s", "Berlin");
    GroupIndex index{};
    // currentGroup stays null although a group exists, so Apply has to make one and link it behind
    // the first.
    index.firstGroup = index.lastGroup = GroupOf({1});
    index.groupCount = 1;
    AddProgramListing listing(programs.First(), nullptr);
    EXPECT_EQ(listing.Entries().size(), 4u);
    listing.Toggle(1);
    listing.Toggle(3);
    EXPECT_TRUE(listing.Apply(index, &page, all_channel));
    GroupEntry* made = index.currentGroup;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, index.lastGroup);
    EXPECT_EQ(index.firstGroup->next, made);
    // One group existed, so the count and the new id become 2.
    EXPECT_EQ(made->id, 2);
    EXPECT_EQ(index.currentGroupId, 2);
    EXPECT_EQ(index.groupCount, 2);
    EXPECT_EQ(std::string(made->name), "Berlin");
    EXPECT_EQ(made->pageId, 2);
    EXPECT_EQ(made->kind, all_channel ? GROUP_KIND_OTHER : GROUP_KIND_QUICK_SCAN);
    // No group filtered the listing, so indexes 1 and 3 are programs 2 and 4.
    EXPECT_EQ(Refs(made), (std::vector<int>{2, 4}));
    FreeGroupIndex(&index);
  }
}

TEST(AddProgram, AtMost1024ProgramsAreListed) {
  // One more than the limit, so exactly the last program must be left out.
  Programs programs(1025);
  AddProgramListing listing(programs.First(), nullptr);
  ASSERT_EQ(listing.Entries().size(), 1024u);
  EXPECT_EQ(listing.Entries().back().program_number, 1024);
  // Valid indexes end at 1023; the loop below shows that the call marked no other entry instead.
  listing.Toggle(1024);  // the 1025th has no entry
  for (const AddProgramEntry& entry : listing.Entries()) EXPECT_FALSE(entry.checked);
}

}  // namespace
}  // namespace zun::guide
