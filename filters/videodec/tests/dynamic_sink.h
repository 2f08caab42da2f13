// A test sink whose input pin takes a new picture size while streaming (IPinConnection):
// a type whose picture fits the buffers already agreed is taken without the graph's
// reconnection; any other is refused, so the upstream filter falls back to the graph.
// It records each frame's MD5, counts full connections and in-stream type changes,
// and signals the end of the stream.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "media/base_pins.h"

namespace zun::videodec::testing {

class CDynamicSink;

class CDynamicSinkPin final : public CBaseInputPin, public IPinConnection {
 public:
  CDynamicSinkPin(CDynamicSink* sink, CCritSec* lock);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  // While connected to `connector`, takes the type in place when DynamicQueryAccept does.
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

  // IPinConnection
  HRESULT DynamicQueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT NotifyEndOfStream(HANDLE) override { return E_NOTIMPL; }
  HRESULT IsEndPin() override { return S_OK; }
  HRESULT DynamicDisconnect() override { return E_NOTIMPL; }

 private:
  CDynamicSink* const sink_;
};

class CDynamicSink final : public CBaseFilter {
 public:
  CDynamicSink();
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

  bool WaitForEnd();
  std::vector<std::string> Sums();
  int Connections();
  int TypesTakenInPlace();

 private:
  friend class CDynamicSinkPin;
  CCritSec lock_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool end_ = false;
  std::vector<std::string> sums_;
  int connections_ = 0;
  int in_place_ = 0;
  CDynamicSinkPin pin_;
};

}  // namespace zun::videodec::testing
