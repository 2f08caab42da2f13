// What eitdump reads of a transport-stream file itself: the services whose EIT sections the
// file carries (named in its EIT.ini).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/ts_file.h"

namespace zun::eitdump {

// The service ids of the EIT sections of the file with one of the table ids, read through
// `reader` from the file's start; a section that does not read whole is passed over.
std::vector<int> EitServiceIds(zun::tools::TsFileReader& reader, std::uint8_t first_table, std::uint8_t last_table);

}  // namespace zun::eitdump
