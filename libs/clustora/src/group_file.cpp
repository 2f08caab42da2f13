// The group file: a 27-byte magic, the current group id and the group count (both
// little-endian), the group records, then the program entries of all groups. Inside the
// records every number is big-endian; each reference is the absolute file offset of its
// program entry.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "bytes/byte_stream.h"
#include "group_internal.h"

namespace zun::clustora {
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

// A record: id (1 byte), name (50), page id (1), kind (1, bit 7), spare (6), reference
// count (2), the references (3 each), two zero bytes.
constexpr std::size_t kRefCountAt = 59;
static_assert(1 + GROUP_NAME_BYTES + 1 + 1 + GROUP_SPARE_BYTES == kRefCountAt);

using zun::bytes::ByteOrder;

// The little-endian 16-bit number of the header at `at` (the image holds the header).
std::uint16_t HeaderNumber(std::span<const std::uint8_t> image, std::size_t at) {
  return zun::bytes::ByteReader(image.subspan(at, 2), ByteOrder::kLittleEndian).U16();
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
  zun::bytes::ByteReader fields(image.subspan(at), ByteOrder::kBigEndian);
  if (!fields.Has(kFixedRecordBytes)) return nullptr;
  // The reference count comes before the references: read first, it gives the length.
  const std::size_t refs = zun::bytes::ByteReader(image.subspan(at + kRefCountAt), ByteOrder::kBigEndian).U16();
  record_bytes = kFixedRecordBytes + kReferenceBytes * refs;
  if (!fields.Has(record_bytes)) return nullptr;

  GroupEntry* group = AllocateRecord<GroupEntry>();
  if (group == nullptr) return nullptr;
  group->id = fields.U8();
  fields.Bytes(group->name, GROUP_NAME_BYTES);
  group->pageId = fields.U8();
  group->kind = (fields.U8() & kKindBit) != 0 ? 1 : 0;
  fields.Bytes(group->spare, GROUP_SPARE_BYTES);
  fields.U16();  // the reference count, read above
  for (std::size_t k = 0; k < refs; ++k) {
    const std::size_t entry = fields.U24();
    zun::bytes::ByteReader program(image.subspan(std::min(entry, image.size())), ByteOrder::kBigEndian);
    GroupProgramRef* ref = program.Has(2) ? AllocateRecord<GroupProgramRef>() : nullptr;
    if (ref == nullptr) {
      ReleaseGroup(group);
      return nullptr;
    }
    ref->programNumber = program.U16();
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

int GroupCountOf(std::span<const std::uint8_t> image) {
  return HeaderNumber(image, kCountOffset);
}

int BuildGroups(std::span<const std::uint8_t> image, GroupIndex& index) {
  if (!IsGroupImage(image)) return 0;
  index.currentGroupId = HeaderNumber(image, kCurrentIdOffset);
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

  // The header's numbers are little-endian, the records' and entries' big-endian.
  zun::bytes::ByteWriter header(ByteOrder::kLittleEndian);
  zun::bytes::ByteWriter records(ByteOrder::kBigEndian);
  zun::bytes::ByteWriter entries(ByteOrder::kBigEndian);
  header.Bytes(kMagic.data(), kMagic.size());
  header.U16(index.currentGroupId);
  header.U16(index.groupCount);
  records.Reserve(record_area);
  std::size_t next_entry = kHeaderBytes + record_area;
  for (const GroupEntry* g : groups) {
    records.U8(static_cast<std::uint8_t>(g->id));
    records.Bytes(g->name, GROUP_NAME_BYTES);
    records.U8(static_cast<std::uint8_t>(g->pageId));
    records.U8((g->kind & 1) != 0 ? kKindBit : 0);
    records.Bytes(g->spare, GROUP_SPARE_BYTES);
    records.U16(g->refCount);
    const GroupProgramRef* ref = g->firstRef;
    for (int k = 0; k < g->refCount; ++k, ref = ref->next) {
      if (ref == nullptr || next_entry > kLargestOffset) return std::nullopt;
      records.U24(static_cast<std::uint32_t>(next_entry));
      next_entry += kEntryBytes;
      entries.U16(ref->programNumber);
      entries.U16(0);
    }
    records.U16(0);
  }
  std::vector<std::uint8_t> image = header.Take();
  for (auto* part : {&records, &entries}) {
    const std::vector<std::uint8_t> bytes = part->Take();
    const std::size_t old_size = image.size();
    image.resize(old_size + bytes.size());
    if (!bytes.empty()) std::memcpy(image.data() + old_size, bytes.data(), bytes.size());
  }
  return image;
}

}  // namespace zun::clustora
