// DVB texts and EIT sections on any input: the text always comes out as valid UTF-8, and
// the short event texts found are no longer than the section.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dvb_text.h"
#include "eit_sections.h"

namespace {

bool ValidUtf8(std::string text) {
  iconv_t check = ::iconv_open("UTF-8", "UTF-8");
  std::vector<char> out(text.size() + 1);
  char* in = text.data();
  std::size_t in_left = text.size();
  char* at = out.data();
  std::size_t out_left = out.size();
  const bool valid = ::iconv(check, &in, &in_left, &at, &out_left) != static_cast<std::size_t>(-1) && in_left == 0;
  ::iconv_close(check);
  return valid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (!ValidUtf8(zun::eitdump::DvbTextToUtf8(input))) __builtin_trap();
  for (const auto& texts : zun::eitdump::ShortEventTexts(input)) {
    if (texts.name.size() + texts.text.size() > size) __builtin_trap();
  }
  return 0;
}
