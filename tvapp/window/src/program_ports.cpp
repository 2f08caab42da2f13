/*
 * Answers the TV window's ports with calls into the platform layer, Qt and Tunelink. No window or
 * graph is kept between calls: a peer is searched by title, the frame asked for its handle and the
 * graph manager looked up each time, so one replaced in between is picked up. Both ways of
 * starting a program go through Spawn, whose caller must close the two handles it fills in.
 */
#include "program_ports.h"

#include <QApplication>
#include <QScreen>

#include "com/factory.h"
#include "guide_wiring.h"
#include "tunelink/tunelink.h"
#include "ui/user.h"
#include "ui/window.h"
#include "win/process.h"
#include "win/sync.h"

namespace zun::tvwindow {
namespace {

// A Windows command line of the program and its arguments, each quoted when it holds a
// blank or a quote.
std::string CommandLine(const std::string& path, const std::vector<std::string>& arguments) {
  auto quoted = [](const std::string& word) {
    // An empty word is quoted too: as a pair of quotes it still counts as an argument, while bare
    // it would vanish and shift those after it.
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
    std::string text = "\"";
    for (char c : word) {
      if (c == '"') text += '\\';
      text += c;
    }
    return text + "\"";
  };
  std::string line = quoted(path);
  for (const std::string& argument : arguments) line.append(" ").append(quoted(argument));
  return line;
}

bool Spawn(const std::string& path, const std::vector<std::string>& arguments, PROCESS_INFORMATION* process) {
  std::string line = CommandLine(path, arguments);
  STARTUPINFO startup{};
  startup.cb = sizeof(startup);
  // With a null application name the program is taken from the first word of the line.
  // CreateProcess wants a writable buffer, hence data() of a local string.
  return CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, process) != 0;
}

}  // namespace

void DesktopSystem::Beep(DWORD, DWORD) {
  QApplication::beep();
}

int DesktopSystem::DisplayBitsPerPixel() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->depth() : 0;
}

int DesktopSystem::ScreenWidth() {
  return GetSystemMetrics(SM_CXSCREEN);
}

int DesktopSystem::ScreenHeight() {
  return GetSystemMetrics(SM_CYSCREEN);
}

HRESULT DesktopSystem::InitializeCom() {
  return CoInitialize(nullptr);
}

bool ProcessStarter::Start(const std::string& path, const std::vector<std::string>& arguments) {
  PROCESS_INFORMATION process{};
  if (!Spawn(path, arguments, &process)) return false;
  // Closing the handles does not end the program; it only gives up this process's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool ProcessStarter::RunAndWait(const std::string& path, const std::vector<std::string>& arguments, DWORD timeout_ms) {
  PROCESS_INFORMATION process{};
  if (!Spawn(path, arguments, &process)) return false;
  // The wait's outcome is not looked at: a program still running after timeout_ms runs on, and the
  // result is true as for one that ended.
  WaitForSingleObject(process.hProcess, timeout_ms);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool TitledPeers::Exists(const std::string& title) {
  return !title.empty() && FindWindow(nullptr, title.c_str()) != nullptr;
}

void TitledPeers::Post(const std::string& title, UINT message, WPARAM wparam, LPARAM lparam) {
  if (HWND window = FindWindow(nullptr, title.c_str())) PostMessage(window, message, wparam, lparam);
}

// Unlike Post, this returns only after the other window has handled the message.
void TitledPeers::Send(const std::string& title, UINT message, WPARAM wparam, LPARAM lparam) {
  if (HWND window = FindWindow(nullptr, title.c_str())) SendMessage(window, message, wparam, lparam);
}

void WindowTimers::SetTimer(UINT id, UINT period_ms) {
  ::SetTimer(frame_.Handle(), id, period_ms);
}

void WindowTimers::KillTimer(UINT id) {
  ::KillTimer(frame_.Handle(), id);
}

void TunelinkLife::InitialTunelink() {
  DVBT_InitialTunelink();
}

int TunelinkLife::InitIo() {
  return DVBT_INIT_IO();
}

void TunelinkLife::FreeIo() {
  DVBT_FREE_IO();
}

void TunelinkLife::FreeLibrary(int which) {
  DVBT_FreeLibrary(which);
}

int WindowTuneGraph::Stop() {
  zun::tvcore::CGraphManager* manager = logic_ != nullptr ? ManagerOf(*logic_) : nullptr;
  // Without a manager nothing is stopped and the result is 0.
  return manager != nullptr ? manager->Stop() : 0;
}

int WindowTuneGraph::Run() {
  zun::tvcore::CGraphManager* manager = logic_ != nullptr ? ManagerOf(*logic_) : nullptr;
  return manager != nullptr ? manager->Run() : 0;
}

void WindowTuneGraph::CancelWait() {
  zun::tvcore::CGraphManager* manager = logic_ != nullptr ? ManagerOf(*logic_) : nullptr;
  if (manager != nullptr) manager->CancelWait();
}

}  // namespace zun::tvwindow
