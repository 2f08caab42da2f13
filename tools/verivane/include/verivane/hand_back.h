// Verivane: the stand-in of the card's hardware test that the TV program starts on its
// first run instead of itself. It marks the call as coming from the test ([SHOW_WELCOM]
// RemoteCall "1", which lets the next start of the TV program through its first-run
// guard) and starts the TV program again from the install folder ([APP_PATH] PATH).
#pragma once

#include <functional>
#include <string>

#include "win/types.h"

namespace zun::verivane {

inline constexpr const char* kTvProgram = "ZunTVDVBT.exe";

// Starts a program by its Windows path; false when it could not be started.
using ProgramStarter = std::function<bool(const std::string& path)>;

enum class HandBackResult {
  kStarted,
  // The mark could not be written: the TV program is not started, as it would only hand
  // the first run back to the test again, without end.
  kMarkNotWritten,
  kNotStarted,
};

// Writes RemoteCall "1" to `settings_file` and, when it took the mark, starts the TV
// program of the install folder it names. `error` receives the Win32 error of a mark not
// written.
HandBackResult HandBack(const std::string& settings_file, const ProgramStarter& start, DWORD* error = nullptr);

// Starts a program without a shell and without waiting for it.
bool StartProgram(const std::string& path);

}  // namespace zun::verivane
