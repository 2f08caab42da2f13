/*
 * Names, sorts and finds the location pages of a frequency table by walking its linked list; the
 * finders return null when nothing matches.
 */
#include "channelsettings/locations.h"

#include <strings.h>
#include <algorithm>
#include <vector>

namespace zun::channels {

std::string PageName(const FreqPage* page) {
  return std::string(page->name, static_cast<std::size_t>(FreqNameLength(page->name)));
}

// Collects the pages, sorts them ignoring case, and relinks them with new head and tail. Names
// that compare equal keep their order.
void SortPagesByName(FreqTable* table) {
  if (table == nullptr) return;
  std::vector<FreqPage*> pages;
  for (FreqPage* page = table->firstPage; page != nullptr; page = page->next) pages.push_back(page);
  std::stable_sort(pages.begin(), pages.end(), [](const FreqPage* a, const FreqPage* b) {
    return strcasecmp(PageName(a).c_str(), PageName(b).c_str()) < 0;
  });
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i]->next = i + 1 < pages.size() ? pages[i + 1] : nullptr;
  table->firstPage = pages.empty() ? nullptr : pages.front();
  table->lastPage = pages.empty() ? nullptr : pages.back();
}

FreqPage* PageOfLanguage(FreqTable* table, int language_id) {
  if (table == nullptr) return nullptr;
  for (FreqPage* page = table->firstPage; page != nullptr; page = page->next) {
    if (FreqPageLanguageId(page) == language_id) return page;
  }
  return nullptr;
}

// The match is exact, including case, and the first of several pages with the same name wins.
FreqPage* PageNamed(FreqTable* table, const std::string& name) {
  if (table == nullptr) return nullptr;
  for (FreqPage* page = table->firstPage; page != nullptr; page = page->next) {
    if (PageName(page) == name) return page;
  }
  return nullptr;
}

}  // namespace zun::channels
