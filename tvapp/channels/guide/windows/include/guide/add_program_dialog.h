// CAddProgramDlg: the modal "Add Program" dialog of the program panel. It lists the page's
// programs the current group lacks (at most 1024) in a program list control whose clicks
// toggle an item's mark, and on OK appends the checked ones to the current group (making a
// group of the page when there is none) and has the TV window rebuild its program list.
#pragma once

#include "channelsettings/program_list_ctrl.h"
#include "guide/add_program.h"
#include "ui/controls.h"
#include "ui/dialog.h"

namespace zun::guide {

// What the dialog asks of the TV window.
class AddProgramHost {
 public:
  virtual ~AddProgramHost() = default;
  // The full program list of the current page (Part of the TV window's tables).
  virtual const FreqProgram* FullProgramList() = 0;
  virtual GroupIndex& Groups() = 0;
  // The current page; null without one.
  virtual const FreqPage* CurrentPage() = 0;
  // The all-channel table is the active one (a new group then gets kind 1, else 0).
  virtual bool AllChannelTable() = 0;
  // CVideoWnd::RebuildProgramList: the program list and the panel's rows anew.
  virtual void RebuildProgramList() = 0;
};

inline constexpr int kAddProgramDialogId = 147;
inline constexpr int kAddProgramList = 1029;

class CAddProgramDlg : public zun::ui::Dialog, private zun::channels::ProgramListOwner {
 public:
  explicit CAddProgramDlg(AddProgramHost& host);
  ~CAddProgramDlg() override;
  // Runs over the panel: IDOK or IDCANCEL.
  INT_PTR Run(HWND panel) { return DoModal(panel); }
  const AddProgramListing& Listing() const { return listing_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void MarkProgramRow(int mode, int row) override;
  void ProgramRowAction(int /*mode*/) override {}
  void ShowMark(int index);

  AddProgramHost& host_;
  AddProgramListing listing_;
  zun::channels::CProgramListCtrl list_;
  HIMAGELIST images_ = nullptr;
};

}  // namespace zun::guide
