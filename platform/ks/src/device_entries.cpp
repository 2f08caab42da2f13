/*
 * Lists two capture devices in the media registry for as long as the device host accepts
 * connections on its socket. Refresh probes the socket and registers or removes both devices
 * together, and Watch repeats that on a thread until destruction. The mutex guards the listed
 * flag, the registration ids and the stop flag.
 */
#include "ks/device_entries.h"

#include "com/ptr.h"
#include "ks/ks_proxy.h"
#include "media/guids.h"
#include "media/registry.h"

namespace zun::ks {
namespace {

// The returned function holds copies of the device and the path, so it doesn't depend on this
// object's lifetime. Each call builds a new channel and filter.
media::DeviceCreateFunction FilterOf(HostDevice device, std::filesystem::path socket) {
  return [device, socket](REFIID riid, void** object) -> HRESULT {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    auto filter = com::Adopt(CreateKsFilter(std::make_shared<DeviceHostChannel>(device, socket)));
    return filter->QueryInterface(riid, object);
  };
}

}  // namespace

DeviceHostEntries::DeviceHostEntries(std::filesystem::path socket) : socket_(std::move(socket)) {}

DeviceHostEntries::~DeviceHostEntries() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stop_changed_.notify_all();
  // The watcher is joined before the mutex is taken again, since it needs that mutex to finish;
  // after the join it can't register the devices anew.
  if (watcher_.joinable()) watcher_.join();
  std::lock_guard lock(mutex_);
  Unregister();
}

bool DeviceHostEntries::Refresh() {
  // Probed before locking, so a slow connect doesn't hold up other users of the mutex.
  const bool answers = DeviceHostChannel::HostAnswers(socket_);
  std::lock_guard lock(mutex_);
  if (answers && !listed_) Register();
  if (!answers && listed_) Unregister();
  return listed_;
}

void DeviceHostEntries::Watch(std::chrono::milliseconds period) {
  if (watcher_.joinable()) return;
  watcher_ = std::thread([this, period] {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      // Refresh locks the same mutex itself.
      lock.unlock();
      Refresh();
      lock.lock();
      stop_changed_.wait_for(lock, period, [this] { return stop_; });
    }
  });
}

// Called with the mutex held.
void DeviceHostEntries::Register() {
  media::DeviceRegistration capture;
  capture.category = CLSID_VideoInputDeviceCategory;
  capture.friendly_name = kCaptureFriendlyName;
  capture.create = FilterOf(HostDevice::kCapture, socket_);
  capture_id_ = media::RegisterDevice(std::move(capture));
  media::DeviceRegistration transport_stream;
  transport_stream.category = KSCATEGORY_CAPTURE;
  transport_stream.friendly_name = kTransportStreamFriendlyName;
  transport_stream.create = FilterOf(HostDevice::kTransportStream, socket_);
  transport_stream_id_ = media::RegisterDevice(std::move(transport_stream));
  listed_ = true;
}

void DeviceHostEntries::Unregister() {
  if (!listed_) return;
  media::UnregisterDevice(capture_id_);
  media::UnregisterDevice(transport_stream_id_);
  listed_ = false;
}

}  // namespace zun::ks
