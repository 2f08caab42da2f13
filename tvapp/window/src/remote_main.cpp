// zuntvremote: the user of a bounded `./zun run`. It waits for the TV window, presses a
// program number on the simulated card's remote control every few seconds (the device
// host's "key" command; the tray program hands the digits to the TV window), and after the
// run's time closes the TV program as the uninstaller does (WM_ZUN_CLOSE_TV). The numbers
// are the rows of the channel table the TV program uses (the run's settings name its
// folder, table and page), read again before each change: each change goes to a program
// of the other multiplex while the page has two, and the changes walk all its programs.
// Each change is printed as it is pressed; the TV program prints its figures as it ends.
//
//   zuntvremote --seconds N [--change-every S]
//   zuntvremote --wait-remote      waits (at most a minute) for the tray program's window
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "chanvault/chanvault.h"
#include "ks/device_host.h"
#include "remote_plan.h"
#include "title/title.h"
#include "tvcore/channel_tables.h"
#include "tvcore/settings.h"
#include "ui/program_messages.h"
#include "ui/window.h"

namespace {

// The remote control's key codes of the digits 0 to 9.
constexpr std::array<int, 10> kDigitCodes = {162, 138, 74, 202, 146, 82, 210, 154, 90, 218};
constexpr int kTitleBytes = 128;
constexpr int kWindowWaitSeconds = 60;
// Digits of one number are pressed this far apart: past the tray program's key repeat, well
// within the TV window's 2.5 s digit entry.
constexpr auto kDigitGap = std::chrono::milliseconds(600);

HWND RemoteWindow() {
  char title[kTitleBytes] = {};
  GetRemoteTitle(TITLE_KIND_TERRESTRIAL, title, sizeof(title));
  return FindWindow(nullptr, title);
}

// Waits for a window, polling every 100 ms; null after the bounded wait.
HWND WaitFor(HWND (*find)()) {
  HWND window = nullptr;
  for (int waited = 0; window == nullptr && waited < kWindowWaitSeconds * 10; ++waited) {
    window = find();
    if (window == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return window;
}

HWND TvWindow() {
  char title[kTitleBytes] = {};
  GetDVBTitle(TITLE_KIND_TERRESTRIAL, title, sizeof(title));
  return FindWindow(nullptr, title);
}

// The rows of the page the TV program shows, from the table it uses (the settings' active
// table and page); read only, so a table the TV program writes meanwhile is left alone.
std::vector<zun::tvwindow::PlannedProgram> RowsInUse() {
  const zun::tvcore::TvSettings settings;
  const std::string table_file =
      settings.AppPath() + "\\" +
      (settings.IsAllChannelScan() != 0 ? zun::tvcore::kAllChannelTableFile : zun::tvcore::kQuickScanTableFile);
  FreqTable* table = GetDataFromFile(table_file.c_str());
  std::vector<zun::tvwindow::PlannedProgram> rows = zun::tvwindow::PageRows(table, settings.Page());
  if (table != nullptr) DeleTable(table);
  return rows;
}

// Presses the digits of `number` on the remote.
void PressNumber(int number) {
  const std::string digits = std::to_string(number);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(kDigitGap);
    zun::ks::ControlHost("key " + std::to_string(kDigitCodes[static_cast<std::size_t>(digits[i] - '0')]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--wait-remote") return WaitFor(RemoteWindow) != nullptr ? 0 : 3;
  long seconds = 0;
  long every = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seconds") seconds = std::strtol(argv[i + 1], nullptr, 10);
    if (option == "--change-every") every = std::strtol(argv[i + 1], nullptr, 10);
  }
  if (seconds <= 0 || every <= 0) {
    std::fprintf(stderr, "usage: zuntvremote --seconds N [--change-every S]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const HWND tv = WaitFor(TvWindow);
  if (tv == nullptr) {
    std::fprintf(stderr, "zuntvremote: the TV window did not appear\n");
    return 3;
  }
  const auto end = start + std::chrono::seconds(seconds);
  // The walk from the program the TV program starts with; the table is read again at each
  // change, as a scan meanwhile may have changed it.
  const int first = zun::tvcore::TvSettings().Program();
  int step = 0;
  for (auto change = start + std::chrono::seconds(every); change < end; change += std::chrono::seconds(every)) {
    std::this_thread::sleep_until(change);
    const std::vector<zun::tvwindow::PlannedProgram> next = zun::tvwindow::PlanChanges(RowsInUse(), first, ++step);
    if (next.size() < static_cast<std::size_t>(step)) {
      std::printf("zuntvremote: the channel table in use has no other program to change to\n");
      std::fflush(stdout);
      continue;
    }
    const zun::tvwindow::PlannedProgram& row = next.back();
    std::printf("zuntvremote: %lld s: %d \"%s\" on %d kHz%s\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()),
                row.row, row.name.c_str(), row.frequency_khz, row.radio ? " (radio)" : "");
    std::fflush(stdout);
    PressNumber(row.row);
  }
  std::this_thread::sleep_until(end);
  if (IsWindow(tv)) SendMessage(tv, WM_ZUN_CLOSE_TV, 0, 0);
  return 0;
}
