// The table operations on records made as the scans make them: numbering and chain, the
// merge of an increment scan, group removal, channel deletion and the all-channel scan's
// result. Every test releases what it made, so the leak checker sees any record lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "channelsettings/records.h"
#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "tvcore/group_records.h"

namespace zun::channels {
namespace {

// A service list as the demultiplexer hands it out.
class ServiceList {
 public:
  // Callers give only what varies between services; the constructor derives every other value from
  // the position in the list.
  struct Service {
    const char* name;
    int video_pid;
    int audio_pid;
  };
  // The vector gets its full size before the loop and must not grow afterwards, because each
  // node's next and the list's head and tail point into it. An empty list gives count 0 with a
  // null head and tail.
  explicit ServiceList(std::vector<Service> services) : nodes_(services.size()) {
    for (std::size_t i = 0; i < services.size(); ++i) {
      DemuxProgram& node = nodes_[i];
      // Indexes start at 1, while the PID and service id below add the zero-based i. The third
      // service therefore has index 3, teletextPid 0x202 and serviceId 0x102, the values the first
      // test expects of "Radio".
      node.index = static_cast<int>(i) + 1;
      // The terminator is not copied. A shorter name still ends properly because the vector
      // value-initialises its nodes.
      std::memcpy(node.name, services[i].name, std::min(std::strlen(services[i].name), std::size_t{sizeof node.name}));
      node.videoPid = services[i].video_pid;
      node.audioPid = services[i].audio_pid;
      node.teletextPid = 0x200 + static_cast<int>(i);
      // Three letters packed into one int, the first in the highest of the three bytes, so "eng"
      // becomes 0x656E67.
      node.teletextLanguage = ('e' << 16) | ('n' << 8) | 'g';
      node.transportStreamId = 0x1001;
      node.originalNetworkId = 0x2114;
      node.serviceId = 0x100 + static_cast<int>(i);
      node.next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
    }
    list_.count = static_cast<int>(nodes_.size());
    list_.head = nodes_.empty() ? nullptr : &nodes_.front();
    list_.tail = nodes_.empty() ? nullptr : &nodes_.back();
  }
  // The pointer leads into this object, so the ServiceList must outlive every use of it.
  const DemuxProgramList* get() const { return &list_; }

 private:
  std::vector<DemuxProgram> nodes_;
  DemuxProgramList list_{};
};

// A page of channels with the given ids and frequencies, freed with its groups.
struct Fixture {
  FreqPage* page = NewPage();
  GroupIndex* groups = NewGroupIndex();
  // Frequencies follow the order of the ids, not their values: ids {7, 2, 4} get 474000, 482000
  // and 490000 kHz. Each channel belongs to the page once added, so tests never free one
  // themselves.
  Fixture(std::vector<int> ids, const char* name = "Simulated Band") {
    page->id = 1;
    std::memcpy(page->name, name, std::min(std::strlen(name), std::size_t{FREQ_NAME_BYTES}));
    int frequency = 474000;
    for (int id : ids) {
      FreqChannel* channel = NewChannel();
      channel->id = id;
      channel->frequencyKHz = frequency;
      frequency += 8000;
      AddNewChannel(page, channel);
    }
  }
  ~Fixture() {
    FreePage(page);
    FreeGroupIndex(groups);
    FreeOneGroup(groups);
  }
  // Builds a group by hand and appends it to the index, so that a test can start from any state
  // without running a scan. The lists have no helper here, so the last pointers and the counts
  // must be kept in step with the links. The current group is left as it was; a test that needs
  // one sets it.
  GroupEntry* Group(int id, int page_id, int kind, std::vector<int> refs, const char* name = "Simulated Band") {
    GroupEntry* group = NewOneGroup();
    group->id = static_cast<uint16_t>(id);
    std::memcpy(group->name, name, std::min(std::strlen(name), std::size_t{GROUP_NAME_BYTES}));
    group->pageId = page_id;
    group->kind = kind;
    for (int number : refs) {
      GroupProgramRef* ref = NewOneGProgram();
      // A reference holds the program's number across the whole page, not its id within the
      // channel. That is why inserting a program in one channel shifts references to programs of
      // later channels.
      ref->programNumber = static_cast<uint16_t>(number);
      if (group->lastRef != nullptr)
        group->lastRef->next = ref;
      else
        group->firstRef = ref;
      group->lastRef = ref;
      ++group->refCount;
    }
    if (groups->lastGroup != nullptr)
      groups->lastGroup->next = group;
    else
      groups->firstGroup = group;
    groups->lastGroup = group;
    ++groups->groupCount;
    return group;
  }
};

// Keeps the list's order, since the tests also check where a merge puts a new reference.
std::vector<int> Refs(const GroupEntry* group) {
  std::vector<int> numbers;
  for (const GroupProgramRef* ref = group->firstRef; ref != nullptr; ref = ref->next)
    numbers.push_back(ref->programNumber);
  return numbers;
}

// Holds copies, so the entries can be compared without going back to the records.
struct ChainEntry {
  int number;
  int channel_id;
  std::string name;
};
// Follows next across channel borders. The limit of 100 entries turns a chain that loops back on
// itself into a failed size check instead of a test that never ends.
std::vector<ChainEntry> Chain(const FreqProgram* first) {
  std::vector<ChainEntry> chain;
  for (const FreqProgram* program = first; program != nullptr && chain.size() < 100; program = program->next) {
    chain.push_back({program->programNumber, program->channelId, program->name});
  }
  return chain;
}

// The middle channel gets no services, so the chain must step over it: the last program of channel
// 1 leads straight to the first of channel 3, and numbering goes on with 4 rather than starting
// again.
TEST(ProgramRecords, ChannelsWithThreeNoneAndTwoServicesNumberOneToFiveInOneChain) {
  Fixture f({1, 2, 3});
  ServiceList three({{"One", 0x100, 0x101}, {"Two", 0x110, 0x111}, {"Radio", 0, 0x121}});
  ServiceList two({{"Four", 0x200, 0x201}, {"Five", 0x210, 0x211}});
  EXPECT_EQ(BuildProgramRecords(three.get(), ChannelAt(f.page, 0)), 3);
  EXPECT_EQ(BuildProgramRecords(two.get(), ChannelAt(f.page, 2)), 2);
  // Called after the channels have their programs, since numbers that run through the page depend
  // on how many programs the earlier channels hold.
  const FreqProgram* first = ChainPagePrograms(f.page);
  const std::vector<ChainEntry> chain = Chain(first);
  ASSERT_EQ(chain.size(), 5u);
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "One"}, {1, "Two"}, {1, "Radio"}, {3, "Four"}, {3, "Five"}};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(chain[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(chain[i].channel_id, expected[i].first);
    EXPECT_EQ(chain[i].name, expected[i].second);
  }
  // The services' values and both sub-records.
  const FreqProgram* radio = ChannelAt(f.page, 0)->lastProgram;
  // The id counts within the channel. "Radio" is the third service of its channel, and as that
  // channel is the first its page-wide number is 3 too; "Four" would have id 1 but number 4.
  EXPECT_EQ(radio->id, 3);
  EXPECT_EQ(radio->videoPid, 0);
  ASSERT_NE(radio->serviceInfo, nullptr);
  ASSERT_NE(radio->extraInfo, nullptr);
  EXPECT_EQ(radio->serviceInfo->serviceId, 0x102);
  EXPECT_EQ(radio->serviceInfo->originalNetworkId, 0x2114);
  EXPECT_EQ(radio->extraInfo->teletextPid, 0x202);
  EXPECT_EQ(radio->extraInfo->teletextLanguage, ('e' << 16) | ('n' << 8) | 'g');
  EXPECT_EQ(radio->pageId, 1);

  // The new group takes its references from the chain and its name from the page, and becomes the
  // current one. It is the index's first group, hence id 1.
  ASSERT_NE(tvcore::AppendScanGroup(f.groups, f.page, GROUP_KIND_QUICK_SCAN, first), nullptr);
  EXPECT_EQ(Refs(f.groups->currentGroup), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(f.groups->currentGroupId, 1);
  EXPECT_EQ(std::string(f.groups->currentGroup->name), "Simulated Band");
}

// A page whose channels hold no programs yields a null chain, and passing that null on must add no
// group at all, not an empty one.
TEST(ProgramRecords, AScanGroupNeedsPrograms) {
  Fixture f({1});
  EXPECT_EQ(ChainPagePrograms(f.page), nullptr);
  EXPECT_EQ(tvcore::AppendScanGroup(f.groups, f.page, GROUP_KIND_QUICK_SCAN, nullptr), nullptr);
  EXPECT_EQ(f.groups->groupCount, 0);
}

// The merge position counts programs up to the channel by its place in the list, so id
// gaps (channels deleted before) still give the program's true position.
TEST(ProgramRecords, MergeSkipsKnownServicesRaisesLaterReferencesAndAddsThePosition) {
  struct Case {
    std::vector<int> ids;
  };
  // The same channels in the same places, with ids that run on, have gaps, or are out of order.
  // All three must give the same result, so a merge that compared ids to find the position would
  // fail on {7, 2, 4}.
  for (const Case& c : {Case{{1, 2, 3}}, Case{{1, 5, 9}}, Case{{7, 2, 4}}}) {
    Fixture f(c.ids);
    ServiceList first_channel({{"A", 0x100, 0x101}, {"B", 0x110, 0x111}});
    ServiceList middle({{"C", 0x200, 0x201}});
    ServiceList last({{"D", 0x300, 0x301}});
    BuildProgramRecords(first_channel.get(), ChannelAt(f.page, 0));
    BuildProgramRecords(middle.get(), ChannelAt(f.page, 1));
    BuildProgramRecords(last.get(), ChannelAt(f.page, 2));
    ChainPagePrograms(f.page);
    // The three groups separate the conditions of the merge: this one matches in kind and name,
    // the next differs in kind, and the last has the kind but another name.
    GroupEntry* scan = f.Group(1, 1, GROUP_KIND_QUICK_SCAN, {1, 2, 3, 4});
    GroupEntry* other_kind = f.Group(2, 1, GROUP_KIND_OTHER, {3, 4}, "Simulated Band");
    GroupEntry* user = f.Group(3, 1, GROUP_KIND_QUICK_SCAN, {4, 2}, "Favourites");

    // The middle channel now carries C again (skipped) and a new service E.
    ServiceList again({{"C", 0x200, 0x201}, {"E", 0x220, 0x221}});
    // The result counts the services added: C is known and E is new, so 1. E's position is the two
    // programs of the first channel plus its place as second in the middle one, 4.
    EXPECT_EQ(MergeProgramRecords(again.get(), ChannelAt(f.page, 1), f.page, f.groups, GROUP_KIND_QUICK_SCAN), 1);
    const FreqChannel* channel = ChannelAt(f.page, 1);
    EXPECT_EQ(channel->programCount, 2);
    // Ids within the channel go on from the existing programs: C has 1, so E gets 2. Unlike a
    // program made by BuildProgramRecords, a merged one has neither sub-record, so code that reads
    // them must allow for null.
    EXPECT_EQ(channel->lastProgram->id, 2);
    EXPECT_EQ(channel->lastProgram->serviceInfo, nullptr);
    EXPECT_EQ(channel->lastProgram->extraInfo, nullptr);
    // E sits at position 4: references from 4 on move up, 4 is added to the named group.
    EXPECT_EQ(Refs(scan), (std::vector<int>{1, 2, 3, 5, 4}));
    // The old reference 4 meant D, which is now number 5, so it has to move up for the user's list
    // to keep showing D. The 2 lies before the insertion and stays. E itself is not added, because
    // the group's name differs from the page's.
    EXPECT_EQ(Refs(user), (std::vector<int>{5, 2}));
    EXPECT_EQ(Refs(other_kind), (std::vector<int>{3, 4}));
    // The page's chain is whole: A B C E D.
    std::vector<std::string> names;
    // Starts at the first channel and relies on next alone, so E must be linked from C and must
    // itself lead on to D in the following channel.
    for (const FreqProgram* p = ChannelAt(f.page, 0)->firstProgram; p != nullptr; p = p->next) names.push_back(p->name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "E", "D"}));
  }
}

// Both conditions must hold for a group to go, and its name does not matter: groups 1 and 4 are
// removed, though "Favourites" is not named after the page. Survivors 2, 3 and 5 keep their order
// and are renumbered 1, 2 and 3.
TEST(ProgramRecords, GroupRemovalTakesOneKindOfOneLocationAndCompactsIds) {
  Fixture f({1});
  f.Group(1, 1, GROUP_KIND_QUICK_SCAN, {1});
  f.Group(2, 2, GROUP_KIND_QUICK_SCAN, {1}, "Other place");
  f.Group(3, 1, GROUP_KIND_OTHER, {2});
  f.Group(4, 1, GROUP_KIND_QUICK_SCAN, {3}, "Favourites");
  f.Group(5, 2, GROUP_KIND_OTHER, {1}, "Other place");
  // Group 5 survives the removal, yet the current group is cleared: its id changes to 3, so a
  // remembered 5 would no longer name it.
  f.groups->currentGroup = f.groups->lastGroup;
  f.groups->currentGroupId = 5;
  EXPECT_EQ(RemoveGroups(f.groups, 1, GROUP_KIND_QUICK_SCAN), 2);
  std::vector<std::pair<int, std::string>> left;
  for (const GroupEntry* g = f.groups->firstGroup; g != nullptr; g = g->next) left.push_back({g->id, g->name});
  EXPECT_EQ(left,
            (std::vector<std::pair<int, std::string>>{{1, "Other place"}, {2, "Simulated Band"}, {3, "Other place"}}));
  EXPECT_EQ(f.groups->groupCount, 3);
  EXPECT_EQ(f.groups->lastGroup->id, 3);
  EXPECT_EQ(f.groups->currentGroup, nullptr);
  EXPECT_EQ(f.groups->currentGroupId, 0);
  // The last group removed leaves the list's end right.
  EXPECT_EQ(RemoveGroups(f.groups, 2, GROUP_KIND_OTHER), 1);
  EXPECT_EQ(f.groups->lastGroup->id, 2);
  EXPECT_EQ(f.groups->lastGroup->next, nullptr);
}

// Both groups belong to the same page and share a name, so only the kind can decide. The second
// call shows that a current group of another kind is replaced.
TEST(ProgramRecords, SelectScanGroupKeepsACurrentGroupOfThatKindAndPage) {
  Fixture f({1});
  GroupEntry* quick = f.Group(1, 1, GROUP_KIND_QUICK_SCAN, {});
  GroupEntry* all = f.Group(2, 1, GROUP_KIND_OTHER, {});
  tvcore::SelectScanGroup(f.groups, f.page, GROUP_KIND_OTHER);
  EXPECT_EQ(f.groups->currentGroup, all);
  EXPECT_EQ(f.groups->currentGroupId, 2);
  tvcore::SelectScanGroup(f.groups, f.page, GROUP_KIND_QUICK_SCAN);
  EXPECT_EQ(f.groups->currentGroup, quick);
}

TEST(ChannelRecords, DeleteClosesTheChainAndAddNeverRepeatsAnId) {
  Fixture f({1, 2, 3});
  ServiceList one({{"A", 0x100, 0x101}});
  ServiceList two({{"B", 0x110, 0x111}, {"C", 0x120, 0x121}});
  ServiceList three({{"D", 0x130, 0x131}});
  BuildProgramRecords(one.get(), ChannelAt(f.page, 0));
  BuildProgramRecords(two.get(), ChannelAt(f.page, 1));
  BuildProgramRecords(three.get(), ChannelAt(f.page, 2));
  ChainPagePrograms(f.page);
  // Channel 2 takes B and C with it, so A, the last program before the gap, must be linked to D.
  ASSERT_TRUE(DeleteChannel(f.page, ChannelAt(f.page, 1)));
  EXPECT_EQ(f.page->channelCount, 2);
  EXPECT_EQ(ChannelAt(f.page, 0)->id, 1);
  EXPECT_EQ(ChannelAt(f.page, 1)->id, 3);
  EXPECT_EQ(std::string(ChannelAt(f.page, 0)->lastProgram->next->name), "D");
  FreqChannel* added = AddChannel(f.page, "3#", 490000);
  ASSERT_NE(added, nullptr);
  // The new id is one above the highest in use. Taking the count plus one would give 3, which the
  // remaining channel already has.
  EXPECT_EQ(added->id, 4);
  EXPECT_EQ(added->programSize, 172);
  EXPECT_EQ(f.page->lastChannel, added);
  // Deleting the last channel moves the page's end back.
  ASSERT_TRUE(DeleteChannel(f.page, added));
  // The checks go through the page, since the deleted record must not be read any more.
  EXPECT_EQ(f.page->lastChannel->id, 3);
  EXPECT_EQ(f.page->lastChannel->next, nullptr);
  EXPECT_FALSE(DeleteChannel(f.page, nullptr));
}

// The 1000 kHz window decides between merging and appending. 474166 is 166 kHz from the first
// channel and merges into it; 483500 is 1500 kHz from the second and becomes a channel of its own.
TEST(AllChannelRecords, IncrementMergesWithin1000KHzAndAppendsANewChannelBeyond) {
  Fixture f({1, 2});  // 474000 and 482000 kHz
  ServiceList first({{"A", 0x100, 0x101}});
  ServiceList second({{"B", 0x110, 0x111}});
  BuildProgramRecords(first.get(), ChannelAt(f.page, 0));
  BuildProgramRecords(second.get(), ChannelAt(f.page, 1));
  ChainPagePrograms(f.page);
  GroupEntry* group = f.Group(1, 1, GROUP_KIND_OTHER, {1, 2});

  FreqChannel near{};
  near.frequencyKHz = 474166;
  ServiceList near_services({{"A", 0x100, 0x101}, {"A2", 0x102, 0x103}});
  // A is skipped and A2 becomes program 2, so the reference to B rises from 2 to 3 before 2 is
  // added at the end.
  EXPECT_EQ(CollectAllChannelServices(near_services.get(), &near, f.page, f.groups, true), 1);
  EXPECT_EQ(ChannelAt(f.page, 0)->programCount, 2);
  EXPECT_EQ(Refs(group), (std::vector<int>{1, 3, 2}));

  FreqChannel far{};
  far.frequencyKHz = 483500;
  // The scanned record's own id is not kept: the appended channel gets 3, the next free one on the
  // page.
  far.id = 9;
  ServiceList far_services({{"F1", 0x300, 0x301}, {"F2", 0x310, 0x311}});
  // The result is 1 although two services are added, so for an appended channel it does not count
  // programs. F1 and F2 follow A, A2 and B, which makes them 4 and 5, and no older reference has
  // to move.
  EXPECT_EQ(CollectAllChannelServices(far_services.get(), &far, f.page, f.groups, true), 1);
  EXPECT_EQ(f.page->channelCount, 3);
  EXPECT_EQ(f.page->lastChannel->id, 3);
  EXPECT_EQ(f.page->lastChannel->frequencyKHz, 483500);
  EXPECT_EQ(f.page->lastChannel->programCount, 2);
  EXPECT_EQ(Refs(group), (std::vector<int>{1, 3, 2, 4, 5}));
  // The chain runs into the new channel.
  EXPECT_EQ(std::string(ChannelAt(f.page, 1)->lastProgram->next->name), "F1");

  ServiceList empty(std::vector<ServiceList::Service>{});
  // Without services nothing is stored, even though this frequency now has a channel.
  EXPECT_EQ(CollectAllChannelServices(empty.get(), &far, f.page, f.groups, true), 0);
}

// A non-increment scan's page: kept records become its channels; adoption puts it into
// the table whether it found channels or not.
TEST(AllChannelRecords, CommitAndAdoptionKeepEveryPageInTheTable) {
  for (const bool found_any : {true, false}) {
    FreqTable* table = NewTable();
    FreqPage* existing = NewPage();
    existing->id = 1;
    AddNewPage(table, existing);
    FreqChannel* old_channel = NewChannel();
    old_channel->id = 1;
    AddNewChannel(existing, old_channel);

    FreqPage* copy = CopyPageWithoutChannels(existing);
    FreqChannel* first = nullptr;
    FreqChannel* last = nullptr;
    if (found_any) {
      first = NewChannel();
      first->id = 1;
      last = NewChannel();
      last->id = 2;
      // Linked by hand, since CommitChannels takes a finished chain by its first and last record.
      first->next = last;
    }
    CommitChannels(copy, first, last, false);
    EXPECT_EQ(copy->channelCount, found_any ? 2 : 0);
    // The table already has a page with this id, so that page stays and takes over the channels.
    // Callers must go on with the returned pointer, not with the copy.
    FreqPage* adopted = AdoptAllChannelCopy(table, copy);
    EXPECT_EQ(adopted, existing);
    EXPECT_EQ(existing->channelCount, found_any ? 2 : 0);
    // The very records move over, they are not duplicated, so the test must not free them;
    // DeleteTable does so with the page.
    EXPECT_EQ(existing->firstChannel, first);
    EXPECT_EQ(table->pageCount, 1);

    // A page the table lacks is appended, also when empty.
    FreqPage* other = NewPage();
    other->id = 2;
    FreqPage* other_copy = CopyPageWithoutChannels(other);
    Freepage(other);
    // Here the copy itself becomes the table's page and is returned, so from now on the table
    // releases it.
    EXPECT_EQ(AdoptAllChannelCopy(table, other_copy), other_copy);
    EXPECT_EQ(table->pageCount, 2);
    EXPECT_EQ(table->lastPage, other_copy);
    DeleTable(table);
  }
  // With increment the kept records were temporaries.
  FreqChannel* temporary = NewChannel();
  ServiceList services({{"T", 0x100, 0x101}});
  BuildProgramRecords(services.get(), temporary);
  // With increment set no page is needed, as the services were already merged elsewhere. The call
  // only releases the records, programs included.
  CommitChannels(nullptr, temporary, temporary, true);
}

}  // namespace
}  // namespace zun::channels
