// The slicer's property page: a teletext viewer that registers control 1001 as a view and
// drives it only through the slicer's interfaces. The page is toolkit-free: the program
// shows it from these fields and hands it commands by control id.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "media/property_page.h"
#include "teletext/slicer.h"
#include "ui/messages.h"

namespace zun::teletext {

inline constexpr wchar_t kSlicerPageTitle[] = L"Quillorex Slicer Filter";
// Posted to the page's window when the slicer has reported received pages.
inline constexpr UINT kPagesArrivedMessage = WM_USER + 0x101;
inline constexpr size_t kPageListLimit = 2048;
inline constexpr char kCaptureFile[] = "C:\\forin.bmp";

// Control and command ids of dialog 101 and its context menu.
enum SlicerPageControl : int {
  kViewControl = 1001,
  kPagePrevious = 1003,
  kPageNext = 1004,
  kPageHome = 1005,
  kSubpagePrevious = 1007,
  kRefresh = 1008,
  kSubpageNext = 1011,
  kSubpageFirst = 1013,
  kSubpageLast = 1014,
  kHistoryBackward = 1015,
  kHistoryForward = 1016,
  kFind = 1017,
  kGotoEdit = 1019,
  kGoto = 1020,
  kCapture = 1021,
  kPageList = 1022,
  kLockSubpage = 1023,
  kReveal = 1024,
  kRed = 1025,
  kYellow = 1026,
  kBlue = 1027,
  kGreen = 1028,
  kMenuClear = 2000,
  kMenuAutoLanguage = 2001,
  kMenuFirstCharset = 2002,
};

class CSlicerPropertyPage final : public CBasePropertyPage {
 public:
  explicit CSlicerPropertyPage(IUnknown* outer);
  ~CSlicerPropertyPage() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  struct MenuItem {
    int command;  // 0 for a separator
    std::string text;
    std::vector<MenuItem> submenu;
  };
  struct ListItem {
    std::string text;
    int page;
  };

  // The page's own window and the window of control 1001, from the toolkit.
  void SetWindows(HWND page_window, HWND view_window);
  // A command from a button, the list box (double click) or the context menu.
  void OnCommand(int command);
  // The left button released at (x, y) relative to control 1001, inside it.
  void OnLeftButtonUp(int x, int y);
  // Control 1001 paints: the view's page is drawn into it (on the window's thread).
  void RedrawView();
  // Takes the pages reported since the last call into the list (on the page's thread).
  void DrainPendingPages();

  const std::vector<MenuItem>& ContextMenu() const { return menu_; }
  const std::vector<ListItem>& PageList() const { return page_list_; }
  // How many times the list was emptied on reaching its limit.
  size_t PageListEmptied() const { return page_list_emptied_; }
  void SelectListItem(int index) { selected_ = index; }
  std::string edit_text;
  // The command the last link click opened ("" when none).
  const std::string& LastOpened() const { return last_opened_; }

 protected:
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;

 private:
  static void PageArrived(int page, int reserved);
  static void CharsetEnumerated(TtxCharset charset);
  void KeyAndRedraw(int key);
  void ToggleFlag(DWORD flag);
  void OpenLink(std::string text);

  IZunSlicer* slicer_ = nullptr;
  IZunSlicerCharset* charset_ = nullptr;
  IZunSlicerPages* pages_ = nullptr;
  bool active_ = false;
  HWND page_window_ = nullptr;
  HWND view_window_ = nullptr;
  std::vector<MenuItem> menu_;
  std::vector<ListItem> page_list_;
  size_t page_list_emptied_ = 0;
  int selected_ = -1;
  std::string last_opened_;

  std::mutex pending_lock_;
  std::vector<int> pending_pages_;
};

}  // namespace zun::teletext
