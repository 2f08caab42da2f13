/*
 * Edits user groups and their program references, both kept as singly linked lists with a tail
 * pointer and a count. Removals unlink the node, repair head, tail and count, and then free it.
 * Group ids follow list order, which DeleteGroup restores by renumbering and NewUserGroup relies
 * on for the next id.
 */
#include "channelsettings/group_edit.h"

#include <algorithm>
#include <cstring>

#include "clustora/clustora.h"
#include "tvcore/group_records.h"

namespace zun::channels {
namespace {

constexpr std::size_t kUserGroupNameLimit = 47;

}  // namespace

// Returns a group that is not linked into the index, so the caller has to append it or free it.
// The id is one above the last group's, or 1 for a missing or empty index. Names are cut after 47
// bytes.
GroupEntry* NewUserGroup(const GroupIndex* groups, const std::string& name, int page_id, int kind) {
  GroupEntry* group = NewOneGroup();
  if (group == nullptr) return nullptr;
  group->id = static_cast<uint16_t>(groups != nullptr && groups->lastGroup != nullptr ? groups->lastGroup->id + 1 : 1);
  std::memcpy(group->name, name.data(), std::min(name.size(), kUserGroupNameLimit));
  group->pageId = page_id;
  group->kind = kind;
  return group;
}

// A group that is not in this index is left alone and not freed.
void DeleteGroup(GroupIndex* groups, GroupEntry* group) {
  if (groups == nullptr || group == nullptr) return;
  GroupEntry* previous = nullptr;
  GroupEntry* each = groups->firstGroup;
  for (; each != nullptr && each != group; each = each->next) previous = each;
  if (each == nullptr) return;
  if (previous != nullptr) {
    previous->next = group->next;
  } else {
    groups->firstGroup = group->next;
  }
  if (groups->lastGroup == group) groups->lastGroup = previous;
  // Closes the gap in the ids: deleting 2 from 1, 2, 3, 4 turns 3 and 4 into 2 and 3.
  for (GroupEntry* later = group->next; later != nullptr; later = later->next) --later->id;
  if (groups->currentGroup == group) tvcore::MakeCurrentGroup(groups, nullptr);
  --groups->groupCount;
  ClearReferences(group);
  FreeOneGroup(group);
}

bool HasReference(const GroupEntry* group, int number) {
  if (group == nullptr) return false;
  for (const GroupProgramRef* reference = group->firstRef; reference != nullptr; reference = reference->next) {
    if (reference->programNumber == static_cast<uint16_t>(number)) return true;
  }
  return false;
}

// Positions start at 1. For references 5, 9, 12 and position 2, the loop steps once, leaving
// previous at 5 and reference at 9, so 5 is linked to 12. A position past the end returns false
// and changes nothing.
bool RemoveReferenceAt(GroupEntry* group, int position) {
  if (group == nullptr || position < 1) return false;
  GroupProgramRef* previous = nullptr;
  GroupProgramRef* reference = group->firstRef;
  for (int i = 1; reference != nullptr && i < position; ++i) {
    previous = reference;
    reference = reference->next;
  }
  if (reference == nullptr) return false;
  if (previous != nullptr) {
    previous->next = reference->next;
  } else {
    group->firstRef = reference->next;
  }
  if (group->lastRef == reference) group->lastRef = previous;
  --group->refCount;
  FreeOneGProgram(reference);
  return true;
}

void ClearReferences(GroupEntry* group) {
  if (group == nullptr) return;
  for (GroupProgramRef* reference = group->firstRef; reference != nullptr;) {
    // The link is read before its node is freed.
    GroupProgramRef* next = reference->next;
    FreeOneGProgram(reference);
    reference = next;
  }
  group->firstRef = nullptr;
  group->lastRef = nullptr;
  group->refCount = 0;
}

std::vector<int> ReferenceNumbers(const GroupEntry* group) {
  std::vector<int> numbers;
  if (group == nullptr) return numbers;
  for (const GroupProgramRef* reference = group->firstRef; reference != nullptr; reference = reference->next) {
    numbers.push_back(reference->programNumber);
  }
  return numbers;
}

}  // namespace zun::channels
