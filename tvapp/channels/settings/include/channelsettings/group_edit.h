// The group page's edits of the group index: user groups made and deleted, references
// removed (references added, and groups appended and made current, with
// tvcore/group_records.h), and the positions "<" removed, which the schedule rewrite applies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clustora/records.h"

namespace zun::channels {

// A group made by Add: id = the last group's id + 1 (1 when there is none), the name cut to
// 47 characters, the page id and kind given, no references. Null when memory runs out.
GroupEntry* NewUserGroup(const GroupIndex* groups, const std::string& name, int page_id, int kind);
// Unlinks and frees the group (count lowered) and lowers every later group's id by one.
void DeleteGroup(GroupIndex* groups, GroupEntry* group);

bool HasReference(const GroupEntry* group, int number);
// Unlinks and frees the reference at 1-based `position`; false when there is none.
bool RemoveReferenceAt(GroupEntry* group, int position);
void ClearReferences(GroupEntry* group);
std::vector<int> ReferenceNumbers(const GroupEntry* group);

// The positions "<" removed, in order of removal; at most 65535 are kept.
class RemovedPositions {
 public:
  static constexpr std::size_t kCapacity = 65535;
  void Add(int position) {
    if (positions_.size() < kCapacity && position > 0) positions_.push_back(static_cast<uint16_t>(position));
  }
  const std::vector<uint16_t>& Values() const { return positions_; }

 private:
  std::vector<uint16_t> positions_;
};

}  // namespace zun::channels
