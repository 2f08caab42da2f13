// The EIT filter object: one input pin "In" taking the transport packets of PID 0x12, the
// collector, and IZunEit.
#pragma once

#include <memory>

#include "eit/collector.h"
#include "eit/eit.h"
#include "media/base_pins.h"
#include "media/interfaces.h"

namespace zun::eit {

class CEitFilter;

class CEitInputPin final : public CBaseInputPin {
 public:
  CEitInputPin(CEitFilter* filter, CCritSec* lock, HRESULT* result);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT Active() override;
  // True once an end of stream has arrived since the pin became active (within the
  // time-out): every sample before it has been collected then (for tools).
  bool WaitForEndOfStream(DWORD timeout_ms) { return ended_.Wait(timeout_ms); }

 private:
  CEitFilter* const eit_;
  CCritSec receive_lock_;
  CAMEvent ended_{true};
};

class CEitFilter final : public CBaseFilter, public IZunEit, public ISpecifyPropertyPages {
 public:
  explicit CEitFilter(IUnknown* outer);
  ~CEitFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? input_.get() : nullptr; }
  CEitInputPin* InputPin() { return input_.get(); }
  HRESULT Stop() override;

  CEitService* GetService(int index) override;
  int IsComplete() override;
  int Reset() override;
  void SetScheduleMode(int schedule) override;
  int IsLoaded() override;
  void SetNotifyWindow(HWND window) override;
  void LockTree() override;
  void UnlockTree() override;
  HRESULT GetPages(CAUUID* pages) override;

  void HandleSample(IMediaSample* sample);
  Collector& GetCollector() { return collector_; }

 private:
  CCritSec filter_lock_;
  std::unique_ptr<CEitInputPin> input_;
  Collector collector_;
  std::atomic<HWND> notify_window_{nullptr};
};

}  // namespace zun::eit
