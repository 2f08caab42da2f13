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
    const std::uint64_t registration = ++last_registration_;
    for (const StringTable& table : tables) {
      RegisteredTable entry{registration, module, table.language, {}};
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
    std::shared_lock lock(mutex_);
    std::vector<const RegisteredTable*> candidates;
    for (const RegisteredTable& table : tables_)
      if (table.module == module) candidates.push_back(&table);
    std::stable_sort(candidates.begin(), candidates.end(), [&](const RegisteredTable* a, const RegisteredTable* b) {
      return Preference(a->language, language) < Preference(b->language, language);
    });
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
  // Lower is better: the exact variant, the language's default variant, another variant
  // of the language, English (United States), then anything.
  static int Preference(LANGID table, LANGID wanted) {
    if (table == wanted) return 0;
    if (PRIMARYLANGID(table) == PRIMARYLANGID(wanted)) return SUBLANGID(table) == SUBLANG_DEFAULT ? 1 : 2;
    if (table == LANG_ENGLISH_US) return 3;
    return 4;
  }

  mutable std::shared_mutex mutex_;
  std::vector<RegisteredTable> tables_;
  std::uint64_t last_registration_ = 0;
};

StringTables& Tables() {
  static StringTables tables;
  return tables;
}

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
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

StringTableRegistrar::StringTableRegistrar(HMODULE module, std::initializer_list<StringTable> tables)
    : registration_(Tables().Add(module, tables)) {}

StringTableRegistrar::~StringTableRegistrar() { Tables().Remove(registration_); }

void SetUiLanguage(std::optional<LANGID> language) {
  chosen_language.store(language ? static_cast<int>(*language) : kNoLanguageSet);
}

LANGID UiLanguage() {
  const int chosen = chosen_language.load();
  if (chosen != kNoLanguageSet) return static_cast<LANGID>(chosen);
  return LanguageFromLocale(LocaleFromEnvironment());
}

LANGID LanguageFromLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  std::string_view modifier;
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

  struct Variant {
    std::string_view language;
    std::string_view territory;
    LANGID id;
  };
  static constexpr Variant kVariants[] = {
      {"en", "US", LANG_ENGLISH_US},         {"de", "DE", LANG_GERMAN_GERMANY},
      {"de", "CH", LANG_GERMAN_SWITZERLAND}, {"de", "AT", LANG_GERMAN_AUSTRIA},
      {"es", "ES", LANG_SPANISH_SPAIN_MODERN}, {"es", "MX", LANG_SPANISH_MEXICO},
      {"pt", "BR", LANG_PORTUGUESE_BRAZIL},  {"pt", "PT", LANG_PORTUGUESE_PORTUGAL},
  };
  if (language == "es" && territory == "ES" && modifier == "traditional") return LANG_SPANISH_SPAIN_TRADITIONAL;
  for (const Variant& variant : kVariants)
    if (variant.language == language && variant.territory == territory) return variant.id;
  // Another territory of a known language: the language without a variant, which the
  // string tables resolve to that language's default variant.
  for (const Variant& variant : kVariants)
    if (variant.language == language) return MAKELANGID(PRIMARYLANGID(variant.id), SUBLANG_NEUTRAL);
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
    buffer[0] = '\0';
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const size_t copied = zun::win::CharacterBoundary(text, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  return static_cast<int>(copied);
}

LANGID GetUserDefaultLangID() { return zun::win::LanguageFromLocale(zun::win::LocaleFromEnvironment()); }
