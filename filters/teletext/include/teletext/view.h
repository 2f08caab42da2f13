// A teletext view: which page and subpage one window shows, the copy of that subpage as
// characters, its Fastext links, the history of shown pages, and navigation and hit
// testing on them. Drawing is the renderer's (teletext/renderer.h).
//
// A view reads the page store only inside the calls that take a PageStore; the caller holds
// the decoder's lock around them. Everything else works on the view's own copy.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "teletext/charsets.h"
#include "teletext/page_store.h"

namespace zun::teletext {

// View flags.
inline constexpr uint32_t kViewAutoLanguage = 0x01;
inline constexpr uint32_t kViewReveal = 0x02;
inline constexpr uint32_t kViewHold = 0x04;
inline constexpr uint32_t kViewNarrowFont = 0x08;
inline constexpr uint32_t kViewFontMismatch = 0x10;

// Navigation key codes.
inline constexpr int kKeyNextPage = 0x02;
inline constexpr int kKeyPreviousPage = 0x04;
inline constexpr int kKeyHome = 0x10;
inline constexpr int kKeyPreviousMagazine = 0x22;
inline constexpr int kKeyNextMagazine = 0x24;
inline constexpr int kKeyHistoryForward = 0x42;
inline constexpr int kKeyHistoryBack = 0x44;
inline constexpr int kKeyLastSubpage = 0x81;
inline constexpr int kKeyNextSubpage = 0x82;
inline constexpr int kKeyPreviousSubpage = 0x84;
inline constexpr int kKeyFirstSubpage = 0x88;
inline constexpr int kKeyRed = 0xE0;
inline constexpr int kKeyGreen = 0xE9;
inline constexpr int kKeyYellow = 0xE1;
inline constexpr int kKeyCyan = 0xE8;

inline constexpr int kHomePage = 0x100;
// The page numbers a view can be asked for: magazines 1 to 8, pages 00 to FF.
inline constexpr int kFirstPageNumber = 0x100;
inline constexpr int kLastPageNumber = 0x8FF;
inline constexpr int kLinkSlots = 6;
inline constexpr int kPageColumns = 40;
inline constexpr int kFastextDisplayRow = 24;

struct PixelRect {
  int left = -1, top = -1, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct Link {
  uint8_t magazine_bits = 0;
  uint8_t page_byte = 0xFF;
  uint8_t subcode_low = 0x7F;
  uint8_t subcode_high = 0x3F;
  PixelRect rect;
  int Subcode() const { return subcode_high * 256 + subcode_low; }
};

struct HistoryEntry {
  uint8_t magazine = 0, page_byte = 0, subcode_high = 0, subcode_low = 0;
  bool operator==(const HistoryEntry&) const = default;
};

// What a click names.
enum class HitKind : uint8_t { kNothing = 0, kPageNumber = 1, kText = 2, kFastextRow = 3 };
struct Hit {
  HitKind kind = HitKind::kNothing;
  int page = 0;
  std::string text;
};

class View {
 public:
  View();

  // Shows page `page` (hexadecimal form); false when refused by the decimal-only rule.
  bool ShowPage(PageStore& store, int page);
  // Navigates by a key code; false when refused.
  bool KeyCommand(PageStore& store, int code);
  // Whether a page the decoder completed concerns this view: the page and subpage it shows,
  // or any subpage of the page it waits for (asked for before any subpage was stored).
  bool Awaits(int page, int subcode) const;
  // The decoder completed a subpage the view awaits: shows it anew (or the blank page when
  // the store no longer has it).
  void TakeCompleted(PageStore& store, int subcode);
  // Interprets a click at client pixels (x, y) with the given cell size.
  Hit HitTest(PageStore& store, int x, int y, int cell_width, int cell_height);
  // Shows one stored subpage of a page without recording history; false when not stored.
  bool ShowExact(PageStore& store, int page, int subcode);
  // The store was emptied: no history, the blank page.
  void ForgetStore();

  int PageNumber() const { return page_number_; }
  int Subcode() const { return subcode_; }
  bool ShowsBlank() const { return shows_blank_; }
  const std::array<uint8_t, kPageBufferSize>& PageBuffer() const { return shows_blank_ ? blank_ : work_; }
  uint32_t ExtensionMask() const { return extension_mask_; }
  bool HasFastext() const { return (extension_mask_ & (1u << 27)) != 0; }
  std::array<Link, kLinkSlots>& Links() { return links_; }
  const std::vector<HistoryEntry>& History() const { return history_; }
  int HistoryIndex() const { return history_index_; }

  // The set the shown page is drawn in: the page's own subset in the group its X/28 or
  // M/29 packet names, else in the group of the chosen set (the service's language), or with
  // automatic language in the view's designation group.
  int DrawingCharset() const;
  PageLanguage Language() const { return language_; }

  uint32_t flags = 0;
  bool decimal_only = true;
  int chosen_charset = 0;
  int designation_group = 0;

 private:
  void ShowSubpage(PageStore& store, const Subpage& subpage, bool record_history);
  void ShowBlank() {
    shows_blank_ = true;
    waits_for_any_subpage_ = false;
  }
  void RecordHistory();
  void EmptyLinks();
  bool SelectPage(int page);  // current page, entry and subcode; clears links and mask
  bool FollowLink(PageStore& store, int slot);
  bool ShowFirstOrBlank(PageStore& store);
  bool SubpageKey(PageStore& store, int code);
  bool HistoryKey(PageStore& store, int code);

  std::vector<HistoryEntry> history_;
  int history_index_ = -1;
  std::array<Link, kLinkSlots> links_{};
  std::array<uint8_t, kPageBufferSize> blank_{};
  std::array<uint8_t, kPageBufferSize> work_{};
  bool shows_blank_ = true;
  // Blank because its page had no stored subpage when asked for: the first one to come is shown.
  bool waits_for_any_subpage_ = false;
  int page_number_ = kHomePage;
  int subcode_ = 0;
  uint32_t extension_mask_ = 0;
  PageLanguage language_;
};

// The next and previous page numbers of the page keys (decimal digits, magazine 8 as 0).
int NextPageNumber(int page);
int PreviousPageNumber(int page);

}  // namespace zun::teletext
