// The renderer base: a filter with one input pin "In" that shows or consumes samples.
//
// While paused the renderer holds the first sample it gets (completing the pause, see
// GetState) and blocks its upstream thread until it runs, flushes or stops. While running,
// a sample with a start time waits until that time on the graph's clock (unless the
// renderer does not schedule): woken by the clock's advise or, should the clock's advise
// thread be late, by its own wait for the time left, after which it reads the clock again;
// it is then given to DoRenderSample; the lateness of each
// scheduled sample goes upstream as a quality message. End of stream sends EC_COMPLETE
// to the graph once the renderer runs. Stop, Pause and flushes end any wait at once.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "media/base_pins.h"
#include "media/seeking.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, const wchar_t* name);

  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

 private:
  CBaseRenderer* const renderer_;
};

class CBaseRenderer : public CBaseFilter {
 public:
  CBaseRenderer(REFCLSID clsid, const wchar_t* name, IUnknown* outer, HRESULT* result);
  ~CBaseRenderer() override;
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  // VFW_S_STATE_INTERMEDIATE while paused without a sample or end of stream.
  HRESULT GetState(DWORD timeout_ms, FILTER_STATE* state) override;

  // What a derived renderer gives.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
  virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  // Called with the sample that completes a pause.
  virtual void OnReceiveFirstSample(IMediaSample*) {}
  // Whether samples wait for their start time on the clock.
  virtual bool ShouldSchedule() { return true; }

  // Called by the input pin after its checks.
  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

  CRendererInputPin* InputPin() { return pin_.get(); }
  // Held around DoRenderSample; derived renderers take it to read what they drew.
  CCritSec* RenderLock() { return &render_lock_; }

 protected:
  // Whether the sample DoRenderSample has waited for its time on the running graph's
  // clock: it came before its time, and whatever lateness it has now is the wait's (a
  // thread woken late). Read on the streaming thread, in DoRenderSample.
  bool SampleWaited() const { return sample_waited_; }
  // Lateness to the upstream pin.
  void SendQuality(REFERENCE_TIME start, REFERENCE_TIME late);

  CCritSec interface_lock_;  // the filter lock
  CCritSec render_lock_;

 private:
  // Whether the sample may be rendered now; waits while paused or until its time.
  // Returns false when the wait ended by a stop or a flush.
  bool WaitForRenderTime(IMediaSample* sample);
  void DeliverCompletionIfDue();

  std::unique_ptr<CRendererInputPin> pin_;
  std::unique_ptr<CPosPassThru> position_;
  std::mutex mutex_;  // guards the flags below
  std::condition_variable ready_changed_;
  CAMEvent wake_{false};
  bool flushing_ = false;
  bool ready_ = false;  // a pause has its sample (or end of stream)
  bool end_of_stream_ = false;
  bool completion_sent_ = false;
  bool sample_waited_ = false;  // the streaming thread's own
};
