#include "teletext/decoder.h"

#include <cstring>

#include "teletext/hamming.h"

namespace zun::teletext {
namespace {

// Header bytes after the address (EN 300 706, 9.3.1): units, tens, S1, S2 + C4, S3,
// S4 + C5 C6, C7-C10, C11-C14.
constexpr int kHeaderHammingBytes = 8;
constexpr uint32_t kRowsKeptOnHeader = 1u | 0xE0000000u;      // rows 0 and 29-31
constexpr uint32_t kExtensionsClearedOnHeader = 0x1C000000u;  // rows 26-28

constexpr int kPageEnhancementRow = 28;
constexpr int kMagazineRow = 29;

// The default G0 set designation of a packet X/28 or M/29 of designation code 0 or 4
// (EN 300 706, 9.4.2 and 9.5): bits 8-14 of its first triplet; an X/28 packet counts only for
// a basic level 1 page (page function 0 in bits 1-4).
int CharacterSetDesignation(const uint8_t* data, bool page_packet) {
  constexpr int kPageFunctionMask = 0xF;
  const int code = DecodeHamming84(data[0]);
  if (code != 0 && code != 4) return kNoDesignation;
  const int triplet = DecodeHamming2418(data + 1);
  if (triplet == kHammingRejected || (page_packet && (triplet & kPageFunctionMask) != 0)) return kNoDesignation;
  return (triplet >> 7) & 0x7F;
}

}  // namespace

int Decoder::DecodePacket(std::span<const uint8_t, kPacketSize> packet) {
  const int address0 = DecodeHamming84(packet[0]);
  const int address1 = DecodeHamming84(packet[1]);
  if (address0 == kHammingRejected || address1 == kHammingRejected) return kPacketRejected;
  const int magazine = address0 & 7;
  const int row = address1 * 2 + (address0 >= 8 ? 1 : 0);
  uint8_t data[kRowBytes];
  std::memcpy(data, packet.data() + 2, kRowBytes);

  if (row == kHeaderRow) {
    const int result = DecodeHeader(packet, magazine, data);
    if (result != kRowStored) return result;
  }
  if (row == kMagazineRow) {
    // M/29 sets the magazine's default for pages without their own X/28.
    if (const int designation = CharacterSetDesignation(data, false); designation != kNoDesignation)
      store_.SetMagazineDesignation(magazine, designation);
  }
  Current& current = CurrentFor(magazine);
  if (current.subpage == nullptr) return kNoCurrentPage;
  if (row == kPageEnhancementRow) {
    if (const int designation = CharacterSetDesignation(data, true); designation != kNoDesignation)
      current.subpage->designation = designation;
  }
  if (row >= kFirstExtensionRow) current.subpage->extension_mask |= 1u << row;
  current.subpage->received_rows |= 1u << row;
  std::memcpy(store_.Buffer(*current.subpage) + row * kRowBytes, data, kRowBytes);
  return kRowStored;
}

int Decoder::DecodeHeader(std::span<const uint8_t, kPacketSize> packet, int magazine, uint8_t* data) {
  int value[kHeaderHammingBytes];
  for (int i = 0; i < kHeaderHammingBytes; ++i) {
    value[i] = DecodeHamming84(packet[static_cast<size_t>(2 + i)]);
    if (value[i] == kHammingRejected) {
      // A page header came but cannot be read: the page before it has ended, and the rows
      // that follow belong to a page not known, so they are dropped until the next header
      // rather than written over the page before.
      Current& ended = CurrentFor(magazine);
      if (ended.subpage != nullptr)
        completions_.push_back({ended.magazine * 256 + ended.page_byte, ended.subpage->Subcode()});
      ended = Current{};
      return kPacketRejected;
    }
  }
  const int page_byte = value[1] * 16 + value[0];
  const int subcode_low = value[2] + (value[3] & 7) * 16;
  const int subcode_high = value[4] + (value[5] & 3) * 16;
  uint32_t flags = 0;
  if (value[3] & 8) flags |= kFlagErasePage;
  if (value[5] & 4) flags |= kFlagNewsflash;
  if (value[5] & 8) flags |= kFlagSubtitle;
  flags |= static_cast<uint32_t>(value[6]) << 6;   // C7-C10
  flags |= static_cast<uint32_t>(value[7]) << 10;  // C11-C14

  // The previous page of this magazine (or, serially, of the stream) ends here.
  serial_ = (flags & kFlagMagazineSerial) != 0;
  Current& current = CurrentFor(magazine);
  if (current.magazine != -1 && current.page_byte != -1 && current.subpage != nullptr &&
      page_byte != current.page_byte) {
    completions_.push_back({current.magazine * 256 + current.page_byte, current.subpage->Subcode()});
  }

  const int subcode = subcode_high * 256 + subcode_low;
  PageEntry& entry = store_.Entry(magazine, page_byte);
  Subpage* subpage = entry.Find(subcode);
  if (subpage == nullptr) {
    // The recycled buffer's subpage may be some magazine's current one: forget it first.
    if (const Subpage* oldest = store_.OldestIfFull()) {
      if (serial_current_.subpage == oldest) serial_current_ = Current{};
      for (Current& each : per_magazine_) {
        if (each.subpage == oldest) each = Current{};
      }
    }
    subpage = store_.Insert(magazine, page_byte, subcode);
  }
  if (subpage == nullptr) return kHeaderDropped;

  current.subpage = subpage;
  current.page_byte = page_byte;
  current.magazine = magazine;
  data[0] = static_cast<uint8_t>(magazine);
  data[1] = static_cast<uint8_t>(page_byte);
  data[2] = static_cast<uint8_t>(subcode_low);
  data[3] = static_cast<uint8_t>(subcode_high);
  subpage->header_flags = flags;
  uint8_t* buffer = store_.Buffer(*subpage);
  std::memset(buffer + kRowBytes, 0, 28 * kRowBytes);  // rows 1-28
  subpage->received_rows &= kRowsKeptOnHeader;
  subpage->extension_mask &= ~kExtensionsClearedOnHeader;
  subpage->designation = kNoDesignation;
  return kRowStored;
}

std::vector<Decoder::Completion> Decoder::TakeCompletions() {
  std::vector<Completion> taken;
  taken.swap(completions_);
  return taken;
}

void Decoder::Reset() {
  store_.Clear();
  serial_current_ = Current{};
  per_magazine_.fill(Current{});
  completions_.clear();
}

}  // namespace zun::teletext
