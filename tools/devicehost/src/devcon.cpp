// devcon: the device tool the tray program runs after standby, for the simulated card:
//
//   devcon disable|enable <hardware id>
//
// Takes the card's capture function away from the device host and gives it back (the
// host's "device disable" and "device enable"). Only the capture chip's hardware id
// "PCI\VEN_109E&DEV_0878" names a device here; any other finds none.
#include <cstdio>
#include <cstring>
#include <string>

#include "ks/device_host.h"

namespace {

constexpr const char* kCaptureChip = "PCI\\VEN_109E&DEV_0878";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: devcon disable|enable <hardware id>\n");
    return 0;
  }
  if (argc != 3 || (std::strcmp(argv[1], "disable") != 0 && std::strcmp(argv[1], "enable") != 0)) {
    std::fprintf(stderr, "usage: devcon disable|enable <hardware id>\n");
    return 2;
  }
  if (std::strcmp(argv[2], kCaptureChip) != 0) {
    std::printf("No matching devices found.\n");
    return 1;
  }
  std::string line = "device ";
  const std::string answer = zun::ks::ControlHost(line.append(argv[1])).value_or("");
  if (answer != "ok") {
    if (answer.empty()) {
      std::fprintf(stderr, "devcon: the device host does not answer\n");
    } else {
      std::fprintf(stderr, "devcon: the device host did not %s the card (%s)\n", argv[1], answer.c_str());
    }
    return 1;
  }
  std::printf("%s: %sd\n", kCaptureChip, argv[1]);
  return 0;
}
