// The teletext page store: every received subpage of every page of the eight magazines.
//
// Page buffers (32 rows of 40 bytes) live in one region used as a ring of 5120 buffers.
// The region is reserved once and committed a system page at a time as the ring's head
// advances, so memory grows only with what is received; once all buffers are in use the
// oldest one is recycled and its subpage removed from its page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "teletext/charsets.h"

namespace zun::teletext {

inline constexpr int kMagazines = 8;
inline constexpr int kPagesPerMagazine = 256;
inline constexpr int kRowBytes = 40;
inline constexpr int kPageRows = 32;
inline constexpr size_t kPageBufferSize = kRowBytes * kPageRows;  // 1280
inline constexpr size_t kRegionSize = 0x640000;                   // 5120 page buffers
inline constexpr size_t kSystemPageSize = 4096;
inline constexpr size_t kNoOffset = kRegionSize;  // "none"

// Header control bits as kept in a subpage's header flags.
inline constexpr uint32_t kFlagErasePage = 0x8;           // C4
inline constexpr uint32_t kFlagNewsflash = 0x10;          // C5
inline constexpr uint32_t kFlagSubtitle = 0x20;           // C6
inline constexpr uint32_t kFlagSuppressHeader = 0x40;     // C7
inline constexpr uint32_t kFlagUpdate = 0x80;             // C8
inline constexpr uint32_t kFlagInterrupted = 0x100;       // C9
inline constexpr uint32_t kFlagInhibitDisplay = 0x200;    // C10
inline constexpr uint32_t kFlagMagazineSerial = 0x400;    // C11
inline constexpr uint32_t kFlagNationalOptionShift = 11;  // C12-C14 in bits 11-13

// The subcode of links that name no particular subpage.
inline constexpr int kAnySubcode = 0x3F7F;

struct Subpage {
  uint8_t subcode_low = 0;
  uint8_t subcode_high = 0;
  uint32_t header_flags = 0;
  uint32_t received_rows = 0;   // bit Y: packet Y stored since the last header
  uint32_t extension_mask = 0;  // bit Y for Y = 26..31: packet Y stored
  size_t buffer_offset = kNoOffset;
  // The default G0 set designation of its X/28/0 or X/28/4 packet since the last header.
  int designation = kNoDesignation;

  int Subcode() const { return subcode_high * 256 + subcode_low; }
};

struct PageEntry {
  uint8_t page_byte = 0;
  std::list<Subpage> subpages;  // ascending subcode

  Subpage* Find(int subcode);
  Subpage* First() { return subpages.empty() ? nullptr : &subpages.front(); }
};

class PageStore {
 public:
  PageStore();
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  // The page entry of a magazine as held (0 for magazine 8) and a page byte.
  PageEntry& Entry(int magazine, int page_byte);
  // The entry of a page number (magazine * 256 + page byte, magazine 8 as 0).
  PageEntry& EntryOfPage(int page_number) { return Entry((page_number >> 8) & 7, page_number & 0xFF); }

  // A new subpage record in its subcode order, with a fresh zeroed ring buffer (evicting the
  // oldest buffer's subpage when the ring is full). Null when no record can be made.
  Subpage* Insert(int magazine, int page_byte, int subcode);

  // The subpage whose buffer the next Insert recycles, or null while the ring has room.
  const Subpage* OldestIfFull() const;

  uint8_t* Buffer(const Subpage& subpage) { return region_.data() + subpage.buffer_offset; }
  const uint8_t* Buffer(const Subpage& subpage) const { return region_.data() + subpage.buffer_offset; }

  // Frees every record and the committed region, and forgets the magazines' designations.
  void Clear();

  // The default G0 set designation of a magazine's M/29/0 or M/29/4 packet.
  void SetMagazineDesignation(int magazine, int designation) {
    magazine_designations_[static_cast<size_t>(magazine & 7)] = designation;
  }
  // What a stored subpage of a magazine says of its characters: its header's national
  // option subset and its own designation, else its magazine's.
  PageLanguage LanguageOf(int magazine, const Subpage& subpage) const;

  size_t SubpageCount() const { return subpage_count_; }
  size_t CommittedBytes() const { return region_.size(); }

 private:
  size_t NextBuffer();
  void EvictAtHead();
  const Subpage* AtHead() const;

  std::vector<PageEntry> entries_;  // kMagazines * kPagesPerMagazine
  std::vector<uint8_t> region_;     // capacity kRegionSize, size = committed bytes
  size_t head_ = kNoOffset;
  size_t tail_ = 0;
  size_t subpage_count_ = 0;
  std::array<int, kMagazines> magazine_designations_{kNoDesignation, kNoDesignation, kNoDesignation, kNoDesignation,
                                                     kNoDesignation, kNoDesignation, kNoDesignation, kNoDesignation};
};

}  // namespace zun::teletext
