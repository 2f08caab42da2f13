/*
 * Pulls data from an IAsyncReader on a worker thread and pushes it downstream as samples. Connect
 * finds the reader and the allocator, Active starts the thread, and Process then loops over
 * getting a buffer, reading into it and handing it to Receive. Positions are byte offsets
 * multiplied by UNITS. mutex_ guards the positions and the stop flag shared with the worker, while
 * reader_ and allocator_ are used there without it, so the thread has to end before they change.
 */
#include "media/pull_pin.h"

#include <algorithm>

CPullPin::CPullPin() = default;

CPullPin::~CPullPin() {
  StopThread();
}

HRESULT CPullPin::Connect(IUnknown* unknown, IMemAllocator* allocator, BOOL sync) {
  if (unknown == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  if (reader_) return VFW_E_ALREADY_CONNECTED;
  zun::com::ComPtr<IAsyncReader> reader;
  HRESULT result = unknown->QueryInterface(IID_IAsyncReader, reader.PutVoid());
  if (FAILED(result)) return result;
  ALLOCATOR_PROPERTIES properties{};
  result = DecideAllocator(allocator, &properties);
  if (FAILED(result)) return result;
  zun::com::ComPtr<IMemAllocator> actual;
  result = reader->RequestAllocator(allocator, &properties, actual.Put());
  if (FAILED(result)) return result;
  LONGLONG total = 0;
  LONGLONG available = 0;
  result = reader->Length(&total, &available);
  if (FAILED(result)) return result;
  // Stored after the last step that can fail, so a failed Connect leaves the pin unconnected.
  reader_ = reader;
  allocator_ = actual;
  sync_ = sync != FALSE;
  duration_ = total * UNITS;
  start_ = 0;
  stop_ = duration_;
  return S_OK;
}

HRESULT CPullPin::Disconnect() {
  // Runs before mutex_ is taken, because the worker needs that mutex on its way out.
  StopThread();
  std::lock_guard lock(mutex_);
  reader_ = nullptr;
  allocator_ = nullptr;
  return S_OK;
}

HRESULT CPullPin::DecideAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES* properties) {
  properties->cBuffers = 4;
  properties->cbBuffer = 64 * 1024;
  properties->cbAlign = 1;
  properties->cbPrefix = 0;
  return S_OK;
}

HRESULT CPullPin::Active() {
  if (!reader_) return VFW_E_NOT_CONNECTED;
  StartThread();
  return S_OK;
}

HRESULT CPullPin::Inactive() {
  StopThread();
  return S_OK;
}

HRESULT CPullPin::Seek(REFERENCE_TIME start, REFERENCE_TIME stop) {
  const bool was_active = active_;
  if (was_active) {
    // Downstream lets go of a delivery in progress before the thread is stopped.
    BeginFlush();
    StopThread();
    EndFlush();
  }
  {
    std::lock_guard lock(mutex_);
    // start_ is settled first as it bounds stop_: with a duration of 100, Seek(50, 20) gives 50
    // and 50, and Process goes straight to EndOfStream.
    start_ = std::clamp<REFERENCE_TIME>(start, 0, duration_);
    stop_ = std::clamp<REFERENCE_TIME>(stop, start_, duration_);
  }
  if (was_active) StartThread();
  return S_OK;
}

HRESULT CPullPin::Duration(REFERENCE_TIME* duration) {
  if (duration == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  *duration = duration_;
  return S_OK;
}

void CPullPin::StartThread() {
  if (active_) return;
  if (allocator_) allocator_->Commit();
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = false;
    current_ = start_;
  }
  active_ = true;
  thread_ = std::thread([this] { Process(); });
}

void CPullPin::StopThread() {
  // active_ stays true when Process returns by itself, so the finished thread is still joined
  // here; assigning over an unjoined std::thread would end the program.
  if (!active_) return;
  {
    // Set before the waits are broken, so that Process takes their failures for a stop and does
    // not report them.
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  // Ends a wait for a buffer and a wait for a read.
  if (allocator_) allocator_->Decommit();
  if (reader_) reader_->BeginFlush();
  thread_.join();
  if (reader_) reader_->EndFlush();
  active_ = false;
}

void CPullPin::Process() {
  for (;;) {
    REFERENCE_TIME position;
    REFERENCE_TIME stop;
    {
      std::lock_guard lock(mutex_);
      if (stop_requested_) return;
      position = current_;
      stop = stop_;
    }
    if (position >= stop) {
      EndOfStream();
      return;
    }
    IMediaSample* sample = nullptr;
    HRESULT result = allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(result)) {
      std::lock_guard lock(mutex_);
      if (!stop_requested_) OnError(result);
      return;
    }
    // Rounded up to whole bytes and cut at the stop: with 64 KiB buffers, 100000 bytes are read as
    // 65536 and then 34464.
    const LONGLONG bytes = std::min<LONGLONG>(sample->GetSize(), (stop - position + UNITS - 1) / UNITS);
    REFERENCE_TIME sample_start = position;
    REFERENCE_TIME sample_stop = position + bytes * UNITS;
    sample->SetTime(&sample_start, &sample_stop);
    if (sync_) {
      result = reader_->SyncReadAligned(sample);
    } else {
      result = reader_->Request(sample, 0);
      if (SUCCEEDED(result)) {
        IMediaSample* done = nullptr;
        DWORD_PTR user = 0;
        result = reader_->WaitForNext(zun::media::kWaitForever, &done, &user);
      }
    }
    if (FAILED(result)) {
      sample->Release();
      std::lock_guard lock(mutex_);
      if (!stop_requested_) OnError(result);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // A read can finish just as a stop is asked for; its data is then dropped instead of
      // delivered.
      if (stop_requested_) {
        sample->Release();
        return;
      }
      current_ = sample_stop;
    }
    result = Receive(sample);
    sample->Release();
    if (result != S_OK) {
      if (FAILED(result)) OnError(result);
      // S_FALSE: downstream flushes or stops taking data; wait for a seek or a stop.
      return;
    }
  }
}
