// Null sinks for tests: renderers that consume what they get and account for it.
//
// A null sink counts samples, bytes, ends of stream, flushes, new segments,
// discontinuities and type changes, and keeps a 64-bit FNV-1a checksum over every byte received, in order, so a
// test compares a whole stream with one number (SetChecksummed(false) leaves the bytes
// unread, for a benchmark that times what comes before the sink). By default samples are taken as they
// arrive; SetSyncToClock(true) makes the sink wait for each sample's time like a real
// renderer. A hook sees each sample before it is released.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "media/renderer.h"

namespace zun::media {

inline constexpr std::uint64_t kChecksumStart = 0xCBF29CE484222325ull;
// Continues a checksum over `length` more bytes.
std::uint64_t Checksum(const BYTE* bytes, std::size_t length, std::uint64_t checksum = kChecksumStart);

}  // namespace zun::media

inline constexpr CLSID CLSID_NullVideoSink = zun::com::MakeGuid("{3E8B5F21-7C6D-4A90-B1E2-9D4F6A0C8B11}");
inline constexpr CLSID CLSID_NullAudioSink = zun::com::MakeGuid("{3E8B5F21-7C6D-4A90-B1E2-9D4F6A0C8B12}");

class CNullSink : public CBaseRenderer {
 public:
  struct Stats {
    LONGLONG samples = 0;
    LONGLONG bytes = 0;
    std::uint64_t checksum = zun::media::kChecksumStart;
    LONG end_of_streams = 0;
    LONG flushes = 0;
    LONG discontinuities = 0;
    LONG type_changes = 0;
    LONG new_segments = 0;
    REFERENCE_TIME segment_start = 0;  // of the last new segment
    REFERENCE_TIME last_start = -1;    // start time of the last timed sample
  };

  CNullSink(REFCLSID clsid, const wchar_t* name, const GUID& major_type, IUnknown* outer);

  // The subtypes taken (empty: any subtype of the major type).
  void SetAcceptedSubtypes(std::vector<GUID> subtypes);
  void SetSyncToClock(bool sync);
  // False: samples and bytes are counted, the bytes are not read and the checksum stays.
  void SetChecksummed(bool checksummed);
  void SetSampleHook(std::function<void(IMediaSample*)> hook);
  Stats GetStats();
  void ResetStats();
  // True once an end of stream has arrived (within the time-out).
  bool WaitForEndOfStream(DWORD timeout_ms);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  bool ShouldSchedule() override;

 private:
  const GUID major_type_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<GUID> subtypes_;
  bool sync_ = false;
  bool checksummed_ = true;
  std::function<void(IMediaSample*)> hook_;
  Stats stats_;
};

// Takes MEDIATYPE_Video.
class CNullVideoSink final : public CNullSink {
 public:
  explicit CNullVideoSink(IUnknown* outer = nullptr);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
};

// Takes MEDIATYPE_Audio.
class CNullAudioSink final : public CNullSink {
 public:
  explicit CNullAudioSink(IUnknown* outer = nullptr);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
};
