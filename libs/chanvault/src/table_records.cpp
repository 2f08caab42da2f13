// Building, taking apart and renumbering tables in Chanvault's heap.
#include <cstdint>

#include "chanvault/chanvault.h"
#include "table_internal.h"

namespace zun::chanvault {
namespace {

// Builds a tree of heap records, with pages under a table, channels under a page and programs
// under a channel, and takes parts of it out again. Each parent keeps a count beside its list, and
// releasing and renumbering walk by that count. Appending hands a record to its parent, so
// releasing the parent's tree releases the record too. The constants go into the records' size
// fields, and the step decides the value: programSize is 158 from NewChannel and 160 once the
// channel is added or renumbered.
constexpr int32_t kPageSizeNew = 166;
constexpr int32_t kPageSizeRenumbered = 168;
constexpr int32_t kChannelSize = 152;
constexpr int32_t kProgramSizeNew = 158;
constexpr int32_t kProgramSizeAdded = 160;

// For lookups only: the predecessor that Find reports is dropped here, so code that unlinks a page
// calls Find itself.
FreqPage* FindPage(FreqTable& table, int32_t pageId) {
  FreqPage* previous = nullptr;
  return Pages(table).Find(pageId, &previous);
}

FreqChannel* FindChannel(FreqTable& table, int32_t pageId, int32_t channelId) {
  FreqPage* page = FindPage(table, pageId);
  if (page == nullptr) return nullptr;
  FreqChannel* previous = nullptr;
  return Channels(*page).Find(channelId, &previous);
}

// Unlinks `channel` from `page` and releases it with its programs.
void RemoveChannel(FreqPage& page, FreqChannel* channel, FreqChannel* previous) {
  Channels(page).Unlink(channel, previous);
  ReleaseChannel(channel);
}

// Unlinks `page` from `table` and releases it with its channels and programs.
void RemovePage(FreqTable& table, FreqPage* page, FreqPage* previous) {
  Pages(table).Unlink(page, previous);
  ReleasePage(page);
}

}  // namespace

void ReleaseProgram(FreqProgram* program) {
  if (program == nullptr) return;
  // The sub-records go first, because their pointers are read out of the program's own block.
  ReleaseBlock(program->serviceInfo);
  ReleaseBlock(program->extraInfo);
  ReleaseBlock(program);
}

void ReleaseChannel(FreqChannel* channel) {
  if (channel == nullptr) return;
  ForEachCounted(channel->firstProgram, channel->programCount, ReleaseProgram);
  ReleaseBlock(channel);
}

void ReleasePage(FreqPage* page) {
  if (page == nullptr) return;
  ForEachCounted(page->firstChannel, page->channelCount, ReleaseChannel);
  ReleaseBlock(page);
}

void ReleaseTable(FreqTable* table) {
  if (table == nullptr) return;
  ForEachCounted(table->firstPage, table->pageCount, ReleasePage);
  ReleaseBlock(table);
}

}  // namespace zun::chanvault

using namespace zun::chanvault;

extern "C" {

FreqTable* NewTable(void) {
  FreqTable* table = AllocateRecord<FreqTable>();
  if (table != nullptr) table->pageSize = kPageSizeNew;
  return table;
}

FreqPage* NewPage(void) {
  FreqPage* page = AllocateRecord<FreqPage>();
  if (page != nullptr) page->channelSize = kChannelSize;
  return page;
}

FreqChannel* NewChannel(void) {
  FreqChannel* channel = AllocateRecord<FreqChannel>();
  if (channel != nullptr) channel->programSize = kProgramSizeNew;
  return channel;
}

FreqProgram* NewProgram(void) {
  return AllocateRecord<FreqProgram>();
}

// Releases this one block and nothing it points to; DeleTable is the call that takes the pages,
// channels and programs along.
int FreeTable(void* block) {
  if (block == nullptr) return 0;
  ReleaseBlock(block);
  return 1;
}
int Freepage(void* block) {
  return FreeTable(block);
}
int FreeChannel(void* block) {
  return FreeTable(block);
}
int FreeProgram(void* block) {
  return FreeTable(block);
}

// The table owns the page from here on, so the caller must not free it separately. The page's id
// stays as the caller set it until ReOrderSeq runs.
int AddNewPage(FreqTable* table, FreqPage* page) {
  if (table == nullptr || page == nullptr) return 0;
  page->channelSize = kChannelSize;
  Pages(*table).Append(page);
  return 1;
}

int AddNewChannel(FreqPage* page, FreqChannel* channel) {
  if (page == nullptr || channel == nullptr) return 0;
  channel->programSize = kProgramSizeAdded;
  Channels(*page).Append(channel);
  return 1;
}

int AddNewProgram(FreqChannel* channel, FreqProgram* program) {
  if (channel == nullptr || program == nullptr) return 0;
  Programs(*channel).Append(program);
  return 1;
}

// With renumber set, ids across the whole table may change, so ids the caller kept can go stale.
// Deleting program 2 of 1, 2, 3 leaves 1, 3 without it and 1, 2 with it.
int DeleProgram(FreqTable* table, int pageId, int channelId, int programId, int renumber) {
  if (table == nullptr) return 0;
  FreqChannel* channel = FindChannel(*table, pageId, channelId);
  if (channel == nullptr) return 0;
  FreqProgram* previous = nullptr;
  FreqProgram* program = Programs(*channel).Find(programId, &previous);
  if (program == nullptr) return 0;
  // Unlinking must come before the release, since it still needs the program's block.
  Programs(*channel).Unlink(program, previous);
  ReleaseProgram(program);
  if (renumber != 0) ReOrderSeq(table);
  return 1;
}

int DeleChannel(FreqTable* table, int pageId, int channelId, int renumber) {
  if (table == nullptr) return 0;
  FreqPage* page = FindPage(*table, pageId);
  if (page == nullptr) return 0;
  FreqChannel* previous = nullptr;
  FreqChannel* channel = Channels(*page).Find(channelId, &previous);
  if (channel == nullptr) return 0;
  RemoveChannel(*page, channel, previous);
  if (renumber != 0) ReOrderSeq(table);
  return 1;
}

// Takes no renumber flag: a successful delete renumbers the whole table and sets its pageSize to
// 168.
int DelePage(FreqTable* table, int pageId) {
  if (table == nullptr) return 0;
  FreqPage* previous = nullptr;
  FreqPage* page = Pages(*table).Find(pageId, &previous);
  if (page == nullptr) return 0;
  RemovePage(*table, page, previous);
  ReOrderSeq(table);
  return 1;
}

int DeleTable(FreqTable* table) {
  if (table == nullptr) return 0;
  ReleaseTable(table);
  return 1;
}

// Ids follow list position, counting from 1. A page whose two channels hold two programs and one
// gets program ids 1, 2 and 1, but programNumber 1, 2 and 3.
void ReOrderSeq(FreqTable* table) {
  if (table == nullptr) return;
  table->pageSize = kPageSizeRenumbered;
  int32_t pageId = 0;
  ForEachCounted(table->firstPage, table->pageCount, [&](FreqPage* page) {
    page->id = ++pageId;
    page->channelSize = kChannelSize;
    // Programs are numbered through the whole page in list order, as the TV program
    // numbers them when it copies a table, so numbers stay unique within a page.
    int32_t programNumber = 0;
    int32_t channelId = 0;
    ForEachCounted(page->firstChannel, page->channelCount, [&](FreqChannel* channel) {
      channel->id = ++channelId;
      channel->programSize = kProgramSizeAdded;
      int32_t programId = 0;
      ForEachCounted(channel->firstProgram, channel->programCount, [&](FreqProgram* program) {
        program->id = ++programId;
        program->programNumber = ++programNumber;
      });
    });
  });
}

}  // extern "C"
