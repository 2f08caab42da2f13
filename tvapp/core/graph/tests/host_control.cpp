// The device host's control socket, apart from the graph headers (the kernel-streaming
// layer's types and the window layer's cannot meet in one source).
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "ks/device_host.h"
#include "win/unix_socket.h"

namespace zun::tvcore::testing {

std::string HostControl(const std::string& line) {
  const int fd = zun::win::ConnectSocket(zun::ks::DeviceHostControlPath());
  if (fd < 0) return "no host";
  const std::string request = line + "\n";
  std::string answer;
  if (zun::win::SendAll(fd, request.data(), request.size())) {
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
  }
  ::close(fd);
  return answer;
}

}  // namespace zun::tvcore::testing
