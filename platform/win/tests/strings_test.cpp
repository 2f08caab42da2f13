/*
 * Checks how LoadString picks a string table and copies text out of it, and how POSIX locale names
 * become Windows language ids. Tables are registered for a module handle through
 * StringTableRegistrar and serve lookups for as long as that object lives. The language comes from
 * SetUiLanguage or, when that is unset, from the locale variables; it is shared by the whole
 * process, so tests that set it must clear it again. Most expected texts differ between variants,
 * so a result shows which table answered.
 */
#include "win/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "win/module.h"

using zun::win::StringResource;
using zun::win::StringTableRegistrar;

namespace {

constexpr StringResource kEnglish[] = {{2, "ZunTV DVB-T"}, {7, "Error"}};
// The four German and Austrian, Swiss and other variant texts for string 7 differ at least in
// punctuation, so a lookup that lands on a sibling variant is noticed.
constexpr StringResource kGermanyGerman[] = {{2, "ZunTV DVB-T (de-DE)"}, {7, "Fehler"}};
constexpr StringResource kSwissGerman[] = {{2, "ZunTV DVB-T (de-CH)"}, {7, "Fehler!"}};
constexpr StringResource kAustrianGerman[] = {{2, "ZunTV DVB-T (de-AT)"}, {7, "Fehler."}};
constexpr StringResource kTraditionalSpanish[] = {{2, "ZunTV DVB-T (es-ES_tradnl)"}, {7, "Error (t)"}};
constexpr StringResource kModernSpanish[] = {{2, "ZunTV DVB-T (es-ES)"}, {7, "Error (m)"}};
constexpr StringResource kMexicanSpanish[] = {{2, "ZunTV DVB-T (es-MX)"}, {7, "Error (mx)"}};
constexpr StringResource kBrazilianPortuguese[] = {{2, "ZunTV DVB-T (pt-BR)"}, {7, "Erro"}};
constexpr StringResource kPortuguese[] = {{2, "ZunTV DVB-T (pt-PT)"}, {7, "Erro."}};

// Registers nine language variants for the running program before each test and withdraws them
// when the fixture is destroyed.
class StringTables : public ::testing::Test {
 protected:
  // Returns the choice of language to the locale; a language left set here would decide the
  // results of later tests.
  void TearDown() override { zun::win::SetUiLanguage(std::nullopt); }

  StringTableRegistrar registrar_{zun::win::ThisModule(),
                                  {
                                      {LANG_ENGLISH_US, kEnglish},
                                      {LANG_GERMAN_GERMANY, kGermanyGerman},
                                      {LANG_GERMAN_SWITZERLAND, kSwissGerman},
                                      {LANG_GERMAN_AUSTRIA, kAustrianGerman},
                                      {LANG_SPANISH_SPAIN_TRADITIONAL, kTraditionalSpanish},
                                      {LANG_SPANISH_SPAIN_MODERN, kModernSpanish},
                                      {LANG_SPANISH_MEXICO, kMexicanSpanish},
                                      {LANG_PORTUGUESE_BRAZIL, kBrazilianPortuguese},
                                      {LANG_PORTUGUESE_PORTUGAL, kPortuguese},
                                  }};
};

TEST_F(StringTables, EveryVariantLoadsItsOwnTextWithTruncation) {
  const struct {
    LANGID language;
    const char* title;
  } kCases[] = {
      {LANG_ENGLISH_US, "ZunTV DVB-T"},
      {LANG_GERMAN_GERMANY, "ZunTV DVB-T (de-DE)"},
      {LANG_GERMAN_SWITZERLAND, "ZunTV DVB-T (de-CH)"},
      {LANG_GERMAN_AUSTRIA, "ZunTV DVB-T (de-AT)"},
      {LANG_SPANISH_SPAIN_TRADITIONAL, "ZunTV DVB-T (es-ES_tradnl)"},
      {LANG_SPANISH_SPAIN_MODERN, "ZunTV DVB-T (es-ES)"},
      {LANG_SPANISH_MEXICO, "ZunTV DVB-T (es-MX)"},
      {LANG_PORTUGUESE_BRAZIL, "ZunTV DVB-T (pt-BR)"},
      {LANG_PORTUGUESE_PORTUGAL, "ZunTV DVB-T (pt-PT)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    zun::win::SetUiLanguage(c.language);
    // The title's length in bytes is also the expected return value, which leaves out the
    // terminator.
    const int length = static_cast<int>(std::strlen(c.title));
    char buffer[64];

    EXPECT_EQ(LoadString(zun::win::ThisModule(), 2, buffer, sizeof buffer), length);
    EXPECT_STREQ(buffer, c.title);

    // Exactly room for the text and its terminator, then one byte short.
    EXPECT_EQ(LoadString(zun::win::ThisModule(), 2, buffer, length + 1), length);
    EXPECT_STREQ(buffer, c.title);
    // The filler makes stray writes visible: buffer[length] is the first byte beyond the size
    // passed next and must still be 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LoadString(zun::win::ThisModule(), 2, buffer, length), length - 1);
    EXPECT_EQ(std::string(buffer), std::string(c.title, length - 1));
    EXPECT_EQ(buffer[length], 'x');

    // Size 1 holds only the terminator; size 0 and below write nothing.
    EXPECT_EQ(LoadString(zun::win::ThisModule(), 2, buffer, 1), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], c.title[1]);  // left as the previous load wrote it
    buffer[0] = 'x';
    EXPECT_EQ(LoadString(zun::win::ThisModule(), 2, buffer, 0), 0);
    EXPECT_EQ(LoadString(zun::win::ThisModule(), 2, buffer, -5), 0);
    EXPECT_EQ(buffer[0], 'x');
  }
}

TEST_F(StringTables, MissingStringGivesZeroAndAnEmptyBuffer) {
  // The initial text proves that a failed lookup writes a terminator instead of leaving the old
  // contents for the caller to use.
  char buffer[16] = "untouched";
  EXPECT_EQ(LoadString(zun::win::ThisModule(), 999, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(StringTables, NullModuleIsTheProgram) {
  EXPECT_EQ(GetModuleHandle(nullptr), zun::win::ThisModule());
  zun::win::SetUiLanguage(LANG_GERMAN_GERMANY);
  char buffer[16];
  EXPECT_EQ(LoadString(nullptr, 7, buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "Fehler");
}

TEST_F(StringTables, LanguageComesFromTheLocaleUnlessSet) {
  char buffer[32];
  // An empty LC_ALL counts as not set, so LC_MESSAGES decides next and wins over LANG. The
  // expected text is therefore Brazilian and not Austrian.
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "pt_BR.UTF-8", 1);
  setenv("LANG", "de_AT.UTF-8", 1);
  LoadString(nullptr, 7, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Erro");
  EXPECT_EQ(GetUserDefaultLangID(), LANG_PORTUGUESE_BRAZIL);

  // With LC_MESSAGES gone, LANG applies. The changed result also shows that the environment is
  // read again and not remembered from the first load.
  unsetenv("LC_MESSAGES");
  LoadString(nullptr, 7, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Fehler.");

  // LANG still names Austrian German here, so the Mexican text shows that a language set
  // explicitly wins over the locale.
  zun::win::SetUiLanguage(LANG_SPANISH_MEXICO);
  LoadString(nullptr, 7, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Error (mx)");
}

TEST_F(StringTables, TruncationKeepsWholeUtf8Characters) {
  constexpr StringResource kText[] = {{1, "Grüße"}};  // "Gr", 2 bytes of ü, "ße" with 2 bytes of ß
  // The handle is an invented number that serves only as a key for the lookup, which keeps this
  // table apart from the program's own.
  const StringTableRegistrar registrar(reinterpret_cast<HMODULE>(0x1000), {{LANG_GERMAN_GERMANY, kText}});
  zun::win::SetUiLanguage(LANG_GERMAN_GERMANY);
  char buffer[16];
  // Size 4 leaves 3 bytes for text, which would end in the middle of the two-byte ü, so the cut
  // moves back to "Gr" and 2 is returned. Size 5 leaves 4 bytes, exactly enough for "Grü".
  EXPECT_EQ(LoadString(reinterpret_cast<HMODULE>(0x1000), 1, buffer, 4), 2);
  EXPECT_STREQ(buffer, "Gr");
  EXPECT_EQ(LoadString(reinterpret_cast<HMODULE>(0x1000), 1, buffer, 5), 4);
  EXPECT_STREQ(buffer, "Grü");
}

TEST(StringTableFallback, MissingVariantFallsBackToLanguageThenEnglish) {
  constexpr StringResource kEnglishOnly[] = {{1, "en"}};
  constexpr StringResource kGermanOnly[] = {{1, "de"}};
  constexpr StringResource kSwissOnly[] = {{1, "ch"}};
  const auto module = reinterpret_cast<HMODULE>(0x2000);
  // The Swiss table is listed before the one for Germany on purpose to this check: a search that
  // took the first German table would answer "ch" for Austria, where "de" is expected.
  const StringTableRegistrar registrar(
      module,
      {{LANG_ENGLISH_US, kEnglishOnly}, {LANG_GERMAN_SWITZERLAND, kSwissOnly}, {LANG_GERMAN_GERMANY, kGermanOnly}});
  // The cases follow the fallback order: the exact variant, then the language's default variant,
  // then English when the language has no table at all.
  const struct {
    LANGID language;
    const char* expected;
  } kCases[] = {
      {LANG_GERMAN_AUSTRIA, "de"},  // the language's default variant first
      {LANG_GERMAN_SWITZERLAND, "ch"},
      {MAKELANGID(LANG_GERMAN, SUBLANG_NEUTRAL), "de"},
      {LANG_SPANISH_MEXICO, "en"},
      {LANG_PORTUGUESE_PORTUGAL, "en"},
      {0x040C, "en"},  // French
  };
  char buffer[8];
  for (const auto& c : kCases) {
    zun::win::SetUiLanguage(c.language);
    EXPECT_EQ(LoadString(module, 1, buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, c.expected) << std::hex << c.language;
  }
  // No fixture clears the language for this test, so it does so itself.
  zun::win::SetUiLanguage(std::nullopt);
}

TEST(StringTableFallback, UnregisteredModuleHasNoStrings) {
  const auto module = reinterpret_cast<HMODULE>(0x3000);
  // The registrar below lives only inside its braces, so the table is already withdrawn when
  // LoadString runs.
  constexpr StringResource kText[] = {{1, "gone"}};
  { const StringTableRegistrar registrar(module, {{LANG_ENGLISH_US, kText}}); }
  char buffer[8];
  EXPECT_EQ(LoadString(module, 1, buffer, sizeof buffer), 0);
}

TEST(LocaleLanguage, PosixLocaleNamesMapToWindowsLanguageIds) {
  // The encoding after the dot and the @euro modifier do not affect the id, whereas @traditional
  // selects the other Spanish variant. A known language with an unlisted region, such as de_BE,
  // takes the main variant, and an unknown language ends at US English.
  const struct {
    const char* locale;
    LANGID expected;
  } kCases[] = {
      {"en_US.UTF-8", LANG_ENGLISH_US},
      {"de_DE.UTF-8", LANG_GERMAN_GERMANY},
      {"de_CH", LANG_GERMAN_SWITZERLAND},
      {"de_AT.ISO-8859-1@euro", LANG_GERMAN_AUSTRIA},
      {"es_ES.UTF-8", LANG_SPANISH_SPAIN_MODERN},
      {"es_ES@traditional", LANG_SPANISH_SPAIN_TRADITIONAL},
      {"es_MX.UTF-8", LANG_SPANISH_MEXICO},
      {"pt_BR.UTF-8", LANG_PORTUGUESE_BRAZIL},
      {"pt_PT", LANG_PORTUGUESE_PORTUGAL},
      {"es", LANG_SPANISH_SPAIN_MODERN},  // a language alone: its main variant
      {"de_BE.UTF-8", LANG_GERMAN_GERMANY},
      {"pt", LANG_PORTUGUESE_PORTUGAL},
      {"en_GB.UTF-8", 0x0809},  // other locales keep their own ids
      {"fr_FR.UTF-8", 0x040C},
      {"zh_TW.UTF-8", 0x0404},
      {"C", LANG_ENGLISH_US},
      {"POSIX", LANG_ENGLISH_US},
      {"", LANG_ENGLISH_US},
      {"tlh_QO", LANG_ENGLISH_US},
  };
  // The name is passed in directly, so neither the environment nor SetUiLanguage plays a part.
  for (const auto& c : kCases) EXPECT_EQ(zun::win::LanguageFromLocale(c.locale), c.expected) << c.locale;
}

}  // namespace
