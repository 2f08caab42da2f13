// The transport packet as the demultiplexer reads it: the systems layer's header and payload
// (systems/ts_packet.h), and the mark of a path that has accepted no packet yet.
#pragma once

#include "systems/ts_packet.h"

namespace zun::demux {

using systems::kAfcAdaptationOnly;
using systems::kAfcBoth;
using systems::kAfcPayloadOnly;
using systems::kPidCount;
using systems::kPidEit;
using systems::kPidPat;
using systems::kPidSdt;
using systems::kTsHeaderSize;
using systems::kTsPacketSize;
using systems::kTsSyncByte;
using systems::NextContinuity;
using systems::ParseTsHeader;
using systems::TsHeader;
using systems::TsPayload;

// The continuity counter of a path that has accepted no packet yet.
inline constexpr int kNoContinuity = 100;

}  // namespace zun::demux
