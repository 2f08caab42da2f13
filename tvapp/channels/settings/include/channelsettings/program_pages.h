// The setup sheet's "Lock" and "Group" pages over the current location's programs: the lock
// page opens the lock dialog of a program (after its password when it is locked), the group
// page makes and deletes groups, moves programs into and out of them, and on OK rewrites
// the scheduler's plan for the positions removed and tells the scheduler to reload it.
#pragma once

#include <string>

#include "channelsettings/group_edit.h"
#include "channelsettings/program_list_ctrl.h"
#include "channelsettings/settings_host.h"
#include "ui/property_sheet.h"

namespace zun::channels {

inline constexpr int kLockPageId = 190;
inline constexpr int kLockProgramList = 1029;

// The images of a program row: 0 locked, 2 scrambled, 3 with video, 4 radio.
int ProgramImage(const FreqProgram& program);

class CPasswordProperty : public zun::ui::PropertyPage, private ProgramListOwner {
 public:
  explicit CPasswordProperty(ChannelSettingsHost& host);
  ~CPasswordProperty() override;
  bool OnSetActive() override;
  void Refresh();
  void OnEditLock();
  int Selection() const { return selected_row_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void MarkProgramRow(int mode, int row) override { (void)mode, selected_row_ = row; }
  void ProgramRowAction(int /*mode*/) override { OnEditLock(); }

  ChannelSettingsHost& host_;
  CProgramListCtrl list_;
  HIMAGELIST images_ = nullptr;
  int selected_row_ = -1;
};

inline constexpr int kGroupPageId = 172;
inline constexpr int kOriginalList = 1015;
inline constexpr int kSelectedList = 1016;
inline constexpr int kGroupCombo = 1017;
inline constexpr int kAddGroupButton = 1018;
inline constexpr int kDeleteGroupButton = 1019;
inline constexpr int kAddOneButton = 1021;
inline constexpr int kAddAllButton = 1022;
inline constexpr int kRemoveOneButton = 1024;
inline constexpr int kRemoveAllButton = 1025;

// The message that tells the scheduler to read its plan again.
inline constexpr UINT WM_ZUN_SCHED_RELOAD = WM_USER + 152;

class CGroupProperty : public zun::ui::PropertyPage, private ProgramListOwner {
 public:
  explicit CGroupProperty(ChannelSettingsHost& host);
  ~CGroupProperty() override;
  bool OnSetActive() override;
  void OnOK() override;

  void Refresh();
  GroupEntry* EditedGroup() const { return edited_; }
  const RemovedPositions& Removed() const { return removed_; }
  bool Modified() const { return modified_; }
  // Schdata.dat in the install folder ([APP_PATH] Path).
  std::string ScheduleFile() const;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void MarkProgramRow(int mode, int row) override;
  void ProgramRowAction(int mode) override;

  void OnAddGroup();
  void OnDeleteGroup();
  void OnGroupChange();
  void AddToGroup();
  void AddAllToGroup();
  void RemoveFromGroup();
  void RemoveAllFromGroup();
  void FillSelectedList();
  void EnableMoves(bool enable);
  int KindShown() const;

  ChannelSettingsHost& host_;
  CProgramListCtrl original_;
  CProgramListCtrl selected_;
  HIMAGELIST images_ = nullptr;
  GroupEntry* edited_ = nullptr;
  int left_row_ = -1;
  int right_row_ = -1;
  RemovedPositions removed_;
  bool modified_ = false;
};

}  // namespace zun::channels
