// The tray frame on the offscreen platform: start-up, the tray icon's menu with its states
// and commands, start with the session, quitting, the countdown dialog and the card's
// re-initialisation after standby.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "brisko/app.h"
#include "brisko/power.h"
#include "brisko/strings.h"
#include "brisko/tray_frame.h"
#include "brisko_fakes.h"
#include "device_host_link.h"
#include "qt_fixture.h"
#include "ui/program_messages.h"
#include "win/clock.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/profile.h"
#include "win/registry.h"
#include "zun/testing/test_paths.h"

namespace {

using namespace zun::brisko;
using namespace zun::brisko::testing;

std::filesystem::path PictureDir() {
  return zun::testing::TestOutputDir("brisko");
}

std::string Ini(const char* section, const char* key) {
  char value[64] = {};
  GetPrivateProfileString(section, key, "(none)", value, sizeof value, "ZunDVBT.ini");
  return value;
}

std::string RegistryText(HKEY root, const char* key_name, const char* value_name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, key_name, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "(no key)";
  char text[MAX_PATH] = {};
  DWORD size = sizeof text, type = 0;
  const LONG result = RegQueryValueEx(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? std::string(text) : "(no value)";
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TrayFrameTest : public zun::ui::testing::QtApp {
 protected:
  TrayFrameTest() { zun::ui::SetTrayPlace(zun::ui::TrayPlace::OwnWindow); }
  ~TrayFrameTest() override { zun::ui::SetTrayPlace(zun::ui::TrayPlace::Auto); }

  // Opens the tray menu as a right click does; `inside` runs while it is open and returns
  // the item to choose (empty: none).
  void OpenMenu(std::function<QString(QMenu&)> inside) {
    QTimer::singleShot(0, [inside] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(popup, nullptr);
      const QString choice = inside(*popup);
      for (QAction* action : popup->actions()) {
        if (!choice.isEmpty() && action->text() == choice) {
          action->trigger();
          break;
        }
      }
      popup->close();
    });
    ASSERT_TRUE(zun::ui::ClickTrayIcon(frame_.Handle(), kTrayIconId, WM_RBUTTONUP));
    for (int i = 0; i < 10; ++i) zun::ui::PumpMessages();
  }

  zun::win::ScriptedMessageBoxes boxes_;
  zun::win::ScopedMessageBoxPresenter use_boxes_{boxes_};
  FakeBoard board_;
  FakePointer pointer_;
  FakePower power_;
  FakeLauncher launcher_;
  CRemoteFrame frame_{{.board = &board_, .pointer = &pointer_, .power = &power_, .launcher = &launcher_}};
};

TEST_F(TrayFrameTest, StartsOnceWithTheBoardOpenAndItsTitle) {
  ASSERT_EQ(StartTrayProgram(frame_, board_), StartUp::kRunning);
  EXPECT_EQ(board_.inits, 1);
  EXPECT_EQ(FindWindow(nullptr, "Quillorex Remote Control ZunTV DVB-T"), frame_.Handle());
  EXPECT_EQ(Ini("HW_INFO", "Initializing"), "0");
  EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, "SoftWare\\Quillorex\\APP_PATH", "Path"), "C:\\ZunTV DVBT");
  EXPECT_NE(zun::ui::TrayFallbackWindow(frame_.Handle(), kTrayIconId), nullptr) << "no desktop tray: a small window";
  // A second start ends at once.
  FakeBoard other_board;
  CRemoteFrame second({.board = &other_board, .launcher = &launcher_});
  EXPECT_EQ(StartTrayProgram(second, other_board), StartUp::kAlreadyRunning);
  EXPECT_EQ(other_board.inits, 0);
  // A left double click starts the TV program.
  ASSERT_TRUE(zun::ui::ClickTrayIcon(frame_.Handle(), kTrayIconId, WM_LBUTTONDBLCLK));
  zun::ui::PumpMessages();
  EXPECT_EQ(launcher_.opened, std::vector<std::string>{"C:\\ZunTV DVB-T\\ZunTVDVB-T.exe"});
}

TEST_F(TrayFrameTest, WithoutACardTheProgramDoesNotStart) {
  board_.init_result = 0;
  EXPECT_EQ(StartTrayProgram(frame_, board_), StartUp::kNoCard);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, "No found 'ZunTV DVB-T' card!\nPlease check.");
  EXPECT_EQ(boxes_.Shown()[0].type, MB_ICONSTOP);
  EXPECT_EQ(frame_.Handle(), nullptr);
}

TEST_F(TrayFrameTest, TheMenuHasItsItemsStatesAndCommands) {
  ASSERT_EQ(StartTrayProgram(frame_, board_), StartUp::kRunning);
  OpenMenu([](QMenu& popup) {
    QStringList texts;
    for (QAction* action : popup.actions()) texts << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(texts.join("|").toStdString(), "ZunTV DVB-T|Scheduler|-|Start with Windows|-|Help|About ...|-|Quit");
    EXPECT_FALSE(popup.actions()[5]->isEnabled()) << "Help without a manual";
    EXPECT_TRUE(popup.actions()[6]->isEnabled());
    EXPECT_FALSE(popup.actions()[3]->isChecked());
    popup.grab().save(QString::fromStdString((PictureDir() / "offscreen_tray_menu.png").string()));
    return QString("Start with Windows");
  });
  // On: no question; the Run value and the autostart entry name the program.
  EXPECT_TRUE(boxes_.Shown().empty());
  EXPECT_TRUE(frame_.StartsWithSession());
  const char* run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, run, "Brisko"), "C:\\ZunTV DVBT\\Brisko.exe");
  const auto entry = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "Brisko.desktop";
  EXPECT_NE(FileText(entry).find("Hidden=false"), std::string::npos);

  // Off asks first; No keeps it on, Yes writes an empty value.
  boxes_.Answer(IDNO);
  OpenMenu([](QMenu& popup) {
    EXPECT_TRUE(popup.actions()[3]->isChecked());
    return QString("Start with Windows");
  });
  EXPECT_TRUE(frame_.StartsWithSession());
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].caption, "Warning");
  EXPECT_EQ(boxes_.Shown()[0].type, MB_YESNO | MB_ICONEXCLAMATION);
  boxes_.Answer(IDYES);
  OpenMenu([](QMenu&) { return QString("Start with Windows"); });
  EXPECT_FALSE(frame_.StartsWithSession());
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, run, "Brisko"), "");
  EXPECT_NE(FileText(entry).find("Hidden=true"), std::string::npos);

  // With the manual in the install folder, Help opens it; the scheduler starts unless it runs.
  std::filesystem::create_directories(zun::win::HostPath("c:\\ZunTV DVBT"));
  std::ofstream(zun::win::HostPath("c:\\ZunTV DVBT\\manual.PDF")) << "%PDF";
  OpenMenu([](QMenu&) { return QString(); });
  OpenMenu([](QMenu& popup) {
    EXPECT_TRUE(popup.actions()[5]->isEnabled());
    return QString("Help");
  });
  OpenMenu([](QMenu&) { return QString("Scheduler"); });
  EXPECT_EQ(launcher_.opened,
            (std::vector<std::string>{"c:\\ZunTV DVBT\\manual.PDF", "C:\\ZunTV DVBT\\Scheduler.exe"}));
  launcher_.open_result = SE_ERR_NOASSOC;
  OpenMenu([](QMenu&) { return QString("Help"); });
  EXPECT_EQ(boxes_.Shown().back().text, "Please install Adobe Acrobat 5.0 first !");
}

TEST_F(TrayFrameTest, TheAboutBoxStandsInTheMiddleOfTheScreen) {
  ASSERT_EQ(StartTrayProgram(frame_, board_), StartUp::kRunning);
  RECT about{};
  bool found = false;
  // Looks for the box until it shows (inside its modal loop), however long the menu takes
  // to close first.
  QTimer look;
  look.setInterval(20);
  QObject::connect(&look, &QTimer::timeout, [&] {
    HWND box = FindWindow(nullptr, "Quillorex Remote Controller About");
    if (box == nullptr) return;
    look.stop();
    found = true;
    GetWindowRect(box, &about);
    zun::ui::GrabWindow(box).save(QString::fromStdString((PictureDir() / "offscreen_about.png").string()));
    PostMessage(box, WM_COMMAND, IDOK, 0);
  });
  look.start();
  OpenMenu([](QMenu&) { return QString("About ..."); });
  look.stop();
  ASSERT_TRUE(found);
  // Not over the hidden frame, which stands off the screen.
  EXPECT_GE(about.left, 0);
  EXPECT_GE(about.top, 0);
  EXPECT_NEAR((about.left + about.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((about.top + about.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

// An autostart entry that cannot be written is a failure, and the Run value stays as it was.
TEST_F(TrayFrameTest, AnAutostartEntryThatCannotBeWrittenIsReported) {
  const std::string saved = std::getenv("XDG_CONFIG_HOME");
  const auto config = zun::testing::ScratchDir() / "blocked-config";
  std::filesystem::create_directories(config);
  std::ofstream(config / "autostart") << "a file where the folder should be";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_FALSE(SetAutoStart(true));
  setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  EXPECT_FALSE(IsAutoStartEnabled());
  EXPECT_TRUE(SetAutoStart(true)) << "a writable folder again";
  EXPECT_TRUE(IsAutoStartEnabled());
  EXPECT_TRUE(SetAutoStart(false));
}

TEST_F(TrayFrameTest, QuitAsksFirstAndTheQuitMessageDoesNot) {
  ASSERT_EQ(StartTrayProgram(frame_, board_), StartUp::kRunning);
  boxes_.Answer(IDCANCEL);
  SendMessage(frame_.Handle(), WM_COMMAND, kCommandQuit, 0);
  EXPECT_TRUE(IsWindow(frame_.Handle()));
  EXPECT_EQ(boxes_.Shown().back().type, MB_OKCANCEL | MB_ICONEXCLAMATION);
  boxes_.Answer(IDOK);
  SendMessage(frame_.Handle(), WM_COMMAND, kCommandQuit, 0);
  EXPECT_FALSE(IsWindow(frame_.Handle()));
  EXPECT_EQ(board_.frees, 1);

  FakeBoard board;
  CRemoteFrame other({.board = &board, .launcher = &launcher_});
  ASSERT_EQ(StartTrayProgram(other, board), StartUp::kRunning);
  EXPECT_EQ(SendMessage(other.Handle(), WM_ZUN_REMOTE_QUIT, 0, 0), 1);
  EXPECT_FALSE(IsWindow(other.Handle()));
}

TEST_F(TrayFrameTest, TheCardIsOpenedAgainAfterStandby) {
  zun::win::VirtualClock clock;
  zun::win::ScopedClock use_clock(clock);
  WritePrivateProfileString("REMOTE_CONTROL", "RemoteMode", "0", "ZunDVBT.ini");
  ASSERT_EQ(StartTrayProgram(frame_, board_), StartUp::kRunning);
  SendMessage(frame_.Handle(), WM_POWERBROADCAST, kResumeAutomatic, 0);
  EXPECT_EQ(launcher_.ran, (std::vector<std::string>{"devcon disable \"PCI\\VEN_109E&DEV_0878\"",
                                                     "devcon enable \"PCI\\VEN_109E&DEV_0878\""}));
  EXPECT_EQ(board_.frees, 1);
  EXPECT_EQ(board_.inits, 2);
  EXPECT_EQ(Ini("HW_INFO", "Initializing"), "0");
  EXPECT_TRUE(boxes_.Shown().empty());
  // The remote works again, even though RemoteMode had it off.
  board_.codes.push_back(42);
  clock.Advance(std::chrono::milliseconds(150));
  zun::ui::PumpMessages();
  EXPECT_TRUE(board_.codes.empty()) << "the receiver was read";

  // The device tool missing, and a board that does not open again: told, not ignored.
  launcher_.can_run = false;
  board_.init_result = 0;
  SendMessage(frame_.Handle(), WM_POWERBROADCAST, kResumeAutomatic, 0);
  ASSERT_EQ(boxes_.Shown().size(), 3u);
  EXPECT_EQ(boxes_.Shown()[0].text, "Cannot execute devcon.exe");
  EXPECT_EQ(boxes_.Shown()[1].text, "Cannot execute devcon.exe");
  EXPECT_EQ(boxes_.Shown()[2].text, "No found 'ZunTV DVB-T' card!\nPlease check.");
  EXPECT_EQ(board_.inits, 2 + 3) << "opened again three times";
  EXPECT_EQ(Ini("HW_INFO", "Initializing"), "0");
  // Other power events pass untouched.
  SendMessage(frame_.Handle(), WM_POWERBROADCAST, 4, 0);
  EXPECT_EQ(board_.inits, 5);
}

TEST_F(TrayFrameTest, TheCountdownRunsTenSecondsAndExitCancels) {
  Countdown countdown;
  std::vector<std::string> texts;
  int ticks = 1;
  for (; !countdown.Tick(); ++ticks) {
    if (ticks % 20 == 0) texts.push_back(countdown.Text());
  }
  EXPECT_EQ(ticks, 200);
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts.front(), "After  9 seconds, your computer will be shut down!");
  EXPECT_EQ(texts.back(), "After  1 seconds, your computer will be shut down!");
  EXPECT_EQ(countdown.Progress(), 1000);

  CAutoPowerOffDlg dialog;
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  ShowWindow(dialog.Handle(), SW_SHOW);
  for (int i = 0; i < 60; ++i) SendMessage(dialog.Handle(), WM_TIMER, CAutoPowerOffDlg::kTickTimer, 0);
  char text[128] = {};
  GetDlgItemText(dialog.Handle(), CAutoPowerOffDlg::kText, text, sizeof text);
  EXPECT_STREQ(text, "After  7 seconds, your computer will be shut down!");
  EXPECT_EQ(SendDlgItemMessage(dialog.Handle(), CAutoPowerOffDlg::kProgress, PBM_GETPOS, 0, 0), 300);
  EXPECT_EQ(GetWindowTextLength(dialog.Handle()), 14);  // "Auto power off"
  const QImage shown = zun::ui::GrabWindow(dialog.Handle());
  shown.save(QString::fromStdString((PictureDir() / "offscreen_power_off.png").string()));
  // The system's warning icon stands in its place, drawn in its colour.
  EXPECT_EQ(reinterpret_cast<HICON>(SendDlgItemMessage(dialog.Handle(), CAutoPowerOffDlg::kIcon, STM_GETICON, 0, 0)),
            LoadIcon(nullptr, IDI_WARNING));
  RECT icon{};
  GetWindowRect(GetDlgItem(dialog.Handle(), CAutoPowerOffDlg::kIcon), &icon);
  MapWindowPoints(nullptr, dialog.Handle(), reinterpret_cast<POINT*>(&icon), 2);
  const QColor background = shown.pixelColor(2, 2);
  int coloured = 0;
  for (int y = icon.top; y < icon.bottom; ++y) {
    for (int x = icon.left; x < icon.right; ++x) coloured += shown.pixelColor(x, y) != background ? 1 : 0;
  }
  EXPECT_GT(coloured, (icon.right - icon.left) * (icon.bottom - icon.top) / 4);
  SendMessage(dialog.Handle(), WM_COMMAND, CAutoPowerOffDlg::kExit, 0);
  EXPECT_TRUE(dialog.Cancelled());
}

TEST(DeviceHost, AStartBeforeTheHostSaysWhatItWaitsForAndWaitsItsBound) {
  zun::win::VirtualClock clock;
  zun::win::ScopedClock use_clock(clock);
  const std::filesystem::path socket = zun::win::RuntimeDirectory() / "devicehost.sock";
  std::filesystem::remove(socket);
  std::vector<std::string> notices;
  auto notice = [&notices](const std::string& what) { notices.push_back(what); };
  const DWORD start = GetTickCount();
  EXPECT_FALSE(WaitForDeviceHost(std::chrono::seconds(30), notice));
  EXPECT_GE(GetTickCount() - start, 30'000u);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("device host"), std::string::npos);
  EXPECT_NE(notices[0].find(socket.string()), std::string::npos);
  // With the host there, nothing is said and nothing waited for.
  notices.clear();
  std::ofstream(socket) << "";
  const DWORD again = GetTickCount();
  EXPECT_TRUE(WaitForDeviceHost(std::chrono::seconds(30), notice));
  EXPECT_EQ(GetTickCount() - again, 0u);
  EXPECT_TRUE(notices.empty());
  std::filesystem::remove(socket);
}

// The device tool is waited for only as long as its bound: a tool that hangs lets the
// re-initialisation go on (on the virtual clock the bound passes at once).
TEST(DeviceTool, AHangingToolIsWaitedForOnlyUntilItsBound) {
  zun::win::VirtualClock clock;
  zun::win::ScopedClock use_clock(clock);
  const auto pid_file = zun::testing::ScratchDir() / "tool.pid";
  const auto tool = zun::testing::ScratchDir() / "hang.sh";
  // The sleeping tool holds none of the test's output streams, so a test runner waiting
  // for them is never held up by it, even should the kill below miss it.
  // It writes its id with the shell's own echo: a helper process (an mv) could still be
  // waiting to be collected when the tool is killed, and outlive the case.
  std::ofstream(tool) << "#!/bin/sh\necho $$ > '" << pid_file.string()
                      << "'\nexec sleep 600 </dev/null >/dev/null 2>&1\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  ShellLauncher launcher;
  const auto before = clock.Elapsed();
  EXPECT_TRUE(launcher.RunHidden(tool.string() + " disable x", 30000));
  EXPECT_GE(clock.Elapsed() - before, std::chrono::milliseconds(30000));
  EXPECT_FALSE(launcher.RunHidden(zun::testing::ScratchDir().string() + "/no-such-tool disable x", 30000));
  // The hung tool is ended here, by the id it wrote.
  // The id is whole once the file holds its line.
  pid_t pid = 0;
  for (int i = 0; i < 3000 && pid <= 0; ++i) {
    std::ifstream in(pid_file);
    std::string line;
    if (std::getline(in, line) && in.good()) pid = std::atoi(line.c_str());
    if (pid <= 0) usleep(10000);
  }
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  // It is gone before the case ends, collected by the launcher's reaper: a program run
  // whole must leave nothing running.
  for (int i = 0; i < 1000 && kill(pid, 0) == 0; ++i) usleep(10000);
  EXPECT_NE(kill(pid, 0), 0) << "the hung tool is still running";
}

TEST_F(TrayFrameTest, ThePowerOffAsksTheLoginManagerToForceIt) {
  EXPECT_TRUE(ShutdownComputer(power_));
  EXPECT_EQ(power_.requests, std::vector<bool>{true});
}

}  // namespace
