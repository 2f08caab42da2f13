// EIT sections into events and descriptors (EN 300 468, 5.2.4) through the systems
// library's Eit, bounded by the object tree's fixed limits.
#pragma once

#include <cstdint>
#include <span>

#include "eit/eit_objects.h"
#include "systems/dvb_time.h"
#include "systems/tables.h"

namespace zun::eit {

inline constexpr size_t kSectionHeaderSize = 14;  // table_id to last_table_id
inline constexpr size_t kCrcSize = 4;

// Fills the section's numbers and events from its raw bytes (section.received of them);
// a section that does not read whole (CRC, lengths, table id) leaves them empty.
void ParseSection(CEitSection& section);
// Fills the section's numbers and events from the table read from its bytes.
void FillSection(CEitSection& section, const systems::Eit& eit);

// The calendar date of a Modified Julian Date (EN 300 468, Annex C).
using systems::CalendarDate;
using systems::DateFromMjd;

}  // namespace zun::eit
