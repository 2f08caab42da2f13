/*
 * Owns the channel tables, the group list and the list of programs on offer, and loads and saves
 * their files. Loading puts private copies in memory; SelectPage picks a page of the active table,
 * and RebuildProgramList copies out the programs that the current group refers to. Groups name
 * programs only by number, which is a position within a page, so a group makes sense only with its
 * own page. The page and first-program pointers reach into the active table and must be selected
 * again after a table is replaced, while the program list survives because it holds copies.
 * BackupTables is answered by CommitTables or RestoreTables.
 */
#include "tvcore/channel_tables.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "tvcore/group_records.h"
#include "win/files.h"
#include "win/paths.h"

namespace zun::tvcore {
namespace {

// A sub-record in Chanvault's heap (zero-filled C heap, released with FreeProgram).
template <typename Record>
Record* CopyBlock(const Record* source) {
  // Null stands both for "no sub-record" and for "no memory"; CopyProgram tells them apart by
  // looking at the source pointer again.
  if (source == nullptr) return nullptr;
  auto* copy = static_cast<Record*>(std::calloc(1, sizeof(Record)));
  if (copy != nullptr) *copy = *source;
  return copy;
}

// A program with fresh copies of its sub-records, linked to nothing; null when memory runs out.
FreqProgram* CopyProgram(const FreqProgram& source) {
  FreqProgram* copy = NewProgram();
  if (copy == nullptr) return nullptr;
  *copy = source;
  // The assignment above also copied the source's pointers. Left in place, they would make two
  // programs release the same sub-records, and the copy would lead on into the source's chain.
  copy->next = nullptr;
  copy->serviceInfo = CopyBlock(source.serviceInfo);
  copy->extraInfo = CopyBlock(source.extraInfo);
  // A copy is all or nothing: a sub-record that the source has and the copy lacks means the
  // allocation failed, and whatever was obtained is given back.
  if ((source.serviceInfo != nullptr && copy->serviceInfo == nullptr) ||
      (source.extraInfo != nullptr && copy->extraInfo == nullptr)) {
    FreeProgram(copy->serviceInfo);
    FreeProgram(copy->extraInfo);
    FreeProgram(copy);
    return nullptr;
  }
  return copy;
}

// The sub-records go first, because the pointers to them are lost with the program. A program
// without a sub-record passes null here, so FreeProgram has to accept null.
void ReleaseProgram(FreqProgram* program) {
  FreeProgram(program->serviceInfo);
  FreeProgram(program->extraInfo);
  FreeProgram(program);
}

// Copies the page's channels and their programs into `copy`; false when memory ran out.
bool CopyPageContents(const FreqPage& source, FreqPage& copy) {
  // Runs on over all channels of the page, so programs are renumbered from 1 whatever the source
  // held: channels of 2 and 3 programs get the numbers 1, 2 and 3, 4, 5.
  int32_t number = 0;
  // Kept outside the channel loop so that the last program of one channel links to the first of
  // the next. The page thus has a single chain, in which each channel marks its own stretch.
  FreqProgram* chain_tail = nullptr;
  const FreqChannel* channel = source.firstChannel;
  for (int32_t c = 0; c < source.channelCount && channel != nullptr; ++c, channel = channel->next) {
    FreqChannel* channel_copy = NewChannel();
    if (channel_copy == nullptr) return false;
    *channel_copy = *channel;
    // The assignment copied the source's links and count. They restart from nothing here, so that
    // the count matches what is really copied if memory runs out midway.
    channel_copy->firstProgram = nullptr;
    channel_copy->lastProgram = nullptr;
    channel_copy->programCount = 0;
    channel_copy->next = nullptr;
    // The channel joins the page before its programs are copied, so that after a failure the page
    // still owns it and it is not leaked.
    if (copy.lastChannel != nullptr) {
      copy.lastChannel->next = channel_copy;
    } else {
      copy.firstChannel = channel_copy;
    }
    copy.lastChannel = channel_copy;
    ++copy.channelCount;

    const FreqProgram* program = channel->firstProgram;
    // The count, not a null link, ends a channel's stretch: `next` of its last program may lead to
    // the following channel's programs.
    for (int32_t p = 0; p < channel->programCount && program != nullptr; ++p, program = program->next) {
      FreqProgram* program_copy = CopyProgram(*program);
      if (program_copy == nullptr) return false;
      program_copy->programNumber = ++number;
      if (channel_copy->firstProgram == nullptr) channel_copy->firstProgram = program_copy;
      channel_copy->lastProgram = program_copy;
      ++channel_copy->programCount;
      if (chain_tail != nullptr) chain_tail->next = program_copy;
      chain_tail = program_copy;
    }
  }
  return true;
}

// The head of the page's program chain: the first program of its first channel with programs.
FreqProgram* ChainHead(const FreqPage* page) {
  if (page == nullptr) return nullptr;
  const FreqChannel* channel = page->firstChannel;
  // Channels without programs are skipped: if the first holds none and the second holds three, the
  // chain starts at the second channel's first program.
  for (int32_t i = 0; i < page->channelCount && channel != nullptr; ++i, channel = channel->next)
    if (channel->programCount > 0 && channel->firstProgram != nullptr) return channel->firstProgram;
  return nullptr;
}

// Gives the first group with this id, or null when there is no index or no match.
GroupEntry* FindGroup(GroupIndex* index, int group_id) {
  if (index == nullptr) return nullptr;
  GroupEntry* group = index->firstGroup;
  for (int i = 0; i < index->groupCount && group != nullptr; ++i, group = group->next)
    if (group->id == group_id) return group;
  return nullptr;
}

}  // namespace

// A null source gives an empty table, and null comes back only when the table itself cannot be
// allocated. If memory runs out later, the copy is a well-formed beginning of the source, with
// counts that match its links.
FreqTable* CopyChannelTable(const FreqTable* table) {
  FreqTable* copy = NewTable();
  if (copy == nullptr) return nullptr;
  copy->pageSize = kCopiedPageSize;
  if (table == nullptr) return copy;
  const FreqPage* page = table->firstPage;
  for (int32_t i = 0; i < table->pageCount && page != nullptr; ++i, page = page->next) {
    FreqPage* page_copy = NewPage();
    if (page_copy == nullptr) break;
    *page_copy = *page;
    // The page copy must not keep pointers to the source's channels, which will be released with
    // the source table.
    page_copy->firstChannel = nullptr;
    page_copy->lastChannel = nullptr;
    page_copy->channelCount = 0;
    page_copy->next = nullptr;
    // The page is linked in even when incomplete, so that its contents stay owned by the table;
    // the loop then stops, since later pages would fail as well.
    const bool complete = CopyPageContents(*page, *page_copy);
    if (copy->lastPage != nullptr) {
      copy->lastPage->next = page_copy;
    } else {
      copy->firstPage = page_copy;
    }
    copy->lastPage = page_copy;
    ++copy->pageCount;
    if (!complete) break;
  }
  return copy;
}

// Unlike the table copy, a null source gives null. Groups and references are copied in order, and
// a shortage of memory ends the copy with what it has so far.
GroupIndex* CopyGroupList(const GroupIndex* index) {
  if (index == nullptr) return nullptr;
  GroupIndex* copy = NewGroupIndex();
  if (copy == nullptr) return nullptr;
  copy->currentGroupId = index->currentGroupId;
  const GroupEntry* group = index->firstGroup;
  for (int i = 0; i < index->groupCount && group != nullptr; ++i, group = group->next) {
    GroupEntry* group_copy = NewOneGroup();
    if (group_copy == nullptr) break;
    *group_copy = *group;
    // References are rebuilt one by one below, so the links and the count taken over from the
    // source group are cleared first.
    group_copy->firstRef = nullptr;
    group_copy->lastRef = nullptr;
    group_copy->refCount = 0;
    group_copy->next = nullptr;
    if (copy->lastGroup != nullptr) {
      copy->lastGroup->next = group_copy;
    } else {
      copy->firstGroup = group_copy;
    }
    copy->lastGroup = group_copy;
    ++copy->groupCount;
    // The source's current-group pointer would point into the source list, so the copy finds its
    // own group by id.
    if (group_copy->id == copy->currentGroupId) copy->currentGroup = group_copy;

    // Carries a failure out of the inner loop, whose `break` would otherwise only move on to the
    // next group.
    bool complete = true;
    const GroupProgramRef* ref = group->firstRef;
    for (int r = 0; r < group->refCount && ref != nullptr; ++r, ref = ref->next) {
      GroupProgramRef* ref_copy = NewOneGProgram();
      if (ref_copy == nullptr) {
        complete = false;
        break;
      }
      ref_copy->programNumber = ref->programNumber;
      if (group_copy->lastRef != nullptr) {
        group_copy->lastRef->next = ref_copy;
      } else {
        group_copy->firstRef = ref_copy;
      }
      group_copy->lastRef = ref_copy;
      ++group_copy->refCount;
    }
    if (!complete) break;
  }
  return copy;
}

// The index block itself goes last, since FreeGroupIndex still has to read it.
void FreeGroupList(GroupIndex* index) {
  if (index == nullptr) return;
  FreeGroupIndex(index);
  FreeOneGroup(index);
}

// Searches by id, not by position; the first page with the id wins.
FreqPage* FindPage(FreqTable* table, int page_id) {
  if (table == nullptr) return nullptr;
  FreqPage* page = table->firstPage;
  for (int32_t i = 0; i < table->pageCount && page != nullptr; ++i, page = page->next)
    if (page->id == page_id) return page;
  return nullptr;
}

// Follows the links to their end without a count, so from a page's chain head it reaches the
// programs of all its channels. It serves the program list in the same way.
FreqProgram* FindProgram(FreqProgram* first, int number) {
  for (FreqProgram* program = first; program != nullptr; program = program->next)
    if (program->programNumber == number) return program;
  return nullptr;
}

// The link is read before its program is released. The caller's head pointer is stale afterwards
// and has to be cleared or replaced.
void FreeProgramList(FreqProgram* first) {
  while (first != nullptr) {
    FreqProgram* next = first->next;
    ReleaseProgram(first);
    first = next;
  }
}

// Scan mode and page number come from the settings here, but no table is read yet:
// LoadChannelTables, LoadGroups and SelectStartPage do that work, in this order.
ChannelTables::ChannelTables(const TvSettings& settings, std::string program_folder, int& lock_time_ms,
                             ProgramPanelRows* panel)
    : settings_(settings),
      program_folder_(std::move(program_folder)),
      lock_time_ms_(lock_time_ms),
      panel_(panel),
      is_all_channel_scan_(settings.IsAllChannelScan()),
      page_id_(settings.Page()) {}

// Releases everything without writing, so changes that have not been saved are lost.
ChannelTables::~ChannelTables() {
  FreeBackup();
  FreeProgramList(program_list_);
  DeleTable(quick_scan_);
  DeleTable(all_channel_);
  FreeGroupList(groups_);
}

// Returns 1 whatever the files gave; the outcome shows in the two read flags and in the list of
// unread files.
int ChannelTables::LoadChannelTables() {
  // The members are held by reference, so one loop body fills either table and its flag.
  struct Slot {
    const char* name;
    FreqTable*& table;
    bool& read;
  };
  for (const Slot& slot : {Slot{kQuickScanTableFile, quick_scan_, quick_scan_read_},
                           Slot{kAllChannelTableFile, all_channel_, all_channel_read_}}) {
    FreqTable* read = GetDataFromFile(FolderPath(slot.name).c_str());
    slot.read = read != nullptr;
    std::error_code error;
    // A missing file is normal and leaves no trace; only one that exists and cannot be read is put
    // aside. With the error argument, a failed check counts as missing instead of throwing.
    if (read == nullptr && std::filesystem::exists(zun::win::HostPath(FolderPath(slot.name)), error)) {
      KeepAside(slot.name);
    }
    DeleTable(slot.table);
    // Copying renumbers the programs of each page from 1, which is what group references rely on.
    // After a failed read `read` is null, and the slot gets an empty table.
    slot.table = CopyChannelTable(read);
    DeleTable(read);
  }
  return 1;
}

// Needs the channel tables loaded first, because a damaged group file is replaced by groups
// rebuilt from them. The library fills a temporary index, and the object keeps a copy of it.
void ChannelTables::LoadGroups() {
  const std::filesystem::path file = zun::win::HostPath(FolderPath(kGroupFile));
  OpenGroupDataBaseFile(FolderPath(kGroupFile).c_str());
  GetGroupNumb();
  GroupIndex* fetched = NewGroupIndex();
  GroupIndex* kept = nullptr;
  const int read = fetched != nullptr ? GetGroupInfo(fetched) : 0;
  // A file the library could not take (of another kind or cut before its first group)
  // gives no groups, as only a file of no groups (its header alone) should.
  std::error_code error;
  // For a missing file this sets the error, which keeps `damaged` false below: having no group
  // file is not damage.
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  const bool no_groups_file = size == 28 || size == 31;  // the sizes of a file of no groups
  // For example, a 500-byte file that reads successfully but yields no groups is damaged, while a
  // 28-byte one with no groups is accepted as empty.
  const bool damaged = !error && (read != 1 || (fetched != nullptr && fetched->groupCount == 0 && !no_groups_file));
  if (damaged) {
    KeepAside(kGroupFile);
    FreeGroupList(fetched);
    fetched = NewGroupIndex();
    // One group is made for each page that has programs, quick scan pages first. Ids run on across
    // both tables: two pages and then three give the ids 1 to 5.
    for (const auto& [table, kind] :
         {std::pair{quick_scan_, GROUP_KIND_QUICK_SCAN}, std::pair{all_channel_, GROUP_KIND_OTHER}}) {
      for (FreqPage* page = table != nullptr ? table->firstPage : nullptr; page != nullptr; page = page->next) {
        if (const FreqProgram* first = ChainHead(page)) zun::tvcore::AppendScanGroup(fetched, page, kind, first);
      }
    }
    const int kind = is_all_channel_scan_ != 0 ? GROUP_KIND_OTHER : GROUP_KIND_QUICK_SCAN;
    if (fetched != nullptr) {
      // Each appended group became the current one, so the last would stay selected. Clearing this
      // first leaves nothing selected when the saved page has no group.
      fetched->currentGroup = nullptr;
      fetched->currentGroupId = 0;
      zun::tvcore::SelectScanGroup(fetched, FindPage(ActiveTable(), page_id_), kind);
    }
  }
  if (fetched != nullptr && (damaged || read == 1)) kept = CopyGroupList(fetched);
  FreeGroupList(fetched);
  // An empty index stands in for groups that could not be read, so that later code has a list to
  // add to.
  if (kept == nullptr) kept = NewGroupIndex();
  SetGroups(kept);
}

// Moves an unreadable file out of the way under a new name and records the outcome in unread_.
void ChannelTables::KeepAside(const char* name) {
  // "Chanvault.tbl" -> "Chanvault.tbl.damaged", or ".damaged-2" and on when that is taken;
  // no kept file is ever replaced: when every name is taken the file stays where it is.
  DWORD error = ERROR_SUCCESS;
  const auto aside = zun::win::MoveAside(zun::win::HostPath(FolderPath(name)), ".damaged", error);
  if (!aside) {
    // The unreadable file is still under its own name, so WriteTables must skip it or its contents
    // would be overwritten. The empty second field records that it was not moved.
    not_written_.insert(name);
    unread_.push_back({FolderPath(name), {}});
  } else {
    unread_.push_back({FolderPath(name), aside->filename().string()});
  }
}

// Settles page, first program and current group after loading, so both the tables and the groups
// must be in place.
void ChannelTables::SelectStartPage() {
  SelectPage(page_id_);
  // A saved page that the active table does not have (an id out of range) gives way to the
  // table's first page, with its first group, so that its first program plays; without a
  // table there is no page to miss, and the saved one stays for the table a scan or the
  // next start brings.
  const FreqTable* table = ActiveTable();
  if (current_page_ == nullptr && table != nullptr && table->pageCount > 0 && table->firstPage != nullptr) {
    // This also changes page_id_, so the comparisons below are with the first page's id and no
    // longer with the saved one.
    SelectPage(table->firstPage->id);
    if (groups_ != nullptr && (groups_->currentGroup == nullptr || groups_->currentGroup->pageId != page_id_)) {
      GroupEntry* group = groups_->firstGroup;
      while (group != nullptr && group->pageId != page_id_) group = group->next;
      // A null group, when none belongs to this page, clears the selection.
      MakeCurrentGroup(groups_, group);
    }
  } else if (current_page_ == nullptr && is_all_channel_scan_ == 0 && QuickScanTableExists()) {
    // Reached only when the active table has no first page to fall back on.
    page_id_ = 0;
  }
  // A group of another page must not stay current: its reference 3 would pick the third program of
  // this page instead of its own.
  if (groups_ != nullptr && groups_->currentGroup != nullptr && groups_->currentGroup->pageId != page_id_) {
    groups_->currentGroup = nullptr;
    groups_->currentGroupId = 0;
  }
}

// Takes ownership of the table. Passing the one already held does nothing, as it would otherwise
// be deleted and then kept.
void ChannelTables::SetQuickScanTable(FreqTable* table) {
  if (table == quick_scan_) return;
  // These pointers reach into the table about to be deleted. page_id_ is kept, so that SelectPage
  // can find the page again in the new table.
  if (ActiveTable() == quick_scan_) {
    current_page_ = nullptr;
    first_program_ = nullptr;
  }
  DeleTable(quick_scan_);
  quick_scan_ = table;
}

// Works as SetQuickScanTable does: it owns what it is given, and the caller selects a page again
// if this was the active table.
void ChannelTables::SetAllChannelTable(FreqTable* table) {
  if (table == all_channel_) return;
  if (ActiveTable() == all_channel_) {
    current_page_ = nullptr;
    first_program_ = nullptr;
  }
  DeleTable(all_channel_);
  all_channel_ = table;
}

// Takes ownership, and null is allowed. The check for the same list keeps it from being freed
// while still in use.
void ChannelTables::SetGroups(GroupIndex* groups) {
  if (groups == groups_) return;
  FreeGroupList(groups_);
  groups_ = groups;
}

// The id is remembered even when the active table has no such page; page and first program are
// then null. The program list is not touched, so RebuildProgramList has to follow for it to match.
void ChannelTables::SelectPage(int page_id) {
  page_id_ = page_id;
  current_page_ = FindPage(ActiveTable(), page_id);
  first_program_ = ChainHead(current_page_);
}

// Makes the list anew from the current group's references, in their order, and tries to keep the
// same program current.
void ChannelTables::RebuildProgramList(bool panel_rows) {
  // Channel and program id are noted before the old list is freed, since current_program_ points
  // into it.
  const int channel_id = current_program_ != nullptr ? current_program_->channelId : 0;
  const int id = current_program_ != nullptr ? current_program_->id : 0;
  FreeProgramList(program_list_);
  program_list_ = nullptr;
  current_program_ = nullptr;
  FreqProgram* tail = nullptr;
  const GroupEntry* group = groups_ != nullptr ? groups_->currentGroup : nullptr;
  if (group != nullptr && first_program_ != nullptr) {
    const GroupProgramRef* ref = group->firstRef;
    for (int r = 0; r < group->refCount && ref != nullptr; ++r, ref = ref->next) {
      const FreqProgram* program = FindProgram(first_program_, ref->programNumber);
      // A number the page does not have is passed over: references 1, 7, 2 on a page of five
      // programs give a list of programs 1 and 2.
      if (program == nullptr) continue;
      FreqProgram* copy = CopyProgram(*program);
      if (copy == nullptr) break;
      if (tail != nullptr) {
        tail->next = copy;
      } else {
        program_list_ = copy;
      }
      tail = copy;
    }
  }
  // The first copy with the same ids becomes current; if the program is no longer listed, nothing
  // is current.
  for (FreqProgram* program = program_list_; program != nullptr; program = program->next)
    if (program->channelId == channel_id && program->id == id) {
      current_program_ = program;
      break;
    }
  if (panel_rows && panel_ != nullptr) RefillPanel(*panel_);
}

// Rows follow the order of the program list, which is the order of the group's references and not
// that of the program numbers.
void ChannelTables::RefillPanel(ProgramPanelRows& panel) const {
  panel.Redraw();
  for (const FreqProgram* program = program_list_; program != nullptr; program = program->next)
    panel.AddListItem(*program);
}

// Goes on after a failed file so that the others are still saved; the result describes the first
// failure only.
TablesSaved ChannelTables::WriteTables() {
  TablesSaved saved;
  const auto note = [&](const char* name, int written) {
    if (written == 1 || !saved.ok) return;
    saved = {false, FolderPath(name), GetLastError()};
  };
  // False for a file that KeepAside could not move, so that its contents stay as they are.
  const auto writable = [&](const char* name) { return not_written_.count(name) == 0; };
  // A table that is not there is not written: an empty table in its file's place would
  // read as a table of no programs at the next start, which then neither plays nor offers
  // the scan.
  if (QuickScanTableExists() && writable(kQuickScanTableFile))
    note(kQuickScanTableFile, WriteDataIntoFile(quick_scan_, FolderPath(kQuickScanTableFile).c_str()));
  if (AllChannelTableExists() && writable(kAllChannelTableFile))
    note(kAllChannelTableFile, WriteDataIntoFile(all_channel_, FolderPath(kAllChannelTableFile).c_str()));
  // A failure here does not show in the returned result; TvSettings remembers its own write
  // errors.
  settings_.SetIsAllChannelScan(is_all_channel_scan_);
  if (groups_ != nullptr && writable(kGroupFile))
    note(kGroupFile, WriteGroupDataBaseFile(FolderPath(kGroupFile).c_str(), groups_));
  return saved;
}

// Stores the page number as well, which WriteTables alone, as used by CommitTables, leaves
// unchanged in the settings.
TablesSaved ChannelTables::SaveChannelTables() {
  settings_.SetPage(page_id_);
  return WriteTables();
}

// Resetting the whole struct clears the pointers and the present flag, so a second call has
// nothing left to release and RestoreTables does nothing.
void ChannelTables::FreeBackup() {
  DeleTable(backup_.quick_scan);
  DeleTable(backup_.all_channel);
  FreeGroupList(backup_.groups);
  backup_ = Backup{};
}

// Takes deep copies, so the live tables can be replaced or deleted while the backup stands. An
// earlier backup is dropped first.
void ChannelTables::BackupTables() {
  FreeBackup();
  backup_.present = true;
  backup_.quick_scan = CopyChannelTable(quick_scan_);
  backup_.all_channel = CopyChannelTable(all_channel_);
  backup_.groups = CopyGroupList(groups_);
  backup_.lock_time_ms = lock_time_ms_;
  backup_.page_id = page_id_;
  backup_.is_all_channel_scan = is_all_channel_scan_;
  // Stored as an id, because a pointer would die with the live list; 0 stands for no current
  // group.
  backup_.group_id = groups_ != nullptr && groups_->currentGroup != nullptr ? groups_->currentGroup->id : 0;
  if (panel_ != nullptr) {
    backup_.panel_previous = panel_->PreviousNumber();
    backup_.panel_current = panel_->CurrentNumber();
  }
}

// Gives up the way back, then selects the page again, since replacing a table may have cleared the
// page and program pointers.
void ChannelTables::CommitTables() {
  FreeBackup();
  SelectPage(page_id_);
  WriteTables();
}

// The order matters: tables and scan mode must be back before SelectPage looks up the page, and
// page and group before the list is rebuilt.
void ChannelTables::RestoreTables() {
  if (!backup_.present) return;
  // Exchanging with null hands ownership over, so that FreeBackup at the end does not delete
  // tables now in use.
  SetQuickScanTable(std::exchange(backup_.quick_scan, nullptr));
  SetAllChannelTable(std::exchange(backup_.all_channel, nullptr));
  SetGroups(std::exchange(backup_.groups, nullptr));
  lock_time_ms_ = backup_.lock_time_ms;
  is_all_channel_scan_ = backup_.is_all_channel_scan;
  SelectPage(backup_.page_id);
  if (groups_ != nullptr) {
    // The id is looked up in the restored list; without a match, both the pointer and the id are
    // cleared.
    groups_->currentGroup = FindGroup(groups_, backup_.group_id);
    groups_->currentGroupId = groups_->currentGroup != nullptr ? groups_->currentGroup->id : 0;
  }
  if (panel_ != nullptr) panel_->SetNumbers(backup_.panel_previous, backup_.panel_current);
  RebuildProgramList(false);
  // The rebuild looks for the program that was current just before the restore; the number saved
  // with the backup overrides that choice.
  current_program_ = FindProgram(program_list_, backup_.panel_current);
  FreeBackup();
}

// Exchanges two programs in the list and in the current group's references; nothing changes if
// either number is not listed.
void ChannelTables::SwapPrograms(int a, int b) {
  if (a == b) return;
  FreqProgram* program_a = FindProgram(program_list_, a);
  FreqProgram* program_b = FindProgram(program_list_, b);
  if (program_a == nullptr || program_b == nullptr) return;
  std::swap(*program_a, *program_b);
  // The swap above exchanged the links too; swapping them back leaves the nodes in place with
  // their contents exchanged. A list of 1, 2, 3 with 1 and 3 swapped reads 3, 2, 1, because the
  // numbers travel with the programs.
  std::swap(program_a->next, program_b->next);
  // The contents moved between the nodes, so the pointer moves as well to stay on the same
  // program.
  if (current_program_ == program_a) {
    current_program_ = program_b;
  } else if (current_program_ == program_b) {
    current_program_ = program_a;
  }
  // Without the same exchange in the references, the next RebuildProgramList would bring back the
  // old order.
  GroupEntry* group = groups_ != nullptr ? groups_->currentGroup : nullptr;
  if (group == nullptr) return;
  GroupProgramRef* ref = group->firstRef;
  for (int r = 0; r < group->refCount && ref != nullptr; ++r, ref = ref->next) {
    if (ref->programNumber == a) {
      ref->programNumber = static_cast<uint16_t>(b);
    } else if (ref->programNumber == b) {
      ref->programNumber = static_cast<uint16_t>(a);
    }
  }
}

// Removes the program from the list and its first reference from the group. A null group changes
// only the list.
void ChannelTables::RemoveProgramFromGroup(GroupEntry* group, int number) {
  // Program numbers are positions in the page: the other programs keep theirs, so the
  // remaining references and the list still name the same programs.
  FreqProgram* previous = nullptr;
  for (FreqProgram* program = program_list_; program != nullptr; previous = program, program = program->next) {
    if (program->programNumber != number) continue;
    (previous != nullptr ? previous->next : program_list_) = program->next;
    // Cleared before the release so that the current program never points to freed memory.
    if (current_program_ == program) current_program_ = nullptr;
    ReleaseProgram(program);
    break;
  }
  if (group == nullptr) return;

  GroupProgramRef* previous_ref = nullptr;
  GroupProgramRef* ref = group->firstRef;
  for (int r = 0; r < group->refCount && ref != nullptr; ++r, previous_ref = ref, ref = ref->next) {
    if (ref->programNumber != number) continue;
    (previous_ref != nullptr ? previous_ref->next : group->firstRef) = ref->next;
    // Otherwise the next reference added would be linked behind a freed one. Removing the only
    // reference makes both ends null.
    if (group->lastRef == ref) group->lastRef = previous_ref;
    FreeOneGProgram(ref);
    --group->refCount;
    return;
  }
}

}  // namespace zun::tvcore
