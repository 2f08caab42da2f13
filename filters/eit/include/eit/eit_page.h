// The EIT filter's property page: a small guide viewer. It chooses present/following or
// schedule collection, waits for the completion message, lists the collected services and
// shows the events of the one selected. Toolkit-free: the program shows the fields below
// and hands the page its commands by control id.
#pragma once

#include <string>
#include <vector>

#include "eit/eit.h"
#include "media/property_page.h"

namespace zun::eit {

inline constexpr wchar_t kEitPageName[] = L"ZunEIT's PropertyPage";
inline constexpr wchar_t kEitPageTitle[] = L"EPG";

enum EitPageControl : int {
  kServiceTree = 1001,
  kEventList = 1002,
  kPresentFollowingButton = 1003,
  kScheduleButton = 1004,
  kTotalStatic = 1005,
  kAvailableStatic = 1006,
};

class CEitPropertyPage final : public CBasePropertyPage {
 public:
  explicit CEitPropertyPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  struct EventRow {
    std::string name, start, duration;
  };

  // The page's window (it receives WM_ZUN_EIT_COMPLETE).
  void SetWindow(HWND window) { window_ = window; }
  void OnCommand(int command);
  void OnCompleteMessage();
  // A key press, key release or double click in the tree with `item` selected.
  void ChooseService(const std::string& item);

  const std::vector<std::string> columns = {"Program Name", "Start Time", "Duration Time"};
  static constexpr int kColumnWidth = 100;
  const std::vector<std::string>& TreeItems() const { return tree_items_; }
  bool TreeEnabled() const { return tree_enabled_; }
  bool ScheduleButtonEnabled() const { return schedule_enabled_; }
  const std::vector<EventRow>& Rows() const { return rows_; }
  const std::string& TotalText() const { return total_text_; }
  const std::string& AvailableText() const { return available_text_; }

 protected:
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;

 private:
  void FillTree();
  int ListedCount() const;

  IZunEit* eit_ = nullptr;
  HWND window_ = nullptr;
  int mode_ = 0;
  bool tree_filled_ = false;
  bool tree_enabled_ = false;
  bool schedule_enabled_ = true;
  std::vector<std::string> tree_items_;
  std::vector<EventRow> rows_;
  std::string total_text_, available_text_;
};

}  // namespace zun::eit
