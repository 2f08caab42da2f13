// Fuzz target: a thumbnail lookup in cache files of arbitrary content. The input is split
// into Image.idx and Image.dat; the request carries the key of the first index record, so
// the lookup reaches the entry checks and reads rather than stopping at the key.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "imagora/imagora.h"

namespace {

// A memory-backed file descriptor holding `data`, or -1.
int MemoryFile(const char* name, const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create(name, 0);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(put);
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t indexSize = (data[0] | (data[1] << 8)) % (size - 1);
  const std::uint8_t* index = data + 2;
  const std::uint8_t* dat = index + indexSize;
  const std::size_t datSize = size - 2 - indexSize;

  ShortMapRecord request{};
  if (indexSize >= 284) {
    std::memcpy(request.path, index, sizeof request.path);
    std::memcpy(&request.creationTime, index + 264, 8);
    std::memcpy(&request.lastWriteTime, index + 272, 8);
    std::memcpy(&request.fileSize, index + 280, 4);
  }
  const int indexFile = MemoryFile("Image.idx", index, indexSize);
  const int dataFile = MemoryFile("Image.dat", dat, datSize);
  if (indexFile >= 0 && dataFile >= 0 && GetShortMap(&request, dataFile, indexFile)) {
    // A found thumbnail is whole: its rows are as long as its header says.
    volatile BYTE last = request.bits[request.header->biSizeImage - 1];
    (void)last;
    FreeImageBmp(request.header);
    FreeImageBmp(request.bits);
  }
  if (indexFile >= 0) close(indexFile);
  if (dataFile >= 0) close(dataFile);
  return 0;
}
