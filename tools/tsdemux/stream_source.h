// The source of the tools' demultiplexer graph: pushes a transport-stream file downstream
// in samples of whole packets, on its own thread, from pause until stop, reading the file
// a sample at a time as the graph takes them (the file is read from its start at every
// run). The first sample follows a new segment and is marked a discontinuity; every sample
// is a sync point; after the last one comes one end of stream. A run may be ended early
// once the caller has what it needs. Made directly, not registered.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "media/base_pins.h"
#include "tools/ts_file.h"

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
  // `reader` must outlive the filter; `sample_bytes` (whole packets) is the size of every
  // sample but the last. `enough`, when given, is asked after every sample: true ends the
  // run there, without an end of stream.
  CStreamSource(zun::tools::TsFileReader& reader, const CMediaType& type, LONG sample_bytes,
                std::function<bool()> enough = {});

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  CStreamSourcePin* OutputPin() { return &pin_; }

  // True once the whole stream and its end of stream have been delivered, or the run was
  // ended early because the caller had enough, or reading the file failed.
  bool Ended() const { return ended_; }
  // True when the run ended because reading the file failed (the reader says why).
  bool ReadFailed() const { return read_failed_; }

 private:
  friend class CStreamSourcePin;

  CCritSec lock_;
  zun::tools::TsFileReader& reader_;
  const CMediaType type_;
  const LONG sample_bytes_;
  const std::function<bool()> enough_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> read_failed_{false};
  CStreamSourcePin pin_;
};

}  // namespace zun::tsdemux
