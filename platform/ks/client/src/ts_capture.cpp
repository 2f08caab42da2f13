/*
 * Delivers a device host's transport stream through a capture filter with one output pin, and
 * forwards property requests to an inner filter from CreateKsFilter. Activating the pin connects
 * to the stream socket and starts a reader thread, which packs the received bytes into samples of
 * whole packets. Deactivating it raises stop_, shuts the socket down, stops the base pin and then
 * joins the thread. fd_ changes only while no reader runs, so the reader uses it without
 * fd_mutex_.
 */
#include "ks/ts_capture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "com/ptr.h"
#include "ks/device_host.h"
#include "ks/ks_proxy.h"
#include "media/base_filter.h"
#include "media/base_pins.h"
#include "media/events.h"

namespace zun::ks {
namespace {

constexpr LONG kPacketBytes = 188;
constexpr LONG kSampleBytes = kTsPacketsPerSample * kPacketBytes;
constexpr LONG kSampleBuffers = 8;

// The transport-stream capture's class.
constexpr CLSID CLSID_TsCapture = com::MakeGuid("{0E7A9C52-3B1D-4F68-A0C4-5D2E8B91F376}");

class CTsCaptureFilter;

class CTsOutputPin final : public CBaseOutputPin {
 public:
  CTsOutputPin(CBaseFilter* filter, CCritSec* lock, std::filesystem::path stream_socket)
      : CBaseOutputPin(L"Transport stream pin", filter, lock, nullptr, kTsOutputPinName),
        stream_socket_(std::move(stream_socket)) {}
  // Joins the reader while the members it uses still exist; destroying a joinable std::thread
  // would end the process.
  ~CTsOutputPin() override { StopReading(); }

  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    type->SetSampleSize(kPacketBytes);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // The request is only raised, never lowered: 2 buffers become 8, and 20 stay 20.
    request->cBuffers = std::max(request->cBuffers, kSampleBuffers);
    request->cbBuffer = std::max(request->cbBuffer, kSampleBytes);
    if (request->cbAlign <= 0) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    // The allocator may grant less than was asked, and the reader fills up to kSampleBytes through
    // a raw pointer, so a smaller buffer is refused.
    return actual.cbBuffer < kSampleBytes ? E_FAIL : S_OK;
  }
  HRESULT Active() override {
    const HRESULT result = CBaseOutputPin::Active();
    if (FAILED(result)) return result;
    StartReading();
    return S_OK;
  }
  HRESULT Inactive() override {
    // Raised before the shutdown, so a reader woken from recv sees a stop and not a lost host.
    stop_.store(true);
    {
      std::lock_guard lock(fd_mutex_);
      if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // wakes the reader
    }
    // The base class decommits the allocator, which frees a reader waiting in GetDeliveryBuffer;
    // joining before this could wait forever.
    const HRESULT result = CBaseOutputPin::Inactive();
    StopReading();
    return result;
  }
  HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

 private:
  void StartReading() {
    // A reader that ended by itself stays joinable until StopReading, so a new connection needs a
    // stop first.
    if (reader_.joinable()) return;
    stop_.store(false);
    {
      std::lock_guard lock(fd_mutex_);
      // A failed connection leaves fd_ negative and the thread starts all the same: Active
      // succeeds, and Read reports the absent host as an event.
      fd_ = ConnectToHost(stream_socket_);
    }
    reader_ = std::thread([this] { Read(); });
  }
  // Runs from Inactive and again from the destructor; the second call finds no thread to join and
  // fd_ at -1.
  void StopReading() {
    stop_.store(true);
    {
      std::lock_guard lock(fd_mutex_);
      if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    if (reader_.joinable()) reader_.join();
    std::lock_guard lock(fd_mutex_);
    // Closed only after the join, so the descriptor's number cannot be reused while the reader may
    // still call recv on it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Fills a sample with whole packets and delivers it, until stopped or the host goes. A
  // host that is gone (it ended, or never took the connection) while the pin was not
  // stopped ends the stream with EC_ERRORABORT and the error a property request to an
  // absent host gets, so the graph's owner can tell that the card stopped answering.
  void Read() {
    // stop_ is checked here too because a missing connection returns false even when the pin was
    // stopped meanwhile.
    if (!DeliverUntilStopped(fd_) && !stop_.load()) {
      Filter()->NotifyEvent(EC_ERRORABORT, HRESULT_FROM_WIN32(ERROR_NOT_READY), 0);
    }
  }

  // Delivers what the host sends on `fd`; false when the host went away, true when the pin
  // stopped taking samples.
  bool DeliverUntilStopped(int fd) {
    if (fd < 0) return false;
    bool first = true;
    DeliverNewSegment(0, MAX_TIME, 1.0);
    while (!stop_.load()) {
      IMediaSample* sample = nullptr;
      if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return true;
      BYTE* buffer = nullptr;
      sample->GetPointer(&buffer);
      long filled = 0;
      while (filled < kSampleBytes && !stop_.load()) {
        const ssize_t n = ::recv(fd, buffer + filled, static_cast<std::size_t>(kSampleBytes - filled), 0);
        if (n > 0) {
          filled += static_cast<long>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          break;  // the host went away, or the pin stopped
        }
      }
      // Only a sample cut short can end inside a packet: of 200 bytes, 188 are delivered and the
      // last 12 dropped.
      const long whole = filled / kPacketBytes * kPacketBytes;
      if (whole > 0) {
        sample->SetActualDataLength(whole);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(first ? TRUE : FALSE);
        first = false;
        Deliver(sample);
      }
      sample->Release();
      // A short sample means that receiving ended early, and stop_ tells a stopped pin (true) from
      // a lost host (false).
      if (filled < kSampleBytes) return stop_.load();
    }
    return true;
  }

  const std::filesystem::path stream_socket_;
  std::atomic<bool> stop_{false};
  std::mutex fd_mutex_;
  int fd_ = -1;
  std::thread reader_;
};

class CTsCaptureFilter final : public CBaseFilter, public IKsPropertySet, public IKsObject {
 public:
  CTsCaptureFilter(std::shared_ptr<PropertyChannel> channel, std::filesystem::path stream_socket)
      : CBaseFilter(L"Quillorex Transport Stream Capture", nullptr, &filter_lock_, CLSID_TsCapture),
        device_(com::Adopt(CreateKsFilter(std::move(channel)))),
        pin_(this, &filter_lock_, std::move(stream_socket)) {
    // The forwarding methods use both pointers unchecked, so the inner filter must exist;
    // CreateTsCaptureFilter turns a null channel away first.
    device_.As(&properties_);
    device_.As(&object_);
  }

  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), object);
    if (riid == IID_IKsObject) return GetInterface(static_cast<IKsObject*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
  }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

  // The device's property set, as the pinless device filter serves it.
  HRESULT Set(REFGUID set, DWORD id, LPVOID instance_data, DWORD instance_length, LPVOID property_data,
              DWORD data_length) override {
    return properties_->Set(set, id, instance_data, instance_length, property_data, data_length);
  }
  HRESULT Get(REFGUID set, DWORD id, LPVOID instance_data, DWORD instance_length, LPVOID property_data,
              DWORD data_length, DWORD* returned) override {
    return properties_->Get(set, id, instance_data, instance_length, property_data, data_length, returned);
  }
  HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
    return properties_->QuerySupported(set, id, support);
  }
  // This is the inner filter's handle, the one that DeviceIoControl finds among the live handles.
  HANDLE KsGetObjectHandle() override { return object_->KsGetObjectHandle(); }

 private:
  CCritSec filter_lock_;
  com::ComPtr<IUnknown> device_;
  com::ComPtr<IKsPropertySet> properties_;
  com::ComPtr<IKsObject> object_;
  // Declared last and so destroyed first: its reader is joined while filter_lock_ and the inner
  // filter still exist.
  CTsOutputPin pin_;
};

}  // namespace

// The caller owns the returned reference. The stream socket is not contacted until the pin becomes
// active.
IUnknown* CreateTsCaptureFilter(std::shared_ptr<PropertyChannel> channel, std::filesystem::path stream_socket) {
  if (channel == nullptr) return nullptr;
  auto* filter = new CTsCaptureFilter(std::move(channel), std::move(stream_socket));
  IUnknown* unknown = filter->GetInner();
  unknown->AddRef();
  return unknown;
}

}  // namespace zun::ks
