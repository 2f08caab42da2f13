// devcon: the device tool the tray program runs after standby, for the simulated card:
//
//   devcon disable|enable <hardware id>
//
// Takes the card's capture function away from the device host and gives it back (the
// host's "device disable" and "device enable"). Only the capture chip's hardware id
// "PCI\VEN_109E&DEV_0878" names a device here; any other finds none.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ks/device_host.h"

namespace {

constexpr const char* kCaptureChip = "PCI\\VEN_109E&DEV_0878";

// Sends one control line to the device host; its answer, or empty when it does not answer.
std::string Control(const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = zun::ks::DeviceHostControlPath().string();
  if (path.size() >= sizeof(address.sun_path)) {
    ::close(fd);
    return {};
  }
  std::strcpy(address.sun_path, path.c_str());
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::send(fd, std::string(line).append("\n").data(), line.size() + 1, MSG_NOSIGNAL) ==
          static_cast<ssize_t>(line.size() + 1)) {
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
  }
  ::close(fd);
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "disable") != 0 && std::strcmp(argv[1], "enable") != 0)) {
    std::fprintf(stderr, "usage: devcon disable|enable <hardware id>\n");
    return 2;
  }
  if (std::strcmp(argv[2], kCaptureChip) != 0) {
    std::printf("No matching devices found.\n");
    return 1;
  }
  std::string line = "device ";
  const std::string answer = Control(line.append(argv[1]));
  if (answer != "ok") {
    std::fprintf(stderr, "devcon: the device host did not %s the card (%s)\n", argv[1],
                 answer.empty() ? "no answer" : answer.c_str());
    return 1;
  }
  std::printf("%s: %sd\n", kCaptureChip, argv[1]);
  return 0;
}
