// EIT sections into events and descriptors (EN 300 468, 5.2.4) through the systems
// library's Eit, bounded by the object tree's fixed limits; an event's start and length,
// or nothing when not given.
#pragma once

#include <cstdint>
#include <optional>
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

// The event's start (UTC) and length as its section carried them; nothing when not given:
// all ones, or digits that are not a time (systems/dvb_time.h).
std::optional<systems::UtcTime> EventStart(const CEitEvent& event);
std::optional<systems::Duration> EventDuration(const CEitEvent& event);

}  // namespace zun::eit
