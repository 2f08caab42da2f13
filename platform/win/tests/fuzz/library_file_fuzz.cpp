// The library check on any bytes: it answers without a fault, reading nothing outside the
// bytes it is given. The first byte chooses what the rest is: the bytes of a library (0), or
// damage to a real one, the image of the library the check lives in (otherwise): runs of an offset (four
// bytes, little-endian, taken modulo the image's size) and a byte xored in there, so that
// the check meets whole tables with a few wrong numbers, as a damaged file holds them.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "win/module.h"

namespace {

// The image is read once and each input's damage is undone after its check: a copy per
// input would make the target's time that of copying the library, most of all under the
// sanitizers, whose libraries are large.
std::string& LibraryImage() {
  static std::string image = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&zun::win::IsWholeLibraryImage), &info) == 0 || info.dli_fname == nullptr)
      return std::string();
    std::ifstream in(info.dli_fname, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }();
  return image;
}

bool IsWhole(const std::string& image) {
  return zun::win::IsWholeLibraryImage(std::as_bytes(std::span(image.data(), image.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] == 0) {
    zun::win::IsWholeLibraryImage(std::as_bytes(std::span(data + 1, size - 1)));
    return 0;
  }
  std::string& image = LibraryImage();
  static const bool whole = !image.empty() && IsWhole(image);
  if (!whole) std::abort();  // the library's own image is whole
  // Each run: an offset (four bytes, little-endian) and the byte xored in there. Xoring
  // the same runs again in any order gives the image back.
  const auto damage = [&] {
    for (size_t at = 1; at + 5 <= size; at += 5) {
      const std::uint32_t offset =
          static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
          static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
      image[offset % image.size()] = static_cast<char>(image[offset % image.size()] ^ data[at + 4]);
    }
  };
  damage();
  IsWhole(image);
  damage();
  return 0;
}
