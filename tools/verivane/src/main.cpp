// Verivane: the hardware test's stand-in. It takes no arguments: it hands the first run
// back to the TV program (RemoteCall "1" in ZunDVBT.ini) and starts it again.
#include <cstdio>

#include "verivane/hand_back.h"
#include "win/paths.h"
#include "win/profile.h"
#include "win/suite_settings.h"

int main() {
  DWORD error = ERROR_SUCCESS;
  switch (zun::verivane::HandBack(zun::win::kSuiteSettingsFile, zun::verivane::StartProgram, &error)) {
    case zun::verivane::HandBackResult::kStarted:
      return 0;
    case zun::verivane::HandBackResult::kMarkNotWritten:
      std::fprintf(stderr,
                   "Verivane: the settings file %s cannot be written (error %lu): the TV program is not started "
                   "again, as it would hand its first run back to this test without end\n",
                   zun::win::WindowsPath(zun::win::ProfileFilePath(zun::win::kSuiteSettingsFile)).c_str(),
                   static_cast<unsigned long>(error));
      return 1;
    case zun::verivane::HandBackResult::kNotStarted:
      break;
  }
  std::fprintf(stderr, "Verivane: the TV program could not be started\n");
  return 1;
}
