// The remote control while a channel scan runs in ZunTVDVBT, on a virtual X server with the
// device host, the tray program and the splash as `./zun run` starts them. The scan is
// started by real clicks in the setup sheet's DVB-T page (its quick scan, or the
// all-channel dialog's scan); the remote's digit comes through the device host's "key"
// command while it runs. With the setup sheet open the TV window takes no commands: the
// digit is dropped, not kept for later, so the program changes neither during the scan nor
// after it, and the same digit once the sheet has closed changes it. The first-run scan of a
// fresh install runs outside the sheet, with the TV window taking commands: there the digit
// waits for the scan's end and then changes the program, and the scan still finds all its
// programs. Screenshots are kept in test-output/tvwindow.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "broadcast_oracle.h"
#include "devicehost/testing/host_process.h"
#include "tv_run_fixture.h"
#include "tvcore/layout/program_panel_geometry.h"
#include "ui/dialog.h"
#include "ui/testing/user_input.h"
#include "win/profile.h"
#include "x_cursor.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using zun::ui::testing::DarkPixels;
using zun::ui::testing::LightPixels;
using zun::ui::testing::UserInput;

constexpr const char* kSheetTitle = "DVB-T Configuration";
constexpr const char* kAllChannelTitle = "All Channel Scan";
// The remote control's key code of the digit 7: program 7 is on the other multiplex.
constexpr int kRemoteSeven = 154;
constexpr int kDigitProgram = 7;
// A pause between two presses of the same key that is past the remote's repeat time.
constexpr int kPastKeyRepeatMs = 500;
// The programs of the shipped multiplexes a scan finds.
constexpr int kScannedPrograms = 8;
// How long a digit takes at most to show its number in the OSD (it shows at once).
constexpr int kOsdShowsMs = 3000;
// The sheet's pages in their order: skin, capture, recording, then the DVB-T page.
constexpr int kDvbtPageSteps = 3;
// A page's place in the sheet: below the tabs, inside the sheet's margin.
constexpr POINT kPageInSheet{7, 31};
constexpr POINT kFirstTab{20, 18};
// Buttons of the DVB-T page, in dialog units.
constexpr RECT kQuickScanUnits{7, 145, 71, 159};
constexpr RECT kAllChannelUnits{77, 145, 147, 159};
// The all-channel dialog (230 x 140 dialog units): its Scan button and state text.
constexpr int kAllChannelWidthUnits = 230;
constexpr int kAllChannelHeightUnits = 140;
constexpr RECT kScanButtonUnits{52, 116, 108, 130};
constexpr RECT kStateTextUnits{8, 90, 222, 100};

// The OSD's green number at the top right of the video.
bool OsdShown(const QImage& shot, const XPlace& tv) {
  for (int y = tv.top; y < std::min(tv.top + 150, shot.height()); ++y) {
    for (int x = tv.left + tv.width / 2; x < std::min(tv.left + tv.width, shot.width()); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() < 100 && c.green() > 220 && c.blue() < 100) return true;
    }
  }
  return false;
}

bool Overlaps(const XPlace& place, const RECT& area) {
  return place.left < area.right && area.left < place.left + place.width && place.top < area.bottom &&
         area.top < place.top + place.height;
}

// A rectangle given in dialog units, on the screen, for a page at `origin`.
RECT PageControl(POINT origin, const RECT& units) {
  const RECT pixels = zun::ui::DialogUnitsToPixels(zun::ui::DialogTemplate{}, units.left, units.top,
                                                   units.right - units.left, units.bottom - units.top);
  return RECT{origin.x + pixels.left, origin.y + pixels.top, origin.x + pixels.right, origin.y + pixels.bottom};
}

// A rectangle given in the dialog units of a dialog shown at `place`.
RECT DialogControl(const XPlace& place, const RECT& units) {
  return RECT{place.left + place.width * units.left / kAllChannelWidthUnits,
              place.top + place.height * units.top / kAllChannelHeightUnits,
              place.left + place.width * units.right / kAllChannelWidthUnits,
              place.top + place.height * units.bottom / kAllChannelHeightUnits};
}

POINT Middle(const RECT& area) {
  return POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
}

enum class Scan { kQuick, kAllChannel };

class TvScanScreens : public TvRunScreens, public ::testing::WithParamInterface<Scan> {
 protected:
  void SetUp() override {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    StartRun();
  }

  // Waits for `title` to show, answering with Enter the notice that the run has no mixer
  // (at the start and before the setup sheet's recording page).
  std::optional<XPlace> WaitPastNotices(const std::string& title, int timeout_ms) {
    std::optional<XPlace> place;
    user_->WaitFor(
        [&] {
          if ((place = XWindowPlace(title)).has_value()) return true;
          if (XWindowPlace("ZunDTV DVB-T").has_value()) user_->Key("Return");
          user_->Pause(500);
          return false;
        },
        timeout_ms);
    return place;
  }

  // The name the control panel shows, read against ffprobe's names of the services.
  std::string ShownName() {
    const std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
    if (!panel.has_value()) return {};
    return ReadNameArea(user_->Screenshot(), POINT{panel->left, panel->top}, names_).name;
  }

  // The picture moves: two screenshots a second apart differ in the video.
  bool Plays(const XPlace& tv, int deadline_ms) {
    const int margin = std::min(100, std::min(tv.width, tv.height) / 5);
    const RECT video{tv.left + margin, tv.top + margin, tv.left + tv.width - margin, tv.top + tv.height - margin};
    return VideoMoves(video, deadline_ms);
  }

  // No OSD number shows for a while.
  bool NoOsdFor(const XPlace& tv, int milliseconds) {
    return !user_->WaitFor([&] { return OsdShown(user_->Screenshot(), tv); }, milliseconds);
  }

  // ffprobe's name of the service that program `number` of the run's channel table is.
  std::string BroadcastName(int number) {
    const std::optional<TableProgram> program = FindTableProgram(run_ / "c" / "ZunTVDVBT" / "Chanvault.tbl", 1, number);
    if (!program.has_value()) return {};
    const fs::path stream = zun::testing::BinaryDir() / "broadcast" / (std::to_string(program->frequency_khz) + ".ts");
    for (const ProbedService& service : ProbeServices(stream)) {
      if (service.video_pid == program->video_pid) return service.name;
    }
    return {};
  }

  // Every service name of the shipped broadcast, as ffprobe gives them: the names the panel's
  // name area may show.
  void ReadBroadcastNames() {
    for (const auto& entry : fs::directory_iterator(zun::testing::BinaryDir() / "broadcast")) {
      if (entry.path().extension() != ".ts") continue;
      for (const ProbedService& service : ProbeServices(entry.path())) names_.push_back(service.name);
    }
  }

  // The broadcast names of the start program and of the program the remote's digit picks,
  // which must differ for the scenes to tell them apart.
  void ReadStartAndDigitNames() {
    ReadBroadcastNames();
    start_name_ = BroadcastName(1);
    digit_name_ = BroadcastName(kDigitProgram);
    ASSERT_FALSE(start_name_.empty());
    ASSERT_FALSE(digit_name_.empty());
    ASSERT_NE(start_name_, digit_name_);
  }

  std::vector<std::string> names_;
  std::string start_name_;
  std::string digit_name_;
};

TEST_P(TvScanScreens, ARemoteDigitDuringTheScanIsDroppedAndOneAfterTheSheetClosedChangesTheProgram) {
  const std::string prefix = GetParam() == Scan::kQuick ? "scan_quick_" : "scan_all_";
  ASSERT_TRUE(WaitPastNotices(kControlPanelTitle, 60000).has_value()) << "the TV program starts";
  ASSERT_TRUE(user_->WaitFor([&] { return XWindowPlace(kTvTitle).has_value(); }));
  ASSERT_NO_FATAL_FAILURE(ReadStartAndDigitNames());
  const std::string start_name = start_name_;
  const std::string digit_name = digit_name_;

  // The start program plays, its name in the control panel.
  const std::optional<XPlace> tv = WidenedTvWindow();
  ASSERT_TRUE(tv.has_value()) << "the TV window takes the 16:9 picture's shape";
  EXPECT_TRUE(Plays(*tv, 30000)) << "the start program plays";
  EXPECT_TRUE(user_->WaitFor([&] { return ShownName() == start_name; })) << "the panel names " << start_name;
  user_->Screenshot(out_, prefix + "start.png");

  // Alt+S: the setup sheet; the DVB-T page is the fourth, three wheel steps over the tabs.
  user_->Click({tv->left + 300, tv->top + 300});
  user_->Key("Alt+s");
  const std::optional<XPlace> sheet = WaitPastNotices(kSheetTitle, 20000);
  ASSERT_TRUE(sheet.has_value()) << "the setup sheet opens";
  user_->Pause(500);
  const POINT first_tab{sheet->left + kFirstTab.x, sheet->top + kFirstTab.y};
  user_->Click(first_tab);
  for (int step = 0; step < kDvbtPageSteps; ++step) {
    user_->MoveTo(first_tab);
    user_->Click(first_tab, static_cast<UserInput::Button>(5));
    user_->Pause(500);
  }
  const POINT page{sheet->left + kPageInSheet.x, sheet->top + kPageInSheet.y};
  const RECT quick_scan = PageControl(page, kQuickScanUnits);
  const RECT all_channel = PageControl(page, kAllChannelUnits);
  // The two scan buttons with their captions: the DVB-T page shows.
  EXPECT_TRUE(user_->WaitFor([&] {
    const QImage shot = user_->Screenshot();
    return DarkPixels(shot, quick_scan) > 20 && DarkPixels(shot, all_channel) > 20;
  })) << "the DVB-T page shows";
  user_->Screenshot(out_, prefix + "dvbt_page.png");
  const int idle_all_channel_text = DarkPixels(user_->Screenshot(), all_channel);

  // The scan, started by clicks; `scanning` tells from the screen whether it runs.
  std::function<bool(const QImage&)> scanning;
  std::optional<XPlace> dialog;
  if (GetParam() == Scan::kQuick) {
    user_->Click(Middle(quick_scan));
    // While it runs the page's other buttons are disabled: All Channel Scan's caption greys.
    scanning = [&](const QImage& shot) { return DarkPixels(shot, all_channel) < idle_all_channel_text / 4; };
  } else {
    user_->Click(Middle(all_channel));
    dialog = WaitPastNotices(kAllChannelTitle, 20000);
    ASSERT_TRUE(dialog.has_value()) << "the all-channel dialog opens";
    user_->Pause(500);
    user_->Click(Middle(DialogControl(*dialog, kScanButtonUnits)));
    // While it runs the state text says so.
    const RECT state = DialogControl(*dialog, kStateTextUnits);
    scanning = [&, state](const QImage& shot) { return DarkPixels(shot, state) > 20; };
  }
  ASSERT_TRUE(user_->WaitFor([&] { return scanning(user_->Screenshot()); }, 20000)) << "the scan runs";
  user_->Screenshot(out_, prefix + "scanning.png");
  // The OSD's place is not under the sheet or the dialog: a number there would show.
  const RECT osd_area{tv->left + tv->width / 2, tv->top, tv->left + tv->width, tv->top + 150};
  EXPECT_FALSE(Overlaps(*sheet, osd_area)) << "the sheet covers the OSD's place";
  if (dialog.has_value()) {
    EXPECT_FALSE(Overlaps(*dialog, osd_area)) << "the dialog covers the OSD's place";
  }

  // The remote's 7 while the scan runs: no number, and the scan goes on.
  ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(kRemoteSeven)), "ok");
  EXPECT_TRUE(NoOsdFor(*tv, kOsdShowsMs)) << "the OSD shows no number during the scan";
  const QImage after_digit = user_->Screenshot(out_, prefix + "digit_during_scan.png");
  EXPECT_TRUE(scanning(after_digit)) << "the scan still ran while the digit came (it ended too soon to tell)";

  // The scan ends (the quick scan by itself; the all-channel scan, which steps through the
  // whole band, by Esc): still no number.
  if (GetParam() == Scan::kQuick) {
    EXPECT_TRUE(user_->WaitFor([&] { return !scanning(user_->Screenshot()); }, 180000)) << "the quick scan ends";
  } else {
    user_->Key("Escape");
    EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace(kAllChannelTitle).has_value(); }, 30000))
        << "Esc stops the scan and closes the dialog";
  }
  user_->Screenshot(out_, prefix + "scan_ended.png");
  EXPECT_TRUE(NoOsdFor(*tv, kOsdShowsMs)) << "the digit is not acted on when the scan ends";

  // Cancel closes the sheet; the TV window plays the program it played before, not 7.
  user_->Key("Escape");
  EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace(kSheetTitle).has_value(); }, 20000)) << "Cancel closes it";
  // The sheet's caller selects the current program again (the scan tuned the card away);
  // the OSD may show that program's number.
  EXPECT_TRUE(Plays(*tv, 30000)) << "the program plays again";
  std::string shown;
  EXPECT_TRUE(user_->WaitFor([&] { return (shown = ShownName()) == start_name; }))
      << "the panel names " << shown << ", not " << start_name;
  user_->Screenshot(out_, prefix + "after_sheet.png");

  // The same digit now, once the OSD has gone: its number, then program 7 plays under its
  // broadcast name.
  EXPECT_TRUE(user_->WaitFor([&] { return !OsdShown(user_->Screenshot(), *tv); }, 15000)) << "the OSD goes";
  ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(kRemoteSeven)), "ok");
  EXPECT_TRUE(user_->WaitFor([&] { return OsdShown(user_->Screenshot(), *tv); }, kOsdShowsMs))
      << "the OSD shows the digit";
  user_->Screenshot(out_, prefix + "digit_after.png");
  EXPECT_TRUE(user_->WaitFor([&] { return (shown = ShownName()) == digit_name; }, 30000))
      << "the panel names " << shown << ", not " << digit_name;
  EXPECT_TRUE(Plays(*tv, 30000)) << "program 7 plays";
  user_->Screenshot(out_, prefix + "program7.png");
}

// The first-run scan on a fresh install: the TV window has finished its start-up (its
// commands are open, the setup sheet is not) but is not shown yet while the Scan dialog
// runs the quick scan of the chosen location.
class TvFirstRunScanScreen : public TvScanScreens {
 protected:
  void SetUp() override {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    StartRun({"--fresh"});
  }
};

TEST_F(TvFirstRunScanScreen, ARemoteDigitDuringTheFirstRunScanIsHeldAndPlaysAfterItAndTheScanEndsWhole) {
  const std::optional<XPlace> scan = WaitPastNotices("Scan", 60000);
  user_->Screenshot(out_, "scan_first_start.png");
  ASSERT_TRUE(scan.has_value()) << "the first-run scan dialog opens";
  // The locations list, Scan and Exit (dialog units 37..87 and 97..147 of 200 across,
  // 135..149 of 150 down) and the progress bar above them.
  const RECT locations{scan->left + 14, scan->top + 14, scan->left + scan->width - 14, scan->top + 140};
  EXPECT_TRUE(user_->WaitFor([&] { return DarkPixels(user_->Screenshot(), locations) > 40; })) << "the locations show";
  const POINT scan_button{scan->left + scan->width * 33 / 100, scan->top + scan->height * 90 / 100};
  const POINT exit_button{scan->left + scan->width * 66 / 100, scan->top + scan->height * 90 / 100};
  const RECT progress{scan->left + 20, scan->top + scan->height * 66 / 100, scan->left + scan->width - 20,
                      scan->top + scan->height * 72 / 100};
  const QColor bar = QColor::fromRgb(0x30, 0x8C, 0xC6);
  const auto bar_shown = [&](const QImage& shot) { return zun::ui::testing::ColourInArea(shot, progress, bar, 40); };
  user_->Click(scan_button);
  ASSERT_TRUE(user_->WaitFor([&] { return bar_shown(user_->Screenshot()); }, 20000)) << "the scan runs";

  // The remote's 7 twice while the scan runs: 77 is past the program list's rows, so the
  // entry ends at the second digit and takes the 7 at once, within the scan, while the scan
  // has emptied the program list (taken then, it would find no program).
  // The tray program takes a digit within 300 ms of the last one for a held key's repeat,
  // so the second press comes later.
  ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(kRemoteSeven)), "ok");
  user_->Pause(kPastKeyRepeatMs);
  ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(kRemoteSeven)), "ok");
  const QImage after_digit = user_->Screenshot(out_, "scan_first_digit_during_scan.png");
  EXPECT_FALSE(ScanNotice().has_value()) << "the scan ended before the digits came (too soon to tell)";
  EXPECT_TRUE(bar_shown(after_digit)) << "the scan still runs after the digits";
  // The scan goes on and ends with its notice.
  std::optional<XPlace> finished;
  ASSERT_TRUE(user_->WaitFor([&] { return (finished = ScanNotice()).has_value(); }, 120000)) << "the scan finishes";
  user_->Screenshot(out_, "scan_first_finished.png");
  EXPECT_TRUE(CloseScanNotice()) << "OK closes the notice";
  user_->Click(exit_button);
  EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace("Scan").has_value(); })) << "Exit closes it";

  // The TV program shows and plays the program the remote's digit chose during the scan:
  // the selection waited for the scan's end and was taken against its new programs.
  ASSERT_TRUE(WaitPastNotices(kControlPanelTitle, 60000).has_value()) << "the TV program starts";
  std::optional<XPlace> tv;
  ASSERT_TRUE(user_->WaitFor(
      [&] {
        tv = XWindowPlace(kTvTitle);
        return tv.has_value() && tv->width >= 300;
      },
      30000));
  ASSERT_NO_FATAL_FAILURE(ReadStartAndDigitNames());
  const std::string start_name = start_name_;
  const std::string digit_name = digit_name_;
  EXPECT_TRUE(Plays(*tv, 30000)) << "a program plays";
  std::string shown;
  EXPECT_TRUE(user_->WaitFor([&] { return (shown = ShownName()) == digit_name; }, 30000))
      << "the panel names " << shown << ", not " << digit_name;
  user_->Screenshot(out_, "scan_first_playing.png");

  // The scan's 8 programs are the program panel's rows, and no more.
  user_->Click({tv->left + tv->width / 2, tv->top + tv->height / 3});
  user_->Key("Alt+l");
  std::optional<XPlace> programs;
  ASSERT_TRUE(user_->WaitFor([&] { return (programs = XWindowPlace(kProgramPanelTitle)).has_value(); }))
      << "the program panel shows";
  const RECT list = zun::guide::PanelLayout(0).ListRect();
  const auto row = [&](int index) {
    const int top = programs->top + list.top + index * zun::guide::kRowHeight;
    return RECT{programs->left + list.left, top, programs->left + list.right, top + zun::guide::kRowHeight};
  };
  const auto eight_rows = [&](const QImage& shot) {
    for (int index = 0; index < kScannedPrograms; ++index)
      if (LightPixels(shot, row(index)) < 20) return false;
    return LightPixels(shot, row(kScannedPrograms)) < 5;
  };
  EXPECT_TRUE(user_->WaitFor([&] { return eight_rows(user_->Screenshot()); })) << "the 8 programs are listed";
  user_->Screenshot(out_, "scan_first_programs.png");
}

INSTANTIATE_TEST_SUITE_P(Scans, TvScanScreens, ::testing::Values(Scan::kQuick, Scan::kAllChannel),
                         [](const ::testing::TestParamInfo<Scan>& info) {
                           return info.param == Scan::kQuick ? std::string("QuickScan") : std::string("AllChannelScan");
                         });

}  // namespace
