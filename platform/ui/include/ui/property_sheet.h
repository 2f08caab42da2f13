// Property sheets: ordered pages (dialogs from templates) under a strip of tabs, with OK,
// Cancel and Apply. Leaving the active page asks it first (OnKillActive may refuse); the
// page shown next hears OnSetActive. OK and Apply reach every page with OnApply (OK then
// OnOK), Cancel reaches every page with OnCancel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/dialog.h"

// Answered by the sheet with its tab control (which EnableWindow enables and disables as a
// whole: a disabled strip takes no click).
inline constexpr UINT PSM_GETTABCONTROL = WM_USER + 116;

// A sheet without an Apply button (OK and Cancel only).
inline constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;

namespace zun::ui {

class PropertyPage : public Dialog {
 public:
  using Dialog::Dialog;

  // Becoming the active page; false keeps the sheet on the page it had.
  virtual bool OnSetActive() { return true; }
  // Leaving the active page (for another page or for OK); false keeps it active.
  virtual bool OnKillActive() { return true; }
  // OK or Apply: take over what the page shows; false keeps the sheet open.
  virtual bool OnApply() { return true; }
  virtual void OnOK() {}
  virtual void OnCancel() {}
  // Marks the page changed: the sheet's Apply button is enabled until Apply.
  void SetModified(bool changed = true);
  bool Modified() const { return modified_; }

 private:
  friend class PropertySheet;
  class PropertySheet* sheet_ = nullptr;
  bool modified_ = false;
};

// The sheet's buttons, with their Windows ids.
inline constexpr int ID_APPLY_NOW = 0x3021;

class PropertySheet : public Window {
 public:
  // `flags`: PSH_NOAPPLYNOW or 0.
  explicit PropertySheet(std::string caption, DWORD flags = 0);
  ~PropertySheet() override;

  // Pages in the order they are shown; the sheet does not own them.
  void AddPage(PropertyPage& page);
  // Runs the sheet modally over `owner`; returns IDOK or IDCANCEL.
  INT_PTR DoModal(HWND owner);
  // Makes the sheet and leaves it running (End closes it).
  bool CreateModeless(HWND owner);
  int ActiveIndex() const { return active_; }
  PropertyPage* ActivePage() const;
  // Shows another page if the active one lets go; false when it refused.
  bool SetActivePage(int index);
  // Enables or disables the tab of the page at `index` (before the sheet runs or while it
  // does): a disabled tab shows grey and takes no click (the page itself is left as it is).
  void EnablePage(int index, bool enable);
  bool PageEnabled(int index) const;
  // The buttons, as a click on them: IDOK, IDCANCEL or ID_APPLY_NOW.
  void PressButton(int id);
  // Apply is enabled while a page is modified.
  bool ApplyEnabled() const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class PropertyPage;
  bool Build(HWND owner);
  void PageModified();
  bool ApplyAll();
  void End(INT_PTR result);

  std::string caption_;
  DWORD flags_;
  std::vector<PropertyPage*> pages_;
  std::vector<int> disabled_pages_;
  std::vector<std::unique_ptr<Window>> controls_;
  HWND tabs_ = nullptr;
  HWND apply_ = nullptr;
  int active_ = -1;
  std::optional<ModalLoop> loop_;
  INT_PTR result_ = IDCANCEL;
};

}  // namespace zun::ui
