// The whole-file reader and the file replacement on any contents and read limits: the
// bytes written come back unchanged within the limit, a larger file is refused as too
// large, and no temporary file is left beside the target.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "win/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("zun-whole-file-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }();
  // The first byte chooses the read limit, the rest is the file.
  const std::uintmax_t limit = size > 0 ? data[0] * 3u : 0u;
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
