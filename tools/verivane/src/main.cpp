// Verivane: the hardware test's stand-in. It takes no arguments: it hands the first run
// back to the TV program (RemoteCall "1" in ZunDVBT.ini) and starts it again.
#include <cstdio>

#include "verivane/hand_back.h"
#include "win/suite_settings.h"

int main() {
  if (zun::verivane::HandBack(zun::win::kSuiteSettingsFile, zun::verivane::StartProgram)) return 0;
  std::fprintf(stderr, "Verivane: the TV program could not be started\n");
  return 1;
}
