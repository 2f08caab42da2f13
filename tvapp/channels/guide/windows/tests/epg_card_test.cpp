// The EPG dialog on the simulated card: the device host plays the shipped broadcast, the
// graph manager's DVB-T graph runs with its demultiplexer and EIT filter, and the dialog
// reads the filter through the graph manager's wrappers and the TV window's channel data
// (the shipped channel table and group file). While the filter goes on collecting on its
// streaming thread, the dialog fills its lists under the filter's tree lock (this test also
// runs under ThreadSanitizer). The watched service's Now/Next and Schedule rows equal the
// events an independent decoder reads from the same multiplex; a genre tab keeps only its
// genre; a tune to the other multiplex deletes EIT.ini, the reload writes it again and the
// tree lists the other multiplex's services with their events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "card_fixture.h"
#include "epg_oracle.h"
#include "guide/epg_dialog.h"
#include "tvcore/channel_tables.h"
#include "tvcore/graph_manager.h"
#include "tvcore/settings.h"
#include "ui/qt_pump.h"
#include "ui/user.h"
#include "win/paths.h"
#include "win/profile.h"
#include "zun/testing/test_paths.h"

// Qt's libraries and the GLib under its threads are not built for ThreadSanitizer: the
// allocations made inside them (its thread pool's) are not checked. Everything of ours is.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n";
}

namespace zun::guide {
namespace {

namespace fs = std::filesystem;
using testing::OracleRows;
using testing::Shown;
using zun::tvcore::CGraphManager;
using zun::tvcore::ChannelTables;

constexpr ULONG kFirstMultiplexKhz = 474000;
constexpr ULONG kSecondMultiplexKhz = 522000;
constexpr const char* kFolder = "C:\\ZunTV\\";
constexpr auto kCollectWait = std::chrono::seconds(90);

class EpgCardTest : public zun::tvcore::testing::TunedCardTest {
 protected:
  void SetUp() override {
    // The machine runs one hour ahead of UTC.
    setenv("TZ", "UTC-1", 1);
    tzset();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    pump_ = std::make_unique<zun::ui::QtMessagePump>();
    TunedCardTest::SetUp();
  }
  void TearDown() override {
    TunedCardTest::TearDown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pump_.reset();
    app_.reset();
    unsetenv("TZ");
    tzset();
  }

  // As the TV window does after a tune: the demultiplexer's program list, then the program
  // at `position` (1-based) selected.
  static bool SelectFirst(CGraphManager& manager) {
    if (manager.WaitForProgramList() != 1) return false;
    const DemuxProgramList* list = manager.GetDemuxProgramList();
    return list != nullptr && list->head != nullptr && manager.SelectDemuxProgram(list->head->index) == 1;
  }

  // Serves the window's messages until `done` or the deadline.
  static bool Until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  int argc_ = 1;
  char name_[16] = "guide_card";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<zun::ui::QtMessagePump> pump_;
};

// The TV window's channel data from the shipped channel table and group file: page 1, its
// group's eight programs, the first of them current.
void LoadShipped(ChannelTables& tables) {
  const fs::path folder = zun::win::HostPath(kFolder);
  fs::create_directories(folder);
  for (const char* file : {"Chanvault.tbl", "GroupTable.lst"})
    fs::copy_file(zun::testing::BinaryDir() / "broadcast" / file, folder / file, fs::copy_options::overwrite_existing);
  ASSERT_EQ(tables.LoadChannelTables(), 1);
  tables.LoadGroups();
  tables.SelectPage(1);
  tables.RebuildProgramList(false);
  ASSERT_NE(tables.ProgramList(), nullptr);
  tables.SetCurrentProgram(tables.ProgramList());
}

FreqProgram* ProgramNamed(ChannelTables& tables, const std::string& name) {
  for (FreqProgram* program = tables.ProgramList(); program != nullptr; program = program->next)
    if (ProgramName(*program) == name) return program;
  return nullptr;
}

std::vector<std::string> TreeTexts(HWND dialog) {
  std::vector<std::string> texts;
  const HWND tree = GetDlgItem(dialog, kEpgServiceTree);
  for (auto item = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item != nullptr;
       item =
           reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    char text[256] = {};
    TVITEM read{};
    read.mask = TVIF_TEXT;
    read.hItem = item;
    read.pszText = text;
    read.cchTextMax = sizeof text;
    SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&read));
    texts.push_back(text);
  }
  return texts;
}

// A tab of the strip with `count` tabs chosen as a click chooses it: the strip asks the
// dialog (TCN_SELCHANGING) and tells it (TCN_SELCHANGE).
bool ChooseTab(int count, int index) {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* bar = qobject_cast<QTabBar*>(widget);
    if (bar != nullptr && bar->count() == count) {
      bar->setCurrentIndex(index);
      return true;
    }
  }
  return false;
}

TEST_F(EpgCardTest, RowsOfTheWatchedServiceEqualTheBroadcastsWhileTheFilterCollects) {
  const fs::path oracle = zun::testing::SourceDir() / "filters/eit/tests/eit_oracle.py";
  const fs::path first_stream = zun::testing::BinaryDir() / "broadcast" / "474000.ts";
  const fs::path second_stream = zun::testing::BinaryDir() / "broadcast" / "522000.ts";
  const auto now_next = OracleRows(oracle, first_stream, 257, false);
  const auto schedule = OracleRows(oracle, first_stream, 257, true);
  const auto other_now_next = OracleRows(oracle, second_stream, 513, false);
  ASSERT_EQ(now_next.size(), 2u) << "the decoder reads the shipped broadcast's present and following events";
  ASSERT_GT(schedule.size(), 2u);
  ASSERT_EQ(other_now_next.size(), 2u);

  const zun::tvcore::TvSettings settings;
  int lock_time = settings.LockTime();
  ChannelTables tables(settings, kFolder, lock_time, nullptr);
  LoadShipped(tables);
  if (HasFatalFailure()) return;
  ASSERT_EQ(ProgramName(*tables.CurrentProgram()), "Zun One");

  ASSERT_TRUE(Tune(kFirstMultiplexKhz));
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager.StopTimeShift();
  ASSERT_EQ(manager.Run(), 1);
  manager.ResetDemux();
  ASSERT_TRUE(SelectFirst(manager));
  ASSERT_NE(manager.GetEitInterface(), nullptr) << "the DVB-T graph has its EIT filter";

  GraphEpgSource<CGraphManager, ChannelTables> source(manager, tables);
  CEPGDlg epg;
  epg.SetSource(&source);
  ASSERT_TRUE(epg.Create(nullptr));
  epg.Show();
  const HWND dialog = epg.Handle();
  char windows[MAX_PATH] = {};
  GetWindowsDirectory(windows, sizeof windows);
  const fs::path eit_ini = zun::win::HostPath(std::string(windows) + "\\EIT.ini");
  EXPECT_TRUE(fs::exists(eit_ini)) << "opening the dialog writes the multiplex's services";
  EXPECT_EQ(TreeTexts(dialog), (std::vector<std::string>{"Zun One", "Zun Two", "Zun News", "Zun Kids"}));

  // The filter collects on the graph's streaming thread while the dialog fills again and
  // again (the TV window's reload after a program list), each fill under the tree lock.
  int fills = 0;
  const auto refill_until = [&](int mode, const std::vector<std::string>& wanted) {
    return Until(
        [&] {
          ++fills;
          epg.Reload();
          return Shown(epg.Rows(mode)) == wanted;
        },
        std::chrono::duration_cast<std::chrono::seconds>(kCollectWait));
  };
  EXPECT_TRUE(refill_until(0, now_next)) << ::testing::PrintToString(Shown(epg.Rows(0)));

  // Schedule: the filter starts again for the schedules of the multiplex.
  ASSERT_TRUE(ChooseTab(2, 1));
  ASSERT_TRUE(Until([&] { return epg.Mode() == 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(refill_until(1, schedule)) << ::testing::PrintToString(Shown(epg.Rows(1)));
  std::ofstream table(zun::testing::TestOutputDir("guide") / "epg_card_rows.txt");
  for (const auto& row : Shown(epg.Rows(1))) table << "Zun One schedule: " << row << "\n";

  // A genre tab keeps fewer of the schedule's events, All every one again.
  const size_t all = epg.Rows(1).size();
  ASSERT_TRUE(ChooseTab(kGenreTabs, 1));
  EXPECT_TRUE(Until([&] { return epg.Rows(1).size() < all; }, std::chrono::seconds(10)));
  ASSERT_TRUE(ChooseTab(kGenreTabs, 0));
  EXPECT_TRUE(Until([&] { return epg.Rows(1).size() == all; }, std::chrono::seconds(10)));

  // Back to Now/Next, then a program change to the other multiplex, as the TV window makes
  // it: the EIT data reset after the tune, the reload once the program list is in.
  ASSERT_TRUE(ChooseTab(2, 0));
  ASSERT_TRUE(Until([&] { return epg.Mode() == 0; }, std::chrono::seconds(10)));
  ASSERT_EQ(manager.Stop(), 1);
  ASSERT_TRUE(Tune(kSecondMultiplexKhz));
  FreqProgram* riverside = ProgramNamed(tables, "Riverside TV");
  ASSERT_NE(riverside, nullptr);
  tables.SetCurrentProgram(riverside);
  epg.ResetEITData();
  EXPECT_FALSE(fs::exists(eit_ini)) << "the program change deletes EIT.ini";
  manager.ResetDemux();
  ASSERT_EQ(manager.Run(), 1);
  ASSERT_TRUE(SelectFirst(manager));
  epg.Reload();
  EXPECT_TRUE(fs::exists(eit_ini)) << "the reload writes it again";
  EXPECT_EQ(TreeTexts(dialog), (std::vector<std::string>{"Riverside TV", "Zun Sport", "Harbour Film", "Zun Music"}));
  EXPECT_TRUE(refill_until(0, other_now_next)) << ::testing::PrintToString(Shown(epg.Rows(0)));
  for (const auto& row : Shown(epg.Rows(0))) table << "Riverside TV now/next: " << row << "\n";
  table << fills << " fills while the filter collected\n";

  epg.DestroyWindow();
  EXPECT_FALSE(fs::exists(eit_ini));
  manager.Stop();
}

}  // namespace
}  // namespace zun::guide
