// String tables by module, language and id, and LoadString.
//
// A module (a shared library or the program) registers its string tables once, when it is
// loaded, with a static registrar object keyed by its own module handle:
//
//   #include "win/module.h"
//   #include "win/strings.h"
//
//   namespace {
//   constexpr zun::win::StringResource kEnglish[] = {{1, "ZunTV DVB-S"}, {2, "ZunTV DVB-T"}};
//   constexpr zun::win::StringResource kGerman[] = {{1, "..."}, {2, "..."}};
//   const zun::win::StringTableRegistrar kStrings(zun::win::ThisModule(), {
//       {LANG_ENGLISH_US, kEnglish},
//       {LANG_GERMAN_GERMANY, kGerman},
//       ...
//   });
//   }  // namespace
//
// The registrar copies the texts; it removes the module's tables when the module is
// unloaded. LoadString(module, id, ...) then finds the text in the table of the chosen
// language (SetUiLanguage, else the POSIX locale LC_ALL, LC_MESSAGES, LANG). A module that
// lacks that exact variant falls back to another variant of the same language, then to
// English (United States), then to any table it has. A null module stands for the program.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "win/types.h"

constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
  return static_cast<LANGID>((sub << 10) | primary);
}
constexpr WORD PRIMARYLANGID(LANGID language) {
  return static_cast<WORD>(language & 0x3FF);
}
constexpr WORD SUBLANGID(LANGID language) {
  return static_cast<WORD>(language >> 10);
}

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_GERMAN = 0x07;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD LANG_SPANISH = 0x0A;
inline constexpr WORD LANG_PORTUGUESE = 0x16;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;

// The nine language variants of the system's string tables.
inline constexpr LANGID LANG_ENGLISH_US = 0x0409;
inline constexpr LANGID LANG_GERMAN_GERMANY = 0x0407;
inline constexpr LANGID LANG_GERMAN_SWITZERLAND = 0x0807;
inline constexpr LANGID LANG_GERMAN_AUSTRIA = 0x0C07;
inline constexpr LANGID LANG_SPANISH_SPAIN_TRADITIONAL = 0x040A;
inline constexpr LANGID LANG_SPANISH_MEXICO = 0x080A;
inline constexpr LANGID LANG_SPANISH_SPAIN_MODERN = 0x0C0A;
inline constexpr LANGID LANG_PORTUGUESE_BRAZIL = 0x0416;
inline constexpr LANGID LANG_PORTUGUESE_PORTUGAL = 0x0816;

// Copies string `id` of `module` into `buffer`: at most size - 1 bytes (never part of a
// UTF-8 character) and a terminating zero. Returns the number of bytes copied; 0 when the
// string is missing (the buffer then holds an empty string) or when size <= 0 (nothing is
// written).
int LoadString(HINSTANCE module, UINT id, LPTSTR buffer, int size);

// The Windows language id of the user's POSIX locale (LC_ALL, LC_MESSAGES, LANG).
LANGID GetUserDefaultLangID();

namespace zun::win {

struct StringResource {
  UINT id;
  std::string_view text;
};

struct StringTable {
  LANGID language;
  std::span<const StringResource> strings;
};

// Registers `tables` for `module` while the object lives (see the top of this file).
class StringTableRegistrar {
 public:
  StringTableRegistrar(HMODULE module, std::initializer_list<StringTable> tables);
  ~StringTableRegistrar();
  StringTableRegistrar(const StringTableRegistrar&) = delete;
  StringTableRegistrar& operator=(const StringTableRegistrar&) = delete;

 private:
  std::uint64_t registration_;
};

// The language the string tables are read in: the one set here, else the POSIX locale.
// SetUiLanguage(std::nullopt) returns to the locale.
void SetUiLanguage(std::optional<LANGID> language);
LANGID UiLanguage();

// The Windows language id of a POSIX locale name such as "de_CH.UTF-8" or
// "es_ES@traditional" (the common locales of Europe, the Americas and Asia are known).
// Spanish of Spain is the modern sort unless the locale asks for the traditional one. A
// known language with another territory gives the language's main variant; unknown
// languages, "C" and "POSIX" give English (United States).
LANGID LanguageFromLocale(std::string_view locale);

// How well a table in `table`'s language serves one who wants `wanted` (lower is better):
// the exact variant, the language's main variant, another variant of it, English (United
// States), anything else. Every kind of resource chooses its table by this.
int LanguagePreference(LANGID table, LANGID wanted);

}  // namespace zun::win
