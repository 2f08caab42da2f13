// The device host's two devices in the media framework's device enumerator: "Quillorex
// Capture" (video input category; the board-I/O set of the capture driver) and "Quillorex
// Transport Stream Capture" (kernel-streaming capture category; the register set of the
// card's transport-stream function). Each binds to a filter (ks/ks_proxy.h) whose
// requests go to the device host.
//
// The entries are listed only while the host answers: the enumerator lists what is
// registered, so a DeviceHostEntries registers both entries when it finds the host
// answering and removes them when it finds it gone, on each Refresh and, once Watch was
// called, every `period` of real time on its own thread. A process that enumerates the
// card's devices keeps one DeviceHostEntries alive and may Refresh before enumerating.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "ks/device_host.h"

namespace zun::ks {

inline constexpr wchar_t kCaptureFriendlyName[] = L"Quillorex Capture";
inline constexpr wchar_t kTransportStreamFriendlyName[] = L"Quillorex Transport Stream Capture";

class DeviceHostEntries {
 public:
  explicit DeviceHostEntries(std::filesystem::path socket = DeviceHostSocketPath());
  ~DeviceHostEntries();
  DeviceHostEntries(const DeviceHostEntries&) = delete;
  DeviceHostEntries& operator=(const DeviceHostEntries&) = delete;

  // Lists or removes the entries as the host answers now; true while they are listed.
  bool Refresh();
  // Refreshes every `period` until the object goes.
  void Watch(std::chrono::milliseconds period);

 private:
  void Register();
  void Unregister();

  std::filesystem::path socket_;
  std::mutex mutex_;
  bool listed_ = false;
  unsigned long capture_id_ = 0;
  unsigned long transport_stream_id_ = 0;

  std::condition_variable stop_changed_;
  bool stop_ = false;
  std::thread watcher_;
};

}  // namespace zun::ks
