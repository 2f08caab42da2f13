// A pull pin: reads a stream from an upstream IAsyncReader on a thread of its own.
//
// Connect takes the reader and agrees an allocator through RequestAllocator. While
// active, the thread reads the range from the seek start to the seek stop in buffers of
// the allocator's size and hands each sample to Receive, then calls EndOfStream once. Byte
// positions are reader units (bytes × UNITS, as sample times of the reader). Seek flushes
// downstream (BeginFlush, EndFlush), stops the thread and starts it again at the new
// start. Inactive stops the thread cooperatively: the reader and the allocator are told
// to give up, so no read or buffer wait holds it.
#pragma once

#include <mutex>
#include <thread>

#include "com/ptr.h"
#include "media/interfaces.h"

class CPullPin {
 public:
  CPullPin();
  virtual ~CPullPin();
  CPullPin(const CPullPin&) = delete;
  CPullPin& operator=(const CPullPin&) = delete;

  // `unknown` is the upstream output pin; `allocator` a proposed allocator or null;
  // `sync` reads with SyncReadAligned instead of Request/WaitForNext.
  HRESULT Connect(IUnknown* unknown, IMemAllocator* allocator, BOOL sync);
  HRESULT Disconnect();
  // The allocator properties to ask the reader for (default: 4 buffers of 64 KiB).
  virtual HRESULT DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties);

  HRESULT Active();
  HRESULT Inactive();
  HRESULT Seek(REFERENCE_TIME start, REFERENCE_TIME stop);
  // The stream's length in reader units.
  HRESULT Duration(REFERENCE_TIME* duration);
  IAsyncReader* GetReader() const { return reader_.Get(); }
  IMemAllocator* Allocator() const { return allocator_.Get(); }

  // What the owner does with the stream, on the pull thread.
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  virtual HRESULT EndOfStream() = 0;
  // A read or a delivery failed; the thread stops reading.
  virtual void OnError(HRESULT result) = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;

 private:
  void StartThread();
  void StopThread();
  void Process();

  zun::com::ComPtr<IAsyncReader> reader_;
  zun::com::ComPtr<IMemAllocator> allocator_;
  bool sync_ = true;
  std::mutex mutex_;  // guards the positions and the stop request
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME stop_ = 0;
  REFERENCE_TIME current_ = 0;  // the next read, from start_ when the thread starts
  REFERENCE_TIME duration_ = 0;
  bool stop_requested_ = false;
  bool active_ = false;
  std::thread thread_;
};
