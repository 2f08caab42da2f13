// The microcode reader and block walk on any file content: never a read past the words
// read, whatever the block counts and lengths say.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tunelink/type1/microcode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::vector<std::uint16_t> image;
  std::size_t length = 0;
  if (zun::tunelink::type1::ReadMicrocode(file, &length, &image) == 1) {
    for (std::uint16_t type : {0x0000, 0x2000, 0x4000, 0x6000}) {
      if (const auto block = zun::tunelink::type1::FindMicrocodeBlock(image, type)) {
        volatile std::uint16_t sum = 0;
        for (std::uint16_t word : block->data) sum = static_cast<std::uint16_t>(sum + word);
      }
    }
  }
  std::fclose(file);
  return 0;
}
