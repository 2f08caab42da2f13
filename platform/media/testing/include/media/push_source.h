// A file-fed push source for tests: one output pin "Output" that pushes a file's bytes
// (or bytes given in memory) downstream in fixed-size samples, on its own thread, from
// pause until stop.
//
// Each sample is a sync point; with a sample duration the samples carry start and stop
// times (from 0 at the segment start) and the pin answers IMediaSeeking: a seek flushes
// downstream, sends NewSegment and goes on from the sample at the new position, marked as
// a discontinuity. After the last sample comes one end of stream. The source counts the
// samples and bytes that downstream accepted and those it refused, so a test can account
// for every sample.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/base_pins.h"

inline constexpr CLSID CLSID_FilePushSource = zun::com::MakeGuid("{3E8B5F21-7C6D-4A90-B1E2-9D4F6A0C8B13}");

class CFilePushSource;

class CPushSourcePin final : public CBaseOutputPin, public IMediaSeeking {
 public:
  CPushSourcePin(CFilePushSource* source, CCritSec* lock);
  ~CPushSourcePin() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  // Quality messages are taken and ignored.
  HRESULT Notify(IBaseFilter* sender, Quality quality) override;

  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override;
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 private:
  void StartThread();
  void StopThread();
  void Push();

  CFilePushSource* const source_;
  std::mutex mutex_;  // guards the positions and the thread flags
  std::condition_variable restart_;
  std::size_t next_sample_ = 0;
  REFERENCE_TIME segment_start_ = 0;
  bool new_segment_ = true;
  bool discontinuity_ = true;
  bool stop_requested_ = false;
  bool running_ = false;
  std::thread thread_;
};

class CFilePushSource final : public CBaseFilter {
 public:
  struct Options {
    CMediaType type{MEDIATYPE_Stream};
    LONG sample_bytes = 65536;
    REFERENCE_TIME sample_duration = 0;  // 0: samples carry no times and the pin does not seek
    LONG buffers = 4;
    // The bytes go out this many times, one pass after the other, as one stream (a
    // benchmark's long run without holding the stream that many times in memory).
    int passes = 1;
    // False: the delivered bytes are counted, not read, and the checksum stays.
    bool checksummed = true;
    // With a sample duration: how far the times of the sample at an index are moved from
    // where they follow on (a stream whose time stamps jump, as at a splice); none: not moved.
    std::function<REFERENCE_TIME(std::size_t index)> time_moved = nullptr;
    // Whether the sample at an index is marked as a discontinuity (as the first after a
    // jump of the stream's time); none: only the first after a start or a seek is.
    std::function<bool(std::size_t index)> discontinuous = nullptr;
  };
  struct Counts {
    LONGLONG delivered = 0;  // samples downstream accepted (S_OK)
    LONGLONG refused = 0;    // samples downstream did not accept
    LONGLONG delivered_bytes = 0;
    std::uint64_t delivered_checksum = 0;  // over the accepted bytes, as the null sinks count
    LONG end_of_streams = 0;
  };

  CFilePushSource(std::vector<BYTE> bytes, Options options);
  // Reads the whole file; null with *result set when it cannot be read.
  static CFilePushSource* FromFile(const std::filesystem::path& file, Options options, HRESULT* result);

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

  Counts GetCounts();
  // The samples of all passes.
  std::size_t SampleCount() const;
  const std::vector<BYTE>& Bytes() const { return bytes_; }
  const Options& GetOptions() const { return options_; }
  CPushSourcePin* OutputPin() { return &pin_; }

 private:
  friend class CPushSourcePin;
  void CountDelivery(HRESULT result, const BYTE* bytes, LONG length);
  void CountEndOfStream();
  std::size_t PassSamples() const;

  CCritSec lock_;
  const std::vector<BYTE> bytes_;
  const Options options_;
  std::mutex counts_mutex_;
  Counts counts_;
  CPushSourcePin pin_;
};
