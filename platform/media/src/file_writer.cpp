/*
 * Writes the bytes of each sample received on its single input pin to a file, one after another.
 * Leaving the stopped state opens and truncates the file, the pin's Receive hands data to Write,
 * and Stop closes it. lock_ guards state, name and completion, while write_lock_ guards the file
 * between the streaming thread and state changes; where both are needed, lock_ is taken first. End
 * of stream is remembered and reported as EC_COMPLETE once the filter is running.
 */
#include "media/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "com/factory.h"
#include "com/task_memory.h"
#include "media/base_pins.h"
#include "media/events.h"
#include "media/registry.h"
#include "win/codepage.h"
#include "win/paths.h"

namespace zun::media {
namespace {

constexpr wchar_t kFilterName[] = L"File writer";

// Converts to UTF-8 in two passes, the first only to measure. The size is passed explicitly, so no
// terminator is counted: a single é is one wide character and gives two bytes. A failed
// measurement gives an empty string.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(length, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

class CFileWriter;

// The writer holds this pin by value, so the pin's class comes first and those of its methods that
// call the writer are defined after CFileWriter.
class CFileWriterPin final : public CBaseInputPin {
 public:
  CFileWriterPin(CFileWriter* writer, CCritSec* lock, HRESULT* result);
  // Bytes are stored as they come, so every media type is acceptable.
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

 private:
  // Needs no reference: the pin is a member of the writer and cannot outlive it.
  CFileWriter* const writer_;
};

class CFileWriter final : public CBaseFilter, public IFileSinkFilter {
 public:
  CFileWriter(IUnknown* outer, REFCLSID clsid)
      : CBaseFilter(kFilterName, outer, &lock_, clsid), pin_(this, &lock_, &pin_result_) {}
  ~CFileWriter() override { CloseFile(); }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
  }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

  HRESULT Pause() override {
    CAutoLock lock(&lock_);
    // Only a start from the stopped state opens the file anew. Pausing a running filter keeps the
    // file and what is in it.
    if (CBaseFilter::IsStopped()) {
      ended_ = false;
      completion_sent_ = false;
      // The filter still pauses when the file cannot be opened. Write then finds file_ negative
      // and answers S_FALSE to each sample.
      if (!OpenFile()) NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    }
    return CBaseFilter::Pause();
  }

  HRESULT Run(REFERENCE_TIME start) override {
    CAutoLock lock(&lock_);
    const HRESULT result = CBaseFilter::Run(start);
    // End of stream may have arrived while paused, and the completion held back then is sent now.
    SendCompletionIfDue();
    return result;
  }

  HRESULT Stop() override {
    CAutoLock lock(&lock_);
    const HRESULT result = CBaseFilter::Stop();
    // Waits for a Write in progress on the streaming thread, so the descriptor is not closed under
    // it.
    CAutoLock write(&write_lock_);
    CloseFile();
    return result;
  }

  HRESULT SetFileName(const wchar_t* file_name, const AM_MEDIA_TYPE* type) override {
    if (file_name == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    // The name is read only when the file is opened, so a change during a run is refused instead
    // of being silently put off.
    if (!CBaseFilter::IsStopped()) return VFW_E_WRONG_STATE;
    try {
      name_ = file_name;
      type_ = type != nullptr ? CMediaType(*type) : CMediaType();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // The caller owns the returned string and frees it with CoTaskMemFree. Without a name set, the
  // result is E_FAIL and a null string.
  HRESULT GetCurFile(wchar_t** file_name, AM_MEDIA_TYPE* type) override {
    if (file_name == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    *file_name = nullptr;
    if (name_.empty()) return E_FAIL;
    *file_name = static_cast<wchar_t*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(wchar_t)));
    if (*file_name == nullptr) return E_OUTOFMEMORY;
    // copy() writes no terminator, hence the extra character allocated above and the assignment
    // below.
    name_.copy(*file_name, name_.size());
    (*file_name)[name_.size()] = L'\0';
    if (type != nullptr) return CopyMediaType(type, &type_);
    return S_OK;
  }

  // Appends the bytes. A failed write (a full disk) cuts the sample's part back off, so the
  // file ends with the last whole sample, stops the stream with EC_ERRORABORT and writes
  // nothing more until the next run: a later sample after a lost one would leave a hole.
  HRESULT Write(const BYTE* data, LONG length) {
    CAutoLock lock(&write_lock_);
    if (unnamed_) return S_OK;
    // S_FALSE tells the sender to stop, whereas the unnamed case above returns S_OK so that the
    // stream keeps flowing.
    if (file_ < 0 || failed_) return S_FALSE;
    LONG done = 0;
    // write() may take only part of the data, so the rest is offered again, and a call interrupted
    // by a signal is repeated.
    while (done < length) {
      const ssize_t wrote = ::write(file_, data + done, static_cast<std::size_t>(length - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        // Saved before the calls below can change errno. A write that returns 0 sets no errno and
        // is reported as a full disk.
        const DWORD error = zun::win::ErrorFromErrno(wrote < 0 ? errno : ENOSPC);
        // With written_ at 1000 and 150 bytes of a 400-byte sample written, the file is cut back
        // to 1000. ftruncate does not move the file position, so lseek sets it back as well.
        while (::ftruncate(file_, written_) != 0 && errno == EINTR) {
        }
        ::lseek(file_, written_, SEEK_SET);
        failed_ = true;
        NotifyEvent(EC_ERRORABORT, HRESULT_FROM_WIN32(error), 0);
        return E_FAIL;
      }
      done += static_cast<LONG>(wrote);
    }
    // Raised only after the whole sample is in the file, which keeps written_ a valid point to cut
    // back to.
    written_ += length;
    return S_OK;
  }

  void EndReached() {
    CAutoLock lock(&lock_);
    ended_ = true;
    SendCompletionIfDue();
  }

  static CUnknown* Create(IUnknown* outer, HRESULT* result) { return NewFileWriter(outer, result, CLSID_FileWriter); }
  static CUnknown* CreateAs(IUnknown* outer, HRESULT* result, REFCLSID clsid) {
    auto* writer = new (std::nothrow) CFileWriter(outer, clsid);
    if (writer == nullptr) *result = E_OUTOFMEMORY;
    return writer;
  }

 private:
  // Without a name there is nothing to write (the recording graph's writer between
  // recordings): the samples are taken and dropped. False when a named file cannot be made.
  bool OpenFile() {
    CAutoLock write(&write_lock_);
    CloseFile();
    written_ = 0;
    failed_ = false;
    unnamed_ = name_.empty();
    if (unnamed_) return true;
    const std::filesystem::path path = zun::win::HostPath(Narrow(name_));
    file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return file_ >= 0;
  }

  void CloseFile() {
    if (file_ >= 0) ::close(file_);
    file_ = -1;
  }

  // Sends EC_COMPLETE at most once per run and only while running. EndReached and Run both call
  // this with lock_ held, so whichever comes last sends it.
  void SendCompletionIfDue() {
    if (ended_ && !completion_sent_ && State() == State_Running) {
      completion_sent_ = true;
      NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    }
  }

  CCritSec lock_;
  CCritSec write_lock_;
  // Declared before pin_, whose constructor receives its address. Initialized later, it would
  // overwrite a result stored there.
  HRESULT pin_result_ = S_OK;
  CFileWriterPin pin_;
  std::wstring name_;
  CMediaType type_;
  int file_ = -1;
  off_t written_ = 0;     // bytes of whole samples in the file
  bool failed_ = false;   // a write failed in this run: nothing more is written
  bool unnamed_ = false;  // no file in this run: samples are dropped
  bool ended_ = false;
  bool completion_sent_ = false;
};

CFileWriterPin::CFileWriterPin(CFileWriter* writer, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(L"File writer input", writer, lock, result, L"Input"), writer_(writer) {}

HRESULT CFileWriterPin::Receive(IMediaSample* sample) {
  // The base class checks state, flush and type change first, and only a plain S_OK lets the data
  // through, since S_FALSE is a success code too.
  const HRESULT result = CBaseInputPin::Receive(sample);
  if (result != S_OK) return result;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_POINTER;
  return writer_->Write(data, sample->GetActualDataLength());
}

HRESULT CFileWriterPin::EndOfStream() {
  // During a flush or after a runtime error the base result is not S_OK, so the writer is not told
  // that the stream ended.
  const HRESULT result = CBaseInputPin::EndOfStream();
  if (result != S_OK) return result;
  writer_->EndReached();
  return S_OK;
}

const zun::com::ClassRegistration file_writer_class{CLSID_FileWriter, kFilterName, &CFileWriter::Create};
// The GUID_NULL pair stands for any type, matching a pin that accepts everything. MERIT_DO_NOT_USE
// keeps automatic graph building from choosing this filter, so it has to be added explicitly.
const FilterRegistrationScope file_writer_registration{
    FilterRegistration{CLSID_FileWriter,
                       kFilterName,
                       MERIT_DO_NOT_USE,
                       {{L"Input", false, false, false, false, CLSID_NULL, L"", {{GUID_NULL, GUID_NULL}}}}}};

}  // namespace

// Lets a caller create the same writer under a class id of its choice.
CUnknown* NewFileWriter(IUnknown* outer, HRESULT* result, REFCLSID clsid) {
  return CFileWriter::CreateAs(outer, result, clsid);
}

HRESULT CreateFileWriter(IBaseFilter** filter) {
  return zun::com::CreateObject(&CFileWriter::Create, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace zun::media
