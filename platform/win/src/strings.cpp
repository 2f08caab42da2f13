/*
 * Finds the text of a module's numbered strings in the user's language. Registrars add their
 * module's tables to one process-wide list and take them out when they are destroyed. LoadString
 * takes the language from SetUiLanguage or, when none is set, from the locale environment
 * variables, then tries the module's tables from the best language match to the worst and copies
 * the text, cut to the buffer. A shared mutex guards the list, and the chosen language is an
 * atomic.
 */
#include "win/strings.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "win/module.h"

namespace zun::win {
namespace {

struct RegisteredTable {
  std::uint64_t registration;
  HMODULE module;
  LANGID language;
  std::map<UINT, std::string> strings;
};

// Every module's string tables in the process.
class StringTables {
 public:
  std::uint64_t Add(HMODULE module, std::initializer_list<StringTable> tables) {
    std::unique_lock lock(mutex_);
    // One number covers the tables of this call, so Remove can take them out together.
    const std::uint64_t registration = ++last_registration_;
    for (const StringTable& table : tables) {
      RegisteredTable entry{registration, module, table.language, {}};
      // The text is copied, so the list does not depend on the caller's memory. An id given twice
      // in a table keeps the last text.
      for (const StringResource& resource : table.strings) entry.strings[resource.id] = std::string(resource.text);
      tables_.push_back(std::move(entry));
    }
    return registration;
  }

  void Remove(std::uint64_t registration) {
    std::unique_lock lock(mutex_);
    std::erase_if(tables_, [&](const RegisteredTable& table) { return table.registration == registration; });
  }

  // The text of `id` in `module`, looked up in the tables in order of preference for
  // `language`; false when no table of the module has it.
  bool Find(HMODULE module, UINT id, LANGID language, std::string& text) const {
    // Lookups may run side by side. The candidates point into `tables_`, so the lock is held until
    // the text has been copied.
    std::shared_lock lock(mutex_);
    std::vector<const RegisteredTable*> candidates;
    for (const RegisteredTable& table : tables_)
      if (table.module == module) candidates.push_back(&table);
    // Stable, so tables that match equally well keep the order they were registered in.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const RegisteredTable* a, const RegisteredTable* b) {
      return LanguagePreference(a->language, language) < LanguagePreference(b->language, language);
    });
    // The fallback works per string: an id missing from the best table is taken from the next one.
    for (const RegisteredTable* table : candidates) {
      const auto found = table->strings.find(id);
      if (found != table->strings.end()) {
        text = found->second;
        return true;
      }
    }
    return false;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::vector<RegisteredTable> tables_;
  std::uint64_t last_registration_ = 0;
};

StringTables& Tables() {
  // Built on first use, so a registrar with static storage can run before this file's own statics.
  // It is also destroyed after such a registrar, whose destructor still needs it.
  static StringTables tables;
  return tables;
}

// Outside the 16-bit range of LANGID, so it cannot be taken for a language.
constexpr int kNoLanguageSet = -1;
std::atomic<int> chosen_language{kNoLanguageSet};

std::string_view LocaleFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Length of the longest prefix of `text` no longer than `limit` that ends on a UTF-8
// character boundary.
size_t CharacterBoundary(std::string_view text, size_t limit) {
  if (limit >= text.size()) return text.size();
  // `text[end]` is the first byte left out; while it continues a character, the cut moves back.
  // For the bytes 61 C3 A9 and a limit of 2 it lands on 1, dropping the half character.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

StringTableRegistrar::StringTableRegistrar(HMODULE module, std::initializer_list<StringTable> tables)
    : registration_(Tables().Add(module, tables)) {}

StringTableRegistrar::~StringTableRegistrar() {
  Tables().Remove(registration_);
}

void SetUiLanguage(std::optional<LANGID> language) {
  chosen_language.store(language ? static_cast<int>(*language) : kNoLanguageSet);
}

LANGID UiLanguage() {
  const int chosen = chosen_language.load();
  if (chosen != kNoLanguageSet) return static_cast<LANGID>(chosen);
  return LanguageFromLocale(LocaleFromEnvironment());
}

// Lower is better. When 0x0807 is wanted, a 0x0407 table gives 1 and a 0x0C07 table 2; US English
// gives 3 and other languages 4, so they still serve as a last resort.
int LanguagePreference(LANGID table, LANGID wanted) {
  if (table == wanted) return 0;
  if (PRIMARYLANGID(table) == PRIMARYLANGID(wanted)) return SUBLANGID(table) == SUBLANG_DEFAULT ? 1 : 2;
  if (table == LANG_ENGLISH_US) return 3;
  return 4;
}

LANGID LanguageFromLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  std::string_view modifier;
  // The modifier comes last, so it is cut off before the codeset; the other way round it would be
  // lost. "de_CH.UTF-8@euro" ends as language "de", territory "CH" and id 0x0807.
  if (const size_t at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (const size_t dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
  std::string_view language = locale;
  std::string_view territory;
  if (const size_t underscore = locale.find('_'); underscore != std::string_view::npos) {
    language = locale.substr(0, underscore);
    territory = locale.substr(underscore + 1);
  }

  // Windows language ids of the locales a user may have; the first entry of a language is
  // the one taken for that language without (or with an unknown) territory.
  struct Locale {
    std::string_view language;
    std::string_view territory;
    LANGID id;
  };
  static constexpr Locale kLocales[] = {
      {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409},
      {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09}, {"en", "IN", 0x4009}, {"en", "SG", 0x4809}, {"de", "DE", 0x0407},
      {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"es", "ES", 0x0C0A},
      {"es", "MX", 0x080A}, {"es", "AR", 0x2C0A}, {"es", "CO", 0x240A}, {"es", "CL", 0x340A}, {"es", "PE", 0x280A},
      {"es", "VE", 0x200A}, {"es", "UY", 0x380A}, {"pt", "PT", 0x0816}, {"pt", "BR", 0x0416}, {"fr", "FR", 0x040C},
      {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"it", "IT", 0x0410},
      {"it", "CH", 0x0810}, {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813}, {"zh", "TW", 0x0404}, {"zh", "CN", 0x0804},
      {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004}, {"sv", "SE", 0x041D}, {"sv", "FI", 0x081D}, {"nb", "NO", 0x0414},
      {"no", "NO", 0x0414}, {"nn", "NO", 0x0814}, {"da", "DK", 0x0406}, {"fi", "FI", 0x040B}, {"is", "IS", 0x040F},
      {"pl", "PL", 0x0415}, {"cs", "CZ", 0x0405}, {"sk", "SK", 0x041B}, {"hu", "HU", 0x040E}, {"sl", "SI", 0x0424},
      {"hr", "HR", 0x041A}, {"ro", "RO", 0x0418}, {"bg", "BG", 0x0402}, {"el", "GR", 0x0408}, {"tr", "TR", 0x041F},
      {"ru", "RU", 0x0419}, {"uk", "UA", 0x0422}, {"et", "EE", 0x0425}, {"lv", "LV", 0x0426}, {"lt", "LT", 0x0427},
      {"ca", "ES", 0x0403}, {"eu", "ES", 0x042D}, {"ga", "IE", 0x083C}, {"mt", "MT", 0x043A}, {"he", "IL", 0x040D},
      {"ar", "SA", 0x0401}, {"ja", "JP", 0x0411}, {"ko", "KR", 0x0412}, {"th", "TH", 0x041E}, {"vi", "VN", 0x042A},
      {"id", "ID", 0x0421}, {"ms", "MY", 0x043E}, {"hi", "IN", 0x0439},
  };
  // Must come before the table, whose entry for "es" and "ES" would match first.
  if (language == "es" && territory == "ES" && modifier == "traditional") return LANG_SPANISH_SPAIN_TRADITIONAL;
  for (const Locale& known : kLocales)
    if (known.language == language && known.territory == territory) return known.id;
  // The order of the table matters here: "de_XX" gets 0x0407, from the first "de" entry.
  for (const Locale& known : kLocales)
    if (known.language == language) return known.id;
  // Also the answer for "C", "POSIX" and an empty locale.
  return LANG_ENGLISH_US;
}

}  // namespace zun::win

int LoadString(HINSTANCE module, UINT id, LPTSTR buffer, int size) {
  if (size <= 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (module == nullptr) module = GetModuleHandle(nullptr);
  std::string text;
  if (!zun::win::Tables().Find(module, id, zun::win::UiLanguage(), text)) {
    // The buffer holds an empty string even when nothing is found. An empty text also returns 0,
    // but sets no error here.
    buffer[0] = '\0';
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const size_t copied = zun::win::CharacterBoundary(text, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  return static_cast<int>(copied);
}

// Leaves out the language chosen with SetUiLanguage, unlike UiLanguage.
LANGID GetUserDefaultLangID() {
  return zun::win::LanguageFromLocale(zun::win::LocaleFromEnvironment());
}
