/*
 * Keeps what one viewer of teletext pages sees: the chosen page and subcode, a converted copy of
 * the page's bytes, its links and a back-and-forward history. Keys and link clicks come down to a
 * page number and subcode that are looked up in the page store, and end in a stored subpage being
 * copied in or in a blank view. While a page is missing, Awaits recognises a matching arrival and
 * TakeCompleted brings it in. The page number has to be set before a subpage is shown, because the
 * language lookup and the history read it.
 */
#include "teletext/view.h"

#include <algorithm>
#include <cstring>

#include "teletext/decoder.h"
#include "teletext/hamming.h"

namespace zun::teletext {
namespace {

constexpr int kHeaderTextStart = 8;
constexpr int kLastConvertedRow = 24;
constexpr int kLinkBytes = 6;
constexpr int kMaxDesignationCode = 3;
constexpr int kDecimalDigitMax = 9;
constexpr size_t kMaxHitText = 40;

// A stream-order text byte as a 7-bit character: bit order reversed, parity dropped.
uint8_t TextCharacter(uint8_t byte) {
  return ReverseBits(byte) & 0x7F;
}

bool IsDecimalPage(int page) {
  return (page & 0x0F) <= kDecimalDigitMax && ((page >> 4) & 0x0F) <= kDecimalDigitMax;
}

// Steps the magazine and drops the page byte, so 0x234 with step 1 gives 0x300. Adding kMagazines
// first keeps the remainder from going negative at magazine 0 with step -1.
int MagazineKeyPage(int page, int step) {
  return ((((page >> 8) & 7) + step + kMagazines) % kMagazines) << 8;
}

}  // namespace

// Page digits are nibbles, so decimal carries are done by hand: 0x199 becomes 0x19A, then 0x1A0,
// then 0x200. The final mask wraps 0x799, which carries to 0x800, round to 0.
int NextPageNumber(int page) {
  page = page >= 0x7FF ? 0 : page + 1;
  if ((page & 0x0F) > kDecimalDigitMax) page = (page & ~0x0F) + 0x10;
  if (((page >> 4) & 0x0F) > kDecimalDigitMax) page = (page & ~0xFF) + 0x100;
  return page & 0x7FF;
}

// Borrows by hand in the same way: 0x200 becomes 0x1FF, then 0x1F9, then 0x199; 0 wraps to 0x799.
int PreviousPageNumber(int page) {
  page = page <= 0 ? 0x7FF : page - 1;
  if ((page & 0x0F) > kDecimalDigitMax) page = (page & ~0x0F) | 0x09;
  if (((page >> 4) & 0x0F) > kDecimalDigitMax) page = (page & ~0xFF) | 0x99;
  return page;
}

View::View() {
  EmptyLinks();
}

void View::EmptyLinks() {
  links_.fill(Link{});
}

bool View::SelectPage(int page) {
  page_number_ = page & 0x7FF;
  subcode_ = 0;
  extension_mask_ = 0;
  EmptyLinks();
  return true;
}

void View::RecordHistory() {
  const HistoryEntry entry{static_cast<uint8_t>((page_number_ >> 8) & 7), static_cast<uint8_t>(page_number_ & 0xFF),
                           static_cast<uint8_t>(subcode_ >> 8), static_cast<uint8_t>(subcode_ & 0xFF)};
  // Selecting the current entry again keeps the entries ahead of it.
  if (history_index_ >= 0 && history_[static_cast<size_t>(history_index_)] == entry) return;
  // A new entry replaces everything ahead of the current one: with A, B, C and B current,
  // recording D leaves A, B, D. An index of -1 empties the list.
  history_.resize(static_cast<size_t>(history_index_ + 1));
  history_.push_back(entry);
  history_index_ = static_cast<int>(history_.size()) - 1;
}

void View::ShowSubpage(PageStore& store, const Subpage& subpage, bool record_history) {
  // The links are decoded further down from these untouched bytes; work_ gets the converted copy.
  const uint8_t* stored = store.Buffer(subpage);
  std::memcpy(work_.data(), stored, kPageBufferSize);
  for (int i = kHeaderTextStart; i < kRowBytes; ++i)
    work_[static_cast<size_t>(i)] = TextCharacter(work_[static_cast<size_t>(i)]);
  for (size_t i = kRowBytes; i < static_cast<size_t>((kLastConvertedRow + 1) * kRowBytes); ++i)
    work_[i] = TextCharacter(work_[i]);
  shows_blank_ = false;
  waits_for_any_subpage_ = false;
  extension_mask_ = subpage.extension_mask;
  subcode_ = subpage.Subcode();
  language_ = store.LanguageOf(page_number_ >> 8, subpage);

  if (HasFastext()) {
    // Packet X/27 (EN 300 706, 9.6.1): a designation code, then six links of six Hamming bytes.
    const uint8_t* row = stored + kFastextRow * kRowBytes;
    const int designation = DecodeHamming84(row[0]);
    if (designation != kHammingRejected && designation <= kMaxDesignationCode) {
      for (int slot = 0; slot < kLinkSlots; ++slot) {
        int value[kLinkBytes];
        bool rejected = false;
        for (int i = 0; i < kLinkBytes && !rejected; ++i) {
          value[i] = DecodeHamming84(row[1 + slot * kLinkBytes + i]);
          rejected = value[i] == kHammingRejected;
        }
        if (rejected) break;
        Link& link = links_[static_cast<size_t>(slot)];
        // These bits are a difference from the current magazine, which FollowLink applies with
        // XOR. value[3] = 8 and value[5] = 4 give 3, so from magazine 1 the link leads to magazine
        // 2.
        link.magazine_bits =
            static_cast<uint8_t>(((value[3] >> 3) & 1) | ((value[5] >> 2) & 1) << 1 | ((value[5] >> 3) & 1) << 2);
        link.page_byte = static_cast<uint8_t>(value[1] * 16 + value[0]);
        link.subcode_low = static_cast<uint8_t>(value[2] + 16 * (value[3] & 7));
        link.subcode_high = static_cast<uint8_t>(value[4] + 16 * (value[5] & 3));
        if (value[0] == 0xF && value[1] == 0xF && link.Subcode() != kAnySubcode) link.page_byte = 0x00;
      }
    }
  }
  if (record_history) RecordHistory();
}

bool View::ShowFirstOrBlank(PageStore& store) {
  if (const Subpage* first = store.EntryOfPage(page_number_).First()) {
    ShowSubpage(store, *first, true);
  } else {
    // SelectPage has left subcode_ at 0; TakeCompleted overwrites it in this entry once a subpage
    // arrives.
    RecordHistory();
    ShowBlank();
    waits_for_any_subpage_ = true;
  }
  return true;
}

bool View::ShowPage(PageStore& store, int page) {
  if (decimal_only && !IsDecimalPage(page)) return false;
  SelectPage(page);
  return ShowFirstOrBlank(store);
}

bool View::FollowLink(PageStore& store, int slot) {
  // A copy, because SelectPage empties links_ before the subcode is read.
  const Link link = links_[static_cast<size_t>(slot)];
  SelectPage((link.page_byte | (page_number_ & 0x700)) ^ (link.magazine_bits << 8));
  if (link.Subcode() == kAnySubcode) return ShowFirstOrBlank(store);
  if (const Subpage* subpage = store.EntryOfPage(page_number_).Find(link.Subcode())) {
    ShowSubpage(store, *subpage, true);
  } else {
    subcode_ = link.Subcode();
    RecordHistory();
    ShowBlank();
  }
  return true;
}

bool View::SubpageKey(PageStore& store, int code) {
  PageEntry& entry = store.EntryOfPage(page_number_);
  auto current = std::find_if(entry.subpages.begin(), entry.subpages.end(),
                              [this](const Subpage& subpage) { return subpage.Subcode() == subcode_; });
  const Subpage* chosen = nullptr;
  // The first bit that matches wins: last, first, previous, next. Previous and next stay on the
  // current subpage at either end, and find nothing when subcode_ is not stored, which leads to a
  // blank view.
  if (code & 0x01) {
    chosen = entry.subpages.empty() ? nullptr : &entry.subpages.back();
  } else if (code & 0x08) {
    chosen = entry.First();
  } else if (code & 0x04) {
    if (current != entry.subpages.end()) chosen = current == entry.subpages.begin() ? &*current : &*std::prev(current);
  } else if (code & 0x02) {
    if (current != entry.subpages.end()) {
      auto next = std::next(current);
      chosen = next == entry.subpages.end() ? &*current : &*next;
    }
  } else {
    return false;
  }
  EmptyLinks();
  extension_mask_ = 0;
  if (chosen != nullptr) {
    ShowSubpage(store, *chosen, true);
  } else {
    RecordHistory();
    ShowBlank();
  }
  return true;
}

bool View::HistoryKey(PageStore& store, int code) {
  if (code & 0x04) {
    if (history_index_ <= 0) return false;
    --history_index_;
  } else if (code & 0x02) {
    if (history_index_ >= static_cast<int>(history_.size()) - 1) return false;
    ++history_index_;
  } else {
    return false;
  }
  const HistoryEntry& entry = history_[static_cast<size_t>(history_index_)];
  page_number_ = (entry.magazine << 8) | entry.page_byte;
  subcode_ = entry.subcode_high * 256 + entry.subcode_low;
  // Blanked first so that a page no longer stored leaves an empty view; the index has moved even
  // when false is returned below.
  ShowBlank();
  EmptyLinks();
  PageEntry& page = store.EntryOfPage(page_number_);
  const Subpage* subpage = page.Find(subcode_);
  if (subpage == nullptr) subpage = page.First();
  if (subpage == nullptr) return false;
  // Not recorded: if First() supplied another subcode, recording it would cut off the entries
  // ahead.
  ShowSubpage(store, *subpage, false);
  return true;
}

bool View::KeyCommand(PageStore& store, int code) {
  if (code >= kKeyRed) {
    if (!HasFastext()) return false;
    int named = -1;
    switch (code) {
      case kKeyRed:
        named = 0;
        break;
      case kKeyGreen:
        named = 1;
        break;
      case kKeyYellow:
        named = 2;
        break;
      case kKeyCyan:
        named = 3;
        break;
      default:
        return false;
    }
    // The key acts like a click at the middle of its link's rectangle, so where rectangles overlap
    // the lowest slot containing that point is followed.
    const PixelRect& rect = links_[static_cast<size_t>(named)].rect;
    const int x = (rect.left + rect.right) / 2;
    const int y = (rect.top + rect.bottom) / 2;
    for (int slot = 0; slot < kLinkSlots; ++slot) {
      if (links_[static_cast<size_t>(slot)].rect.Contains(x, y)) return FollowLink(store, slot);
    }
    return false;
  }
  // Bits 0x80, 0x40 and 0x20 choose subpage, history and magazine keys; with none set it is a page
  // key. For example, 0x82 is next subpage and 0x44 is history back.
  if (code & 0x80) return SubpageKey(store, code);
  if (code & 0x40) return HistoryKey(store, code);
  if (!(code & 0x20)) {
    int page = 0;
    if (code == kKeyHome) {
      page = kHomePage;
    } else if (code & 0x02) {
      page = NextPageNumber(page_number_);
      decimal_only = true;
    } else if (code & 0x04) {
      page = PreviousPageNumber(page_number_);
      decimal_only = true;
    } else {
      return false;
    }
    return ShowPage(store, page);
  }
  // Here 0x04 steps forward and 0x02 back, the reverse of the page keys above.
  if (code & 0x04) {
    SelectPage(MagazineKeyPage(page_number_, 1));
  } else if (code & 0x02) {
    SelectPage(MagazineKeyPage(page_number_, -1));
  } else {
    return false;
  }
  return ShowFirstOrBlank(store);
}

bool View::Awaits(int page, int subcode) const {
  return page == page_number_ && (subcode == subcode_ || waits_for_any_subpage_);
}

void View::TakeCompleted(PageStore& store, int subcode) {
  if (!waits_for_any_subpage_) {
    if (const Subpage* subpage = store.EntryOfPage(page_number_).Find(subcode_)) {
      ShowSubpage(store, *subpage, true);
    } else {
      ShowBlank();
    }
    return;
  }
  const Subpage* subpage = store.EntryOfPage(page_number_).Find(subcode);
  if (subpage == nullptr) return;  // still waiting
  // The history entry made when the page was asked for takes the subpage that came.
  ShowSubpage(store, *subpage, false);
  if (history_index_ >= 0) {
    HistoryEntry& entry = history_[static_cast<size_t>(history_index_)];
    // Rewritten in place only if the current entry is still this page, so waiting for page 0x100
    // and receiving subcode 2 leaves one entry, not two.
    if (entry.magazine == ((page_number_ >> 8) & 7) && entry.page_byte == (page_number_ & 0xFF)) {
      entry.subcode_high = static_cast<uint8_t>(subcode_ >> 8);
      entry.subcode_low = static_cast<uint8_t>(subcode_ & 0xFF);
      return;
    }
  }
  RecordHistory();
}

bool View::ShowExact(PageStore& store, int page, int subcode) {
  // Looked up before SelectPage, so a miss leaves the view as it was.
  const Subpage* subpage = store.EntryOfPage(page).Find(subcode);
  if (subpage == nullptr) return false;
  SelectPage(page);
  ShowSubpage(store, *subpage, false);
  return true;
}

int View::DrawingCharset() const {
  return teletext::DrawingCharset(language_,
                                  (flags & kViewAutoLanguage) ? designation_group : GroupOfCharset(chosen_charset));
}

void View::ForgetStore() {
  history_.clear();
  history_index_ = -1;
  ShowBlank();
}

Hit View::HitTest(PageStore& store, int x, int y, int cell_width, int cell_height) {
  Hit hit;
  if (x < 0 || y < 0 || cell_width <= 0 || cell_height <= 0) return hit;
  const int row = y / cell_height;
  const int column = x / cell_width;
  if (row == kFastextDisplayRow) {
    // Reported for the whole row, whether or not a link lies under the point; following one
    // changes the view at once.
    hit.kind = HitKind::kFastextRow;
    for (int slot = 0; slot < kLinkSlots; ++slot) {
      if (links_[static_cast<size_t>(slot)].rect.Contains(x, y)) {
        FollowLink(store, slot);
        break;
      }
    }
    return hit;
  }
  // A click right of the last column names nothing.
  if (row < 1 || row > 23 || column >= kPageColumns) return hit;
  const uint8_t* text = PageBuffer().data() + row * kRowBytes;
  // The range is half-open. A click just right of a run still finds it: digits in columns 5 to 7
  // and a click in column 8 give begin 5 and end 8.
  auto run_around = [&](auto belongs) {
    int begin = column;
    while (begin > 1 && belongs(text[begin - 1])) --begin;
    int end = column;
    while (end < kPageColumns && belongs(text[end])) ++end;
    return std::pair{begin, end};
  };
  const auto [digit_begin, digit_end] = run_around([](uint8_t c) { return c >= '0' && c <= '9'; });
  // Exactly three digits: 2024 falls through to the word test.
  if (digit_end - digit_begin == 3) {
    hit.kind = HitKind::kPageNumber;
    // Read as hexadecimal because page numbers hold one digit per nibble: "234" becomes 0x234.
    hit.page = std::stoi(std::string(text + digit_begin, text + digit_end), nullptr, 16);
    return hit;
  }
  const auto [word_begin, word_end] = run_around([](uint8_t c) { return c >= '!' && c <= '~'; });
  if (word_end - word_begin >= 2) {
    hit.kind = HitKind::kText;
    hit.text.assign(text + word_begin, text + std::min<int>(word_end, word_begin + static_cast<int>(kMaxHitText)));
  }
  return hit;
}

}  // namespace zun::teletext
