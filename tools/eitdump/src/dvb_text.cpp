#include "dvb_text.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "systems/dvb_text.h"
#include "win/codepage.h"

namespace zun::eitdump {
namespace {

// EN 300 468, Table A.3: the ISO/IEC 8859 parts there are (there is no part 12).
constexpr int kFirstLatinPart = 1;
constexpr int kLastLatinPart = 15;
constexpr int kMissingLatinPart = 12;
constexpr std::uint8_t kFirstCharacter = 0x20;
// EN 300 468, Table A.1: control codes of the one-byte tables (0xE080-0xE09F in the
// two-byte tables).
constexpr std::uint8_t kFirstControl = 0x80;
constexpr std::uint8_t kLastControl = 0x9F;
constexpr std::uint8_t kLineBreak = 0x8A;
constexpr std::uint16_t kTwoByteControlBase = 0xE000;
// Figure A.1: table 00 is ISO/IEC 6937 with the euro sign at 0xA4.
constexpr std::uint8_t kEuroInTable00 = 0xA4;
constexpr std::string_view kEuro = "\xE2\x82\xAC";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// `bytes` of `charset` appended to `out` as UTF-8; a byte the charset does not take
// becomes U+FFFD and the conversion goes on after it.
void Convert(const char* charset, std::span<const std::uint8_t> bytes, std::string& out) {
  if (bytes.empty()) return;
  iconv_t converter = ::iconv_open("UTF-8", charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    out.append(kReplacement);
    return;
  }
  std::vector<char> input(bytes.begin(), bytes.end());
  char* in = input.data();
  std::size_t in_left = input.size();
  char buffer[256];
  while (in_left > 0) {
    char* at = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t result = ::iconv(converter, &in, &in_left, &at, &out_left);
    out.append(buffer, static_cast<std::size_t>(at - buffer));
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // An invalid or cut sequence: one byte is passed over.
    out.append(kReplacement);
    ++in;
    --in_left;
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  char* at = buffer;
  std::size_t out_left = sizeof buffer;
  ::iconv(converter, nullptr, nullptr, &at, &out_left);
  out.append(buffer, static_cast<std::size_t>(at - buffer));
  ::iconv_close(converter);
}

// A one-byte table: the characters between control codes go through the converter.
void ConvertOneByte(const char* charset, bool table00, std::span<const std::uint8_t> text, std::string& out) {
  std::vector<std::uint8_t> run;
  auto flush = [&] {
    Convert(charset, run, out);
    run.clear();
  };
  for (const std::uint8_t byte : text) {
    if (byte < kFirstCharacter || (byte >= kFirstControl && byte <= kLastControl)) {
      flush();
      if (byte == kLineBreak) out.push_back(' ');
    } else if (table00 && byte == kEuroInTable00) {
      flush();
      out.append(kEuro);
    } else {
      run.push_back(byte);
    }
  }
  flush();
}

// A two-byte table (ISO/IEC 10646, big-endian): control codes 0xE080-0xE09F.
void ConvertTwoByte(std::span<const std::uint8_t> text, std::string& out) {
  std::vector<std::uint8_t> run;
  auto flush = [&] {
    Convert("UCS-2BE", run, out);
    run.clear();
  };
  for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
    const auto unit = static_cast<std::uint16_t>(text[at] << 8 | text[at + 1]);
    if (unit < kFirstCharacter ||
        (unit >= kTwoByteControlBase + kFirstControl && unit <= kTwoByteControlBase + kLastControl)) {
      flush();
      if (unit == kTwoByteControlBase + kLineBreak) out.push_back(' ');
    } else {
      run.push_back(text[at]);
      run.push_back(text[at + 1]);
    }
  }
  flush();
  if (text.size() % 2 != 0) out.append(kReplacement);
}

// UTF-8 as transmitted, checked by the platform's strict decoder (an ill-formed byte
// becomes U+FFFD; the system converter lets some ill-formed sequences through); its
// control codes (U+0080-U+009F, U+E080-U+E09F) read.
void ConvertUtf8(std::span<const std::uint8_t> text, std::string& out) {
  if (text.empty()) return;
  const auto* source = reinterpret_cast<LPCSTR>(text.data());
  const int bytes = static_cast<int>(text.size());
  std::wstring decoded(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, source, bytes, nullptr, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, source, bytes, decoded.data(), static_cast<int>(decoded.size()));
  std::wstring kept;
  for (const wchar_t character : decoded) {
    const auto code = static_cast<std::uint32_t>(character);
    const std::uint32_t control = code >= kTwoByteControlBase ? code - kTwoByteControlBase : code;
    const bool is_control =
        code <= kTwoByteControlBase + kLastControl && control >= kFirstControl && control <= kLastControl;
    if (is_control) {
      if (control == kLineBreak) kept.push_back(L' ');
    } else if (code >= kFirstCharacter) {
      kept.push_back(character);
    }
  }
  if (kept.empty()) return;
  const int kept_chars = static_cast<int>(kept.size());
  std::string encoded(static_cast<std::size_t>(
                          ::WideCharToMultiByte(CP_UTF8, 0, kept.data(), kept_chars, nullptr, 0, nullptr, nullptr)),
                      '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, kept.data(), kept_chars, encoded.data(), static_cast<int>(encoded.size()), nullptr,
                        nullptr);
  out.append(encoded);
}

// "ISO-8859-N", built with append (gcc 12 at -O3 warns falsely about a literal joined to
// a temporary string).
std::string Latin(int part) {
  std::string name = "ISO-8859-";
  name.append(std::to_string(part));
  return name;
}

}  // namespace

std::string DvbTextToUtf8(std::span<const std::uint8_t> text) {
  std::string out;
  if (text.empty()) return out;
  // The selector is split off by the systems library; the characters follow it.
  const systems::DvbText parsed = systems::DvbText::Parse(text);
  const std::span<const std::uint8_t> characters = text.subspan(parsed.selector.size());
  switch (parsed.Table()) {
    case systems::TextTable::kDefault:
      ConvertOneByte("ISO6937", true, characters, out);
      break;
    case systems::TextTable::kIso8859: {
      const int part = parsed.Iso8859Part();
      if (part < kFirstLatinPart || part > kLastLatinPart || part == kMissingLatinPart) {
        out.append(kReplacement);
        break;
      }
      ConvertOneByte(Latin(part).c_str(), false, characters, out);
      break;
    }
    case systems::TextTable::kUcs2:
    case systems::TextTable::kBig5:  // the Big5 subset of ISO/IEC 10646, two bytes each
      ConvertTwoByte(characters, out);
      break;
    case systems::TextTable::kKsx1001:
      Convert("EUC-KR", characters, out);
      break;
    case systems::TextTable::kGb2312:
      Convert("GB2312", characters, out);
      break;
    case systems::TextTable::kUtf8:
      ConvertUtf8(characters, out);
      break;
    case systems::TextTable::kEncodingTypeId:
    case systems::TextTable::kReserved:
      // A reserved selector or a compressed encoding (0x1F): nothing readable.
      out.append(kReplacement);
      break;
  }
  return out;
}

}  // namespace zun::eitdump
