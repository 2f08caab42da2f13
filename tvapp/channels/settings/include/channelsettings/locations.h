// The locations (pages) of a channel table as the first-run and advanced dialogs list them:
// sorted by name and preselected by the user's language.
#pragma once

#include <string>

#include "chanvault/records.h"

namespace zun::channels {

// Sorts the table's pages by name, ascending, ignoring case; equal names keep their order.
// First and last page are updated.
void SortPagesByName(FreqTable* table);
// The first page, in table order, whose language id is `language_id`; null when none.
FreqPage* PageOfLanguage(FreqTable* table, int language_id);
// The first page whose name equals `name` exactly; null when none.
FreqPage* PageNamed(FreqTable* table, const std::string& name);
// A page's name as text.
std::string PageName(const FreqPage* page);

}  // namespace zun::channels
