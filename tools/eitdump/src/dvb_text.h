// DVB text (EN 300 468, Annex A) as UTF-8: the character table a text's first bytes
// select (the default Latin table 00, ISO/IEC 8859 parts, ISO/IEC 10646 two-byte,
// KS X 1001, GB-2312, UTF-8), with the control codes of A.1 read: CR/LF becomes a space,
// emphasis marks are dropped. Characters a table does not hold become U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zun::eitdump {

std::string DvbTextToUtf8(std::span<const std::uint8_t> text);
inline std::string DvbTextToUtf8(const std::string& text) {
  return DvbTextToUtf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace zun::eitdump
