// The whole-file reader and the file replacement on any contents and read limits: the
// bytes written come back unchanged within the limit, a larger file is refused as too
// large, and no temporary file is left beside the target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "win/files.h"
#include "zun/testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Every replacement flushes the file and its folder: on a disk that bounds the target to a
// few dozen inputs a second, in memory (/dev/shm) the flushes cost nothing.
fs::path MemoryFolder() {
  std::error_code error;
  return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zun::testing::ScratchFolder scratch("zun-whole-file-fuzz", MemoryFolder());
  const fs::path& folder = scratch.path();
  // The first byte chooses the read limit (255: the default limit, so files larger than one
  // read are read whole), the rest is the file.
  const std::uintmax_t limit = size == 0 ? 0u : data[0] == 0xFF ? zun::win::kDefaultReadLimit : data[0] * 3u;
  const std::string_view contents(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  const fs::path target = folder / "file.bin";
  if (zun::win::ReplaceFileContents(target, contents) != ERROR_SUCCESS) std::abort();
  DWORD error = ERROR_SUCCESS;
  const auto read = zun::win::ReadWholeFile(target, error, limit);
  if (contents.size() <= limit) {
    if (!read || *read != contents) std::abort();
  } else if (read || error != ERROR_FILE_TOO_LARGE) {
    std::abort();
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  if (entries != 1) std::abort();
  return 0;
}
