/*
 * A source filter that plays bytes held in memory through one output pin and counts what
 * downstream took. Starting the pin launches a thread that runs Push, which copies slices of the
 * bytes into allocator buffers, delivers them, then sends end of stream and waits. The pin's
 * mutex_ guards the position, the segment and the stop flags, which Push shares with seeking and
 * state changes; the filter's counts have their own mutex. A seek flushes downstream, joins the
 * thread, moves the position and starts a new thread. Push reads the bytes and options without a
 * lock, so they must stay unchanged while it runs.
 */
#include "media/push_source.h"

#include <algorithm>
#include <fstream>

#include "media/events.h"
#include "media/null_sinks.h"

// ---------------------------------------------------------------------------------------
// CPushSourcePin

CPushSourcePin::CPushSourcePin(CFilePushSource* source, CCritSec* lock)
    : CBaseOutputPin(L"Push source pin", source, lock, nullptr, L"Output"), source_(source) {}

// A std::thread destroyed while still joinable ends the process, so the thread is joined here if
// Inactive has not done it.
CPushSourcePin::~CPushSourcePin() {
  StopThread();
}

// Seeking is offered only when samples have a duration, since positions are sample indexes times
// that duration. This also keeps the division in SetPositions away from zero for callers that
// obtain the interface here.
HRESULT CPushSourcePin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IMediaSeeking && source_->GetOptions().sample_duration > 0) {
    return GetInterface(static_cast<IMediaSeeking*>(this), object);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CPushSourcePin::CheckMediaType(const CMediaType* type) {
  return *type == source_->GetOptions().type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPushSourcePin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = source_->GetOptions().type;
  return S_OK;
}

// Takes the larger of what downstream asked for and what the options need, so neither side's
// minimum is lost. An alignment of zero or less becomes 1, which means no constraint.
HRESULT CPushSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = std::max(request->cBuffers, source_->GetOptions().buffers);
  request->cbBuffer = std::max(request->cbBuffer, source_->GetOptions().sample_bytes);
  if (request->cbAlign <= 0) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  // The allocator may grant less than was requested. Push copies up to sample_bytes into a buffer
  // without checking its size, so a smaller one has to fail the connection here.
  return actual.cbBuffer < source_->GetOptions().sample_bytes ? E_FAIL : S_OK;
}

// The base class commits the allocator first, because Push asks for a buffer straight away.
// next_sample_ is left alone, so a restart goes on from where the last run stopped, marked as a
// new segment and a discontinuity.
HRESULT CPushSourcePin::Active() {
  const HRESULT result = CBaseOutputPin::Active();
  if (FAILED(result)) return result;
  {
    std::lock_guard lock(mutex_);
    new_segment_ = true;
    discontinuity_ = true;
  }
  StartThread();
  return S_OK;
}

HRESULT CPushSourcePin::Inactive() {
  {
    // Set before the base class decommits: Push then sees its failed buffer request as a stop and
    // does not report EC_ERRORABORT.
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  restart_.notify_all();
  // Decommitting releases the thread from a wait for a buffer; downstream was stopped
  // first, so a delivery in progress has returned.
  const HRESULT result = CBaseOutputPin::Inactive();
  StopThread();
  return result;
}

HRESULT CPushSourcePin::Notify(IBaseFilter*, Quality) {
  return S_OK;
}

// running_ means that there is a thread to join, not that Push is still looping: it stays true
// after Push has returned on an error. The new thread blocks on mutex_ until this method has
// finished its setup.
void CPushSourcePin::StartThread() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  stop_requested_ = false;
  running_ = true;
  thread_ = std::thread([this] { Push(); });
}

void CPushSourcePin::StopThread() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    stop_requested_ = true;
  }
  restart_.notify_all();
  // Joined without holding mutex_, because Push needs that mutex to see the stop request and
  // leave.
  thread_.join();
  std::lock_guard lock(mutex_);
  running_ = false;
}

// Thread body. Each round takes a snapshot of the shared state under mutex_, then does the
// blocking calls (buffer, delivery, end of stream) without it, so that a seek or a stop can get
// in. It returns on a stop request or on a failure, and parks in restart_ after the end of the
// stream.
void CPushSourcePin::Push() {
  const CFilePushSource::Options& options = source_->GetOptions();
  const std::vector<BYTE>& bytes = source_->Bytes();
  const std::size_t count = source_->SampleCount();
  bool ended = false;
  for (;;) {
    std::size_t index;
    bool new_segment;
    bool discontinuity;
    REFERENCE_TIME segment_start;
    {
      std::unique_lock lock(mutex_);
      if (stop_requested_) return;
      if (next_sample_ >= count) {
        // ended keeps end of stream to one per run past the last sample. The lock is dropped for
        // the call downstream, and the loop then starts over to look at the stop request again.
        // With no bytes at all count is 0, so end of stream is the first thing sent.
        if (!ended) {
          ended = true;
          lock.unlock();
          DeliverEndOfStream();
          source_->CountEndOfStream();
          continue;
        }
        restart_.wait(lock, [this, count] { return stop_requested_ || next_sample_ < count; });
        continue;
      }
      ended = false;
      index = next_sample_;
      // Both flags are taken and cleared in one step, so only the first sample after a start or a
      // seek carries them.
      new_segment = std::exchange(new_segment_, false);
      discontinuity = std::exchange(discontinuity_, false);
      segment_start = segment_start_;
    }
    if (new_segment) DeliverNewSegment(segment_start, MAX_TIME, 1.0);
    IMediaSample* sample = nullptr;
    HRESULT result = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(result)) {
      // A failure during a stop or a seek comes from the decommit and is expected; any other is
      // reported to the graph, as nothing more will be sent.
      std::lock_guard lock(mutex_);
      if (!stop_requested_) source_->NotifyEvent(EC_ERRORABORT, result, 0);
      return;
    }
    // The index runs on over all passes while the offset wraps. With 10,000 bytes in samples of
    // 4096 a pass has 3 samples: index 2 starts at 8192 and is cut to 1808 bytes, and index 3
    // starts at 0 again.
    const std::size_t offset = (index % source_->PassSamples()) * static_cast<std::size_t>(options.sample_bytes);
    const LONG length =
        static_cast<LONG>(std::min<std::size_t>(static_cast<std::size_t>(options.sample_bytes), bytes.size() - offset));
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::copy_n(bytes.data() + offset, length, buffer);
    sample->SetActualDataLength(length);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(discontinuity || (options.discontinuous && options.discontinuous(index)));
    if (options.sample_duration > 0) {
      // Times count from the start of the segment. With a duration of 400,000 and a seek to sample
      // 10, segment_start is 4,000,000, so sample 10 starts at 0 and sample 11 at 400,000.
      REFERENCE_TIME start = static_cast<REFERENCE_TIME>(index) * options.sample_duration - segment_start;
      if (options.time_moved) start += options.time_moved(index);
      REFERENCE_TIME stop = start + options.sample_duration;
      sample->SetTime(&start, &stop);
    }
    result = Deliver(sample);
    sample->Release();
    // Counts from the source bytes, not from the buffer, which has been released and may already
    // be in use again.
    source_->CountDelivery(result, bytes.data() + offset, length);
    {
      std::lock_guard lock(mutex_);
      // A seek meanwhile has set the next sample already.
      if (next_sample_ == index) next_sample_ = index + 1;
    }
    // S_FALSE is not a failure here: the sample counts as refused, and the loop goes on with the
    // next one.
    if (FAILED(result)) {
      std::lock_guard lock(mutex_);
      if (!stop_requested_) source_->NotifyEvent(EC_ERRORABORT, result, 0);
      return;
    }
  }
}

HRESULT CPushSourcePin::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                  AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  return S_OK;
}

// S_OK needs every requested bit to be among those of GetCapabilities; one bit outside them gives
// S_FALSE.
HRESULT CPushSourcePin::CheckCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  DWORD have = 0;
  GetCapabilities(&have);
  return (*capabilities & ~have) == 0 ? S_OK : S_FALSE;
}

HRESULT CPushSourcePin::IsFormatSupported(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CPushSourcePin::QueryPreferredFormat(GUID* format) {
  return GetTimeFormat(format);
}

HRESULT CPushSourcePin::GetTimeFormat(GUID* format) {
  if (format == nullptr) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CPushSourcePin::IsUsingTimeFormat(const GUID* format) {
  return IsFormatSupported(format);
}

HRESULT CPushSourcePin::SetTimeFormat(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

// Covers all passes: 3 samples a pass, 2 passes and a duration of 400,000 give 2,400,000.
// GetStopPosition returns the same value, as no earlier stop can be set.
HRESULT CPushSourcePin::GetDuration(LONGLONG* duration) {
  if (duration == nullptr) return E_POINTER;
  *duration = static_cast<LONGLONG>(source_->SampleCount()) * source_->GetOptions().sample_duration;
  return S_OK;
}

HRESULT CPushSourcePin::GetStopPosition(LONGLONG* stop) {
  return GetDuration(stop);
}

// The position of the next sample to send, which runs ahead of what downstream has presented.
HRESULT CPushSourcePin::GetCurrentPosition(LONGLONG* current) {
  if (current == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  *current = static_cast<LONGLONG>(next_sample_) * source_->GetOptions().sample_duration;
  return S_OK;
}

// A null format stands for the current one, which is media time here, so each accepted conversion
// is a plain copy.
HRESULT CPushSourcePin::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                          const GUID* source_format) {
  if (target == nullptr) return E_POINTER;
  auto media_time = [](const GUID* f) { return f == nullptr || *f == TIME_FORMAT_MEDIA_TIME; };
  if (!media_time(target_format) || !media_time(source_format)) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

// Moves to the sample that contains the position, rounding down: with a duration of 400,000,
// position 1,000,000 gives index 2 and a segment start of 800,000. Negative positions go to 0, and
// those past the end to SampleCount, where Push finds nothing left to send. Requests that are not
// absolute change nothing, and the stop position is ignored.
HRESULT CPushSourcePin::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG*, DWORD) {
  if ((current_flags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning || current == nullptr) {
    return S_OK;
  }
  const REFERENCE_TIME duration = source_->GetOptions().sample_duration;
  const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(std::max<LONGLONG>(*current, 0) / duration),
                                                  source_->SampleCount());
  bool running;
  {
    std::lock_guard lock(mutex_);
    // Kept in a local because StopThread clears running_, and the restart at the end depends on
    // the earlier state. On a stopped pin the seek only records the position for the next Active.
    running = running_;
  }
  if (running) {
    // Downstream lets go first; then the thread stops, released from a buffer wait too.
    DeliverBeginFlush();
    {
      std::lock_guard lock(mutex_);
      stop_requested_ = true;
    }
    restart_.notify_all();
    if (allocator_) allocator_->Decommit();
    StopThread();
    // Ends the flush only after the join, so no sample from the old position can follow it
    // downstream. The commit comes before the restart, or the new thread's first buffer request
    // would fail and abort the graph.
    DeliverEndFlush();
    if (allocator_) allocator_->Commit();
  }
  {
    std::lock_guard lock(mutex_);
    next_sample_ = index;
    segment_start_ = static_cast<REFERENCE_TIME>(index) * duration;
    new_segment_ = true;
    discontinuity_ = true;
  }
  if (running) StartThread();
  return S_OK;
}

HRESULT CPushSourcePin::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current) GetCurrentPosition(current);
  if (stop) GetStopPosition(stop);
  return S_OK;
}

HRESULT CPushSourcePin::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  if (latest) GetDuration(latest);
  return S_OK;
}

HRESULT CPushSourcePin::SetRate(double rate) {
  return rate == 1.0 ? S_OK : E_INVALIDARG;
}

HRESULT CPushSourcePin::GetRate(double* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = 1.0;
  return S_OK;
}

HRESULT CPushSourcePin::GetPreroll(LONGLONG* preroll) {
  if (preroll == nullptr) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// CFilePushSource

CFilePushSource::CFilePushSource(std::vector<BYTE> bytes, Options options)
    : CBaseFilter(L"File push source", nullptr, &lock_, CLSID_FilePushSource),
      bytes_(std::move(bytes)),
      options_(std::move(options)),
      pin_(this, &lock_) {
  // Seeds the running checksum, which CountDelivery carries from sample to sample.
  counts_.delivered_checksum = zun::media::kChecksumStart;
}

// Opened at the end so that tellg gives the size, which is why seekg has to go back before the
// read. An empty file gives a source without samples, not an error.
CFilePushSource* CFilePushSource::FromFile(const std::filesystem::path& file, Options options, HRESULT* result) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) {
    *result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Read in one piece into a vector of the file's size: a stream of megabytes taken byte
  // by byte into a growing vector cost more than decoding it.
  const std::streamoff size = in.tellg();
  std::vector<BYTE> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    *result = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    return nullptr;
  }
  *result = S_OK;
  return new CFilePushSource(std::move(bytes), std::move(options));
}

// Rounds up, so a short tail gets a sample of its own: (10,000 + 4095) / 4096 is 3.
std::size_t CFilePushSource::PassSamples() const {
  const auto size = static_cast<std::size_t>(options_.sample_bytes);
  return (bytes_.size() + size - 1) / size;
}

// A passes value below 1 counts as one pass.
std::size_t CFilePushSource::SampleCount() const {
  return PassSamples() * static_cast<std::size_t>(std::max(options_.passes, 1));
}

CFilePushSource::Counts CFilePushSource::GetCounts() {
  std::lock_guard lock(counts_mutex_);
  return counts_;
}

void CFilePushSource::CountDelivery(HRESULT result, const BYTE* bytes, LONG length) {
  std::lock_guard lock(counts_mutex_);
  // Only S_OK counts as delivered; success codes such as S_FALSE land in refused, and their bytes
  // stay out of the checksum.
  if (result == S_OK) {
    ++counts_.delivered;
    counts_.delivered_bytes += length;
    if (options_.checksummed) {
      counts_.delivered_checksum =
          zun::media::Checksum(bytes, static_cast<std::size_t>(length), counts_.delivered_checksum);
    }
  } else {
    ++counts_.refused;
  }
}

void CFilePushSource::CountEndOfStream() {
  std::lock_guard lock(counts_mutex_);
  ++counts_.end_of_streams;
}
