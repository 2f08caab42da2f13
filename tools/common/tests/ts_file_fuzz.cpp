// The transport-stream file reader on any file: every packet it gives starts with the sync
// byte, and the packets with the bytes it skipped make up the whole file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ts_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("ts_file_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  zun::tools::TsFileReader reader;
  std::string reason;
  std::string path = "/proc/self/fd/";
  path.append(std::to_string(fd));
  if (reader.Open(path, reason)) {
    // Pieces of a size that changes with the input, down to a single packet.
    const std::size_t packets = size > 0 ? 1 + data[0] % 5 : 1;
    std::vector<std::uint8_t> piece(packets * zun::tools::kTsPacketSize + 3);
    std::size_t total = 0;
    while (const std::size_t got = reader.Read(piece)) {
      if (got % zun::tools::kTsPacketSize != 0 || got > piece.size()) __builtin_trap();
      for (std::size_t at = 0; at < got; at += zun::tools::kTsPacketSize) {
        if (piece[at] != zun::tools::kTsSyncByte) __builtin_trap();
      }
      total += got;
    }
    if (reader.failed() || total + reader.SkippedBytes() != size) __builtin_trap();
  } else if (size > 0) {
    __builtin_trap();
  }
  ::close(fd);
  return 0;
}
