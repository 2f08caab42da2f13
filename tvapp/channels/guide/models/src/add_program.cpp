/*
 * Lists the programs of a chain that a group does not hold yet and appends the marked ones to a
 * group. The constructor fills the entries once; Toggle marks them by index, and Apply then turns
 * the marks into references in the order of the entries. Apply reads the marks without clearing
 * them, so a second call appends the same programs again.
 */
#include "guide/add_program.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "clustora/clustora.h"
#include "guide/program_rows.h"

namespace zun::guide {
namespace {

// Ends at refCount or at the end of the chain, whichever comes first, so a count larger than the
// chain meets no null pointer.
bool GroupHolds(const GroupEntry* group, int number) {
  const GroupProgramRef* ref = group->firstRef;
  for (int r = 0; r < group->refCount && ref != nullptr; ++r, ref = ref->next)
    if (ref->programNumber == number) return true;
  return false;
}

// The lock is tested before scrambling, so a program with both counts as locked; KindOf of the
// program rows tests them the other way round.
int CategoryOf(const FreqProgram& program) {
  if (program.lockMode != 0) return kImageLocked;
  if (program.scrambled != 0) return kImageScrambled;
  return program.videoPid != 0 ? kImageTv : kImageRadio;
}

}  // namespace

AddProgramListing::AddProgramListing(const FreqProgram* first, const GroupEntry* current_group) {
  for (const FreqProgram* program = first; program != nullptr; program = program->next) {
    if (current_group != nullptr && GroupHolds(current_group, program->programNumber)) continue;
    // Tested after the group filter, so programs the group already holds use up none of the
    // entries.
    if (static_cast<int>(entries_.size()) == kAddProgramEntries) break;
    entries_.push_back({program->programNumber, CategoryOf(*program), ProgramName(*program), false});
  }
}

void AddProgramListing::Toggle(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  entries_[static_cast<size_t>(index)].checked = !entries_[static_cast<size_t>(index)].checked;
}

std::string AddProgramListing::NumberText(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%4d", number);
  return text;
}

bool AddProgramListing::Apply(GroupIndex& groups, const FreqPage* page, bool all_channel_table) const {
  if (page == nullptr) return false;
  GroupEntry* group = groups.currentGroup;
  if (group == nullptr) {
    group = NewOneGroup();
    if (group == nullptr) return false;
    ++groups.groupCount;
    // The id is the count after the new group is added: with one group present the new one gets 2.
    group->id = groups.groupCount;
    // The record is zero-filled: a shorter name stays terminated.
    std::memcpy(group->name, page->name, static_cast<size_t>(std::min(FreqNameLength(page->name), GROUP_NAME_BYTES)));
    group->pageId = page->id;
    group->kind = all_channel_table ? GROUP_KIND_OTHER : GROUP_KIND_QUICK_SCAN;
    (groups.lastGroup != nullptr ? groups.lastGroup->next : groups.firstGroup) = group;
    groups.lastGroup = group;
    groups.currentGroup = group;
    groups.currentGroupId = group->id;
  }
  bool added = false;
  for (const AddProgramEntry& entry : entries_) {
    if (!entry.checked) continue;
    GroupProgramRef* ref = NewOneGProgram();
    // A failed allocation ends the loop; the references appended before it stay, and the result
    // still reports them.
    if (ref == nullptr) break;
    ref->programNumber = static_cast<uint16_t>(entry.program_number);
    (group->lastRef != nullptr ? group->lastRef->next : group->firstRef) = ref;
    group->lastRef = ref;
    ++group->refCount;
    added = true;
  }
  return added;
}

}  // namespace zun::guide
