// The card's transport-stream capture filter as the device host gives it to a process:
// the filter "Quillorex Transport Stream Capture" with one output pin "MPEG-2 TS" and the
// property set of the card's transport-stream function (KSPROPSETID_TsBoardIo) on the
// filter, through IKsPropertySet and IKsObject as every device filter has them.
//
// While the filter runs or is paused, the pin reads the card's transport-stream port
// from the device host's stream socket and delivers it as MPEG-2 transport samples
// (MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT) of whole 188-byte packets, from the
// moment the filter was started; stopping closes the connection. A host that does not
// take the connection within ks::kHostAnswerTime leaves the pin delivering nothing (the
// debug output says the device host does not answer); such a host, or one that goes away
// while the filter runs, ends the stream with EC_ERRORABORT and
// HRESULT_FROM_WIN32(ERROR_NOT_READY), the error of a property request no host answers.
// The host writes the port without
// waiting for this process, so a graph that stalls loses packets, never holds up the host.
#pragma once

#include <filesystem>
#include <memory>

#include "com/unknown.h"
#include "ks/channel.h"
#include "win/types.h"

namespace zun::ks {

inline constexpr wchar_t kTsOutputPinName[] = L"MPEG-2 TS";
// Packets per sample: 256 x 188 bytes.
inline constexpr LONG kTsPacketsPerSample = 256;

// A filter whose property requests go to `channel` and whose pin reads the stream socket
// `stream_socket`. The caller owns the one reference returned.
IUnknown* CreateTsCaptureFilter(std::shared_ptr<PropertyChannel> channel, std::filesystem::path stream_socket);

}  // namespace zun::ks
