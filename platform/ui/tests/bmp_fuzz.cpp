// The BMP reader gets whatever a file holds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)zun::ui::detail::DecodeBmp(std::span(data, size));
  (void)zun::ui::detail::DecodeBmp(std::span(data, size), zun::ui::detail::BmpAlpha::Keep);
  return 0;
}
