/*
 * Builds groups and chooses the current one. AppendScanGroup turns a page's program chain into a
 * group of references, numbers it and hands it to AppendGroup, which links it in and makes it
 * current. SelectScanGroup later finds such a group again by kind, page and name. The current
 * pointer and the current id are changed together.
 */
#include "tvcore/group_records.h"

#include <algorithm>
#include <cstring>

#include "clustora/clustora.h"

namespace zun::tvcore {

bool AddReference(GroupEntry* group, int number) {
  if (group == nullptr) return false;
  GroupProgramRef* reference = NewOneGProgram();
  if (reference == nullptr) return false;
  // References hold 16 bits, so the number has to lie between 0 and 65535.
  reference->programNumber = static_cast<uint16_t>(number);
  if (group->lastRef != nullptr) {
    group->lastRef->next = reference;
  } else {
    group->firstRef = reference;
  }
  group->lastRef = reference;
  ++group->refCount;
  return true;
}

// The index takes over the group. Its id must already be set, because MakeCurrentGroup copies it.
void AppendGroup(GroupIndex* groups, GroupEntry* group) {
  if (groups == nullptr || group == nullptr) return;
  group->next = nullptr;
  if (groups->lastGroup != nullptr) {
    groups->lastGroup->next = group;
  } else {
    groups->firstGroup = group;
  }
  groups->lastGroup = group;
  ++groups->groupCount;
  MakeCurrentGroup(groups, group);
}

void MakeCurrentGroup(GroupIndex* groups, GroupEntry* group) {
  if (groups == nullptr) return;
  groups->currentGroup = group;
  groups->currentGroupId = group != nullptr ? group->id : 0;
}

std::string GroupNameOf(const FreqPage* page) {
  // Capped so that the name fits a group's name field, as the memcpy in AppendScanGroup requires.
  const int32_t length = std::min<int32_t>(FreqNameLength(page->name), GROUP_NAME_BYTES);
  return std::string(page->name, static_cast<std::size_t>(length));
}

bool GroupNameEquals(const GroupEntry& group, const std::string& name) {
  const int32_t length = GroupNameLength(group.name);
  // Lengths are compared first, so memcmp never reads past the shorter name.
  return static_cast<std::size_t>(length) == name.size() && std::memcmp(group.name, name.data(), name.size()) == 0;
}

GroupEntry* AppendScanGroup(GroupIndex* groups, const FreqPage* page, int kind, const FreqProgram* first) {
  if (groups == nullptr || page == nullptr || first == nullptr) return nullptr;
  GroupEntry* group = NewOneGroup();
  if (group == nullptr) return nullptr;
  const std::string name = GroupNameOf(page);
  std::memcpy(group->name, name.data(), name.size());
  group->kind = kind;
  group->pageId = page->id;
  for (const FreqProgram* program = first; program != nullptr; program = program->next) {
    if (!AddReference(group, program->programNumber)) break;
  }
  // Must precede AppendGroup, which raises the count: with two groups present, the new one gets id
  // 3.
  group->id = static_cast<uint16_t>(groups->groupCount + 1);
  AppendGroup(groups, group);
  return group;
}

void SelectScanGroup(GroupIndex* groups, const FreqPage* page, int kind) {
  if (groups == nullptr || page == nullptr) return;
  const GroupEntry* current = groups->currentGroup;
  // A current group that already belongs to this page and kind is kept, even under another name.
  if (current != nullptr && current->kind == kind && current->pageId == page->id) return;
  const std::string name = GroupNameOf(page);
  for (GroupEntry* group = groups->firstGroup; group != nullptr; group = group->next) {
    if (group->kind == kind && group->pageId == page->id && GroupNameEquals(*group, name)) {
      groups->currentGroup = group;
      groups->currentGroupId = group->id;
      return;
    }
  }
}

}  // namespace zun::tvcore
