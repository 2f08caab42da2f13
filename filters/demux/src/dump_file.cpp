/*
 * Writes incoming samples to a file whose size is set up front and cut back at the end. A run goes
 * Open, Start, a Write per sample, then Stop, which also closes the file, so the next run needs a
 * new Open. One mutex guards the descriptor, position and counters across these calls.
 */
#include "dump_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "demux/demux.h"
#include "ui/window.h"
#include "win/paths.h"

namespace zun::demux {
namespace {

constexpr std::int64_t kMegabyte = 1024 * 1024;

}  // namespace

DumpFile::~DumpFile() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

// The caller holds mutex_. Resetting fd_ to -1 makes a second call harmless and makes Start and
// Write refuse.
void DumpFile::CloseLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

HWND DumpFile::SetNotifyWindow(HWND window) {
  std::lock_guard lock(mutex_);
  window_ = window;
  return window;
}

bool DumpFile::Open(const char* path, int size_mb) {
  std::lock_guard lock(mutex_);
  CloseLocked();
  if (path == nullptr || size_mb < 0) return false;
  const std::string host = zun::win::HostPath(path).string();
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The size is computed in 64 bits, so any number of megabytes is taken as given.
  if (::ftruncate(fd, static_cast<off_t>(size_mb) * kMegabyte) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool DumpFile::Start() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  position_ = 0;
  dumping_ = true;
  return true;
}

void DumpFile::Stop() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) {
    // Must precede the close, as it needs the descriptor. A 10 MiB file that took 1880 bytes ends
    // up 1880 bytes long.
    if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0) {
      // The file keeps its pre-allocated length; nothing more can be done about it.
    }
    CloseLocked();
  }
  dumping_ = false;
  position_ = 0;
  written_ = 0;
}

void DumpFile::Write(std::span<const std::uint8_t> bytes) {
  HWND window = nullptr;
  std::int64_t written = 0;
  {
    std::lock_guard lock(mutex_);
    if (!dumping_ || fd_ < 0) return;
    const ssize_t result = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(position_));
    if (result > 0) {
      position_ += result;
      written_ += result;
    }
    window = window_;
    written = written_;
  }
  // Posted outside the lock from copies taken under it. A failed write still posts, with the count
  // unchanged.
  if (window != nullptr) {
    PostMessage(window, WM_ZUN_DUMP_PROGRESS, static_cast<WPARAM>(static_cast<std::uint32_t>(written)), 0);
  }
}

std::int64_t DumpFile::BytesWritten() {
  std::lock_guard lock(mutex_);
  return written_;
}

}  // namespace zun::demux
