// The group file: a 27-byte magic, the current group id and the group count (both
// little-endian), the group records, then the program entries of all groups. Inside the
// records every number is big-endian; each reference is the absolute file offset of its
// program entry.
#include <cstring>
#include <string_view>

#include "group_internal.h"

namespace clustora {
namespace {

constexpr std::string_view kMagic = "Quillorex DTV Program Tbl02";
constexpr std::size_t kCurrentIdOffset = 27;
constexpr std::size_t kCountOffset = 29;
constexpr std::size_t kHeaderBytes = 31;
constexpr std::size_t kFixedRecordBytes = 63;  // a group record without references
constexpr std::size_t kReferenceBytes = 3;
constexpr std::size_t kEntryBytes = 4;
constexpr std::size_t kLargestOffset = 0xFFFFFF;
constexpr std::uint8_t kKindBit = 0x80;

// Record layout.
constexpr std::size_t kIdAt = 0;
constexpr std::size_t kNameAt = 1;
constexpr std::size_t kPageIdAt = 51;
constexpr std::size_t kKindAt = 52;
constexpr std::size_t kSpareAt = 53;
constexpr std::size_t kRefCountAt = 59;
constexpr std::size_t kRefsAt = 61;

std::uint16_t Le16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }
std::uint16_t Be16(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }
std::size_t Be24(const std::uint8_t* at) {
  return (std::size_t{at[0]} << 16) | (std::size_t{at[1]} << 8) | at[2];
}

void PutLe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void PutBe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}
void PutBe24(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void AppendGroup(GroupIndex& index, GroupEntry* group) {
  if (index.lastGroup != nullptr) {
    index.lastGroup->next = group;
  } else {
    index.firstGroup = group;
  }
  index.lastGroup = group;
  ++index.groupCount;
  if (group->id == index.currentGroupId) index.currentGroup = group;
}

void AppendRef(GroupEntry& group, GroupProgramRef* ref) {
  if (group.lastRef != nullptr) {
    group.lastRef->next = ref;
  } else {
    group.firstRef = ref;
  }
  group.lastRef = ref;
  ++group.refCount;
}

// Reads the group record at `at`; null when it does not lie wholly in the image or when a
// reference points outside the image. The name is taken as its 50 bytes: a name that
// fills them has no terminator.
GroupEntry* ReadGroup(std::span<const std::uint8_t> image, std::size_t at, std::size_t& record_bytes) {
  const std::size_t left = image.size() - at;
  if (left < kFixedRecordBytes) return nullptr;
  const std::uint8_t* record = image.data() + at;
  const std::size_t refs = Be16(record + kRefCountAt);
  record_bytes = kFixedRecordBytes + kReferenceBytes * refs;
  if (left < record_bytes) return nullptr;

  GroupEntry* group = AllocateRecord<GroupEntry>();
  if (group == nullptr) return nullptr;
  group->id = record[kIdAt];
  std::memcpy(group->name, record + kNameAt, GROUP_NAME_BYTES);
  group->pageId = record[kPageIdAt];
  group->kind = (record[kKindAt] & kKindBit) != 0 ? 1 : 0;
  std::memcpy(group->spare, record + kSpareAt, GROUP_SPARE_BYTES);
  for (std::size_t k = 0; k < refs; ++k) {
    const std::size_t entry = Be24(record + kRefsAt + kReferenceBytes * k);
    GroupProgramRef* ref = entry <= image.size() - 2 ? AllocateRecord<GroupProgramRef>() : nullptr;
    if (ref == nullptr) {
      ReleaseGroup(group);
      return nullptr;
    }
    ref->programNumber = Be16(image.data() + entry);
    AppendRef(*group, ref);
  }
  return group;
}

}  // namespace

void ReleaseGroup(GroupEntry* group) {
  if (group == nullptr) return;
  for (GroupProgramRef* ref = group->firstRef; ref != nullptr;) {
    GroupProgramRef* next = ref->next;
    ReleaseBlock(ref);
    ref = next;
  }
  ReleaseBlock(group);
}

bool IsGroupImage(std::span<const std::uint8_t> image) {
  return image.size() >= kHeaderBytes && std::memcmp(image.data(), kMagic.data(), kMagic.size()) == 0;
}

int GroupCountOf(std::span<const std::uint8_t> image) { return Le16(image.data() + kCountOffset); }

int BuildGroups(std::span<const std::uint8_t> image, GroupIndex& index) {
  if (!IsGroupImage(image)) return 0;
  index.currentGroupId = Le16(image.data() + kCurrentIdOffset);
  const int groups = GroupCountOf(image);
  std::size_t at = kHeaderBytes;
  for (int g = 0; g < groups; ++g) {
    if (index.groupCount == UINT16_MAX) return 0;  // the index can count no more groups
    std::size_t record_bytes = 0;
    GroupEntry* group = ReadGroup(image, at, record_bytes);
    if (group == nullptr) return 0;
    AppendGroup(index, group);
    at += record_bytes;
  }
  return 1;
}

std::optional<std::vector<std::uint8_t>> BuildGroupImage(const GroupIndex& index) {
  // The groups and the size of their records, walking each list by its count.
  std::vector<const GroupEntry*> groups;
  std::size_t record_area = 0;
  const GroupEntry* group = index.firstGroup;
  for (int g = 0; g < index.groupCount; ++g, group = group->next) {
    if (group == nullptr) return std::nullopt;
    groups.push_back(group);
    record_area += kFixedRecordBytes + kReferenceBytes * group->refCount;
  }

  std::vector<std::uint8_t> records;
  std::vector<std::uint8_t> entries;
  records.reserve(kHeaderBytes + record_area);
  records.insert(records.end(), kMagic.begin(), kMagic.end());
  PutLe16(records, index.currentGroupId);
  PutLe16(records, index.groupCount);
  std::size_t next_entry = kHeaderBytes + record_area;
  for (const GroupEntry* g : groups) {
    records.push_back(static_cast<std::uint8_t>(g->id));
    records.insert(records.end(), g->name, g->name + GROUP_NAME_BYTES);
    records.push_back(static_cast<std::uint8_t>(g->pageId));
    records.push_back((g->kind & 1) != 0 ? kKindBit : 0);
    records.insert(records.end(), g->spare, g->spare + GROUP_SPARE_BYTES);
    PutBe16(records, g->refCount);
    const GroupProgramRef* ref = g->firstRef;
    for (int k = 0; k < g->refCount; ++k, ref = ref->next) {
      if (ref == nullptr || next_entry > kLargestOffset) return std::nullopt;
      PutBe24(records, next_entry);
      next_entry += kEntryBytes;
      PutBe16(entries, ref->programNumber);
      entries.push_back(0);
      entries.push_back(0);
    }
    records.push_back(0);
    records.push_back(0);
  }
  records.insert(records.end(), entries.begin(), entries.end());
  return records;
}

}  // namespace clustora
