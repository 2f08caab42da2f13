// The outside time-shift component: "Stream In" stores the program stream in a ring file
// and "Push" sends the stream on, live or from the ring.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "com/factory.h"
#include "media/base_pins.h"
#include "media/events.h"
#include "media/registry.h"
#include "media/timeshift_control.h"
#include "outside/outside.h"
#include "timeshift_ring.h"
#include "win/codepage.h"
#include "win/paths.h"

namespace zun::outside {
namespace {

constexpr wchar_t kFilterName[] = L"Outside Time Shift";
constexpr wchar_t kInputName[] = L"Stream In";
constexpr wchar_t kOutputName[] = L"Push";

// Counted in bytes, not time: PaceAllowance adds it to the number of bytes written.
constexpr LONG kDefaultHeadStart = 316'800;
constexpr LONG kDefaultRingKiB = 65'536;
constexpr LONG kDefaultSegments = 12;
constexpr std::uint64_t kBytesPerKiB = 1024;
constexpr DWORD kDefaultBlockSize = 65'536;
constexpr DWORD kMinBlockSize = 188;
constexpr DWORD kMaxBlockSize = 1'048'576;
constexpr LONG kPushBuffers = 4;
constexpr wchar_t kDefaultFolder[] = L"C:\\";
constexpr wchar_t kDefaultFileName[] = L"TimeShift.mpg";

// Indexes into the `values` array of TimeShiftSettings.
enum SettingValue { kHeadStart = 0, kReserve = 1, kRingKiB = 2, kSegments = 3 };

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call has no output buffer and just measures. The text size is passed without its
  // terminator, so the result has none to strip; a failed measurement gives an empty string.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(length, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// True if a terminator lies within the array. SetSettings tests this before it hands the text to
// functions that read on until they find one.
bool Terminated(const wchar_t* text, std::size_t capacity) {
  return std::find(text, text + capacity, L'\0') != text + capacity;
}

CMediaType DefaultStreamType() {
  return CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM);
}

class CTimeShift;

// The input pin. It lets the base class judge each call and passes the accepted ones to the
// filter, which holds all the streaming state.
class CStreamInPin final : public CBaseInputPin {
 public:
  CStreamInPin(CTimeShift* owner, CBaseFilter* filter, CCritSec* lock, HRESULT* result)
      : CBaseInputPin(L"Time-shift input", filter, lock, result, kInputName), owner_(owner) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  CTimeShift* const owner_;
};

// The output pin. It offers the input's type when that is connected, so the stream goes on under
// the type it came in with, and the program-stream type otherwise.
class CPushPin final : public CBaseOutputPin {
 public:
  CPushPin(CTimeShift* owner, CBaseFilter* filter, CCritSec* lock, HRESULT* result, CStreamInPin* input)
      : CBaseOutputPin(L"Time-shift output", filter, lock, result, kOutputName), owner_(owner), input_(input) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = input_->IsConnected() ? input_->CurrentMediaType() : DefaultStreamType();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 private:
  CTimeShift* const owner_;
  CStreamInPin* const input_;
};

// The filter. Two threads deliver on "Push": the input's streaming thread while live, the
// reader thread while playing from the ring; `mutex_` and the busy flags keep them (and
// the flushes of the controls) from overlapping. The reader runs from pause to stop and is
// joined before Stop returns, so nothing is delivered after the graph stopped.
class CTimeShift final : public CBaseFilter, public ITimeShiftControl {
 public:
  explicit CTimeShift(IUnknown* outer)
      : CBaseFilter(kFilterName, outer, &lock_, CLSID_OutsideTimeShift),
        input_(this, this, &lock_, &pin_result_),
        output_(this, this, &lock_, &pin_result_, &input_) {
    std::wcscpy(settings_.folder, kDefaultFolder);
    std::wcscpy(settings_.file_name, kDefaultFileName);
    settings_.values[kHeadStart] = kDefaultHeadStart;
    settings_.values[kReserve] = 0;
    settings_.values[kRingKiB] = kDefaultRingKiB;
    settings_.values[kSegments] = kDefaultSegments;
  }
  // The thread uses the members and must be gone before they are destroyed; destroying a
  // std::thread that is still joinable would also end the process.
  ~CTimeShift() override { StopReader(); }

  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) CTimeShift(outer);
    if (filter == nullptr) *result = E_OUTOFMEMORY;
    return filter;
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_ITimeShiftControl) return GetInterface(static_cast<ITimeShiftControl*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
  }

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int index) override {
    if (index == 0) return &input_;
    if (index == 1) return &output_;
    return nullptr;
  }

  HRESULT Pause() override {
    CAutoLock control(&control_lock_);
    // Only the step from stopped opens the ring and starts the reader; pausing a running graph
    // keeps both, and so the stored stream. OpenRing comes first because it clears `quit_`,
    // without which the new thread would leave at once, and because samples can arrive once the
    // pins are active.
    if (IsStopped()) {
      OpenRing();
      const HRESULT result = CBaseFilter::Pause();
      if (FAILED(result)) return result;
      StartReader();
      return result;
    }
    return CBaseFilter::Pause();
  }

  HRESULT Stop() override {
    CAutoLock control(&control_lock_);
    {
      std::lock_guard lock(mutex_);
      // Set before the base class stops, so that a reader waiting for data and an input sample
      // waiting for the reader both give up.
      quit_ = true;
    }
    wake_.notify_all();
    // The pins go inactive first: a reader waiting for a buffer or inside a delivery to
    // the stopped filters downstream returns, and the join then waits for it.
    const HRESULT result = CBaseFilter::Stop();
    StopReader();
    {
      CAutoLock receive(&receive_lock_);  // an input sample in progress has left
    }
    // The ring is closed last, when neither the reader nor an input sample is still using it.
    std::lock_guard lock(mutex_);
    ring_.Close();
    return result;
  }

  // ITimeShiftControl
  HRESULT GetSettings(TimeShiftSettings* settings) override {
    if (settings == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *settings = settings_;
    return S_OK;
  }

  HRESULT SetSettings(const TimeShiftSettings* settings) override {
    if (settings == nullptr) return E_POINTER;
    // The text is checked for terminators before wcspbrk scans it. The file name must be a bare
    // name, since OpenRing appends it to the folder. A negative head start would become a huge
    // allowance when PaceAllowance makes it unsigned.
    if (!Terminated(settings->folder, std::size(settings->folder)) ||
        !Terminated(settings->file_name, std::size(settings->file_name)) || settings->file_name[0] == L'\0' ||
        std::wcspbrk(settings->file_name, L"\\/:") != nullptr || settings->values[kHeadStart] < 0 ||
        settings->values[kRingKiB] <= 0 || settings->values[kSegments] <= 0) {
      return E_INVALIDARG;
    }
    CAutoLock control(&control_lock_);
    // OpenRing reads the settings when the filter leaves the stopped state, so a change in
    // mid-stream would not reach the open ring.
    if (!IsStopped()) return VFW_E_WRONG_STATE;
    std::lock_guard lock(mutex_);
    settings_ = *settings;
    return S_OK;
  }

  HRESULT SetBlockSize(DWORD bytes) override {
    if (bytes < kMinBlockSize || bytes > kMaxBlockSize) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    // Takes effect with the next block, even while playing. Buffers agreed on earlier keep their
    // size, and Push splits larger blocks: a block of 131,072 bytes goes out as two samples
    // through buffers of 65,536.
    block_size_ = bytes;
    return S_OK;
  }

  HRESULT GetPlayPosition(LONGLONG* position) override {
    if (position == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *position = static_cast<LONGLONG>(ring_.PlayPosition());
    return S_OK;
  }

  HRESULT SetPlayPosition(DWORD low, DWORD high, BOOL flush) override {
    // The widening comes before the shift, or the high half would be lost: high 1 and low 0 give
    // 4,294,967,296.
    const std::uint64_t offset = (std::uint64_t{high} << 32) | low;
    CAutoLock control(&control_lock_);
    bool flushing = false;
    {
      std::lock_guard lock(mutex_);
      // A position the ring refuses leaves pacing and downstream untouched.
      if (!ring_.SetPlayPosition(offset)) return E_INVALIDARG;
      RestartPacing();
      // Decided under the lock but carried out after it, as Flush takes `mutex_` itself. A flush
      // is pointless while live, when nothing from the ring is on its way.
      flushing = flush != FALSE && playing_ && IsActive();
    }
    if (flushing) Flush();
    wake_.notify_all();
    return S_OK;
  }

  HRESULT GetRingLength(LONGLONG* length) override {
    if (length == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *length = static_cast<LONGLONG>(ring_.RingLength());
    return S_OK;
  }

  HRESULT GetWritePosition(LONGLONG* position) override {
    if (position == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *position = static_cast<LONGLONG>(ring_.WritePosition());
    return S_OK;
  }

  HRESULT StopPlaying() override {
    CAutoLock control(&control_lock_);
    bool flushing = false;
    {
      std::lock_guard lock(mutex_);
      // Read before `playing_` is cleared, so a second call while already live does not flush the
      // live stream.
      flushing = playing_ && IsActive();
      playing_ = false;
      ring_.Follow(true);
    }
    // What was pushed from the ring is dropped downstream, so the live stream follows at once.
    if (flushing) Flush();
    wake_.notify_all();
    return S_OK;
  }

  // Playing goes on from the play position: where the live stream was left when the ring
  // was following. What went downstream live after that moment is dropped (a flush), so
  // the stored stream shows at once from there.
  HRESULT StartPlaying() override {
    CAutoLock control(&control_lock_);
    bool flushing = false;
    {
      std::lock_guard lock(mutex_);
      if (!IsActive()) return VFW_E_WRONG_STATE;
      if (!ring_.IsOpen()) return E_FAIL;
      if (ring_.Following()) ring_.Follow(false);
      // A repeated call while playing changes nothing: the pace is not restarted and no flush
      // interrupts the picture.
      if (!playing_) {
        RestartPacing();
        // Set with playing_, so the reader pushes nothing before the flush.
        flushing = flushing_ = true;
      }
      playing_ = true;
    }
    if (flushing) Flush();
    wake_.notify_all();
    return S_OK;
  }

  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }

  // From the input pin, on its streaming thread.
  HRESULT Store(IMediaSample* sample) {
    // Held until the delivery is over, so InputEnded cannot send the end of the stream ahead of
    // this sample and Stop can wait for it.
    CAutoLock receive(&receive_lock_);
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const LONG length = std::max<LONG>(sample->GetActualDataLength(), 0);
    bool live = false;
    {
      std::unique_lock lock(mutex_);
      // Samples are stored while live too, which is what lets StartPlaying go back to an earlier
      // point.
      if (ring_.IsOpen() && !ring_.Write(data, static_cast<std::size_t>(length))) {
        OutputDebugString("Outside Time Shift: the ring file could not be written; live only from now on\n");
        playing_ = false;
        ring_.Follow(true);
      }
      live = !playing_ && !flushing_;
      if (live) {
        // The reader finishes the block it has in hand before live samples follow it.
        wake_.wait(lock, [&] { return !reader_busy_ || quit_; });
        // The wait released `mutex_`, so a control may have started playing, a flush or a stop
        // meanwhile; the decision is made again. `live_busy_` is set under the same lock, so the
        // reader and Flush see it before the delivery begins.
        live = !quit_ && !playing_ && !flushing_;
        live_busy_ = live;
      }
    }
    wake_.notify_all();
    if (!live) return S_OK;
    // Delivered without `mutex_`, because the call may block downstream and Flush needs the mutex
    // to get as far as releasing it.
    const HRESULT result = output_.IsConnected() ? output_.Deliver(sample) : S_OK;
    {
      std::lock_guard lock(mutex_);
      live_busy_ = false;
    }
    wake_.notify_all();
    // Other success codes become S_OK. S_FALSE would tell the source to stop sending, and the ring
    // would then no longer be filled.
    return SUCCEEDED(result) ? S_OK : result;
  }

  // The input ended: live, the end goes on at once; playing, once the player has pushed
  // everything stored.
  void InputEnded() {
    // Waits for a sample still being delivered, so the end comes after it.
    CAutoLock receive(&receive_lock_);
    bool live = false;
    {
      std::lock_guard lock(mutex_);
      input_ended_ = true;
      live = !playing_;
    }
    // While playing, this wakes the reader, which sends the end itself when EndDue holds.
    wake_.notify_all();
    if (live && output_.IsConnected()) output_.DeliverEndOfStream();
  }

  // Passed downstream just while live; a flush of the input does not disturb a stream playing from
  // the ring. `receive_lock_` is not taken, because a blocked delivery may hold it until this very
  // flush releases it.
  void InputFlush(bool begin) {
    bool live = false;
    {
      std::lock_guard lock(mutex_);
      live = !playing_;
    }
    if (!begin) {
      std::lock_guard lock(mutex_);
      // The stream may go on after a flush, so an end seen before it no longer counts.
      input_ended_ = false;
    }
    if (!live || !output_.IsConnected()) return;
    if (begin) {
      output_.DeliverBeginFlush();
    } else {
      output_.DeliverEndFlush();
    }
  }

  DWORD BlockSize() {
    std::lock_guard lock(mutex_);
    return block_size_;
  }

 private:
  void OpenRing() {
    // Works on a copy, so the path is put together without holding the lock.
    TimeShiftSettings settings;
    {
      std::lock_guard lock(mutex_);
      settings = settings_;
    }
    std::wstring path = settings.folder;
    // Adds a separator only if the folder lacks one: both `D:\Video` and `D:\Video\` lead to
    // `D:\Video\TimeShift.mpg`.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += settings.file_name;
    // Widened before multiplying; the default of 65,536 KiB gives 67,108,864 bytes.
    const std::uint64_t size = static_cast<std::uint64_t>(settings.values[kRingKiB]) * kBytesPerKiB;
    std::lock_guard lock(mutex_);
    const bool opened =
        ring_.Open(zun::win::HostPath(Narrow(path)), size, static_cast<std::uint32_t>(settings.values[kSegments]));
    // Not an error for Pause: the filter still passes the live stream on, and StartPlaying fails
    // as long as the ring is not open.
    if (!opened) {
      OutputDebugString("Outside Time Shift: the ring file could not be created; live only\n");
    }
    // Clears what an earlier run left behind. The reader is not running at this point, and it must
    // find `quit_` false when it starts.
    playing_ = false;
    flushing_ = false;
    quit_ = false;
    input_ended_ = false;
    end_sent_ = false;
  }

  // Called with mutex_ held: the player may run `head start` bytes ahead of the input from now.
  void RestartPacing() {
    // Counting starts afresh here, so bytes written earlier do not add to the allowance.
    pace_base_ = ring_.TotalWritten();
    pace_pushed_ = 0;
    discontinuity_ = true;
    end_sent_ = false;
  }

  // Called with mutex_ held.
  bool EndDue() const { return input_ended_ && !end_sent_ && ring_.Readable() == 0; }

  // How many bytes the reader may push now; needs `mutex_`. With a head start of 316,800, 100,000
  // bytes written since the restart and 400,000 pushed, 16,800 are left. The comparison keeps the
  // unsigned subtraction from wrapping when the allowance is used up.
  std::uint64_t PaceAllowance() const {
    const std::uint64_t allowed =
        static_cast<std::uint64_t>(settings_.values[kHeadStart]) + (ring_.TotalWritten() - pace_base_);
    return allowed > pace_pushed_ ? allowed - pace_pushed_ : 0;
  }

  // Drops what the reader pushed downstream: no delivery starts until the flush is over,
  // and the one in progress (released by the flush) has returned before it ends.
  void Flush() {
    {
      std::lock_guard lock(mutex_);
      flushing_ = true;
    }
    // Must come before the wait: a delivery blocked downstream returns only when the flush
    // releases it, so waiting first could hang. The caller must not hold `mutex_`, which is not
    // recursive.
    output_.DeliverBeginFlush();
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return !reader_busy_ && !live_busy_; });
    }
    output_.DeliverEndFlush();
    {
      std::lock_guard lock(mutex_);
      flushing_ = false;
      // The next block from the ring does not follow on from what downstream last kept, so it is
      // marked.
      discontinuity_ = true;
    }
    wake_.notify_all();
  }

  void StartReader() {
    // std::thread reports failure by throwing. It is caught here, so Pause still succeeds and the
    // live path, which needs no reader, goes on.
    try {
      reader_ = std::thread([this] { ReadLoop(); });
    } catch (const std::system_error&) {
      OutputDebugString("Outside Time Shift: the reader thread could not be made; live only\n");
    }
  }

  void StopReader() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    // Joined without `mutex_`, which the reader needs in order to see `quit_`. Stop and the
    // destructor both come here; after the first join the thread is no longer joinable and the
    // second call does nothing.
    if (reader_.joinable()) reader_.join();
  }

  // The reader's loop: wait until a block may go out, read it under the lock, push it without the
  // lock, then report itself idle. `quit_` is looked at between blocks, so a block in hand is
  // finished or given up by Push first.
  void ReadLoop() {
    std::vector<std::uint8_t> block;
    while (true) {
      bool discontinuity = false;
      {
        std::unique_lock lock(mutex_);
        // Wakes for data within the allowance or for an end still to be sent. Every change to
        // these conditions by another thread is followed by a notify; new input counts twice, as
        // data and as allowance.
        wake_.wait(lock, [&] {
          return quit_ ||
                 (playing_ && !flushing_ && !live_busy_ && ((ring_.Readable() > 0 && PaceAllowance() > 0) || EndDue()));
        });
        if (quit_) return;
        // The wait lets an empty ring through only when EndDue holds, so an empty ring here means
        // the end of the stream.
        if (ring_.Readable() == 0) {
          // Everything stored was pushed after the input ended.
          end_sent_ = true;
          // The end counts as a delivery too: live samples and flushes wait until it has returned.
          reader_busy_ = true;
          lock.unlock();
          if (output_.IsConnected()) output_.DeliverEndOfStream();
          lock.lock();
          reader_busy_ = false;
          lock.unlock();
          wake_.notify_all();
          continue;
        }
        // At least 1, as the wait saw data and an allowance above zero. That is why an empty read
        // below can be taken as a failure of the file.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, PaceAllowance()));
        block.resize(wanted);
        // Trimmed to what was really read, so the pace and Push count no stale bytes.
        block.resize(ring_.Read(block.data(), wanted));
        if (block.empty()) {
          // The ring file cannot be read: back to live.
          OutputDebugString("Outside Time Shift: the ring file could not be read; live again\n");
          playing_ = false;
          ring_.Follow(true);
          continue;
        }
        pace_pushed_ += block.size();
        discontinuity = discontinuity_ || ring_.TakeOvertaken();
        discontinuity_ = false;
        // Set before the lock is released, so no live sample or flush can slip in between reading
        // the block and pushing it.
        reader_busy_ = true;
      }
      Push(block, discontinuity);
      {
        std::lock_guard lock(mutex_);
        reader_busy_ = false;
      }
      wake_.notify_all();
    }
  }

  // Sends one block read from the ring (on the reader thread).
  void Push(const std::vector<std::uint8_t>& block, bool discontinuity) {
    if (!output_.IsConnected()) return;
    std::size_t done = 0;
    while (done < block.size()) {
      IMediaSample* sample = nullptr;
      // May block until downstream returns a buffer. It fails once the pin is inactive or
      // flushing, and the rest of the block is dropped.
      if (FAILED(output_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) return;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      // A block may be larger than one buffer: 150,000 bytes through buffers of 65,536 go out as
      // 65,536, 65,536 and 18,928.
      const std::size_t length =
          std::min<std::size_t>(block.size() - done, static_cast<std::size_t>(sample->GetSize()));
      std::memcpy(data, block.data() + done, length);
      sample->SetActualDataLength(static_cast<LONG>(length));
      // Samples are reused, so old time stamps are cleared; the bytes go out without times.
      sample->SetTime(nullptr, nullptr);
      // Only the first sample of the block follows the gap; the others continue it.
      sample->SetDiscontinuity(discontinuity && done == 0 ? TRUE : FALSE);
      const HRESULT result = output_.Deliver(sample);
      sample->Release();
      // S_FALSE ends the block as well, since it means that downstream takes no more data for now.
      if (result != S_OK) return;
      done += length;
    }
  }

  // Shared by the base class and both pins. Of the filter's own locks, `control_lock_` is taken
  // first, then `receive_lock_`, then `mutex_`; keeping that order avoids deadlock. `mutex_` is
  // not held during calls downstream.
  CCritSec lock_;
  CCritSec control_lock_;  // one control or state change at a time
  CCritSec receive_lock_;  // held while an input sample is handled
  // Declared before the pins, whose constructors get its address: members are initialised in order
  // of declaration, and a later initialiser would wipe out an error stored there.
  HRESULT pin_result_ = S_OK;
  CStreamInPin input_;
  CPushPin output_;

  std::mutex mutex_;  // everything below
  std::condition_variable wake_;
  TimeShiftSettings settings_{};
  DWORD block_size_ = kDefaultBlockSize;
  TimeShiftRing ring_;
  bool playing_ = false;
  bool flushing_ = false;
  bool quit_ = false;
  // True while the reader delivers outside the lock. Store and Flush wait for it to clear.
  bool reader_busy_ = false;
  // The counterpart for a live sample; the reader and Flush wait for it.
  bool live_busy_ = false;
  bool discontinuity_ = false;
  bool input_ended_ = false;
  bool end_sent_ = false;
  // The ring's total of written bytes at the last RestartPacing; `pace_pushed_` counts the bytes
  // read for pushing since then.
  std::uint64_t pace_base_ = 0;
  std::uint64_t pace_pushed_ = 0;
  std::thread reader_;
};

HRESULT CStreamInPin::Receive(IMediaSample* sample) {
  const HRESULT result = CBaseInputPin::Receive(sample);
  // Any answer but S_OK, such as S_FALSE during a flush, goes back to the source and the sample is
  // not stored.
  if (result != S_OK) return result;
  return owner_->Store(sample);
}

HRESULT CStreamInPin::EndOfStream() {
  const HRESULT result = CBaseInputPin::EndOfStream();
  if (result != S_OK) return result;
  owner_->InputEnded();
  return S_OK;
}

HRESULT CStreamInPin::BeginFlush() {
  // The pin refuses new samples before downstream is flushed; EndFlush goes the other way round,
  // so none get through until downstream is ready again.
  CBaseInputPin::BeginFlush();
  owner_->InputFlush(true);
  return S_OK;
}

HRESULT CStreamInPin::EndFlush() {
  owner_->InputFlush(false);
  return CBaseInputPin::EndFlush();
}

HRESULT CPushPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = kPushBuffers;
  request->cbBuffer = static_cast<LONG>(owner_->BlockSize());
  request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  // Any positive size will do, even one smaller than requested, because Push splits its blocks to
  // fit.
  return actual.cbBuffer > 0 ? S_OK : E_FAIL;
}

const zun::com::ClassRegistration timeshift_class{CLSID_OutsideTimeShift, kFilterName, &CTimeShift::Create};
// As with the preview filter, the merit keeps the graph from adding it by itself.
const zun::media::FilterRegistrationScope timeshift_registration{zun::media::FilterRegistration{
    CLSID_OutsideTimeShift,
    kFilterName,
    MERIT_DO_NOT_USE,
    {{kInputName, false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Stream, GUID_NULL}}},
     {kOutputName, false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Stream, GUID_NULL}}}}}};

}  // namespace

HRESULT CreateTimeShift(IBaseFilter** filter) {
  // Makes the filter straight from its Create function, with no outer object and no lookup by
  // class identifier.
  return zun::com::CreateObject(&CTimeShift::Create, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace zun::outside
