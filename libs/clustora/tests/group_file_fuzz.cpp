// Any bytes as a group file: the builder either builds groups or stops with 0, reads
// nothing outside the bytes and leaks nothing. Groups it builds write out again, and that
// image builds and writes out unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "../src/group_internal.h"
#include "clustora/clustora.h"

namespace {

// Builds the groups of `bytes` and writes them out again; empty when nothing was built.
std::optional<std::vector<std::uint8_t>> BuildAndWrite(std::span<const std::uint8_t> bytes, bool& complete) {
  if (!zun::clustora::IsGroupImage(bytes)) return std::nullopt;
  GroupIndex index{};
  complete = zun::clustora::BuildGroups(bytes, index) == 1;
  auto image = zun::clustora::BuildGroupImage(index);
  FreeGroupIndex(&index);
  if (!image) std::abort();
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool complete = false;
  const auto first = BuildAndWrite({data, size}, complete);
  if (!first) return 0;
  const auto second = BuildAndWrite(*first, complete);
  if (!second || !complete || *second != *first) std::abort();
  return 0;
}
