/*
 * Turns a property page's buttons, menu choices and clicks into calls on a teletext slicer, and
 * gathers the page numbers the slicer reports. OnConnect takes the interfaces and builds the
 * context menu, OnActivate registers the view window and the page callback, and OnDisconnect lets
 * go of it all. Reports travel from PageArrived on the worker thread through a locked queue and a
 * posted message to DrainPendingPages, which fills the list on the page's own thread. SetWindows
 * has to run before activation, because the view window identifies the view in slicer calls.
 */
#include "teletext/slicer_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "com/ptr.h"
#include "teletext/link_text.h"
#include "teletext/view.h"
#include "ui/window.h"
#include "win/process.h"

namespace zun::teletext {
namespace {

// The page the slicer reports received pages to, and the character sets it enumerated:
// the page callback and the enumeration callback are plain functions.
std::mutex g_page_lock;
// One pointer serves the whole process, so reports go to the page activated last. Guarded by
// g_page_lock.
CSlicerPropertyPage* g_reporting_page = nullptr;
std::vector<TtxCharset> g_charsets;

struct KeyOfCommand {
  int command;
  int key;
};
constexpr KeyOfCommand kKeyCommands[] = {
    {kPagePrevious, kKeyPreviousPage},
    {kPageNext, kKeyNextPage},
    {kPageHome, kKeyHome},
    {kSubpagePrevious, kKeyPreviousSubpage},
    {kSubpageNext, kKeyNextSubpage},
    {kSubpageFirst, kKeyFirstSubpage},
    {kSubpageLast, kKeyLastSubpage},
    {kHistoryBackward, kKeyHistoryBack},
    {kHistoryForward, kKeyHistoryForward},
    {kRed, kKeyRed},
    {kYellow, kKeyYellow},
    {kBlue, kKeyCyan},
    {kGreen, kKeyGreen},
};

}  // namespace

CSlicerPropertyPage::CSlicerPropertyPage(IUnknown* outer)
    : CBasePropertyPage(kSlicerPageName, outer, kSlicerPageTitle) {}

// PageArrived holds the same lock for as long as it uses the page, so destruction waits for a
// report in progress and later ones find null.
CSlicerPropertyPage::~CSlicerPropertyPage() {
  std::lock_guard lock(g_page_lock);
  if (g_reporting_page == this) g_reporting_page = nullptr;
}

CUnknown* CSlicerPropertyPage::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CSlicerPropertyPage(outer);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

void CSlicerPropertyPage::SetWindows(HWND page_window, HWND view_window) {
  page_window_ = page_window;
  view_window_ = view_window;
}

// Takes no lock itself: OnConnect already holds g_page_lock around the enumeration, and a
// std::mutex must not be locked twice by one thread.
void CSlicerPropertyPage::CharsetEnumerated(TtxCharset charset) {
  g_charsets.push_back(charset);
}

// Only the slicer interface is required. The other two may stay null, so their uses are checked.
HRESULT CSlicerPropertyPage::OnConnect(IUnknown* object) {
  if (FAILED(com::QueryInterfaceAs(object, &slicer_))) return E_NOINTERFACE;
  com::QueryInterfaceAs(object, &charset_);
  com::QueryInterfaceAs(object, &pages_);
  // An entry with a submenu becomes a popup, and one with command 0 and no submenu becomes a
  // separator.
  menu_ = {{0, "Chart", {{kPagePrevious, "Page up", {}}, {kPageNext, "Page down", {}}, {kPageHome, "Home", {}}}},
           {0, "", {}},
           {kMenuClear, "Clear", {}},
           {0, "", {}},
           {kMenuAutoLanguage, "auto language detects", {}}};
  {
    std::lock_guard lock(g_page_lock);
    g_charsets.clear();
    if (charset_ != nullptr) charset_->EnumCharsets(&CSlicerPropertyPage::CharsetEnumerated);
    for (size_t i = 0; i < g_charsets.size(); ++i) {
      // The command encodes the index into g_charsets: the third character set gets
      // kMenuFirstCharset + 2, which OnCommand subtracts back to 2.
      menu_.push_back({kMenuFirstCharset + static_cast<int>(i), g_charsets[i].name, {}});
    }
  }
  active_ = false;
  return S_OK;
}

HRESULT CSlicerPropertyPage::OnDisconnect() {
  if (slicer_ == nullptr) return E_UNEXPECTED;
  if (charset_ != nullptr) charset_->SetPageCallback(nullptr);
  {
    std::lock_guard lock(g_page_lock);
    if (g_reporting_page == this) g_reporting_page = nullptr;
  }
  menu_.clear();
  for (IUnknown* held :
       {static_cast<IUnknown*>(slicer_), static_cast<IUnknown*>(charset_), static_cast<IUnknown*>(pages_)}) {
    if (held != nullptr) held->Release();
  }
  // Cleared pointers make a second disconnect return E_UNEXPECTED instead of releasing twice.
  slicer_ = nullptr;
  charset_ = nullptr;
  pages_ = nullptr;
  return S_OK;
}

HRESULT CSlicerPropertyPage::OnActivate() {
  active_ = true;
  if (slicer_ != nullptr) slicer_->AddView(view_window_);
  {
    std::lock_guard lock(g_page_lock);
    // Set before the callback is installed, so the first report already finds its page.
    g_reporting_page = this;
  }
  if (charset_ != nullptr) charset_->SetPageCallback(&CSlicerPropertyPage::PageArrived);
  return S_OK;
}

HRESULT CSlicerPropertyPage::OnDeactivate() {
  if (slicer_ != nullptr) slicer_->RemoveView(view_window_);
  active_ = false;
  return S_OK;
}

void CSlicerPropertyPage::PageArrived(int page, int /*reserved*/) {
  // Called on the slicer's worker thread: the list belongs to the page's thread, so the
  // page is only told to look.
  std::lock_guard lock(g_page_lock);
  if (g_reporting_page == nullptr) return;
  {
    // Lock order is g_page_lock, then pending_lock_. DrainPendingPages takes only the second.
    std::lock_guard pending(g_reporting_page->pending_lock_);
    g_reporting_page->pending_pages_.push_back(page);
  }
  if (g_reporting_page->page_window_ != nullptr)
    PostMessage(g_reporting_page->page_window_, kPagesArrivedMessage, 0, 0);
}

void CSlicerPropertyPage::DrainPendingPages() {
  std::vector<int> pages;
  {
    std::lock_guard pending(pending_lock_);
    // Swapping empties the queue in one short step, so the worker is not held up while the texts
    // are formatted.
    pages.swap(pending_pages_);
  }
  for (int page : pages) {
    if (page_list_.size() >= kPageListLimit) {
      page_list_.clear();
      // The dialog compares this count with its own to notice a restart, which the list's size
      // alone might not show.
      ++page_list_emptied_;
    }
    char text[16];
    // The text keeps the low 11 bits while the entry keeps the full number: 0x900 is listed as
    // "0x100".
    std::snprintf(text, sizeof text, "0x%03X", page & 0x7FF);
    page_list_.push_back({text, page});
  }
}

// Needs a non-null slicer_, which OnCommand checks first.
void CSlicerPropertyPage::KeyAndRedraw(int key) {
  slicer_->KeyCommand(view_window_, key);
  slicer_->Redraw(view_window_, 0);
}

void CSlicerPropertyPage::ToggleFlag(DWORD flag) {
  const DWORD flags = static_cast<DWORD>(slicer_->GetViewFlags(view_window_));
  // XOR flips just this flag and leaves the view's others as they were.
  slicer_->SetViewFlags(view_window_, flags ^ flag);
}

void CSlicerPropertyPage::OnCommand(int command) {
  if (slicer_ == nullptr) return;
  for (const KeyOfCommand& entry : kKeyCommands) {
    if (entry.command == command) return KeyAndRedraw(entry.key);
  }
  switch (command) {
    case kGoto: {
      const std::string digits = edit_text.substr(0, 3);
      // At most three characters are read as hex: "1234" goes to page 0x123, and text without a
      // leading hex number gives 0.
      slicer_->SetPage(view_window_, static_cast<int>(std::strtol(digits.c_str(), nullptr, 16)));
      slicer_->Redraw(view_window_, 0);
      break;
    }
    case kCapture:
      slicer_->SavePageBitmap(view_window_, kCaptureFile);
      break;
    case kPageList:
      // The selection may be -1 or outlast an emptied list, so both ends are checked.
      if (selected_ >= 0 && selected_ < static_cast<int>(page_list_.size())) {
        char text[16];
        std::snprintf(text, sizeof text, "%03X", page_list_[static_cast<size_t>(selected_)].page);
        edit_text = text;
      }
      break;
    case kLockSubpage:
      ToggleFlag(kViewHold);
      break;
    case kReveal:
      ToggleFlag(kViewReveal);
      break;
    case kMenuClear:
      if (pages_ != nullptr) pages_->ResetPages();
      slicer_->Redraw(view_window_, 0);
      break;
    case kRefresh:
      slicer_->Redraw(view_window_, 0);
      break;
    case kMenuAutoLanguage:
      ToggleFlag(kViewAutoLanguage);
      break;
    default: {
      const size_t index = static_cast<size_t>(command - kMenuFirstCharset);
      std::lock_guard lock(g_page_lock);
      // A command below the first character set wraps to a huge unsigned index; the first test
      // rejects it explicitly.
      if (command >= kMenuFirstCharset && index < g_charsets.size()) {
        slicer_->SetCharsetByCode(view_window_, g_charsets[index].first_code);
        slicer_->Redraw(view_window_, 0);
      }
      break;
    }
  }
}

void CSlicerPropertyPage::OnLeftButtonUp(int x, int y) {
  if (slicer_ == nullptr) return;
  last_opened_.clear();
  if (const HitResult* hit = slicer_->HitTest(view_window_, x, y)) {
    if (hit->kind == static_cast<BYTE>(HitKind::kPageNumber)) {
      slicer_->SetPage(view_window_, hit->page);
    } else if (hit->kind == static_cast<BYTE>(HitKind::kText) || hit->kind == static_cast<BYTE>(HitKind::kFastextRow)) {
      // strnlen stops at the array's end, so text filling the whole field needs no terminator.
      OpenLink(std::string(hit->text, strnlen(hit->text, sizeof hit->text)));
    }
  }
  slicer_->Redraw(view_window_, 0);
}

void CSlicerPropertyPage::RedrawView() {
  if (slicer_ != nullptr && active_) slicer_->Redraw(view_window_, 0);
}

void CSlicerPropertyPage::OpenLink(std::string text) {
  const std::string command = LinkCommand(std::move(text));
  // An empty command means there is nothing to open, and last_opened_ stays empty as
  // OnLeftButtonUp left it.
  if (command.empty()) return;
  last_opened_ = command;
  ShellExecute(nullptr, "open", command.c_str(), nullptr, nullptr, SW_MAXIMIZE);
}

}  // namespace zun::teletext
