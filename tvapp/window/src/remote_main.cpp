// zuntvremote: the user of a bounded `./zun run`. It waits for the TV window, presses a
// program number on the simulated card's remote control every few seconds (the device
// host's "key" command; the tray program hands the digits to the TV window), and after the
// run's time closes the TV program as the uninstaller does (WM_ZUN_CLOSE_TV).
//
//   zuntvremote --seconds N [--change-every S]
//   zuntvremote --wait-remote      waits (at most a minute) for the tray program's window
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ks/device_host.h"
#include "title/title.h"
#include "ui/program_messages.h"
#include "ui/window.h"
#include "win/unix_socket.h"

namespace {

// The remote control's key codes of the digits 0 to 9.
constexpr std::array<int, 10> kDigitCodes = {162, 138, 74, 202, 146, 82, 210, 154, 90, 218};
constexpr int kTitleBytes = 128;
constexpr int kWindowWaitSeconds = 60;

std::string Control(const std::string& line) {
  const zun::win::SocketDeadline deadline = zun::ks::HostAnswerDeadline();
  const int fd = zun::win::ConnectSocket(zun::ks::DeviceHostControlPath(), deadline);
  if (fd < 0) return "no host";
  const std::string request = line + "\n";
  std::string answer;
  if (zun::win::SendAll(fd, request.data(), request.size(), deadline)) {
    char c = 0;
    while (zun::win::ReceiveAll(fd, &c, 1, deadline) && c != '\n') answer += c;
  }
  ::close(fd);
  return answer;
}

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
  // One digit each, every change to the other multiplex (programs 1 to 4 are on the first,
  // 5 to 8 on the second), so each one tunes.
  constexpr std::array<int, 8> kSequence = {5, 2, 6, 3, 7, 4, 8, 1};
  std::size_t step = 0;
  for (auto change = start + std::chrono::seconds(every); change < end; change += std::chrono::seconds(every)) {
    std::this_thread::sleep_until(change);
    const int digit = kSequence[step++ % kSequence.size()];
    Control("key " + std::to_string(kDigitCodes[static_cast<std::size_t>(digit)]));
  }
  std::this_thread::sleep_until(end);
  if (IsWindow(tv)) SendMessage(tv, WM_ZUN_CLOSE_TV, 0, 0);
  return 0;
}
