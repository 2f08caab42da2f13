// What the pieces of Chanvault share: allocation, the release of whole tables, and the
// file image codec that the exports and the fuzz target both use.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "chanvault/records.h"

namespace zun::chanvault {

// Every record and sub-record is one zero-filled C heap block, so one release operation
// serves them all (FreeTable and its three other names).
template <typename Record>
Record* AllocateRecord() {
  return static_cast<Record*>(std::calloc(1, sizeof(Record)));
}
inline void ReleaseBlock(void* block) {
  std::free(block);
}

// Calls `visit` on the first `count` nodes of a list, stopping early at a null next. Lists
// are walked by their counts: the TV program's copies chain the last program of a channel
// to the first of the next channel, so a next pointer alone does not end a list. The next
// pointer is read before the visit, so `visit` may release the node.
template <typename Node, typename Visit>
void ForEachCounted(Node* first, int32_t count, Visit&& visit) {
  Node* node = first;
  for (int32_t i = 0; i < count && node != nullptr; ++i) {
    Node* next = node->next;
    visit(node);
    node = next;
  }
}

// One singly linked list as its owner keeps it: count, first and last.
template <typename Node>
struct ListView {
  int32_t& count;
  Node*& first;
  Node*& last;

  void Append(Node* node) {
    if (last != nullptr) {
      last->next = node;
    } else {
      first = node;
    }
    last = node;
    ++count;
  }

  // The first of the list's `count` nodes whose id is `id`, with its predecessor (null
  // for the first node).
  Node* Find(int32_t id, Node** previous) const {
    Node* before = nullptr;
    Node* found = nullptr;
    ForEachCounted(first, count, [&](Node* node) {
      if (found != nullptr) return;
      if (node->id == id) {
        found = node;
        *previous = before;
      }
      before = node;
    });
    return found;
  }

  // Takes `node`, whose predecessor is `previous`, out of the list; a list whose count
  // reaches 0 has both pointers null.
  void Unlink(Node* node, Node* previous) {
    if (previous != nullptr) {
      previous->next = node->next;
    } else {
      first = node->next;
    }
    if (last == node) last = previous;
    node->next = nullptr;
    if (--count == 0) first = last = nullptr;
  }
};

inline ListView<FreqPage> Pages(FreqTable& table) {
  return {table.pageCount, table.firstPage, table.lastPage};
}
inline ListView<FreqChannel> Channels(FreqPage& page) {
  return {page.channelCount, page.firstChannel, page.lastChannel};
}
inline ListView<FreqProgram> Programs(FreqChannel& channel) {
  return {channel.programCount, channel.firstProgram, channel.lastProgram};
}

// Release a program with its sub-records, a channel with its programs, a page with its
// channels, a table with its pages. Each walks its lists by their counts.
void ReleaseProgram(FreqProgram* program);
void ReleaseChannel(FreqChannel* channel);
void ReleasePage(FreqPage* page);
void ReleaseTable(FreqTable* table);

// The table a file image holds, or null when the image is not a table file, is short or
// corrupt, or its records hold values no table of the suite holds (RecordsHoldTheirValues).
// Reads nothing outside `image`.
FreqTable* ParseTableImage(std::span<const std::uint8_t> image);

// Whether every record of `table` holds values the suite's records can hold: names
// without control codes, frequencies within the television bands, PIDs that can carry a
// stream (or 0 for none), codes and flags within their lists, lock times within a day.
// A file that reads whole but fails this was damaged on the disk.
bool RecordsHoldTheirValues(const FreqTable& table);

// The version-20 file image of `table`, walking each list by its count. Empty when a list
// ends before its count or a count is negative.
std::optional<std::vector<std::uint8_t>> BuildTableImage(const FreqTable& table);

}  // namespace zun::chanvault
