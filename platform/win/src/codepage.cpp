/*
 * Converts text between byte code pages and wide strings behind the Win32 calls, and appends debug
 * messages to a log file. Both conversions follow the same path: check the arguments, build the
 * whole result in a local string one character at a time, then let Deliver() answer the size
 * query, copy the text or refuse. UTF-8 and Windows-1252 are the two encodings handled, and one
 * wide character holds a whole code point, so no surrogate pairs are made or joined. Failures
 * return 0 with the reason in SetLastError.
 */
#include "win/codepage.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win/paths.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; 0 where the code page has no character.
constexpr std::array<char32_t, 32> kCp1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

enum class Page { kUtf8, kCp1252, kUnknown };

// The system's default code pages are treated as UTF-8, so callers passing CP_ACP get UTF-8 and
// not a legacy Windows page.
Page PageOf(UINT code_page) {
  switch (code_page) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case CP_UTF8:
      return Page::kUtf8;
    case CP_WINDOWS_1252:
      return Page::kCp1252;
    default:
      return Page::kUnknown;
  }
}

// One UTF-8 sequence from [p, end): the code point and its length, or kReplacement with
// `valid` false for a malformed or cut sequence (length 1, so decoding resynchronises).
char32_t DecodeUtf8(const unsigned char* p, const unsigned char* end, int* length, bool* valid) {
  *valid = true;
  *length = 1;
  // The caller must ensure p < end, as the first byte is read unchecked.
  const unsigned char lead = p[0];
  if (lead < 0x80) return lead;
  int count = 0;
  char32_t code = 0;
  // The smallest code point that needs this sequence length; a lower result means an overlong
  // form, such as C0 80 for zero.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    count = 1, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 2, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    *valid = false;
    return kReplacement;
  }
  // The sequence takes count + 1 bytes, so at least that many must remain before the loop may read
  // p[count].
  if (end - p <= count) {
    *valid = false;
    return kReplacement;
  }
  for (int i = 1; i <= count; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      *valid = false;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC, the euro sign.
    code = (code << 6) | (p[i] & 0x3F);
  }
  // Surrogates and values past U+10FFFF are refused here even when their bit pattern is well
  // formed.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    *valid = false;
    return kReplacement;
  }
  *length = count + 1;
  return code;
}

void EncodeUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The Windows-1252 byte of a code point, or -1.
int ToCp1252(char32_t code) {
  // In these two ranges Windows-1252 equals Unicode; the range between them needs the table, where
  // U+20AC at index 0 gives 0x80.
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] != 0 && kCp1252High[i] == code) return static_cast<int>(0x80 + i);
  }
  return -1;
}

// Copies a converted text out by the Windows rules: size query, fit or fail.
template <typename Char>
int Deliver(const std::basic_string<Char>& converted, Char* target, int target_size) {
  const int needed = static_cast<int>(converted.size());
  // A zero size is a query, answered before the target is looked at, so a null target is fine
  // here.
  if (target_size == 0) return needed;
  // Nothing is copied unless the whole text fits, so a failed call leaves the buffer as it was.
  if (target == nullptr || target_size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, converted.data(), converted.size() * sizeof(Char));
  return needed;
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_bytes, LPWSTR target, int target_chars) {
  const Page page = PageOf(code_page);
  if (page == Page::kUnknown || source == nullptr || source_bytes < -1 || source_bytes == 0 || target_chars < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminating null is converted and counted too; with an explicit length the result
  // is terminated only if the source range includes a null.
  const std::size_t length = source_bytes == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(source_bytes);
  const auto* p = reinterpret_cast<const unsigned char*>(source);
  const unsigned char* end = p + length;
  std::wstring converted;
  while (p < end) {
    if (page == Page::kCp1252) {
      char32_t code = *p;
      // A byte without an assigned character keeps its own value, so 0x81 becomes U+0081 and this
      // branch has no failure case.
      if (code >= 0x80 && code < 0xA0) code = kCp1252High[code - 0x80] != 0 ? kCp1252High[code - 0x80] : code;
      converted.push_back(static_cast<wchar_t>(code));
      ++p;
      continue;
    }
    int step = 1;
    bool valid = true;
    const char32_t code = DecodeUtf8(p, end, &step, &valid);
    // Without the flag a malformed byte becomes U+FFFD and decoding goes on one byte later: a text
    // cut after E2 82 yields two of them.
    if (!valid && (flags & MB_ERR_INVALID_CHARS) != 0) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    converted.push_back(static_cast<wchar_t>(code));
    p += step;
  }
  return Deliver(converted, target, target_chars);
}

int WideCharToMultiByte(UINT code_page, DWORD /*flags*/, LPCWSTR source, int source_chars, LPSTR target,
                        int target_bytes, LPCSTR default_char, BOOL* used_default) {
  const Page page = PageOf(code_page);
  if (page == Page::kUnknown || source == nullptr || source_chars < -1 || source_chars == 0 || target_bytes < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t length = source_chars == -1 ? std::wcslen(source) + 1 : static_cast<std::size_t>(source_chars);
  // Cleared once the arguments have passed, then set only by the Windows-1252 branch; a U+FFFD
  // written for UTF-8 does not set it.
  if (used_default != nullptr) *used_default = FALSE;
  // Just the first byte of default_char is used; null or an empty string selects '?'.
  const char fallback = default_char != nullptr && default_char[0] != '\0' ? default_char[0] : '?';
  std::string converted;
  for (std::size_t i = 0; i < length; ++i) {
    const auto code = static_cast<char32_t>(source[i]);
    if (page == Page::kUtf8) {
      // A lone surrogate or an out-of-range wide value has no UTF-8 form and is written as U+FFFD.
      const bool encodable = code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
      EncodeUtf8(encodable ? code : kReplacement, converted);
      continue;
    }
    const int byte = ToCp1252(code);
    if (byte < 0) {
      converted.push_back(fallback);
      if (used_default != nullptr) *used_default = TRUE;
    } else {
      converted.push_back(static_cast<char>(byte));
    }
  }
  return Deliver(converted, target, target_bytes);
}

void OutputDebugString(LPCTSTR text) {
  if (text == nullptr) return;
  // An unset or empty variable selects the log in the runtime folder.
  const char* configured = std::getenv("ZUN_DEBUG_LOG");
  std::error_code error;
  const std::filesystem::path log = configured != nullptr && configured[0] != '\0'
                                        ? std::filesystem::path(configured)
                                        : zun::win::RuntimeDirectory() / "debug.log";
  std::string line = "[";
  line.append(std::to_string(getpid())).append("] ").append(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  // One write of the whole line on an append-only descriptor, so lines of several
  // processes never interleave.
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // Logging is best effort: a log that cannot be opened or written is ignored, and the caller is
  // not told.
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}
