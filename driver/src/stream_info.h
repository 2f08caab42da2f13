// The stream information and the device interfaces of the capture device.
#pragma once

#include "com/guid.h"
#include "kernel/stream_class.h"

namespace zun::driver {

inline constexpr GUID KSCATEGORY_VIDEO = zun::com::MakeGuid("{6994AD05-93EF-11D0-A3CC-00A0C9223196}");
inline constexpr GUID KSCATEGORY_CAPTURE = zun::com::MakeGuid("{65E8773D-8F56-11D0-A3B9-00A0C9223196}");
inline constexpr GUID KSCATEGORY_TVAUDIO = zun::com::MakeGuid("{A799A802-A46D-11D0-A18C-00A02401DCD4}");
inline constexpr GUID KSMEDIUMSETID_Standard = zun::com::MakeGuid("{4747B320-62CE-11CF-A5D6-28DB04C10000}");

// SRB_GET_STREAM_INFO: the 360-byte stream descriptor.
void AdapterGetStreamInfo(PHW_STREAM_REQUEST_BLOCK srb);
// SRB_INITIALIZATION_COMPLETE: registers the TV-audio and capture interfaces without pins.
void AdapterInitializationComplete(PHW_STREAM_REQUEST_BLOCK srb);

}  // namespace zun::driver
