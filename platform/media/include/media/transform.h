// The transform filter: one input pin "XForm In" and one output pin "XForm Out".
//
// A derived filter says which input types it takes (CheckInputType), which output types
// go with them (CheckTransform, GetMediaType), how big the output buffers are
// (DecideBufferSize) and either transforms a sample into a fresh output sample
// (Transform) or takes over Receive for its own delivery. StartStreaming runs on the way
// from stopped to paused, StopStreaming on the way to stopped, after the input pin has
// been made inactive and under the streaming lock, so no sample is in Receive then. End
// of stream, flushes and new segments are passed downstream; quality messages from
// downstream go to AlterQuality and, when it returns S_FALSE, upstream.
#pragma once

#include <atomic>
#include <memory>

#include "media/base_pins.h"
#include "media/seeking.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(const wchar_t* object_name, CTransformFilter* filter, HRESULT* result, const wchar_t* name);

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 protected:
  CTransformFilter* const transform_;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(const wchar_t* object_name, CTransformFilter* filter, HRESULT* result, const wchar_t* name);
  ~CTransformOutputPin() override;
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // Quality from downstream: the filter's AlterQuality, then upstream when not handled.
  HRESULT Notify(IBaseFilter* sender, Quality quality) override;

 protected:
  CTransformFilter* const transform_;
  std::unique_ptr<CPosPassThru> position_;  // IMediaSeeking, passed upstream
};

class CTransformFilter : public CBaseFilter {
 public:
  CTransformFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid);
  ~CTransformFilter() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int index) override;
  HRESULT FindPin(const wchar_t* id, IPin** pin) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  // What a derived filter gives.
  virtual HRESULT CheckInputType(const CMediaType* input) = 0;
  virtual HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT GetMediaType(int position, CMediaType* type) = 0;
  // Fills `output` from `input`; S_FALSE drops the sample (nothing is delivered).
  virtual HRESULT Transform(IMediaSample* input, IMediaSample* output);

  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  virtual HRESULT CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
  virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }
  virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
  // S_FALSE: not handled here, pass the message upstream.
  virtual HRESULT AlterQuality(Quality) { return S_FALSE; }

  // Called by the input pin on the streaming thread, under the streaming lock.
  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  CTransformInputPin* InputPin() { return static_cast<CTransformInputPin*>(GetPin(0)); }
  CTransformOutputPin* OutputPin() { return static_cast<CTransformOutputPin*>(GetPin(1)); }

 protected:
  // A delivery buffer from the output pin with the input sample's times and flags.
  HRESULT InitializeOutputSample(IMediaSample* input, IMediaSample** output);

  CCritSec filter_lock_;
  CCritSec receive_lock_;  // the streaming lock: held around Receive and end of stream
  std::unique_ptr<CTransformInputPin> input_;
  std::unique_ptr<CTransformOutputPin> output_;
  std::atomic<bool> eos_delivered_{false};
  std::atomic<bool> sample_skipped_{false};

  friend class CTransformInputPin;
  friend class CTransformOutputPin;
};
