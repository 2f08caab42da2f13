/*
 * Builds, merges, renumbers and frees the linked records of pages, channels, programs and groups.
 * A channel owns a run of programs from firstProgram to lastProgram, but the next links go on into
 * the following channel, so a walk over one channel must stop at lastProgram. Groups refer to
 * programs by their page-wide number, counted from 1, so inserting a program means shifting those
 * references. A scan collects services into channels, CommitChannels puts them on the page or
 * drops them, and ChainPagePrograms links and numbers the result.
 */
#include "channelsettings/records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "channelsettings/group_edit.h"
#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "tvcore/channel_tables.h"
#include "tvcore/group_records.h"

namespace zun::channels {
namespace {

// The program record size of a channel made by hand.
constexpr int32_t kAddedProgramSize = 172;
// The channels' frequencies the all-channel scan's increment merges into (kHz).
constexpr int kMergeDistanceKHz = 1000;

template <typename Record>
Record* NewBlock() {
  // Zeroed memory makes fields that are not filled later read as 0. The result is null when memory
  // runs out, and callers check for it.
  return static_cast<Record*>(std::calloc(1, sizeof(Record)));
}

void ReleaseProgram(FreqProgram* program) {
  // The two attached blocks go first, because their pointers are stored in the program record.
  FreeProgram(program->serviceInfo);
  FreeProgram(program->extraInfo);
  FreeProgram(program);
}

void AppendProgram(FreqChannel* channel, FreqProgram* program) {
  if (channel->lastProgram != nullptr) {
    // This overwrites the old last program's link, so it suits a channel that is not yet followed
    // by others in the page chain. MergeProgramRecords keeps that link and does its own linking.
    channel->lastProgram->next = program;
  } else {
    channel->firstProgram = program;
  }
  channel->lastProgram = program;
  ++channel->programCount;
}

void FreeGroup(GroupEntry* group) {
  ClearReferences(group);
  FreeOneGroup(group);
}

}  // namespace

// Appends one record per received service and returns how many were added. If a program cannot be
// allocated, it stops and keeps those already linked. Page, channel and program numbers are left
// for ChainPagePrograms.
int BuildProgramRecords(const DemuxProgramList* list, FreqChannel* channel) {
  if (list == nullptr || channel == nullptr) return 0;
  int appended = 0;
  for (const DemuxProgram* node = list->head; node != nullptr; node = node->next) {
    FreqProgram* program = NewProgram();
    if (program == nullptr) break;
    program->id = node->index;
    std::memcpy(program->name, node->name, FREQ_NAME_BYTES);
    program->videoPid = node->videoPid;
    program->audioPid = node->audioPid;
    program->scrambled = node->scrambled;
    // The service and teletext blocks are optional: if one cannot be allocated, the program is
    // still added without it.
    if (auto* service = NewBlock<ProgramServiceInfo>()) {
      service->transportStreamId = node->transportStreamId;
      service->originalNetworkId = node->originalNetworkId;
      service->eitSchedule = node->eitSchedule;
      service->eitPresentFollowing = node->eitPresentFollowing;
      service->serviceId = node->serviceId;
      program->serviceInfo = service;
    }
    if (auto* extra = NewBlock<ProgramExtraInfo>()) {
      extra->teletextPid = node->teletextPid;
      extra->teletextLanguage = node->teletextLanguage;
      program->extraInfo = extra;
    }
    AppendProgram(channel, program);
    ++appended;
  }
  return appended;
}

// Gives the page-wide number of the channel's last program by summing the counts up to and
// including it. With channels of 3, 2 and 4 programs the second gives 5. A channel that is not on
// the page gives -1.
int ProgramPosition(const FreqPage* page, const FreqChannel* channel) {
  if (page == nullptr) return -1;
  int position = 0;
  for (const FreqChannel* each = page->firstChannel; each != nullptr; each = each->next) {
    position += each->programCount;
    if (each == channel) return position;
  }
  return -1;
}

// Adds to a channel already on the page those services it lacks, and keeps the group references
// right for each one. Returns the number added.
int MergeProgramRecords(const DemuxProgramList* list, FreqChannel* channel, FreqPage* page, GroupIndex* groups,
                        int kind) {
  if (list == nullptr || channel == nullptr || page == nullptr) return 0;
  const std::string group_name = tvcore::GroupNameOf(page);
  int appended = 0;
  for (const DemuxProgram* node = list->head; node != nullptr; node = node->next) {
    bool present = false;
    for (const FreqProgram* own = channel->firstProgram; own != nullptr; own = own->next) {
      // A service counts as known when both PIDs match; a changed name alone adds nothing and does
      // not update the old record.
      if (own->audioPid == node->audioPid && own->videoPid == node->videoPid) present = true;
      if (own == channel->lastProgram) break;
    }
    if (present) continue;
    FreqProgram* program = NewProgram();
    if (program == nullptr) break;
    program->id = channel->lastProgram != nullptr ? channel->lastProgram->id + 1 : 1;
    // The page-wide chain stays whole: the new last program links where the old one did.
    program->next = channel->lastProgram != nullptr ? channel->lastProgram->next : nullptr;
    std::memcpy(program->name, node->name, FREQ_NAME_BYTES);
    program->audioPid = node->audioPid;
    program->videoPid = node->videoPid;
    program->scrambled = node->scrambled;
    if (channel->lastProgram != nullptr) {
      channel->lastProgram->next = program;
    } else {
      channel->firstProgram = program;
    }
    channel->lastProgram = program;
    ++channel->programCount;
    ++appended;
    // The count already includes the new program, so this is the new program's own number.
    const int position = ProgramPosition(page, channel);
    if (position < 1 || groups == nullptr) continue;
    for (GroupEntry* group = groups->firstGroup; group != nullptr; group = group->next) {
      if (group->kind != kind || group->pageId != page->id) continue;
      for (GroupProgramRef* reference = group->firstRef; reference != nullptr; reference = reference->next) {
        // Programs behind the insertion move up by one. If the channel held 4 and 5, the new
        // program becomes 6 and references to the old 6 become 7.
        if (reference->programNumber >= position) ++reference->programNumber;
      }
    }
    // This must follow the shift, or the new reference would be raised along with the old ones.
    AddProgramToGroups(groups, group_name.c_str(), page->id, kind, position);
  }
  return appended;
}

// Adds the number to the first group that matches in page, kind and name, then stops. If none
// matches, nothing happens.
void AddProgramToGroups(GroupIndex* groups, const char* name, int page_id, int kind, int number) {
  if (groups == nullptr || name == nullptr) return;
  const std::string wanted(name, strnlen(name, GROUP_NAME_BYTES));
  for (GroupEntry* group = groups->firstGroup; group != nullptr; group = group->next) {
    if (group->pageId != page_id || group->kind != kind || !tvcore::GroupNameEquals(*group, wanted)) continue;
    tvcore::AddReference(group, number);
    return;
  }
}

// Frees the channel's run and leaves it empty. Both the count and lastProgram bound the walk,
// since following next alone would run into the next channel's programs. Links from an earlier
// channel are not repaired here; DeleteChannel does that beforehand.
void FreeChannelPrograms(FreqChannel* channel) {
  if (channel == nullptr) return;
  FreqProgram* program = channel->firstProgram;
  for (int32_t freed = 0; program != nullptr && freed < channel->programCount; ++freed) {
    // The link and the comparison with lastProgram are taken before the record is freed.
    FreqProgram* next = program->next;
    const bool last = program == channel->lastProgram;
    ReleaseProgram(program);
    if (last) break;
    program = next;
  }
  channel->firstProgram = nullptr;
  channel->lastProgram = nullptr;
  channel->programCount = 0;
}

void FreePageChannels(FreqPage* page) {
  if (page == nullptr) return;
  for (FreqChannel* channel = page->firstChannel; channel != nullptr;) {
    FreqChannel* next = channel->next;
    FreeChannelPrograms(channel);
    FreeChannel(channel);
    channel = next;
  }
  page->firstChannel = nullptr;
  page->lastChannel = nullptr;
  page->channelCount = 0;
}

// Joins the channels' runs into one chain, numbers it from 1 and returns its head. Channels with
// 2, 0 and 3 programs give numbers 1 to 5, with program 2 linked to program 3 across the empty
// channel. Returns null if the page has no programs.
FreqProgram* ChainPagePrograms(FreqPage* page) {
  if (page == nullptr) return nullptr;
  FreqProgram* first = nullptr;
  FreqProgram* previous_last = nullptr;
  int number = 0;
  for (FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
    if (channel->firstProgram == nullptr) continue;
    if (previous_last != nullptr) previous_last->next = channel->firstProgram;
    if (first == nullptr) first = channel->firstProgram;
    for (FreqProgram* program = channel->firstProgram; program != nullptr; program = program->next) {
      program->pageId = page->id;
      program->channelId = channel->id;
      program->programNumber = ++number;
      // On a page chained before, next already leads into the following channel, so the walk has
      // to end here or it would number those programs under the wrong channel.
      if (program == channel->lastProgram) break;
    }
    previous_last = channel->lastProgram;
  }
  // Ends the chain, in case the last program still carries an older link.
  if (previous_last != nullptr) previous_last->next = nullptr;
  return first;
}

// Unlinks and frees the groups of one page and kind, and returns how many went. The current group
// is cleared in any case, even when none matched.
int RemoveGroups(GroupIndex* groups, int page_id, int kind) {
  if (groups == nullptr) return 0;
  int removed = 0;
  GroupEntry* previous = nullptr;
  for (GroupEntry* group = groups->firstGroup; group != nullptr;) {
    GroupEntry* next = group->next;
    if (group->pageId == page_id && group->kind == kind) {
      if (previous != nullptr) {
        previous->next = next;
      } else {
        groups->firstGroup = next;
      }
      if (groups->lastGroup == group) groups->lastGroup = previous;
      FreeGroup(group);
      ++removed;
      --groups->groupCount;
    } else {
      // Remaining groups close the gaps in the ids. If 2 and 3 of ids 1 to 4 are removed, 4
      // becomes 2. previous advances only here, so it always names a group that is still linked.
      group->id = static_cast<uint16_t>(group->id - removed);
      previous = group;
    }
    group = next;
  }
  groups->currentGroup = nullptr;
  groups->currentGroupId = 0;
  return removed;
}

// Returns the matching groups in table order. The pointers still belong to the table and become
// invalid once their group is freed.
std::vector<GroupEntry*> GroupsOf(const GroupIndex* groups, int page_id, int kind) {
  std::vector<GroupEntry*> found;
  if (groups == nullptr) return found;
  for (GroupEntry* group = groups->firstGroup; group != nullptr; group = group->next) {
    if (group->pageId == page_id && group->kind == kind) found.push_back(group);
  }
  return found;
}

// Positions count from 0; a negative one or one past the end gives null.
FreqChannel* ChannelAt(FreqPage* page, int position) {
  if (page == nullptr || position < 0) return nullptr;
  FreqChannel* channel = page->firstChannel;
  for (int i = 0; channel != nullptr && i < position; ++i) channel = channel->next;
  return channel;
}

// Uses the highest id rather than the count, because deletions leave gaps: ids 1 and 3 give 4,
// where the count would give 3 again. A null or empty page gives 1.
int NextChannelId(const FreqPage* page) {
  int highest = 0;
  if (page != nullptr) {
    for (const FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
      highest = std::max(highest, static_cast<int>(channel->id));
    }
  }
  return highest + 1;
}

FreqChannel* AddChannel(FreqPage* page, const std::string& name, int frequency_khz) {
  if (page == nullptr) return nullptr;
  FreqChannel* channel = NewChannel();
  if (channel == nullptr) return nullptr;
  channel->id = NextChannelId(page);
  // Copies at most FREQ_NAME_BYTES, so a longer name is cut to the field.
  std::memcpy(channel->name, name.data(), std::min<std::size_t>(name.size(), FREQ_NAME_BYTES));
  channel->frequencyKHz = frequency_khz;
  if (page->lastChannel != nullptr) {
    page->lastChannel->next = channel;
  } else {
    page->firstChannel = channel;
  }
  page->lastChannel = channel;
  ++page->channelCount;
  channel->programSize = kAddedProgramSize;
  return channel;
}

// Removes a channel with its programs, and returns false without changing anything if the channel
// is not on this page.
bool DeleteChannel(FreqPage* page, FreqChannel* channel) {
  if (page == nullptr || channel == nullptr) return false;
  FreqChannel* previous = nullptr;
  FreqProgram* preceding_program = nullptr;
  FreqChannel* each = page->firstChannel;
  for (; each != nullptr && each != channel; each = each->next) {
    previous = each;
    // Channels without programs are passed over, so this is the program whose link really leads
    // into the channel.
    if (each->lastProgram != nullptr) preceding_program = each->lastProgram;
  }
  if (each == nullptr) return false;
  // The chain closes over the channel's programs.
  if (preceding_program != nullptr && channel->lastProgram != nullptr) {
    // Has to happen before the programs are freed, since the link onward is read from the
    // channel's last one.
    preceding_program->next = channel->lastProgram->next;
  }
  FreeChannelPrograms(channel);
  if (previous != nullptr) {
    previous->next = channel->next;
  } else {
    page->firstChannel = channel->next;
  }
  if (page->lastChannel == channel) page->lastChannel = previous;
  --page->channelCount;
  FreeChannel(channel);
  return true;
}

FreqPage* CopyPageWithoutChannels(const FreqPage* page) {
  if (page == nullptr) return nullptr;
  FreqPage* copy = NewPage();
  if (copy == nullptr) return nullptr;
  *copy = *page;
  // The struct copy also took the channel pointers. Clearing them leaves the original as the sole
  // owner of its channels.
  copy->firstChannel = nullptr;
  copy->lastChannel = nullptr;
  copy->next = nullptr;
  copy->channelCount = 0;
  return copy;
}

void AppendPage(FreqTable* table, FreqPage* page) {
  if (table == nullptr || page == nullptr) return;
  page->next = nullptr;
  if (table->lastPage != nullptr) {
    table->lastPage->next = page;
  } else {
    table->firstPage = page;
  }
  table->lastPage = page;
  ++table->pageCount;
}

// Takes in the services found on one frequency. A full scan stores them in found; an increment
// puts them on the page, in a nearby channel or in a new one. Returns 0 if the list is empty,
// otherwise 1, even when a new channel could not be allocated.
int CollectAllChannelServices(const DemuxProgramList* list, FreqChannel* found, FreqPage* page, GroupIndex* groups,
                              bool increment) {
  if (list == nullptr || list->count == 0 || list->head == nullptr) return 0;
  if (!increment) {
    BuildProgramRecords(list, found);
    return 1;
  }
  for (FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
    // The limit is inclusive, and the first channel within it is used. With 474000 kHz found, a
    // channel at 473000 is merged and one at 472999 is not.
    if (std::abs(channel->frequencyKHz - found->frequencyKHz) <= kMergeDistanceKHz) {
      MergeProgramRecords(list, channel, page, groups, GROUP_KIND_OTHER);
      return 1;
    }
  }
  FreqChannel* copy = NewChannel();
  if (copy == nullptr) return 1;
  *copy = *found;
  copy->id = NextChannelId(page);
  // The struct copy shares found's programs, so the run is reset before the copy gets its own.
  // Otherwise both channels would free the same records.
  copy->programCount = 0;
  copy->firstProgram = nullptr;
  copy->lastProgram = nullptr;
  copy->next = nullptr;
  BuildProgramRecords(list, copy);
  // The page-wide chain: the page's last program links to the copy's first.
  FreqProgram* preceding = nullptr;
  // Searched before the copy joins the page; afterwards the search would end at the copy's own
  // last program and link the chain into a loop.
  for (FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
    if (channel->lastProgram != nullptr) preceding = channel->lastProgram;
  }
  if (preceding != nullptr) preceding->next = copy->firstProgram;
  if (page->lastChannel != nullptr) {
    page->lastChannel->next = copy;
  } else {
    page->firstChannel = copy;
  }
  page->lastChannel = copy;
  ++page->channelCount;
  int total = 0;
  for (const FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
    total += channel->programCount;
  }
  const std::string name = tvcore::GroupNameOf(page);
  for (int i = 1; i <= copy->programCount; ++i) {
    // The copy sits at the end, so its programs have the highest numbers and no older reference
    // has to shift. With 10 programs in total and 3 in the copy, the numbers are 8, 9 and 10.
    AddProgramToGroups(groups, name.c_str(), page->id, GROUP_KIND_OTHER, total - copy->programCount + i);
  }
  return 1;
}

// Ends a scan by disposing of its channel list. An increment has already put its services on the
// page, so the scanned channels are freed; a full scan hands them over to the page, which owns
// them from then on.
void CommitChannels(FreqPage* page, FreqChannel* first, FreqChannel* last, bool increment) {
  if (increment) {
    for (FreqChannel* channel = first; channel != nullptr;) {
      FreqChannel* next = channel == last ? nullptr : channel->next;
      FreeChannelPrograms(channel);
      FreeChannel(channel);
      channel = next;
    }
    return;
  }
  if (page == nullptr) return;
  if (last != nullptr) last->next = nullptr;
  page->firstChannel = first;
  page->lastChannel = first != nullptr ? last : nullptr;
  // The last id serves as the count, which relies on the scan numbering its channels from 1
  // without gaps.
  page->channelCount = first != nullptr && last != nullptr ? last->id : 0;
}

void FreePage(FreqPage* page) {
  if (page == nullptr) return;
  FreePageChannels(page);
  Freepage(page);
}

// Moves a scanned page copy into the table and takes ownership of it. Without a page of that id
// the copy itself is appended; otherwise its channels replace those of the existing page, which
// keeps its address and other fields. Callers must go on with the returned pointer, as the copy
// may be gone.
FreqPage* AdoptAllChannelCopy(FreqTable* table, FreqPage* copy) {
  if (copy == nullptr) return nullptr;
  FreqPage* own = tvcore::FindPage(table, copy->id);
  if (own == nullptr) {
    AppendPage(table, copy);
    return copy;
  }
  FreePageChannels(own);
  own->firstChannel = copy->firstChannel;
  own->lastChannel = copy->lastChannel;
  own->channelCount = copy->channelCount;
  // Frees the page record alone. FreePage would also free the channels that own has just taken
  // over.
  Freepage(copy);
  return own;
}

}  // namespace zun::channels
