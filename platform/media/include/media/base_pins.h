// The base output pin and the base input pin, which move samples by IMemInputPin.
//
// On connection the output pin decides the allocator: it asks the input pin for its
// requirements and its allocator and sizes it with DecideBufferSize; when the input pin
// has none (or it cannot be sized) it makes a memory allocator of its own. The agreed
// allocator is committed when the pin becomes active and decommitted when it becomes
// inactive. The input pin checks each sample before a derived Receive handles it: not
// connected, stopped, flushing or after a run-time error the sample is refused, and a
// type attached to the sample is checked and taken.
#pragma once

#include <atomic>

#include "media/base_filter.h"

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                 const wchar_t* pin_name);
  ~CBaseOutputPin() override;

  HRESULT CheckConnect(IPin* pin) override;             // the peer must offer IMemInputPin
  HRESULT CompleteConnect(IPin* receive_pin) override;  // decides the allocator
  HRESULT BreakConnect() override;
  HRESULT Active() override;    // commits the allocator
  HRESULT Inactive() override;  // decommits it, releasing a thread waiting for a buffer

  // Sizes the allocator: a derived pin asks for its buffers with SetProperties.
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
  // The allocator the pin makes when the input pin offers none (a memory allocator).
  virtual HRESULT InitAllocator(IMemAllocator** allocator);

  // Samples from the agreed allocator, and delivery to the connected input pin.
  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
  virtual HRESULT Deliver(IMediaSample* sample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // These arrive at input pins only.
  HRESULT EndOfStream() override { return E_UNEXPECTED; }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }

  // The agreed allocator, without a reference (null while unconnected).
  IMemAllocator* Allocator() const { return allocator_; }
  // The input pin's IMemInputPin, without a reference.
  IMemInputPin* ConnectedInput() const { return input_pin_; }

 protected:
  IMemAllocator* allocator_ = nullptr;  // with a reference
  IMemInputPin* input_pin_ = nullptr;   // with a reference
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                const wchar_t* pin_name);
  ~CBaseInputPin() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // IMemInputPin
  // The pin's allocator, made as a memory allocator on first request.
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  // The checks every sample passes; derived pins call it first and handle the sample
  // when it returns S_OK.
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT ReceiveCanBlock() override { return S_OK; }

  HRESULT BreakConnect() override;
  HRESULT Inactive() override;    // leaves flushing and decommits the allocator
  HRESULT BeginFlush() override;  // refuses samples until EndFlush
  HRESULT EndFlush() override;
  // S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a run-time error, else S_OK.
  HRESULT EndOfStream() override;

  // S_OK when a sample may be received now; the refusal otherwise.
  HRESULT CheckStreaming();
  bool IsFlushing() const { return flushing_.load(); }
  bool IsReadOnly() const { return read_only_; }
  IMemAllocator* Allocator() const { return allocator_; }

 protected:
  IMemAllocator* allocator_ = nullptr;  // with a reference
  bool read_only_ = false;
  std::atomic<bool> flushing_{false};
  std::atomic<bool> runtime_error_{false};
};
