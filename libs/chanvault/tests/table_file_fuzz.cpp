// Any bytes given to the table file reader: it either builds a table or fails, reads
// nothing outside the bytes and leaks nothing. A table it builds writes out again, and
// that image reads back and writes out unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "../src/table_internal.h"
#include "chanvault/chanvault.h"

namespace {

std::optional<std::vector<std::uint8_t>> ReadAndWrite(std::span<const std::uint8_t> bytes) {
  FreqTable* table = zun::chanvault::ParseTableImage(bytes);
  if (table == nullptr) return std::nullopt;
  auto image = zun::chanvault::BuildTableImage(*table);
  DeleTable(table);
  if (!image) std::abort();
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto first = ReadAndWrite({data, size});
  if (!first) return 0;
  const auto second = ReadAndWrite(*first);
  if (!second) std::abort();
  if (ReadAndWrite(*second) != second) std::abort();
  return 0;
}
