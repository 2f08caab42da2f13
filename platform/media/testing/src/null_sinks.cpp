/*
 * Gathers what reaches the end of a test graph in one Stats record guarded by a mutex. The
 * streaming overrides add to it as samples, flushes, segments and ends of stream arrive, while a
 * test reads copies, resets it or waits on the condition variable. The sample hook and the base
 * renderer's handlers are called with the mutex released, so they can lead back into the sink. The
 * video and audio classes only supply a class id, a name and a major type.
 */
#include "media/null_sinks.h"

#include <algorithm>
#include <chrono>

#include "com/factory.h"

namespace zun::media {

// The xor comes before the multiplication, as FNV-1a requires, and the product wraps modulo 2^64.
// Passing an earlier result continues it: "ab" and then "c" gives the same value as "abc". A
// length of 0 returns the checksum unchanged.
std::uint64_t Checksum(const BYTE* bytes, std::size_t length, std::uint64_t checksum) {
  for (std::size_t i = 0; i < length; ++i) {
    checksum ^= bytes[i];
    checksum *= 0x100000001B3ull;
  }
  return checksum;
}

}  // namespace zun::media

CNullSink::CNullSink(REFCLSID clsid, const wchar_t* name, const GUID& major_type, IUnknown* outer)
    : CBaseRenderer(clsid, name, outer, nullptr), major_type_(major_type) {}

void CNullSink::SetAcceptedSubtypes(std::vector<GUID> subtypes) {
  std::lock_guard lock(mutex_);
  subtypes_ = std::move(subtypes);
}

void CNullSink::SetSyncToClock(bool sync) {
  std::lock_guard lock(mutex_);
  sync_ = sync;
}

void CNullSink::SetChecksummed(bool checksummed) {
  std::lock_guard lock(mutex_);
  checksummed_ = checksummed;
}

void CNullSink::SetSampleHook(std::function<void(IMediaSample*)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

CNullSink::Stats CNullSink::GetStats() {
  std::lock_guard lock(mutex_);
  return stats_;
}

void CNullSink::ResetStats() {
  std::lock_guard lock(mutex_);
  // Also clears the end-of-stream count, so WaitForEndOfStream then waits for a new one.
  stats_ = Stats{};
}

bool CNullSink::WaitForEndOfStream(DWORD timeout_ms) {
  std::unique_lock lock(mutex_);
  // The count is tested before waiting, so an end that has already arrived returns true at once,
  // and a spurious wake-up does not count as one.
  return ended_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return stats_.end_of_streams > 0; });
}

HRESULT CNullSink::CheckMediaType(const CMediaType* type) {
  if (type->majortype != major_type_) return VFW_E_TYPE_NOT_ACCEPTED;
  std::lock_guard lock(mutex_);
  if (subtypes_.empty()) return S_OK;
  return std::find(subtypes_.begin(), subtypes_.end(), type->subtype) != subtypes_.end() ? S_OK
                                                                                         : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CNullSink::DoRenderSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const LONG length = sample->GetActualDataLength();
  AM_MEDIA_TYPE* changed = nullptr;
  const bool type_changed = sample->GetMediaType(&changed) == S_OK;
  // A type returned by GetMediaType belongs to the caller; only the fact that there was one is
  // needed.
  DeleteMediaType(changed);
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  std::function<void(IMediaSample*)> hook;
  {
    std::lock_guard lock(mutex_);
    ++stats_.samples;
    stats_.bytes += length;
    // Each sample continues from the last checksum, so the same bytes cut into samples of other
    // sizes give the same value.
    if (checksummed_) stats_.checksum = zun::media::Checksum(data, static_cast<std::size_t>(length), stats_.checksum);
    if (sample->IsDiscontinuity() == S_OK) ++stats_.discontinuities;
    if (type_changed) ++stats_.type_changes;
    // Untimed samples leave the last known start time in place.
    if (timed) stats_.last_start = start;
    // Copied so that it can run after the mutex is released: a hook that calls GetStats would
    // otherwise deadlock on this non-recursive mutex.
    hook = hook_;
  }
  if (hook) hook(sample);
  return S_OK;
}

HRESULT CNullSink::EndOfStream() {
  {
    std::lock_guard lock(mutex_);
    ++stats_.end_of_streams;
  }
  ended_.notify_all();
  // Counted before the graph hears of the completion.
  return CBaseRenderer::EndOfStream();
}

HRESULT CNullSink::BeginFlush() {
  {
    std::lock_guard lock(mutex_);
    ++stats_.flushes;
  }
  return CBaseRenderer::BeginFlush();
}

HRESULT CNullSink::NewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
  std::lock_guard lock(mutex_);
  ++stats_.new_segments;
  stats_.segment_start = start;
  return S_OK;
}

bool CNullSink::ShouldSchedule() {
  std::lock_guard lock(mutex_);
  return sync_;
}

CNullVideoSink::CNullVideoSink(IUnknown* outer)
    : CNullSink(CLSID_NullVideoSink, L"Null Video Sink", MEDIATYPE_Video, outer) {}

CUnknown* CNullVideoSink::CreateInstance(IUnknown* outer, HRESULT*) {
  return new CNullVideoSink(outer);
}

CNullAudioSink::CNullAudioSink(IUnknown* outer)
    : CNullSink(CLSID_NullAudioSink, L"Null Audio Sink", MEDIATYPE_Audio, outer) {}

CUnknown* CNullAudioSink::CreateInstance(IUnknown* outer, HRESULT*) {
  return new CNullAudioSink(outer);
}

namespace {

// Namespace-scope objects, so both sinks are registered during static initialization, before a
// test creates one by class id.
const zun::com::ClassRegistration null_video_class{CLSID_NullVideoSink, L"Null Video Sink",
                                                   &CNullVideoSink::CreateInstance};
const zun::com::ClassRegistration null_audio_class{CLSID_NullAudioSink, L"Null Audio Sink",
                                                   &CNullAudioSink::CreateInstance};

}  // namespace
