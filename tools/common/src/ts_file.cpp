#include "tools/ts_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zun::tools {
namespace {

// Read in pieces small enough to stay in the processor's cache between the read and the
// copy into a sample.
constexpr std::size_t kBufferBytes = 512 * kTsPacketSize;
// A packet start is trusted when the packet after it starts with a sync byte too.
constexpr std::size_t kLockBytes = kTsPacketSize + 1;

std::string Because(const std::filesystem::path& path, const std::string& cause) {
  std::string text = path.string();
  text.append(": ").append(cause);
  return text;
}

}  // namespace

TsFileReader::~TsFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool TsFileReader::Open(const std::filesystem::path& path, std::string& reason) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_ = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    reason = Because(path, std::strerror(errno));
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    reason = Because(path, "is a folder, not a file");
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = Because(path, "is not a regular file (the stream is read twice: give a file)");
    return false;
  }
  if (info.st_size == 0) {
    reason = Because(path, "is empty");
    return false;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    reason = Because(path, std::strerror(errno));
    return false;
  }
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  file_bytes_ = static_cast<std::uint64_t>(info.st_size);
  buffer_.resize(kBufferBytes);
  return Rewind();
}

bool TsFileReader::Rewind() {
  begin_ = end_ = 0;
  at_end_ = false;
  packets_ = skipped_ = 0;
  error_.clear();
  if (fd_ < 0) return false;
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    error_ = Because(path_, std::strerror(errno));
    at_end_ = true;
    return false;
  }
  return true;
}

void TsFileReader::Fill(std::size_t wanted) {
  if (Held() >= wanted || at_end_) return;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, Held());
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < wanted && !at_end_) {
    const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
    } else if (got == 0) {
      at_end_ = true;
    } else if (errno != EINTR) {
      error_ = Because(path_, std::strerror(errno));
      at_end_ = true;
    }
  }
}

bool TsFileReader::Realign() {
  for (;;) {
    Fill(kLockBytes);
    while (Held() >= kLockBytes) {
      const std::uint8_t* at = buffer_.data() + begin_;
      if (at[0] == kTsSyncByte && at[kTsPacketSize] == kTsSyncByte) return true;
      // The next sync byte candidate, or the end of what is held less a packet.
      const std::size_t span = Held() - kTsPacketSize;
      const void* next = std::memchr(at + 1, kTsSyncByte, span - 1);
      const std::size_t step =
          next != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - at) : span;
      begin_ += step;
      skipped_ += step;
    }
    if (at_end_) break;
  }
  // The file ends within a packet of here: a last whole packet that starts with the sync
  // byte is taken, anything else is passed over.
  while (Held() >= kTsPacketSize && buffer_[begin_] != kTsSyncByte) {
    ++begin_;
    ++skipped_;
  }
  if (Held() >= kTsPacketSize) return true;
  skipped_ += Held();
  begin_ = end_;
  return false;
}

std::size_t TsFileReader::Read(std::span<std::uint8_t> out) {
  if (fd_ < 0 || failed()) return 0;
  std::size_t written = 0;
  while (out.size() - written >= kTsPacketSize) {
    Fill(2 * kTsPacketSize);
    if (failed()) return 0;
    if (Held() < kTsPacketSize) {
      skipped_ += Held();
      begin_ = end_;
      break;
    }
    if (buffer_[begin_] != kTsSyncByte && !Realign()) break;
    // The run of packets that start where they should, as far as both ends allow.
    const std::size_t most = std::min((out.size() - written) / kTsPacketSize, Held() / kTsPacketSize);
    std::size_t run = 1;
    while (run < most && buffer_[begin_ + run * kTsPacketSize] == kTsSyncByte) ++run;
    const std::size_t bytes = run * kTsPacketSize;
    std::memcpy(out.data() + written, buffer_.data() + begin_, bytes);
    written += bytes;
    begin_ += bytes;
    packets_ += run;
  }
  return failed() ? 0 : written;
}

}  // namespace zun::tools
