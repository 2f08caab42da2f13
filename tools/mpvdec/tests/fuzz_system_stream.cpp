// The system-stream reader of mpvdec on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "system_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (zun::mpvdec::IsSystemStream(bytes)) zun::mpvdec::ExtractVideo(bytes);
  zun::mpvdec::ExtractVideo(bytes);
  return 0;
}
