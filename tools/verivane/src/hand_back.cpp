/*
 * Records the mark first and only then builds the program path from the same settings file,
 * leaving the launch to the caller's starter.
 */
#include "verivane/hand_back.h"

#include "win/process.h"
#include "win/profile.h"
#include "win/sync.h"

namespace zun::verivane {
namespace {

constexpr const char* kDefaultAppPath = "C:\\ZunTVDVBT";

}  // namespace

HandBackResult HandBack(const std::string& settings_file, const ProgramStarter& start, DWORD* error) {
  if (WritePrivateProfileString("SHOW_WELCOM", "RemoteCall", "1", settings_file.c_str()) == FALSE) {
    if (error != nullptr) *error = GetLastError();
    return HandBackResult::kMarkNotWritten;
  }
  char folder[MAX_PATH] = {};
  GetPrivateProfileString("APP_PATH", "PATH", kDefaultAppPath, folder, sizeof folder, settings_file.c_str());
  std::string path = folder;
  // back() needs a non-empty string, so an empty PATH takes the default too; "D:\TV" becomes
  // "D:\TV\ZunTVDVBT.exe".
  if (path.empty()) path = kDefaultAppPath;
  if (path.back() != '\\') path += '\\';
  return start(path + kTvProgram) ? HandBackResult::kStarted : HandBackResult::kNotStarted;
}

bool StartProgram(const std::string& path) {
  // With no application name passed, the quotes keep a path containing spaces whole.
  std::string line = "\"" + path + "\"";
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) == 0)
    return false;
  // Closing both handles avoids a leak and does not end the started program.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace zun::verivane
