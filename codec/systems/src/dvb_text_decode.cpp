// DVB texts read as Unicode by the character table their selector names (EN 300 468
// Annex A). The one-byte and multi-byte tables other than UTF-8 and ISO/IEC 10646 go through
// the C library's converters (iconv); the control codes of Table A.1 are taken out before.
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "systems/dvb_text.h"

namespace zun::systems {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide characters hold one code point each");

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::uint8_t kFirstCharacter = 0x20;
// EN 300 468, Table A.1: the control codes of the one-byte tables, 0x80-0x9F (0xE080-0xE09F
// in the two-byte tables and in UTF-8).
constexpr char32_t kFirstControl = 0x80;
constexpr char32_t kLastControl = 0x9F;
constexpr char32_t kLineBreak = 0x8A;
constexpr char32_t kTwoByteControlBase = 0xE000;
// Figure A.1: table 00 is ISO/IEC 6937 with the euro sign at 0xA4. The C library's ISO 6937
// converter gives two of the table's characters as their look-alikes (an em dash for the
// horizontal bar, the capital eth for the capital D with stroke); they are read here.
struct Table00Character {
  std::uint8_t byte;
  char32_t code;
};
constexpr Table00Character kTable00Own[] = {{0xA4, 0x20AC}, {0xD0, 0x2015}, {0xE2, 0x0110}};
// Table A.3: the ISO/IEC 8859 parts there are (there is no part 12).
constexpr int kFirstLatinPart = 1;
constexpr int kLastLatinPart = 15;
constexpr int kMissingLatinPart = 12;
// The largest code point and the surrogates, which are no characters.
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

// The decoded text and what a line break becomes in it.
class Output {
 public:
  explicit Output(DvbLineBreak line_break) : line_break_(line_break) {}

  void Character(char32_t code) { text_.push_back(code); }
  void LineBreak() { text_.push_back(line_break_ == DvbLineBreak::kNewLine ? U'\n' : U' '); }
  void Replacement() { text_.push_back(kReplacement); }

  // A code point of a table that carries its control codes as characters (ISO/IEC 10646,
  // UTF-8): the controls are read, the C0 codes dropped.
  void CodePoint(char32_t code) {
    const bool is_control = (code >= kFirstControl && code <= kLastControl) ||
                            (code >= kTwoByteControlBase + kFirstControl && code <= kTwoByteControlBase + kLastControl);
    if (is_control) {
      if ((code & 0xFF) == kLineBreak) LineBreak();
    } else if (code >= kFirstCharacter) {
      Character(code);
    }
  }

  std::u32string Take() { return std::move(text_); }

 private:
  DvbLineBreak line_break_;
  std::u32string text_;
};

// One of the C library's converters into UTF-32, opened for one text.
class Converter {
 public:
  explicit Converter(const char* charset) : handle_(::iconv_open("UTF-32LE", charset)) {}
  ~Converter() {
    if (Open()) ::iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Open() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // `bytes` converted into `out`; a sequence the charset does not take (or one cut by the
  // run's end) becomes U+FFFD and the conversion goes on after its first byte.
  void Convert(std::vector<char>& bytes, Output& out) {
    if (bytes.empty()) return;
    if (!Open()) {
      out.Replacement();
      return;
    }
    ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in = bytes.data();
    std::size_t in_left = bytes.size();
    char buffer[256];
    while (in_left > 0) {
      char* at = buffer;
      std::size_t out_left = sizeof buffer;
      const std::size_t result = ::iconv(handle_, &in, &in_left, &at, &out_left);
      Emit(buffer, static_cast<std::size_t>(at - buffer), out);
      if (result != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) continue;
      out.Replacement();
      ++in;
      --in_left;
      ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
    char* at = buffer;
    std::size_t out_left = sizeof buffer;
    ::iconv(handle_, nullptr, nullptr, &at, &out_left);
    Emit(buffer, static_cast<std::size_t>(at - buffer), out);
  }

 private:
  static void Emit(const char* utf32, std::size_t bytes, Output& out) {
    for (std::size_t at = 0; at + 4 <= bytes; at += 4) {
      const auto* unit = reinterpret_cast<const unsigned char*>(utf32 + at);
      out.Character(static_cast<char32_t>(unit[0]) | static_cast<char32_t>(unit[1]) << 8 |
                    static_cast<char32_t>(unit[2]) << 16 | static_cast<char32_t>(unit[3]) << 24);
    }
  }

  iconv_t handle_;
};

// The character table 00 has at `byte` where the converter differs, or 0.
char32_t Table00Own(std::uint8_t byte) {
  for (const Table00Character& own : kTable00Own)
    if (own.byte == byte) return own.code;
  return 0;
}

// A table of single bytes (or of EUC byte pairs, whose bytes are all 0xA1 and above): the
// characters between control codes go through the converter.
void ReadByteTable(const char* charset, bool table00, std::span<const std::uint8_t> text, Output& out) {
  Converter converter(charset);
  std::vector<char> run;
  auto flush = [&] {
    converter.Convert(run, out);
    run.clear();
  };
  for (const std::uint8_t byte : text) {
    if (byte < kFirstCharacter || (byte >= kFirstControl && byte <= kLastControl)) {
      flush();
      if (byte == kLineBreak) out.LineBreak();
    } else if (const char32_t own = table00 ? Table00Own(byte) : 0; own != 0) {
      flush();
      out.Character(own);
    } else {
      run.push_back(static_cast<char>(byte));
    }
  }
  flush();
}

// ISO/IEC 10646 in two bytes a character, big-endian; a byte left over is a cut character.
void ReadTwoByteTable(std::span<const std::uint8_t> text, Output& out) {
  for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
    const auto unit = static_cast<char32_t>(text[at] << 8 | text[at + 1]);
    if (unit >= kFirstSurrogate && unit <= kLastSurrogate) {
      out.Replacement();
    } else {
      out.CodePoint(unit);
    }
  }
  if (text.size() % 2 != 0) out.Replacement();
}

// The length of the well-formed UTF-8 sequence at `at` (Unicode, Table 3-7), 0 when none.
std::size_t Utf8SequenceLength(std::span<const std::uint8_t> text, std::size_t at) {
  const std::uint8_t lead = text[at];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (text[at + 1] < low || text[at + 1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (text[at + i] < 0x80 || text[at + i] > 0xBF) return 0;
  return length;
}

// UTF-8 read strictly: each byte of an ill-formed sequence becomes U+FFFD.
void ReadUtf8(std::span<const std::uint8_t> text, Output& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
      out.Replacement();
      ++at;
      continue;
    }
    static constexpr std::uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = text[at] & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i) code = code << 6 | (text[at + i] & 0x3F);
    out.CodePoint(code);
    at += length;
  }
}

// "ISO-8859-N", built with append (gcc 12 at -O3 warns falsely about a literal joined to
// a temporary string).
std::string Latin(int part) {
  std::string name = "ISO-8859-";
  name.append(std::to_string(part));
  return name;
}

void AppendUtf8(char32_t code, std::string& out) {
  if (code > kLastCodePoint || (code >= kFirstSurrogate && code <= kLastSurrogate)) code = kReplacement;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | code >> 6));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | code >> 12));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | code >> 18));
    out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::u32string DecodeDvbText(std::span<const std::uint8_t> text, DvbLineBreak line_break) {
  Output out(line_break);
  if (text.empty()) return out.Take();
  const DvbText parsed = DvbText::Parse(text);
  const std::span<const std::uint8_t> characters = text.subspan(parsed.selector.size());
  switch (parsed.Table()) {
    case TextTable::kDefault:
      ReadByteTable("ISO6937", true, characters, out);
      break;
    case TextTable::kIso8859: {
      const int part = parsed.Iso8859Part();
      if (part < kFirstLatinPart || part > kLastLatinPart || part == kMissingLatinPart) {
        out.Replacement();
        break;
      }
      ReadByteTable(Latin(part).c_str(), false, characters, out);
      break;
    }
    case TextTable::kUcs2:
    case TextTable::kBig5:  // the Big5 subset of ISO/IEC 10646, two bytes each
      ReadTwoByteTable(characters, out);
      break;
    case TextTable::kKsx1001:
      ReadByteTable("EUC-KR", false, characters, out);
      break;
    case TextTable::kGb2312:
      ReadByteTable("GB2312", false, characters, out);
      break;
    case TextTable::kUtf8:
      ReadUtf8(characters, out);
      break;
    case TextTable::kEncodingTypeId:
    case TextTable::kReserved:
      // A reserved selector or a compressed text: nothing readable.
      out.Replacement();
      break;
  }
  return out.Take();
}

std::string DvbTextToUtf8(std::span<const std::uint8_t> text, DvbLineBreak line_break) {
  std::string out;
  for (const char32_t code : DecodeDvbText(text, line_break)) AppendUtf8(code, out);
  return out;
}

std::wstring DvbTextToWide(std::span<const std::uint8_t> text, DvbLineBreak line_break) {
  const std::u32string decoded = DecodeDvbText(text, line_break);
  return {decoded.begin(), decoded.end()};
}

}  // namespace zun::systems
