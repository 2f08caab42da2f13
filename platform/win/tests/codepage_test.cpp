/*
 * Checks conversion between narrow and wide text in several code pages, the reported failures, and
 * the debug log. Widen and Narrow call the converter twice, first without a buffer to learn the
 * size and then with exactly that size, and expect both answers to agree.
 */
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "win/paths.h"

namespace {

// The length is passed explicitly, so no terminating zero is converted or counted.
std::wstring Widen(UINT code_page, const std::string& text) {
  const int needed = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  EXPECT_EQ(MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), needed), needed);
  return wide;
}

std::string Narrow(UINT code_page, const std::wstring& text, BOOL* used_default = nullptr) {
  const int needed =
      WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, used_default);
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  EXPECT_EQ(WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), narrow.data(), needed,
                                nullptr, used_default),
            needed);
  return narrow;
}

TEST(CodePages, ConvertBothWays) {
  struct Case {
    UINT code_page;
    std::string narrow;
    std::wstring wide;
  };
  // Each case must survive both directions unchanged. The last character of the UTF-8 case takes
  // four bytes but a single wchar_t, which has 32 bits on Linux. In 1252 the euro sign is the
  // single byte 80.
  const Case cases[] = {
      {CP_ACP, "Quillorex Capture", L"Quillorex Capture"},
      {CP_UTF8, "M\xC3\xBCnchen \xE2\x82\xAC \xF0\x9F\x93\xBA", L"M\u00FCnchen \u20AC \U0001F4FA"},
      {CP_WINDOWS_1252, "M\xFCnchen \x80 \x93quoted\x94", L"M\u00FCnchen \u20AC \u201Cquoted\u201D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Widen(c.code_page, c.narrow), c.wide) << c.narrow;
    EXPECT_EQ(Narrow(c.code_page, c.wide), c.narrow) << c.narrow;
  }
}

TEST(CodePages, SizesTerminatorsAndFailures) {
  // -1 takes the zero along and counts it.
  wchar_t wide[8];
  // Three letters and the zero make 4.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "abc", -1, wide, 8), 4);
  EXPECT_EQ(std::wstring(wide), L"abc");
  // Too small a buffer fails instead of cutting.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Malformed UTF-8: replaced, or refused when asked.
  EXPECT_EQ(Widen(CP_UTF8, "a\xC3"), L"a\uFFFD");
  // ED A0 80 would encode a surrogate, which UTF-8 forbids. Each of the three bytes is replaced
  // separately, and the valid 'z' survives.
  EXPECT_EQ(Widen(CP_UTF8, "\xED\xA0\x80z"), L"\uFFFD\uFFFD\uFFFDz");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  // A character 1252 lacks becomes the default character and says so.
  BOOL used_default = FALSE;
  EXPECT_EQ(Narrow(CP_WINDOWS_1252, L"a\u0416b", &used_default), "a?b");
  EXPECT_TRUE(used_default);
  // An unsupported code page is a bad parameter, not a failed translation.
  EXPECT_EQ(MultiByteToWideChar(950, 0, "a", 1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(DebugOutput, AppendsLinesToTheDebugLog) {
  OutputDebugString("first line\n");
  OutputDebugString("second");
  std::ifstream log(zun::win::RuntimeDirectory() / "debug.log");
  std::stringstream text;
  text << log.rdbuf();
  // Searching for a part allows for whatever precedes the bracket and for earlier entries. The
  // first text keeps its own line end, while "second" is expected to gain one.
  EXPECT_NE(text.str().find("] first line\n"), std::string::npos);
  EXPECT_NE(text.str().find("] second\n"), std::string::npos);
}

}  // namespace
