/*
 * Lets a connected filter pull byte ranges out of one regular file. Load has to come first: it
 * opens the descriptor, notes the length and settles the stream type, and until it succeeds the
 * filter shows no pin. Reads then arrive either directly or as samples queued by Request, and a
 * queued read is carried out on the thread that calls WaitForNext. Sample times stand for byte
 * offsets, scaled by UNITS. The pin reads the descriptor, length and type from the filter, while
 * its queue and flush flag have a mutex of their own.
 */
#include "media/async_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "com/factory.h"
#include "com/ptr.h"
#include "com/task_memory.h"
#include "media/allocator.h"
#include "media/base_filter.h"
#include "systems/program_stream.h"
#include "systems/ts_packet.h"
#include "win/paths.h"

namespace zun::media {
namespace {

constexpr wchar_t kFilterName[] = L"File Source (Async.)";

// Sync bytes at the start of the first three packets (those the bytes reach).
bool IsTransportStream(const BYTE* bytes, std::size_t length) {
  // With the standard 188-byte packet, 1024 bytes are tested at offsets 0, 188 and 376, and 200
  // bytes at 0 and 188. An empty buffer would pass, so DetectStreamSubtype turns it away before
  // calling.
  constexpr std::size_t kPacketsLookedAt = 3;
  for (std::size_t at = 0; at < length && at < kPacketsLookedAt * systems::kTsPacketSize;
       at += systems::kTsPacketSize) {
    if (bytes[at] != systems::kTsSyncByte) return false;
  }
  return true;
}

bool IsMpegAudioHeader(const BYTE* bytes, std::size_t length) {
  // A whole 4-byte header is required although the tests read three bytes. FF FB 90 passes: the 11
  // sync bits are set, layer is 1, bitrate 9 and rate 0. Layer 0, bitrate 15 and rate 3 are values
  // that no valid header carries, which weeds out chance runs of set bits.
  if (length < 4) return false;
  if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return false;
  const int layer = (bytes[1] >> 1) & 3;
  const int bitrate = bytes[2] >> 4;
  const int rate = (bytes[2] >> 2) & 3;
  return layer != 0 && bitrate != 15 && rate != 3;
}

// Takes each wchar_t as one whole code point, as fits a platform where it has 32 bits. U+20AC goes
// through the three-byte branch and becomes E2 82 AC.
std::string Utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t wc : text) {
    const auto c = static_cast<char32_t>(wc);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

class CAsyncFileSource;

// The output pin: serves reads of the open file. Requests are completed in order by
// WaitForNext; a flush fails what waits and every wait until EndFlush.
class CAsyncOutputPin final : public CBasePin, public IAsyncReader {
 public:
  CAsyncOutputPin(CAsyncFileSource* filter, CCritSec* lock);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(riid, object);
  }

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  // IPin and IAsyncReader share these; an output pin gets no flush from upstream, so
  // they are the reader's: fail what waits, and every wait until EndFlush.
  HRESULT BeginFlush() override {
    std::lock_guard lock(mutex_);
    // The queue is left as it is: each later WaitForNext takes one entry off and hands it back
    // unread, so the caller recovers its samples.
    flushing_ = true;
    // Without this wake-up, a thread waiting on an empty queue would not notice the flag.
    requested_.notify_all();
    return S_OK;
  }
  HRESULT EndFlush() override {
    std::lock_guard lock(mutex_);
    // Nobody needs waking, since clearing the flag makes no wait ready. Entries not collected
    // during the flush stay queued and are read normally afterwards.
    flushing_ = false;
    return S_OK;
  }

  // IAsyncReader
  HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                           IMemAllocator** actual) override {
    if (properties == nullptr || actual == nullptr) return E_POINTER;
    *actual = nullptr;
    // Written back into the caller's structure, so the caller sees the alignment that was asked
    // for.
    if (properties->cbAlign == 0) properties->cbAlign = 1;
    ALLOCATOR_PROPERTIES agreed{};
    // The caller's allocator wins if it accepts the properties; a refusal is no error and leads to
    // a memory allocator made here. Either way the caller receives a reference that it must
    // release.
    if (preferred != nullptr && SUCCEEDED(preferred->SetProperties(properties, &agreed))) {
      preferred->AddRef();
      *actual = preferred;
      return S_OK;
    }
    zun::com::ComPtr<IMemAllocator> own;
    HRESULT result = CreateMemoryAllocator(own.Put());
    if (FAILED(result)) return result;
    result = own->SetProperties(properties, &agreed);
    if (FAILED(result)) return result;
    *actual = own.Detach();
    return S_OK;
  }
  HRESULT Request(IMediaSample* sample, DWORD_PTR user) override {
    if (sample == nullptr) return E_POINTER;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Checks just that times are present. Their values are judged when SyncReadAligned runs, so a
    // bad range is reported by WaitForNext and not here.
    if (FAILED(sample->GetTime(&start, &stop))) return VFW_E_SAMPLE_TIME_NOT_SET;
    std::lock_guard lock(mutex_);
    if (flushing_) return VFW_E_WRONG_STATE;
    // The sample is kept as a bare pointer without AddRef, so the caller must keep it alive until
    // WaitForNext returns it.
    requests_.push_back(Pending{sample, user});
    requested_.notify_all();
    return S_OK;
  }
  HRESULT WaitForNext(DWORD timeout_ms, IMediaSample** sample, DWORD_PTR* user) override {
    if (sample == nullptr || user == nullptr) return E_POINTER;
    *sample = nullptr;
    *user = 0;
    Pending next{};
    {
      std::unique_lock lock(mutex_);
      // A flush counts as ready too, so that it can end a wait when no request is queued.
      auto ready = [this] { return flushing_ || !requests_.empty(); };
      if (timeout_ms == kWaitForever) {
        requested_.wait(lock, ready);
      } else if (!requested_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
        return VFW_E_TIMEOUT;
      }
      // The wait is over and nothing is queued, so a flush must have ended it. Both outputs are
      // still null and zero here.
      if (requests_.empty()) return VFW_E_WRONG_STATE;
      next = requests_.front();
      requests_.pop_front();
      if (flushing_) {
        *sample = next.sample;
        *user = next.user;
        return VFW_E_WRONG_STATE;
      }
    }
    *sample = next.sample;
    *user = next.user;
    // The read runs after mutex_ is released, so a slow disk holds up neither Request nor
    // BeginFlush. The outputs are already set, so a failed read still returns the sample to its
    // owner.
    return SyncReadAligned(next.sample);
  }
  HRESULT SyncReadAligned(IMediaSample* sample) override;
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  HRESULT Length(LONGLONG* total, LONGLONG* available) override;

 private:
  struct Pending {
    IMediaSample* sample;
    DWORD_PTR user;
  };
  // A plain pointer is enough: the pin is a member of this filter and cannot outlive it.
  CAsyncFileSource* const source_;
  // Guards requests_ and flushing_. It is separate from the filter's lock, so queueing doesn't
  // wait for Load or a state change.
  std::mutex mutex_;
  std::condition_variable requested_;
  std::deque<Pending> requests_;
  bool flushing_ = false;
};

class CAsyncFileSource final : public CBaseFilter, public IFileSourceFilter {
 public:
  // Bases are built before members, so the base gets the address of a lock that doesn't exist yet;
  // it may store that address but not lock it.
  explicit CAsyncFileSource(IUnknown* outer)
      : CBaseFilter(kFilterName, outer, &lock_, CLSID_AsyncReader), pin_(this, &lock_) {}
  ~CAsyncFileSource() override {
    if (file_ >= 0) ::close(file_);
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
  }

  int GetPinCount() override { return file_ >= 0 ? 1 : 0; }
  CBasePin* GetPin(int index) override { return index == 0 && file_ >= 0 ? &pin_ : nullptr; }

  HRESULT Load(const wchar_t* file, const AM_MEDIA_TYPE* type) override {
    if (file == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    // One file per instance: a second Load is refused once a file is open. A failed attempt leaves
    // file_ at -1, so another may follow.
    if (file_ >= 0) return E_UNEXPECTED;
    const std::filesystem::path path = zun::win::HostPath(Utf8(file));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return HRESULT_FROM_WIN32(zun::win::ErrorFromErrno(errno));
    struct stat info {};
    // Reads go by absolute position and the length comes from st_size, both of which call for a
    // regular file. No member has changed yet, so closing fd undoes the attempt.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    file_ = fd;
    length_ = info.st_size;
    name_ = file;
    if (type != nullptr) {
      type_ = *type;
    } else {
      BYTE head[1024];
      // A failed or empty read is passed on as length 0, which gives the subtype GUID_NULL and
      // doesn't fail the load.
      const ssize_t got = ::pread(fd, head, sizeof head, 0);
      type_ = CMediaType(MEDIATYPE_Stream, DetectStreamSubtype(head, got > 0 ? static_cast<std::size_t>(got) : 0));
      type_.SetFormatType(GUID_NULL);
      type_.SetVariableSize();
      type_.SetTemporalCompression(TRUE);
    }
    // The pin has just appeared, so an enumerator made before the load must find its version
    // outdated.
    IncrementPinVersion();
    return S_OK;
  }

  HRESULT GetCurFile(wchar_t** file, AM_MEDIA_TYPE* type) override {
    if (file == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    *file = nullptr;
    if (file_ < 0) return E_FAIL;
    *file = static_cast<wchar_t*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(wchar_t)));
    if (*file == nullptr) return E_OUTOFMEMORY;
    // wstring::copy adds no terminator, hence the extra element allocated above and the explicit
    // zero below. The caller frees the string with CoTaskMemFree.
    name_.copy(*file, name_.size());
    (*file)[name_.size()] = L'\0';
    if (type != nullptr) return CopyMediaType(type, &type_);
    return S_OK;
  }

  // This and the next two accessors take no lock: Load sets the values once and no other method
  // here writes them until destruction.
  const CMediaType& StreamType() const { return type_; }
  LONGLONG FileLength() const { return length_; }
  int File() const { return file_; }

  static CUnknown* Create(IUnknown* outer, HRESULT*) { return new CAsyncFileSource(outer); }

 private:
  CCritSec lock_;
  CAsyncOutputPin pin_;
  int file_ = -1;
  LONGLONG length_ = 0;
  std::wstring name_;
  CMediaType type_;
};

CAsyncOutputPin::CAsyncOutputPin(CAsyncFileSource* filter, CCritSec* lock)
    : CBasePin(L"Async output pin", filter, lock, nullptr, L"Output", PINDIR_OUTPUT), source_(filter) {}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* type) {
  // A proposal with subtype GUID_NULL means any subtype and is accepted. The reverse doesn't hold:
  // if detection gave GUID_NULL, a proposal naming a particular subtype gets S_FALSE. Format
  // details are not compared.
  const CMediaType& mine = source_->StreamType();
  if (type->majortype != mine.majortype) return S_FALSE;
  return type->subtype == mine.subtype || type->subtype == GUID_NULL ? S_OK : S_FALSE;
}

HRESULT CAsyncOutputPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = source_->StreamType();
  return S_OK;
}

HRESULT CAsyncOutputPin::SyncReadAligned(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  if (FAILED(sample->GetTime(&start, &stop))) return VFW_E_SAMPLE_TIME_NOT_SET;
  // With UNITS at 10,000,000, a start of 5,120,000,000 and a stop of 10,240,000,000 mean 512 bytes
  // from offset 512.
  const LONGLONG position = start / UNITS;
  LONGLONG length = (stop - start) / UNITS;
  if (position < 0 || length < 0) return E_INVALIDARG;
  if (length > sample->GetSize()) length = sample->GetSize();
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  const HRESULT result = SyncRead(position, static_cast<LONG>(length), buffer);
  if (FAILED(result)) return result;
  // SyncRead doesn't say how many bytes it got, so the count is worked out from the file length.
  // In a file of 1000 bytes, 512 bytes wanted at 900 give 100; at 1200 the remainder is -200 and
  // the count becomes 0.
  const LONGLONG left = source_->FileLength() - position;
  const LONG got = static_cast<LONG>(left < length ? (left > 0 ? left : 0) : length);
  sample->SetActualDataLength(got);
  return result;
}

// Each pread names its own offset, so reads on several threads can share the descriptor without
// moving a common file position. A zero length succeeds even with a null buffer.
HRESULT CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (buffer == nullptr && length > 0) return E_POINTER;
  if (position < 0 || length < 0) return E_INVALIDARG;
  LONG done = 0;
  // pread may deliver less than asked, so the loop goes on until the range is full or the file
  // ends. An interrupted call is repeated with its progress kept.
  while (done < length) {
    const ssize_t got = ::pread(source_->File(), buffer + done, static_cast<std::size_t>(length - done),
                                static_cast<off_t>(position + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return HRESULT_FROM_WIN32(zun::win::ErrorFromErrno(errno));
    }
    if (got == 0) break;
    done += static_cast<LONG>(got);
  }
  // S_FALSE marks a read cut short by the end of the file; it is still a success code, so callers
  // using FAILED carry on.
  return done == length ? S_OK : S_FALSE;
}

HRESULT CAsyncOutputPin::Length(LONGLONG* total, LONGLONG* available) {
  if (total == nullptr || available == nullptr) return E_POINTER;
  *total = *available = source_->FileLength();
  return S_OK;
}

const zun::com::ClassRegistration async_reader_class{CLSID_AsyncReader, kFilterName, &CAsyncFileSource::Create};

}  // namespace

GUID DetectStreamSubtype(const BYTE* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return GUID_NULL;
  if (IsTransportStream(bytes, length)) return MEDIASUBTYPE_MPEG2_TRANSPORT;
  // Five bytes are needed because the pack header test looks at bytes[4].
  if (length >= 5 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1) {
    if (bytes[3] == systems::kPackStartCode) {
      // The pack header tells the system layer: '01' MPEG-2, '0010' MPEG-1.
      if ((bytes[4] & 0xC0) == 0x40) return MEDIASUBTYPE_MPEG2_PROGRAM;
      if ((bytes[4] & 0xF0) == 0x20) return MEDIASUBTYPE_MPEG1System;
      return GUID_NULL;
    }
    if (bytes[3] == 0xB3) return MEDIASUBTYPE_MPEG1Video;
  }
  std::size_t offset = 0;
  // An ID3v2 tag before MPEG audio: 10 header bytes and a syncsafe size.
  if (length >= 10 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') {
    // A syncsafe byte holds seven bits, so a set top bit means this is no valid tag size.
    if (((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) != 0) return GUID_NULL;
    // Size bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the audio would start at offset 267.
    offset = 10 + ((std::size_t{bytes[6]} << 21) | (std::size_t{bytes[7]} << 14) | (std::size_t{bytes[8]} << 7) |
                   std::size_t{bytes[9]});
    // The tag reaches past the bytes at hand, so no audio header can be checked and the tag alone
    // decides. This also keeps the subtraction below from wrapping.
    if (offset >= length) return MEDIASUBTYPE_MPEG1Audio;
  }
  if (IsMpegAudioHeader(bytes + offset, length - offset)) return MEDIASUBTYPE_MPEG1Audio;
  return GUID_NULL;
}

HRESULT CreateAsyncFileSource(IBaseFilter** filter) {
  return CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(filter));
}

}  // namespace zun::media
