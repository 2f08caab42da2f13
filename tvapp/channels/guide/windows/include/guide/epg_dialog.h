// CEPGDlg: the modeless program guide "EPG Info". A tree of the watched multiplex's
// services that the TV window's programs carry, and the events the EIT filter collected for
// the chosen one, Now/Next or Schedule, filtered by genre. The EIT objects are read in
// place under the filter's tree lock. A right-click on an event hands it to the outside
// scheduler as a viewing appointment or a recording. Closing only hides the window.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chanvault/records.h"
#include "eit/eit.h"
#include "guide/epg_rows.h"
#include "guide/program_rows.h"
#include "guide/scheduler_handoff.h"
#include "ui/dialog.h"
#include "ui/menu.h"

namespace zun::guide {

// One service of the graph manager's service-name list in one mode.
struct EpgServiceName {
  std::string name;
  int service_id = 0;
};

// What the dialog reads: the graph manager's EIT calls and the TV window's programs.
class EpgSource {
 public:
  virtual ~EpgSource() = default;
  // The EIT filter's interface, null without a graph (GetEitInterface).
  virtual IZunEit* GetEitInterface() = 0;
  // Rewrites EIT.ini from the demultiplexer's program list and gives the service-name
  // list's services of one mode (WriteEITFlags with its present/following or schedule
  // nodes); empty without a program list.
  virtual std::vector<EpgServiceName> WriteEITFlags(bool schedule) = 0;
  // The TV window's program list and its current program (null without).
  virtual const FreqProgram* ProgramList() = 0;
  virtual const FreqProgram* CurrentProgram() = 0;
};

// The graph manager and the TV window behind the source: `Graph` has GetEitInterface and
// WriteEITFlags returning the service-name list's head, whose nodes its namespace's
// PresentFollowingNodes and ScheduleNodes walk.
template <class Graph, class Programs>
class GraphEpgSource final : public EpgSource {
 public:
  GraphEpgSource(Graph& graph, Programs& programs) : graph_(graph), programs_(programs) {}
  IZunEit* GetEitInterface() override { return graph_.GetEitInterface(); }
  std::vector<EpgServiceName> WriteEITFlags(bool schedule) override {
    std::vector<EpgServiceName> names;
    const auto* head = graph_.WriteEITFlags();
    if (head == nullptr) return names;
    for (const auto* node : schedule ? ScheduleNodes(head) : PresentFollowingNodes(head))
      names.push_back(schedule ? EpgServiceName{node->scheduleName, node->scheduleServiceId}
                               : EpgServiceName{node->pfName, node->pfServiceId});
    return names;
  }
  const FreqProgram* ProgramList() override { return programs_.ProgramList(); }
  const FreqProgram* CurrentProgram() override { return programs_.CurrentProgram(); }

 private:
  Graph& graph_;
  Programs& programs_;
};

inline constexpr int kEpgDialogId = 11580;
inline constexpr int kEpgServiceTree = 5491;
inline constexpr int kEpgNowNextList = 5492;
inline constexpr int kEpgModeTab = 5493;
inline constexpr int kEpgScheduleList = 5494;
inline constexpr int kEpgGenreTab = 5495;
inline constexpr int kEpgMenu = 220;
inline constexpr UINT kCmdScheduleAsPreview = 32789;
inline constexpr UINT kCmdScheduleAsRecord = 32790;
inline constexpr int kEpgTreeItems = 256;
// The widest an event list's tooltip grows, in pixels; a longer line wraps.
inline constexpr int kEpgTipWidth = 256;

class CEPGDlg : public zun::ui::Dialog {
 public:
  CEPGDlg();
  ~CEPGDlg() override;

  // The control panel's first use: the source (the graph manager) first, then the window,
  // shown. Later uses only show it again.
  void SetSource(EpgSource* source) { source_ = source; }
  bool HasSource() const { return source_ != nullptr; }
  bool Create(HWND owner);
  void Show();
  // The control panel's destruction: ResetEITData, the source forgotten, the window gone.
  void DestroyWindow();

  // After a program change that tuned another channel, once the demultiplexer has the new
  // program list (nothing until the window exists).
  void Reload();
  // After the tune of another channel, before the demultiplexer gets the new list: EIT.ini
  // goes and the filter starts again.
  void ResetEITData();
  void OnScheduleAsPreview() { HandOff(0); }
  void OnScheduleAsRecord() { HandOff(1); }

  // 0 Now/Next, 1 Schedule.
  int Mode() const { return mode_; }
  // The rows of a mode's list, in the list's order.
  const std::vector<EpgRow>& Rows(int mode) const { return rows_[static_cast<size_t>(mode)]; }
  // The tooltip text a hover over the list of a mode shows.
  std::string TipText(int mode) const;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HWND Item(int id) const { return GetDlgItem(Handle(), id); }
  HWND ModeList() const { return Item(mode_ == 0 ? kEpgNowNextList : kEpgScheduleList); }
  void Initialise();
  void ShowModeList();
  void FillServiceTree();
  void SelectCurrentService();
  void FillEventList();
  // The rows of the shown service under the genre index, read under the tree lock.
  void AddShownServiceEvents();
  void AddRow(const EpgRow& row);
  void ClearModeList();
  std::string SelectedServiceName() const;
  void OnModeTab();
  void OnGenreTab();
  void OnRightClick(int list_id, int item);
  void OnDoubleClick(int list_id, int item, int column);
  void HandOff(int kind);

  EpgSource* source_ = nullptr;
  IZunEit* eit_ = nullptr;
  int mode_ = 0;
  int genre_ = 0;
  // The services of the mode, as WriteEITFlags gave them; tree item position -> index.
  std::vector<EpgServiceName> services_;
  std::vector<int> item_map_;
  // The service shown: its index in the filter's list and its id (-1 none).
  int shown_index_ = -1;
  int shown_id_ = -1;
  std::array<std::vector<EpgRow>, 2> rows_;
  mutable std::array<zun::ui::ToolTip, 2> tips_;
  HMENU menu_ = nullptr;
  // The row a right-click chose and the hand-off to the scheduler.
  std::optional<EpgRow> chosen_;
  std::unique_ptr<SchedulerHandOff> hand_off_;
  EpgTexts texts_;
};

}  // namespace zun::guide
