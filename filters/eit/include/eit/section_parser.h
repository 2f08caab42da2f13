// EIT sections into events and descriptors (EN 300 468, 5.2.4), bounded by the section's
// own bytes and by the object tree's fixed limits.
#pragma once

#include <cstdint>
#include <span>

#include "eit/eit_objects.h"

namespace zun::eit {

inline constexpr size_t kSectionHeaderSize = 14;  // table_id to last_table_id
inline constexpr size_t kCrcSize = 4;
inline constexpr size_t kEventHeaderSize = 12;

// Fills the section's numbers and events from its raw bytes (section.received of them).
void ParseSection(CEitSection& section);

// The calendar date of a Modified Julian Date (EN 300 468, Annex C).
struct CalendarDate {
  int year, month, day;
};
CalendarDate DateFromMjd(int mjd);

}  // namespace zun::eit
