// The source of the tools' demultiplexer graph: pushes a transport stream held in memory
// downstream in samples of a fixed size, on its own thread, from pause until stop. The
// first sample follows a new segment and is marked a discontinuity; every sample is a sync
// point; after the last one comes one end of stream. Made directly, not registered.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>

#include "media/base_pins.h"

namespace zun::tsdemux {

class CStreamSource;

class CStreamSourcePin final : public CBaseOutputPin {
 public:
  CStreamSourcePin(CStreamSource* source, CCritSec* lock);
  ~CStreamSourcePin() override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  // Quality messages are taken and ignored.
  HRESULT Notify(IBaseFilter* sender, Quality quality) override;

 private:
  void Push();
  void Join();

  CStreamSource* const source_;
  std::atomic<bool> stop_requested_{false};
  std::thread thread_;
};

class CStreamSource final : public CBaseFilter {
 public:
  // `stream` must outlive the filter; `sample_bytes` is the size of every sample but the last.
  CStreamSource(std::span<const std::uint8_t> stream, const CMediaType& type, LONG sample_bytes);

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  CStreamSourcePin* OutputPin() { return &pin_; }

  // True once the whole stream and its end of stream have been delivered.
  bool Ended() const { return ended_; }

 private:
  friend class CStreamSourcePin;

  CCritSec lock_;
  const std::span<const std::uint8_t> stream_;
  const CMediaType type_;
  const LONG sample_bytes_;
  std::atomic<bool> ended_{false};
  CStreamSourcePin pin_;
};

}  // namespace zun::tsdemux
