/*
 * Turns an MP3 byte stream into 16-bit PCM as a DirectShow filter with one input that pulls bytes
 * and one output that pushes samples. Connecting the input opens an Mp3Stream on the upstream
 * IAsyncReader; the output takes its media type and duration from that stream, so the input has to
 * connect first. While the filter is active, a thread belonging to the output pin reads PCM and
 * delivers timed samples until the end, a failure or a stop request. Seeking stops that thread,
 * moves the segment start and starts it again. The output pin's mutex_ guards its flags and
 * positions and is not held during a delivery.
 */
#include "av/mp3_decoder.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <mpg123.h>

#include "com/factory.h"
#include "media/registry.h"

namespace zun::av {

// One MP3 stream read through an IAsyncReader and decoded by libmpg123 to 16-bit PCM in
// the stream's own rate and channels.
class Mp3Stream {
 public:
  static std::unique_ptr<Mp3Stream> Open(IAsyncReader* reader);
  // The destructor body runs before the members go, so the handle is closed while reader_, which
  // its callbacks read through, still exists.
  ~Mp3Stream() {
    mpg123_close(handle_);
    mpg123_delete(handle_);
  }
  // libmpg123 keeps this object's address as its I/O handle. A copy would also delete handle_ a
  // second time.
  Mp3Stream(const Mp3Stream&) = delete;
  Mp3Stream& operator=(const Mp3Stream&) = delete;

  int Rate() const { return rate_; }
  int Channels() const { return channels_; }
  // In samples per channel; -1 when unknown.
  LONGLONG Length() const { return length_; }

  // Decodes into `buffer`; `ended` is set at the end of the stream (or on an error that
  // ends it). Returns the bytes decoded.
  std::size_t Read(BYTE* buffer, std::size_t size, bool* ended) {
    // Keeps a read and a seek from using the handle at once. The callbacks run inside these calls
    // with the mutex already held, so they must not lock it themselves.
    std::lock_guard lock(mutex_);
    *ended = false;
    std::size_t total = 0;
    // One mpg123_read may return less than asked, so the loop goes on until the buffer is full.
    // MPG123_NEW_FORMAT is only a notice and may come with no bytes. MPG123_OK with no bytes
    // leaves the loop without ending the stream; every other result sets `ended`, and bytes
    // decoded before it still count in the total.
    while (total < size) {
      std::size_t done = 0;
      const int result = mpg123_read(handle_, buffer + total, size - total, &done);
      total += done;
      if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0)) continue;
      if (result != MPG123_OK) *ended = true;
      break;
    }
    return total;
  }

  bool SeekToSample(LONGLONG sample) {
    std::lock_guard lock(mutex_);
    return mpg123_seek(handle_, static_cast<off_t>(sample), SEEK_SET) >= 0;
  }

 private:
  Mp3Stream(IAsyncReader* reader, mpg123_handle* handle) : reader_(reader), handle_(handle) {}

  // Read callback for libmpg123. The count is cut to what is left of the stream, so SyncRead is
  // never asked to go past the end; 0 tells the library the input is over and -1 reports a
  // failure. position_ moves only after a successful read.
  static ssize_t ReadBytes(void* self, void* buffer, std::size_t size) {
    auto* stream = static_cast<Mp3Stream*>(self);
    const LONGLONG left = std::max<LONGLONG>(0, stream->stream_length_ - stream->position_);
    const LONG count = static_cast<LONG>(std::min<LONGLONG>(left, static_cast<LONGLONG>(size)));
    if (count == 0) return 0;
    if (FAILED(stream->reader_->SyncRead(stream->position_, count, static_cast<BYTE*>(buffer)))) return -1;
    stream->position_ += count;
    return count;
  }

  // Seek callback with lseek rules. With a stream of 1000 bytes, offset -128 from SEEK_END gives
  // 872. The end itself is a valid target, but anything outside 0 to stream_length_ returns -1 and
  // leaves position_ as it was.
  static off_t SeekBytes(void* self, off_t offset, int whence) {
    auto* stream = static_cast<Mp3Stream*>(self);
    LONGLONG target = offset;
    if (whence == SEEK_CUR) target += stream->position_;
    if (whence == SEEK_END) target += stream->stream_length_;
    if (target < 0 || target > stream->stream_length_) return -1;
    stream->position_ = target;
    return static_cast<off_t>(target);
  }

  zun::com::ComPtr<IAsyncReader> reader_;
  mpg123_handle* const handle_;
  std::mutex mutex_;
  // Size and read offset of the compressed stream in bytes, unlike length_, which counts decoded
  // samples.
  LONGLONG stream_length_ = 0;
  LONGLONG position_ = 0;
  int rate_ = 0;
  int channels_ = 0;
  LONGLONG length_ = -1;
};

// Returns null for a reader without a length, for data libmpg123 can't open and for layers other
// than 3. By the time a stream is returned, its output format is fixed, its length has been
// measured if possible, and it stands at sample 0.
std::unique_ptr<Mp3Stream> Mp3Stream::Open(IAsyncReader* reader) {
  static std::once_flag library;
  std::call_once(library, [] { mpg123_init(); });
  LONGLONG total = 0;
  LONGLONG available = 0;
  if (reader == nullptr || FAILED(reader->Length(&total, &available))) return nullptr;
  mpg123_handle* handle = mpg123_new(nullptr, nullptr);
  if (handle == nullptr) return nullptr;
  // From here the stream owns the handle, so each early return below also closes and deletes it.
  std::unique_ptr<Mp3Stream> stream(new Mp3Stream(reader, handle));
  // Must be set before the handle is opened: opening may already call ReadBytes and SeekBytes,
  // which take a length of 0 as an empty stream.
  stream->stream_length_ = total;
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  if (mpg123_replace_reader_handle(handle, &Mp3Stream::ReadBytes, &Mp3Stream::SeekBytes, nullptr) != MPG123_OK ||
      mpg123_open_handle(handle, stream.get()) != MPG123_OK) {
    return nullptr;
  }
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  // Makes the library parse up to the first frame, which supplies the rate and channels used below
  // and the layer that mpg123_info reports.
  if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) return nullptr;
  mpg123_frameinfo info{};
  constexpr int kLayer3 = 3;
  if (mpg123_info(handle, &info) != MPG123_OK || info.layer != kLayer3) return nullptr;
  // The output keeps the format of the first frame, in 16-bit samples.
  mpg123_format_none(handle);
  if (mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) return nullptr;
  stream->rate_ = static_cast<int>(rate);
  stream->channels_ = channels == MPG123_MONO ? 1 : 2;
  // The scan walks the whole stream to get an exact length. If it fails, length_ stays -1 and the
  // stream still plays, only without a duration.
  if (mpg123_scan(handle) == MPG123_OK) {
    const off_t length = mpg123_length(handle);
    if (length >= 0) stream->length_ = length;
  }
  // The steps above have moved the read position, so decoding is put back to the first sample.
  if (mpg123_seek(handle, 0, SEEK_SET) < 0) return nullptr;
  return stream;
}

namespace {

constexpr LONG kOutputBuffers = 8;
constexpr LONG kOutputBufferBytes = 1152 * 2 * 2 * 4;  // four stereo frames of 16-bit samples

// Converts to 100 ns units: 22050 samples at 44100 Hz give 5,000,000, half a second. A rate of 0
// gives 0 instead of a division by zero.
REFERENCE_TIME SamplesToTime(LONGLONG samples, int rate) {
  return rate > 0 ? samples * UNITS / rate : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CMp3InputPin

CMp3InputPin::CMp3InputPin(CMp3Decoder* decoder, CCritSec* lock)
    : CBaseInputPin(L"MP3 decoder input", decoder, lock, nullptr, L"In"), decoder_(decoder) {}

HRESULT CMp3InputPin::CheckMediaType(const CMediaType* type) {
  return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_MPEG1Audio ? S_OK
                                                                                         : VFW_E_TYPE_NOT_ACCEPTED;
}

// Opens the stream as part of the check, so a file that can't be decoded refuses the connection
// instead of failing later during playback. An allocation failure becomes an HRESULT here, since
// exceptions must not cross a COM call.
HRESULT CMp3InputPin::CheckConnect(IPin* pin) {
  HRESULT result = CBaseInputPin::CheckConnect(pin);
  if (FAILED(result)) return result;
  zun::com::ComPtr<IAsyncReader> reader;
  if (FAILED(pin->QueryInterface(IID_IAsyncReader, reader.PutVoid()))) return VFW_E_NO_TRANSPORT;
  try {
    decoder_->stream_ = Mp3Stream::Open(reader.Get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return decoder_->stream_ ? S_OK : VFW_E_UNSUPPORTED_STREAM;
}

// Drops the stream with the connection. Without one, the output pin offers no media type and
// refuses to connect.
HRESULT CMp3InputPin::BreakConnect() {
  decoder_->stream_.reset();
  return CBaseInputPin::BreakConnect();
}

// ---------------------------------------------------------------------------------------
// CMp3OutputPin

CMp3OutputPin::CMp3OutputPin(CMp3Decoder* decoder, CCritSec* lock)
    : CBaseOutputPin(L"MP3 decoder output", decoder, lock, nullptr, L"Out"), decoder_(decoder) {}

// Destroying a std::thread that is still joinable ends the process, so the thread is joined first.
CMp3OutputPin::~CMp3OutputPin() {
  StopThread();
}

HRESULT CMp3OutputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CMp3OutputPin::CheckConnect(IPin* pin) {
  if (decoder_->Stream() == nullptr) return E_UNEXPECTED;
  return CBaseOutputPin::CheckConnect(pin);
}

// Offers a single type, built from the open stream. For stereo at 44100 Hz the block is 2 * 16 / 8
// = 4 bytes and the byte rate 176400.
HRESULT CMp3OutputPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  Mp3Stream* stream = decoder_->Stream();
  if (position > 0 || stream == nullptr) return VFW_S_NO_MORE_ITEMS;
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(stream->Channels());
  wave.nSamplesPerSec = static_cast<DWORD>(stream->Rate());
  wave.wBitsPerSample = 16;
  wave.nBlockAlign = static_cast<WORD>(wave.nChannels * wave.wBitsPerSample / 8);
  wave.nAvgBytesPerSec = wave.nBlockAlign * wave.nSamplesPerSec;
  *type = CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  type->SetFormatType(FORMAT_WaveFormatEx);
  if (!type->SetFormat(&wave, sizeof wave)) return E_OUTOFMEMORY;
  type->SetSampleSize(wave.nBlockAlign);
  type->SetTemporalCompression(FALSE);
  return S_OK;
}

HRESULT CMp3OutputPin::CheckMediaType(const CMediaType* type) {
  CMediaType offered;
  // VFW_S_NO_MORE_ITEMS is a success code, so the test is against S_OK; FAILED would let an empty
  // type through when no stream is open.
  if (GetMediaType(0, &offered) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return *type == offered ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Raises the request to at least 8 buffers of 18432 bytes, about 104 ms each for stereo at 44100
// Hz. The allocator may settle on other values, so the size it really chose is checked afterwards.
HRESULT CMp3OutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = std::max(request->cBuffers, kOutputBuffers);
  request->cbBuffer = std::max(request->cbBuffer, kOutputBufferBytes);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  return actual.cbBuffer < kOutputBufferBytes ? E_FAIL : S_OK;
}

// The base class goes first because it commits the allocator; a thread started earlier could find
// GetDeliveryBuffer failing and quit at once.
HRESULT CMp3OutputPin::Active() {
  const HRESULT result = CBaseOutputPin::Active();
  if (FAILED(result)) return result;
  StartThread();
  return S_OK;
}

HRESULT CMp3OutputPin::Inactive() {
  {
    // Set before the decommit, so a thread that is between buffers sees the request at its next
    // turn.
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  // Decommitting releases a thread waiting for a buffer.
  const HRESULT result = CBaseOutputPin::Inactive();
  StopThread();
  return result;
}

HRESULT CMp3OutputPin::Notify(IBaseFilter*, Quality) {
  return S_OK;
}

// running_ means started and not yet stopped, not that the thread is still decoding: it stays true
// after Decode returns at the end of the stream. That lets SetPositions restart playback after the
// end.
void CMp3OutputPin::StartThread() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  stop_requested_ = false;
  running_ = true;
  thread_ = std::thread([this] { Decode(); });
}

void CMp3OutputPin::StopThread() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    // The thread is moved out under the lock but joined outside it, because Decode takes mutex_ on
    // each turn and could not finish while it was held. A second call finds nothing joinable and
    // only clears the flag.
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
  std::lock_guard lock(mutex_);
  running_ = false;
}

// Thread body. Seeks to the segment start, announces the segment, then fills and delivers one
// buffer per turn. It returns on a stop request, on a failed GetDeliveryBuffer or when downstream
// refuses a sample; only the real end of the stream sends end-of-stream.
void CMp3OutputPin::Decode() {
  Mp3Stream* stream = decoder_->Stream();
  REFERENCE_TIME start = 0;
  {
    std::lock_guard lock(mutex_);
    start = segment_start_;
  }
  if (stream == nullptr) return;
  const int rate = stream->Rate();
  // Time to samples: a start of 25,000,000 (2.5 s) at 44100 Hz is sample 110250.
  stream->SeekToSample(start * rate / UNITS);
  REFERENCE_TIME duration = 0;
  GetDuration(&duration);
  DeliverNewSegment(start, duration, 1.0);
  const int frame_bytes = stream->Channels() * 2;
  LONGLONG samples = 0;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_requested_) return;
    }
    IMediaSample* sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Rounded down to whole frames, so a sample never splits a left and right pair: 18435 bytes
    // with 4-byte frames leave 18432.
    const std::size_t room = static_cast<std::size_t>(sample->GetSize()) / frame_bytes * frame_bytes;
    bool ended = false;
    const std::size_t bytes = stream->Read(data, room, &ended);
    HRESULT delivered = S_OK;
    if (bytes > 0) {
      sample->SetActualDataLength(static_cast<LONG>(bytes));
      // Times count from the segment start, not from the start of the file. Both come from the
      // running sample total, so rounding doesn't add up and each sample begins exactly where the
      // last one stopped. The first 4608 frames at 44100 Hz run from 0 to 1,044,897.
      REFERENCE_TIME sample_start = SamplesToTime(samples, rate);
      samples += static_cast<LONGLONG>(bytes) / frame_bytes;
      REFERENCE_TIME sample_stop = SamplesToTime(samples, rate);
      sample->SetTime(&sample_start, &sample_stop);
      sample->SetSyncPoint(TRUE);
      // Only the first sample after a start or seek begins at 0, and that is where the sound
      // breaks off from what came before.
      sample->SetDiscontinuity(sample_start == 0);
      delivered = Deliver(sample);
      std::lock_guard lock(mutex_);
      // The position in the whole file, so the segment start is added back.
      current_ = start + sample_stop;
    }
    sample->Release();
    // Deliver can answer S_FALSE, a success code, when downstream wants no more data, so anything
    // but S_OK stops the thread.
    if (delivered != S_OK) return;
    if (ended) {
      DeliverEndOfStream();
      return;
    }
  }
}

HRESULT CMp3OutputPin::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                  AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  return S_OK;
}

// Leaves in the mask only what is supported. A caller asking for absolute seeking and a capability
// missing here gets the first bit back with S_FALSE; if nothing remains the result is E_FAIL. An
// empty request matches itself and gives S_OK.
HRESULT CMp3OutputPin::CheckCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  DWORD ours = 0;
  GetCapabilities(&ours);
  const DWORD asked = *capabilities;
  *capabilities &= ours;
  if (*capabilities == asked) return S_OK;
  return *capabilities == 0 ? E_FAIL : S_FALSE;
}

HRESULT CMp3OutputPin::IsFormatSupported(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CMp3OutputPin::QueryPreferredFormat(GUID* format) {
  return GetTimeFormat(format);
}

HRESULT CMp3OutputPin::GetTimeFormat(GUID* format) {
  if (format == nullptr) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CMp3OutputPin::IsUsingTimeFormat(const GUID* format) {
  return IsFormatSupported(format);
}

HRESULT CMp3OutputPin::SetTimeFormat(const GUID* format) {
  // Compared with S_OK because an unsupported format returns S_FALSE, which SUCCEEDED would
  // accept.
  return IsFormatSupported(format) == S_OK ? S_OK : E_INVALIDARG;
}

// An unknown length is reported as E_NOTIMPL. Callers here rely on that: SetPositions then has no
// upper limit, and GetPositions and GetAvailable report 0.
HRESULT CMp3OutputPin::GetDuration(LONGLONG* duration) {
  if (duration == nullptr) return E_POINTER;
  Mp3Stream* stream = decoder_->Stream();
  if (stream == nullptr || stream->Length() < 0) return E_NOTIMPL;
  *duration = SamplesToTime(stream->Length(), stream->Rate());
  return S_OK;
}

HRESULT CMp3OutputPin::GetStopPosition(LONGLONG* stop) {
  return GetDuration(stop);
}

HRESULT CMp3OutputPin::GetCurrentPosition(LONGLONG* current) {
  if (current == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  *current = current_;
  return S_OK;
}

HRESULT CMp3OutputPin::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                         const GUID* source_format) {
  if (target == nullptr) return E_POINTER;
  // A null format stands for the one in use, which here is media time, so the conversion is a
  // plain copy.
  const auto is_media_time = [](const GUID* format) { return format == nullptr || *format == TIME_FORMAT_MEDIA_TIME; };
  if (!is_media_time(target_format) || !is_media_time(source_format)) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

// Only the start can be moved, and only to an absolute position; the stop arguments are ignored.
// With a duration of 600,000,000, a request for 700,000,000 becomes 600,000,000. When no thread
// was started, the target is just stored for the next Decode to pick up.
HRESULT CMp3OutputPin::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG*, DWORD) {
  const DWORD positioning = current_flags & AM_SEEKING_PositioningBitsMask;
  if (positioning == AM_SEEKING_NoPositioning) return S_OK;
  if (current == nullptr) return E_POINTER;
  if (positioning != AM_SEEKING_AbsolutePositioning) return E_INVALIDARG;
  LONGLONG duration = 0;
  const LONGLONG target =
      SUCCEEDED(GetDuration(&duration)) ? std::clamp<LONGLONG>(*current, 0, duration) : std::max<LONGLONG>(*current, 0);
  bool was_running = false;
  {
    std::lock_guard lock(mutex_);
    was_running = running_;
  }
  if (was_running) {
    // Downstream lets go of what it holds, so the thread can stop; it starts again at the
    // new position.
    DeliverBeginFlush();
    StopThread();
    DeliverEndFlush();
  }
  {
    std::lock_guard lock(mutex_);
    // Written after the join, so the old thread can't overwrite current_ with a position from
    // before the seek.
    segment_start_ = current_ = target;
  }
  if (was_running) StartThread();
  return S_OK;
}

HRESULT CMp3OutputPin::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current != nullptr) GetCurrentPosition(current);
  if (stop != nullptr && FAILED(GetStopPosition(stop))) *stop = 0;
  return S_OK;
}

HRESULT CMp3OutputPin::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest != nullptr) *earliest = 0;
  if (latest != nullptr && FAILED(GetDuration(latest))) *latest = 0;
  return S_OK;
}

HRESULT CMp3OutputPin::SetRate(double rate) {
  return rate == 1.0 ? S_OK : E_INVALIDARG;
}

HRESULT CMp3OutputPin::GetRate(double* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = 1.0;
  return S_OK;
}

HRESULT CMp3OutputPin::GetPreroll(LONGLONG* preroll) {
  if (preroll == nullptr) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// CMp3Decoder

CMp3Decoder::CMp3Decoder(IUnknown* outer)
    : CBaseFilter(kMp3DecoderName, outer, &lock_, CLSID_MP3Decoder), input_(this, &lock_), output_(this, &lock_) {}

// Defined here, where Mp3Stream is a complete type, as deleting the stream requires.
CMp3Decoder::~CMp3Decoder() = default;

CUnknown* CMp3Decoder::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CMp3Decoder(outer);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

CBasePin* CMp3Decoder::GetPin(int index) {
  if (index == 0) return &input_;
  if (index == 1) return &output_;
  return nullptr;
}

namespace {

zun::media::FilterRegistration Mp3DecoderRegistration() {
  // Just below a normal decoder, as the system's own MP3 decoder stands.
  constexpr DWORD kMp3DecoderMerit = MERIT_NORMAL - 1;
  zun::media::PinRegistration input;
  input.name = L"In";
  input.media_types = {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio}};
  zun::media::PinRegistration output;
  output.name = L"Out";
  output.output = true;
  output.media_types = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
  return zun::media::FilterRegistration{CLSID_MP3Decoder, kMp3DecoderName, kMp3DecoderMerit, {input, output}};
}

// Built during static initialization, as is the filter entry below, which carries the same class
// id and name.
const zun::com::ClassRegistration mp3_decoder_class{CLSID_MP3Decoder, kMp3DecoderName, &CMp3Decoder::CreateInstance};
const zun::media::FilterRegistrationScope mp3_decoder_filter{Mp3DecoderRegistration()};

}  // namespace

}  // namespace zun::av
