// Operations on Clustora's group records that the TV window's tables and the channel pages
// share: a reference appended to a group, a group appended to the index or made current, a
// location's name as a group name holds it, and the scan group of a location appended or
// made current. The TV window's tables make the scan
// groups again when the group file is damaged; the scans make them for what they found.
// Records come from and go back to the library's heap.
#pragma once

#include <string>

#include "chanvault/records.h"
#include "clustora/records.h"

namespace zun::tvcore {

// Appends a reference to `number`; false when memory runs out.
bool AddReference(GroupEntry* group, int number);

// Appends the group at the end of the index (count raised) and makes it current.
void AppendGroup(GroupIndex* groups, GroupEntry* group);
// Makes the group current (null: none).
void MakeCurrentGroup(GroupIndex* groups, GroupEntry* group);

// The page's name as a group name field holds it.
std::string GroupNameOf(const FreqPage* page);
bool GroupNameEquals(const GroupEntry& group, const std::string& name);

// Appends a group of `kind` named like `page` with a reference per program of the chain
// from `first`, in chain order; its id is the new group count and it becomes current.
// Null (and nothing changed) without programs or memory.
GroupEntry* AppendScanGroup(GroupIndex* groups, const FreqPage* page, int kind, const FreqProgram* first);
// Makes the first group of `kind`, the page's id and the page's name current unless the
// current group already is of this kind and page.
void SelectScanGroup(GroupIndex* groups, const FreqPage* page, int kind);

}  // namespace zun::tvcore
