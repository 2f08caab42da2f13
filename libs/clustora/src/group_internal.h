// What the pieces of Clustora share: allocation and the group file codec, which the
// exports and the fuzz target both use.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "clustora/records.h"

namespace zun::clustora {

// Every record is one zero-filled C heap block, so one release operation serves them all.
template <typename Record>
Record* AllocateRecord() {
  return static_cast<Record*>(std::calloc(1, sizeof(Record)));
}
inline void ReleaseBlock(void* block) {
  std::free(block);
}

// Releases a group with its references.
void ReleaseGroup(GroupEntry* group);

// True when `image` starts with a complete group file header of the right kind.
bool IsGroupImage(std::span<const std::uint8_t> image);

// The group count noted in the header of a group file image.
int GroupCountOf(std::span<const std::uint8_t> image);

// Appends the groups of a group file image to `index`. 0 when a record or a reference
// lies outside the image: the groups completed before stay,
// the one being read is released. Reads nothing outside `image`.
int BuildGroups(std::span<const std::uint8_t> image, GroupIndex& index);

// The group file image of `index`, walking each list by its count. Empty when a list ends
// before its count or a program entry would lie beyond the 24-bit offsets of the file.
std::optional<std::vector<std::uint8_t>> BuildGroupImage(const GroupIndex& index);

}  // namespace zun::clustora
