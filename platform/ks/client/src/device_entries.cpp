#include "ks/device_entries.h"

#include "com/ptr.h"
#include "ks/analog_capture.h"
#include "ks/ks_proxy.h"
#include "ks/ts_capture.h"
#include "media/guids.h"

namespace zun::ks {
namespace {

// The capture device binds to the analog capture filter, whose streams come from the
// host's capture socket; the transport-stream device to the capture filter with its
// "MPEG-2 TS" pin, fed from the host's stream socket.
media::DeviceCreateFunction FilterOf(HostDevice device, std::filesystem::path socket) {
  return [device, socket](REFIID riid, void** object) -> HRESULT {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    auto channel = std::make_shared<DeviceHostChannel>(device, socket);
    auto filter =
        com::Adopt(device == HostDevice::kTransportStream
                       ? CreateTsCaptureFilter(std::move(channel), DeviceHostStreamPath())
                       : CreateAnalogCaptureFilter(std::move(channel), std::make_shared<DeviceHostCaptureDevice>()));
    return filter->QueryInterface(riid, object);
  };
}

// The provider the layer registers while it is loaded; the host's socket is looked up at
// each enumeration, so a runtime directory set later is honoured.
class DeviceHostProvider {
 public:
  DeviceHostProvider()
      : id_(media::RegisterDeviceProvider([](REFCLSID category) { return DeviceHostDevices(category); })) {}
  ~DeviceHostProvider() { media::UnregisterDeviceProvider(id_); }
  DeviceHostProvider(const DeviceHostProvider&) = delete;
  DeviceHostProvider& operator=(const DeviceHostProvider&) = delete;

 private:
  unsigned long id_;
};

const DeviceHostProvider provider;

}  // namespace

std::vector<media::DeviceRegistration> DeviceHostDevices(REFCLSID category, const std::filesystem::path& socket) {
  std::vector<media::DeviceRegistration> devices;
  const bool capture = category == CLSID_VideoInputDeviceCategory;
  const bool transport_stream = category == KSCATEGORY_CAPTURE;
  const bool crossbar = category == AM_KSCATEGORY_CROSSBAR;
  if (!capture && !transport_stream && !crossbar) return devices;
  if (!DeviceHostChannel::HostAnswers(socket)) return devices;
  media::DeviceRegistration device;
  if (crossbar) {
    device.category = category;
    device.friendly_name = kCrossbarFriendlyName;
    device.create = [](REFIID riid, void** object) -> HRESULT {
      if (object == nullptr) return E_POINTER;
      *object = nullptr;
      auto filter = com::Adopt(CreateAnalogCrossbar(std::make_shared<DeviceHostCaptureDevice>()));
      return filter->QueryInterface(riid, object);
    };
    devices.push_back(std::move(device));
    return devices;
  }
  device.category = category;
  device.friendly_name = capture ? kCaptureFriendlyName : kTransportStreamFriendlyName;
  device.create = FilterOf(capture ? HostDevice::kCapture : HostDevice::kTransportStream, socket);
  devices.push_back(std::move(device));
  return devices;
}

}  // namespace zun::ks
