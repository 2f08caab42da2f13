/*
 * Hosts the setup sheets: it registers a maker for each page, runs the sheets over the control
 * panel's window and carries out what the pages ask of the TV window, the program panel and the
 * graph. Run hands this object to RunSetup, which works through the methods here. The TV window's
 * logic must be attached before that, as several of them use it without a test of their own. The
 * graph manager is looked up at each use, since the window may hold none.
 */
#include "setup_wiring.h"

#include <utility>

#include "channelsettings/dvbt_page.h"
#include "channelsettings/program_pages.h"
#include "guide_wiring.h"
#include "ui/user.h"
#include "win/msgbox.h"
#include "win/profile.h"

namespace zun::tvwindow {
namespace {

// [DUMPDATA] Enable when the key is absent.
constexpr int kDumpAbsent = 110;

}  // namespace

SetupWiring::SetupWiring(zun::panel::TvControlPanel& panel, ProgramPanelWiring& programs, zun::tvcore::TvTuning& tuning,
                         zun::tvcore::SoundCardSystem& cards, int& lock_time_ms)
    : panel_(panel), programs_(programs), cards_(cards), lock_time_ms_(lock_time_ms), scanner_(tuning, [this] {
        return Manager();
      }) {
  using zun::panel::SetupPage;
  using zun::panel::SetupPageSlot;
  // The makers capture this reference, which names the object itself and not a local, so they stay
  // valid after the constructor returns but must not be called once the object is gone.
  zun::channels::ChannelSettingsHost& host = *this;
  sheets_.Register(SetupPage::kDvbt, [&host] {
    return SetupPageSlot{std::make_unique<zun::channels::CDVBTSettingPage>(host), {}};
  });
  sheets_.Register(SetupPage::kLock, [&host] {
    return SetupPageSlot{std::make_unique<zun::channels::CPasswordProperty>(host), {}};
  });
  sheets_.Register(SetupPage::kGroup, [&host] {
    return SetupPageSlot{std::make_unique<zun::channels::CGroupProperty>(host), {}};
  });
  // The recording page's sound cards each get a mixer of their own, over the same cards
  // and settings as the TV window's.
  zun::pages::RegisterSetupPages(sheets_, *this, zun::pages::PageSettings(),
                                 [this](const std::string& name) -> std::unique_ptr<zun::tvcore::CAudioMixer> {
                                   // Tested when a mixer is asked for, not at registration,
                                   // because the settings are reached through the logic.
                                   if (logic_ == nullptr) return nullptr;
                                   return std::make_unique<zun::tvcore::CAudioMixer>(cards_, logic_->settings, name);
                                 });
}

SetupWiring::~SetupWiring() = default;

zun::tvcore::CGraphManager* SetupWiring::Manager() const {
  return logic_ != nullptr ? ManagerOf(*logic_) : nullptr;
}

void SetupWiring::Run() {
  zun::panel::PanelLogic* panel = panel_.Logic();
  // Does nothing until both the TV window's logic and the control panel's logic exist.
  if (logic_ == nullptr || panel == nullptr) return;
  zun::panel::RunSetup(*this, panel->mode, panel->setup_open);
}

bool SetupWiring::RunCaptureSheet() {
  return sheets_.RunCaptureSheet(panel_.Handle());
}

int SetupWiring::DumpEnable() {
  return static_cast<int>(GetPrivateProfileInt("DUMPDATA", "Enable", kDumpAbsent, logic_->settings.File().c_str()));
}

void SetupWiring::EnableWindows(bool enabled) {
  panel_.Enable(enabled);
  EnableWindow(logic_->ports.frame.Handle(), enabled ? TRUE : FALSE);
  programs_.Enable(enabled);
}

void SetupWiring::ClearChangedPages() {
  // scan_running_ is left out on purpose of pairing: only SetScanRunning changes it here, together
  // with BeginChange and EndChange.
  changed_pages_ = 0;
  tables_changed_ = false;
  scan_ran_ = false;
}

void SetupWiring::RebuildProgramList() {
  logic_->tables.RebuildProgramList();
  // Comes after the rebuild, so that the selection is set against the new list.
  programs_.UpdateSelection();
}

void SetupWiring::StopDump() {
  // Cleared even when there is no manager left to stop.
  dump_running_ = false;
  if (zun::tvcore::CGraphManager* manager = Manager()) manager->DumpStop();
}

INT_PTR SetupWiring::RunSheet(const zun::panel::SetupSheetPlan& plan) {
  return sheets_.Run(plan, panel_.Handle());
}

void SetupWiring::SetAnalogStandard(int index) {
  if (logic_->graph) logic_->graph->SetVideoStandard(index);
}

// While a scan's worker tunes, the remote's program changes wait as during a program
// change (the latest runs when the scan ends), and the program panel takes no steps.
void SetupWiring::SetScanRunning(bool running) {
  programs_.Enable(!running);
  // A repeated call must not reach the logic, or its begins and ends would no longer pair: true,
  // true, false gives one BeginChange and one EndChange. The program panel above is set on every
  // call all the same.
  if (running == scan_running_) return;
  scan_running_ = running;
  if (running) {
    logic_->BeginChange();
  } else {
    logic_->EndChange();
  }
}

void SetupWiring::EnableSheetTabs(bool enable) {
  if (CCfgPropertySheet* sheet = sheets_.Sheet()) sheet->EnableTabs(enable ? TRUE : FALSE);
}

void SetupWiring::LoadSkin() {
  if (load_skin) load_skin();
}

zun::pages::PageGraph* SetupWiring::Graph() {
  zun::tvcore::CGraphManager* manager = Manager();
  if (manager == nullptr) return nullptr;
  // The wrapper holds on to one manager, so a different manager gets a new one. That destroys the
  // old wrapper, and a pointer returned earlier must not be used after it.
  if (page_graph_ == nullptr || page_graph_of_ != manager) {
    page_graph_ = std::make_unique<zun::pages::GraphManagerPageGraph>(*manager);
    page_graph_of_ = manager;
  }
  return page_graph_.get();
}

int SetupWiring::CountedMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  // The platform's message boxes are counted while open: the TV window defers its work.
  return MessageBox(owner, text.c_str(), caption.c_str(), type);
}

}  // namespace zun::tvwindow
