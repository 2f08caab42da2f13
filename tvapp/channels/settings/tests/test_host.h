// The TV window as the channel pages see it in tests: real channel tables in the program
// folder (one location of three channels), a tuner of the test's own, and the flags the
// pages set.
#pragma once

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "channelsettings/records.h"
#include "channelsettings/settings_host.h"
#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "scan_fakes.h"
#include "tvcore/group_records.h"
#include "ui/message_loop.h"
#include "win/msgbox.h"
#include "win/paths.h"

namespace zun::channels::testing {

inline constexpr const char* kFolder = "C:\\ZunTV\\";

// The program panel's rows as the channel data fills them.
class PanelRows final : public zun::tvcore::ProgramPanelRows {
 public:
  void Redraw() override { rows_.clear(); }
  void AddListItem(const FreqProgram& program) override {
    rows_.push_back(std::to_string(program.programNumber) + ":  " +
                    std::string(program.name, static_cast<std::size_t>(FreqNameLength(program.name))));
  }
  int PreviousNumber() const override { return previous_; }
  int CurrentNumber() const override { return current_; }
  void SetNumbers(int previous, int current) override {
    previous_ = previous;
    current_ = current;
  }
  const std::vector<std::string>& Rows() const { return rows_; }

 private:
  std::vector<std::string> rows_;
  int previous_ = 0;
  int current_ = 0;
};

// The TV window as the pages see it: real channel tables in the program folder, a tuner of
// the test's own.
class TestHost : public zun::channels::ChannelSettingsHost {
 public:
  TestHost() {
    std::filesystem::create_directories(zun::win::HostPath(kFolder));
    FreqTable* table = NewTable();
    FreqPage* page = NewPage();
    std::memcpy(page->name, "Simulated Band", 14);
    page->id = 1;
    page->scanStartKHz = 474000;
    page->scanEndKHz = 498000;
    page->bandwidthMHz = 8;
    AddNewPage(table, page);
    const int frequencies[3] = {474000, 482000, 490000};
    for (int i = 0; i < 3; ++i) {
      FreqChannel* channel = NewChannel();
      const std::string name = std::to_string(21 + i);
      std::memcpy(channel->name, name.data(), name.size());
      channel->frequencyKHz = frequencies[i];
      channel->id = i + 1;
      AddNewChannel(page, channel);
    }
    tables_.SetQuickScanTable(zun::tvcore::CopyChannelTable(table));
    DeleTable(table);
    tables_.SetAllChannelTable(zun::tvcore::CopyChannelTable(nullptr));
    GroupIndex* groups = NewGroupIndex();
    tables_.SetGroups(zun::tvcore::CopyGroupList(groups));
    FreeOneGroup(groups);
    tables_.SetIsAllChannelScan(0);
    tables_.SelectStartPage();
    port.transmitters = {{474000, {{"One", 0x100, 0x101}, {"Two", 0x110, 0x111}, {"Radio", 0, 0x121}}},
                         {490000, {{"Four", 0x200, 0x201}, {"Five", 0x210, 0x211}}}};
  }
  zun::tvcore::ChannelTables& Tables() override { return tables_; }
  const zun::tvcore::TvSettings& Settings() override { return settings_; }
  zun::channels::ScanPort& Scanner() override { return port; }
  int& LockTime() override { return lock_time_; }
  HWND Window() override { return nullptr; }
  void MarkPageOpened(unsigned flag) override { opened |= flag; }
  void SetTablesChanged() override { tables_changed = true; }
  void SetScanRan() override { scan_ran = true; }
  void SetAnalogStandard(int index) override { standard = index; }
  void SetScanRunning(bool running) override { scan_running = running; }

  FakeScanPort port;
  PanelRows panel;
  unsigned opened = 0;
  bool tables_changed = false;
  bool scan_ran = false;
  bool scan_running = false;
  int standard = -1;

 private:
  zun::tvcore::TvSettings settings_;
  int lock_time_ = 5000;
  zun::tvcore::ChannelTables tables_{settings_, kFolder, lock_time_, &panel};
};

inline std::vector<int> Refs(const GroupEntry* group) {
  std::vector<int> refs;
  for (const GroupProgramRef* ref = group != nullptr ? group->firstRef : nullptr; ref != nullptr; ref = ref->next) {
    refs.push_back(ref->programNumber);
  }
  return refs;
}

// A scanned location: five programs in a kind-0 group.
inline void ScanAtOnce(TestHost& host) {
  zun::tvcore::ChannelTables& tables = host.Tables();
  FreqPage* page = tables.CurrentPageRecord();
  zun::channels::ScanEvents none;
  zun::channels::ScanWorker worker(host.port, none);
  worker.StartQuickScan(page, tables.Groups(), false);
  while (!worker.Done()) zun::ui::DispatchFor(5);
  worker.Join();
  FreqProgram* first = zun::channels::ChainPagePrograms(page);
  tables.SetFirstProgram(first);
  zun::tvcore::AppendScanGroup(tables.Groups(), page, GROUP_KIND_QUICK_SCAN, first);
  tables.RebuildProgramList();
}

// Scripted message boxes that also note, for each box, how many boxes counted as open
// while it was shown (1 for a counted box, 0 for a notice).
class CountedBoxes final : public zun::win::MessageBoxPresenter {
 public:
  void Answer(int button) { script_.Answer(button); }
  std::vector<zun::win::MessageBoxRequest> Shown() const { return script_.Shown(); }
  std::vector<int> OpenWhileShown() const {
    std::lock_guard lock(mutex_);
    return open_;
  }
  int Present(const zun::win::MessageBoxRequest& request) override {
    {
      std::lock_guard lock(mutex_);
      open_.push_back(zun::win::OpenMessageBoxCount());
    }
    return script_.Present(request);
  }

 private:
  zun::win::ScriptedMessageBoxes script_;
  mutable std::mutex mutex_;
  std::vector<int> open_;
};

}  // namespace zun::channels::testing
