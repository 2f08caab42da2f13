// Teletext packets, data units and PES payloads for the tests: the suite's teletext writer
// (tswriter) under the tests' namespace.
#pragma once

#include "tswriter/teletext.h"

namespace zun::teletext::testing {

using tswriter::teletext::DataUnits;
using tswriter::teletext::Fastext;
using tswriter::teletext::FastextLink;
using tswriter::teletext::Hamming;
using tswriter::teletext::Hamming2418;
using tswriter::teletext::Header;
using tswriter::teletext::MagazineCharacterSet;
using tswriter::teletext::Packet;
using tswriter::teletext::PageCharacterSet;
using tswriter::teletext::PesPayload;
using tswriter::teletext::Row;
using tswriter::teletext::Text;

}  // namespace zun::teletext::testing
