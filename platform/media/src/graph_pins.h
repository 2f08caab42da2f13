// Questions the graph manager and the capture graph builder ask of filters and pins:
// a filter's pins, a pin's direction, peer, owner and offered types.
// Internal to zun_media.
#pragma once

#include <utility>
#include <vector>

#include "com/ptr.h"
#include "media/interfaces.h"

namespace zun::media::detail {

// Pins of a filter, in enumeration order.
std::vector<zun::com::ComPtr<IPin>> PinsOf(IBaseFilter* filter);

PIN_DIRECTION DirectionOf(IPin* pin);

// The pin connected to `pin` (null when unconnected).
zun::com::ComPtr<IPin> PeerOf(IPin* pin);

// The filter that owns `pin`.
zun::com::ComPtr<IBaseFilter> FilterOf(IPin* pin);

// A renderer has no output pin and at least one connected input.
bool IsRendererFilter(IBaseFilter* filter);

// The (major, subtype) pairs a pin offers.
std::vector<std::pair<GUID, GUID>> OfferedTypes(IPin* pin);

}  // namespace zun::media::detail
