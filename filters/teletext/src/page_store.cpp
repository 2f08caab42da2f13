/*
 * Keeps the received pages: an entry per magazine and page byte lists its subpages in order of
 * subcode, and each subpage has one fixed-size buffer in a single region used as a ring. Insert
 * takes the buffer at head_; once head_ meets tail_ the ring is full and the oldest subpage makes
 * room. A caller that holds subpage pointers must ask OldestIfFull before Insert and drop the one
 * it returns.
 */
#include "teletext/page_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zun::teletext {

Subpage* PageEntry::Find(int subcode) {
  for (Subpage& subpage : subpages) {
    if (subpage.Subcode() == subcode) return &subpage;
  }
  return nullptr;
}

PageStore::PageStore() : entries_(kMagazines * kPagesPerMagazine) {
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i].page_byte = static_cast<uint8_t>(i % kPagesPerMagazine);
  // Reserving the full size up front lets NextBuffer grow the region without moving buffers
  // already in use.
  region_.reserve(kRegionSize);
}

PageEntry& PageStore::Entry(int magazine, int page_byte) {
  return entries_[static_cast<size_t>((magazine & 7) * kPagesPerMagazine + (page_byte & 0xFF))];
}

Subpage* PageStore::Insert(int magazine, int page_byte, int subcode) {
  try {
    // Evicting comes before the search because the oldest subpage may sit in this same entry, and
    // erasing it could spoil the position found.
    if (head_ != kNoOffset && head_ == tail_) EvictAtHead();
    PageEntry& entry = Entry(magazine, page_byte);
    auto before = std::find_if(entry.subpages.begin(), entry.subpages.end(),
                               [subcode](const Subpage& subpage) { return subpage.Subcode() > subcode; });
    auto added = entry.subpages.emplace(before);
    added->subcode_low = static_cast<uint8_t>(subcode & 0xFF);
    added->subcode_high = static_cast<uint8_t>(subcode >> 8);
    added->buffer_offset = NextBuffer();
    ++subpage_count_;
    return &*added;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

size_t PageStore::NextBuffer() {
  size_t offset = 0;
  if (head_ == kNoOffset) {
    region_.resize(kSystemPageSize);
    offset = tail_;
    head_ = tail_ + kPageBufferSize;
  } else if (tail_ < head_) {
    // Not wrapped yet: commit the next system page when the buffer passes the committed end.
    if (head_ + kPageBufferSize > region_.size()) {
      region_.resize(std::min(region_.size() + kSystemPageSize, kRegionSize));
    }
    offset = head_;
    // After the last buffer head_ wraps to 0, where tail_ still stands, and this equality marks
    // the ring as full.
    head_ = (head_ + kPageBufferSize) % kRegionSize;
  } else if (tail_ == head_) {
    offset = head_;
    // Both offsets advance together, so the ring stays full and the next Insert evicts the next
    // oldest.
    tail_ = head_ = (head_ + kPageBufferSize) % kRegionSize;
  } else {
    offset = head_;
    head_ += kPageBufferSize;
  }
  // Also wipes the four bytes AtHead reads; the decoder fills them again when it copies the header
  // row.
  std::memset(region_.data() + offset, 0, kPageBufferSize);
  return offset;
}

const Subpage* PageStore::OldestIfFull() const {
  if (head_ == kNoOffset || head_ != tail_) return nullptr;
  return AtHead();
}

const Subpage* PageStore::AtHead() const {
  // The buffer names its own subpage in its first four bytes.
  const uint8_t* buffer = region_.data() + head_;
  const PageEntry& entry = entries_[static_cast<size_t>((buffer[0] & 7) * kPagesPerMagazine + buffer[1])];
  for (const Subpage& subpage : entry.subpages) {
    if (subpage.buffer_offset == head_) return &subpage;
  }
  return nullptr;
}

void PageStore::EvictAtHead() {
  const Subpage* oldest = AtHead();
  if (oldest == nullptr) return;
  const uint8_t* buffer = region_.data() + head_;
  PageEntry& entry = Entry(buffer[0], buffer[1]);
  for (auto it = entry.subpages.begin(); it != entry.subpages.end(); ++it) {
    if (&*it == oldest) {
      entry.subpages.erase(it);
      --subpage_count_;
      return;
    }
  }
}

void PageStore::Clear() {
  for (PageEntry& entry : entries_) entry.subpages.clear();
  region_.clear();
  region_.shrink_to_fit();
  region_.reserve(kRegionSize);
  head_ = kNoOffset;
  tail_ = 0;
  subpage_count_ = 0;
  magazine_designations_.fill(kNoDesignation);
}

// The page's own X/28 designation wins over the magazine's M/29 one; with neither, kNoDesignation
// is passed on.
PageLanguage PageStore::LanguageOf(int magazine, const Subpage& subpage) const {
  const int designation = subpage.designation != kNoDesignation
                              ? subpage.designation
                              : magazine_designations_[static_cast<size_t>(magazine & 7)];
  return PageLanguage{OptionSubsetOfHeader(subpage.header_flags), designation};
}

}  // namespace zun::teletext
