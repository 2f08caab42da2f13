// What eitdump reads of a transport-stream file and of its sections itself: the services
// whose EIT sections the file carries (named in its EIT.ini), and the texts of an EIT
// section's short event descriptors as transmitted, character-table selector included.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/ts_file.h"

namespace zun::eitdump {

// The service ids of the EIT sections of the file with one of the table ids, read through
// `reader` from the file's start; a section that does not read whole is passed over.
std::vector<int> EitServiceIds(zun::tools::TsFileReader& reader, std::uint8_t first_table, std::uint8_t last_table);

struct EventTexts {
  std::string name;  // the event name of the first short event descriptor
  std::string text;
};

// For each event of a whole EIT section (table_id to CRC), in the order of the event loop,
// the texts of its first short event descriptor (empty when it has none); nothing for a
// section that does not read whole, its CRC included (EN 300 468, 5.2.4 and 6.2.37).
std::vector<EventTexts> ShortEventTexts(std::span<const std::uint8_t> section);

}  // namespace zun::eitdump
