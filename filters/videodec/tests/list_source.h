// A test source that pushes a prepared list of samples (each with its own bytes, times
// and flags) on its own thread from pause until stop, then one end of stream. An item may
// ask for a flush before it, which the source passes downstream as a seek would, or wait
// until the source runs, as a live source delivers the rest of a stream in its own time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "media/base_pins.h"

namespace zun::videodec::testing {

struct SourceSample {
  std::vector<uint8_t> bytes;
  std::optional<REFERENCE_TIME> start;  // no times when empty
  bool sync_point = true;
  bool discontinuity = false;
  bool flush_before = false;  // BeginFlush, EndFlush and NewSegment before this sample
  bool after_run = false;     // delivered once the source runs, not in the pause before
};

class CListSource;

class CListSourcePin final : public CBaseOutputPin {
 public:
  CListSourcePin(CListSource* source, CCritSec* lock);
  ~CListSourcePin() override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

 private:
  void Push();
  CListSource* const source_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool running_ = false;
  std::thread thread_;
};

class CListSource final : public CBaseFilter {
 public:
  // Without `end_of_stream` the source stays quiet after its last sample.
  CListSource(CMediaType type, std::vector<SourceSample> samples, bool end_of_stream = true);
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  const CMediaType& Type() const { return type_; }
  const std::vector<SourceSample>& Samples() const { return samples_; }
  // Samples downstream took (S_OK) and refused.
  int Delivered();
  int Refused();

 private:
  friend class CListSourcePin;
  CCritSec lock_;
  const CMediaType type_;
  const std::vector<SourceSample> samples_;
  const bool end_of_stream_;
  std::mutex counts_mutex_;
  int delivered_ = 0, refused_ = 0;
  CListSourcePin pin_;
};

}  // namespace zun::videodec::testing
