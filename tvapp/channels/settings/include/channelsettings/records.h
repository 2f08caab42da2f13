// The table operations of the channel pages and scans over Chanvault's and Clustora's
// records: program records built from the demultiplexer's service list or merged into a
// channel, the page's program chain, group removal with id compaction, channel deletion and
// the all-channel scan's result (the scan groups are the core's, tvcore/group_records.h).
// Records come from and go back to the libraries' heaps; nothing here touches a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chanvault/records.h"
#include "clustora/records.h"
#include "demux/demux.h"

namespace zun::channels {

// Appends one program per service of `list` to `channel`, in list order, with the
// service's index, name, PIDs, scrambled flag and both sub-records (null when they cannot
// be had). Number, page id and channel id stay 0 until ChainPagePrograms. Returns the
// number appended; a failed allocation ends the loop.
int BuildProgramRecords(const DemuxProgramList* list, FreqChannel* channel);

// Appends the services of `list` that `channel` (a channel of `page`) lacks (same audio
// and video PID) without sub-records; for each one the references of `page`'s groups of
// `kind` at or after its position in the page are raised and its position is added to
// the page's group of that kind named like the page. Returns the number appended.
int MergeProgramRecords(const DemuxProgramList* list, FreqChannel* channel, FreqPage* page, GroupIndex* groups,
                        int kind);

// Appends a reference to `number` to the first group named `name` (compared as the group
// name field holds it) of `page_id` and `kind`; nothing when there is none.
void AddProgramToGroups(GroupIndex* groups, const char* name, int page_id, int kind, int number);

// Frees a channel's programs with their sub-records and clears its program list.
void FreeChannelPrograms(FreqChannel* channel);
// Frees every channel of the page with its programs and clears the page's channel list.
void FreePageChannels(FreqPage* page);

// Links the last program of each channel with programs to the first program of the next
// one, and numbers the chain 1..n with the page's and channel's ids. The chain's head.
FreqProgram* ChainPagePrograms(FreqPage* page);
// The number of programs of the page from its first channel up to and including `channel`
// (found by its place in the list); -1 when the channel is not the page's.
int ProgramPosition(const FreqPage* page, const FreqChannel* channel);

// Removes every group of `page_id` and `kind` with its references, lowers every later
// group's id by the number removed before it (ids stay 1..n) and leaves no current group.
// Returns the number removed.
int RemoveGroups(GroupIndex* groups, int page_id, int kind);

// The channel at `position` (0-based, list order); null past the end.
FreqChannel* ChannelAt(FreqPage* page, int position);
// The id a new channel of the page gets: the highest id + 1 (1 for an empty page).
int NextChannelId(const FreqPage* page);
// A new channel as Add makes it: id NextChannelId, the name and frequency given, program
// record size 172; appended to the page. Null when memory runs out.
FreqChannel* AddChannel(FreqPage* page, const std::string& name, int frequency_khz);
// Frees `channel`'s programs, closes the page's program chain over them, unlinks and frees
// the channel. False when the channel is not the page's.
bool DeleteChannel(FreqPage* page, FreqChannel* channel);

// A copy of the whole page record without channels; null when memory runs out.
FreqPage* CopyPageWithoutChannels(const FreqPage* page);
// Appends `page` (whose next is null) to the table.
void AppendPage(FreqTable* table, FreqPage* page);

// The services of one frequency of the all-channel scan, in channel record `found`:
// without increment they become its programs; with increment they are merged into the
// first channel of `page` within 1000 kHz of it, or else a copy of `found` with a new id
// takes them at the end of the page and the page's kind-1 group refers to them. Returns
// `found`'s services-found flag value (1 when the list had services).
int CollectAllChannelServices(const DemuxProgramList* list, FreqChannel* found, FreqPage* page, GroupIndex* groups,
                              bool increment);
// The kept records of the all-channel scan, from `first` to `last`: with increment they
// were temporaries and are freed; otherwise they become the page's channel list.
void CommitChannels(FreqPage* page, FreqChannel* first, FreqChannel* last, bool increment);
// A non-increment all-channel scan's page `copy` adopted into `table`: the table's page of
// the same id takes the copy's channels (the copy record is freed) or, without such a
// page, the copy is appended. The page that now holds the result.
FreqPage* AdoptAllChannelCopy(FreqTable* table, FreqPage* copy);
// Frees a page record with all its channels and programs.
void FreePage(FreqPage* page);

// The groups of `page_id` and `kind`, in group order.
std::vector<GroupEntry*> GroupsOf(const GroupIndex* groups, int page_id, int kind);

}  // namespace zun::channels
