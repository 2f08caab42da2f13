// A display whose server takes connections and never answers (ui/testing/mute_x_server.h).
#include "ui/testing/mute_x_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zun::ui::testing {
namespace {

// Display numbers well above those the virtual X servers of the tests take (they count up
// from 0), so a mute display is not the next free one of a server starting beside it.
constexpr int kFirstNumber = 400;
constexpr int kLastNumber = 999;
constexpr int kBacklog = 16;

// The socket address of `name`: its bytes after a leading zero in the abstract namespace, or
// a path; false when it is too long.
bool Address(const std::string& name, bool abstract, sockaddr_un* address, socklen_t* length) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof address->sun_path) return false;
  std::memcpy(address->sun_path + (abstract ? 1 : 0), name.data(), name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
  return true;
}

// Whether something listens at `name` in the abstract namespace.
bool AbstractTaken(const std::string& name) {
  sockaddr_un address;
  socklen_t length = 0;
  if (!Address(name, true, &address, &length)) return true;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

// A listening socket at `name` (its bytes after a leading zero in the abstract namespace),
// or -1 when something else holds it.
int Listen(const std::string& name, bool abstract) {
  sockaddr_un address;
  socklen_t length = 0;
  if (!Address(name, abstract, &address, &length)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, kBacklog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

MuteXServer::MuteXServer(Socket socket) {
  constexpr const char* kSocketFolder = "/tmp/.X11-unix";
  if (socket == Socket::kFile && ::mkdir(kSocketFolder, 01777) == 0) ::chmod(kSocketFolder, 01777);
  for (int number = kFirstNumber; number <= kLastNumber && listener_ < 0; ++number) {
    // The lock file as X servers write it: the owner's process id in ten places. A server
    // looking for a free display passes over a number whose lock names a live process.
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    const int lock_fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (lock_fd < 0) continue;
    char pid[16];
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::write(lock_fd, pid, static_cast<std::size_t>(length)) == length;
    ::close(lock_fd);
    const std::string file = std::string(kSocketFolder) + "/X" + std::to_string(number);
    struct stat existing {};
    // A client tries the abstract name first: a display on a socket file needs it free.
    const bool taken = ::stat(file.c_str(), &existing) == 0 || (socket == Socket::kFile && AbstractTaken(file));
    if (written && !taken) listener_ = Listen(file, socket == Socket::kAbstract);
    if (listener_ < 0) {
      ::unlink(lock.c_str());
      continue;
    }
    number_ = number;
    display_ = std::string(":").append(std::to_string(number));
    lock_file_ = lock;
    if (socket == Socket::kFile) socket_file_ = file;
  }
}

MuteXServer::~MuteXServer() {
  if (listener_ < 0) return;
  ::close(listener_);
  if (!socket_file_.empty()) ::unlink(socket_file_.c_str());
  ::unlink(lock_file_.c_str());
}

}  // namespace zun::ui::testing
