// The device host's devices in the media framework's device enumerator: "Quillorex
// Capture" (video input category; the analog capture filter of ks/analog_capture.h with
// the capture driver's property sets), "Quillorex Analog Crossbar" (crossbar category)
// and "Quillorex Transport Stream Capture" (kernel-streaming capture category; the
// register set of the card's transport-stream function). Each binds to a filter whose
// requests and streams go to the device host.
//
// The entries come from a device provider that the kernel-streaming layer registers when
// it is loaded: at each enumeration it lists them while the host answers on its socket,
// so any process that uses the device enumerator finds the card while the host runs.
#pragma once

#include <filesystem>
#include <vector>

#include "ks/device_host.h"
#include "media/registry.h"

namespace zun::ks {

inline constexpr wchar_t kCaptureFriendlyName[] = L"Quillorex Capture";
inline constexpr wchar_t kTransportStreamFriendlyName[] = L"Quillorex Transport Stream Capture";

// The device host's entries of `category` while a host answers on `socket`, else none.
std::vector<media::DeviceRegistration> DeviceHostDevices(REFCLSID category,
                                                         const std::filesystem::path& socket = DeviceHostSocketPath());

}  // namespace zun::ks
