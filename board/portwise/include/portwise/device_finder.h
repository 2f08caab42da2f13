// Finds a capture device by its exact friendly name through the system device enumerator
// and binds it as a filter: how Portwise and the Tunelink transport reach the card.
#pragma once

#include <string_view>

#include "com/guid.h"
#include "com/ptr.h"
#include "media/interfaces.h"

namespace zun::portwise {

// The first device of `category` whose "FriendlyName" equals `friendly_name` exactly
// (an ASCII name), bound as the device's filter object; null when there is none or it
// cannot be bound. Callers ask the object for the interface they need (IKsPropertySet,
// IKsObject).
zun::com::ComPtr<IUnknown> FindDeviceFilter(std::string_view friendly_name, REFCLSID category);

}  // namespace zun::portwise
