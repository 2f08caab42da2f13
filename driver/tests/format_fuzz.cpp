// Format blocks and caller ranges of any content through the format parser, the
// acceptance of each stream and the data intersection: the first byte picks the stream,
// the preview list and the decoder's standard, the rest is the block (its FormatSize is
// the bytes given). Nothing may read outside the block or write outside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "stream_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int stream = data[0] & 0x3;
  const UCHAR bob_mode = (data[0] >> 2) & 1;
  static constexpr ULONG kStandards[] = {0x1, 0x10, 0x1000, 0x200};
  const ULONG standard = kStandards[(data[0] >> 3) & 0x3];
  // The block in memory of exactly its own size (at least a KSDATAFORMAT), aligned as
  // a format block is, so a read past its end is caught.
  const auto length = static_cast<ULONG>(size - 1 < sizeof(KSDATAFORMAT) ? sizeof(KSDATAFORMAT) : size - 1);
  std::vector<std::uint8_t> storage(length, 0);
  std::memcpy(storage.data(), data + 1, size - 1);
  auto* format = reinterpret_cast<KSDATAFORMAT*>(storage.data());
  format->FormatSize = length;

  zun::driver::FormatRecord record;
  zun::driver::AcceptFormat(stream, bob_mode, standard, *format, &record);

  for (ULONG buffer_size : {4u, 64u, 200u, 4096u}) {
    std::vector<std::uint8_t> out(buffer_size, 0xCD);
    ULONG bytes = 0;
    zun::driver::IntersectFormat(stream, bob_mode, standard, *format, out.data(), buffer_size, &bytes);
    if (bytes > buffer_size) __builtin_trap();
  }
  return 0;
}
