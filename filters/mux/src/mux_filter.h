// CMuxFilter: the multiplexer filter with its five pins.
//
// "Video" and "Audio" take the elementary streams, pass every sample on re-stamped by
// 0.4 s through "Video Output" and "Audio Output", and, while the output is enabled,
// hand it to the multiplexer engine whose worker thread delivers the program stream on
// "Data Stream" in blocks.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/base_pins.h"
#include "media/output_queue.h"
#include "mux/izunmux.h"
#include "mux/multiplexer.h"

namespace zun::mux {

class CMuxFilter;
class CMuxPassPin;

class CMuxInputPin final : public CBaseInputPin {
 public:
  CMuxInputPin(CMuxFilter* filter, CCritSec* lock, HRESULT* result, const wchar_t* name, StreamKind kind,
               CMuxPassPin* pass);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT BreakConnect() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveCanBlock() override { return S_FALSE; }
  HRESULT EndOfStream() override;
  // A flush goes on through the pass-through output (the multiplexer keeps what it has).
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  StreamKind Kind() const { return kind_; }

 private:
  CMuxFilter* const mux_;
  const StreamKind kind_;
  CMuxPassPin* const pass_;
  CCritSec receive_lock_;
};

// An output whose delivery goes through an output queue made while the pin is active.
class CMuxPassPin final : public CQueuedOutputPin {
 public:
  CMuxPassPin(CMuxFilter* filter, CCritSec* lock, HRESULT* result, const wchar_t* name, LONG buffers);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Notify(IBaseFilter* sender, Quality quality) override;
  // The upstream output pin of the matching input (null when not connected).
  void SetUpstream(IPin* pin) { upstream_ = pin; }

 private:
  const LONG buffers_;
  std::atomic<IPin*> upstream_{nullptr};
};

class CMuxOutputPin final : public CQueuedOutputPin {
 public:
  static constexpr std::size_t kAccumulationSize = 2'097'152;

  CMuxOutputPin(CMuxFilter* filter, CCritSec* lock, HRESULT* result);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;

  void AddOfferedType(const CMediaType& type);
  void SetBlockSize(std::size_t size) { block_size_ = size; }
  // Worker side: a finished pack, and the end of the stream (what is accumulated goes first).
  void AppendPack(const Bytes& pack);
  void EndOfStreamFromWorker();
  // Makes a worker blocked on a delivery buffer or the queue return (before stopping it).
  void Unblock();
  // Undoes Unblock once the worker has ended (the pin may serve a next run).
  void Reblock();

 private:
  void DeliverAccumulated();

  std::mutex types_mutex_;
  std::vector<CMediaType> types_;
  std::atomic<std::size_t> block_size_{0};
  std::vector<std::uint8_t> accumulation_;
  std::atomic<bool> first_sample_{true};
};

class CMuxFilter final : public CBaseFilter, public ISpecifyPropertyPages, public IZunMux, public MuxHost {
 public:
  static constexpr std::size_t kDefaultDeliverySize = 1'048'576;

  CMuxFilter(IUnknown* outer, HRESULT* result);
  ~CMuxFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  int GetPinCount() override { return 5; }
  CBasePin* GetPin(int index) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // IZunMux
  int IsStopped() override;
  void SetNotifyWindow(HWND window) override { notify_window_ = window; }
  int SetOutputEnabled(int enabled) override;
  int GetOutputEnabled() override { return output_enabled_; }
  int SetMode(int mode) override;
  int GetMode() override { return static_cast<int>(engine_.Mode()); }
  int BufferSizeKB(int kilobytes) override;
  int ToggleOutput() override;
  int StartOutput() override;
  void StopOutput() override;

  // MuxHost (the worker's side)
  void DeliverPack(const Bytes& pack) override;
  void DeliverEndOfStream() override;
  void PostLevel(StreamKind kind, std::size_t held, std::size_t size) override;
  void PostBlocked(StreamKind kind) override;

  // From the input pins.
  void SetMpeg2(bool mpeg2) { engine_.SetFormat(mpeg2); }
  void OfferProgramStream();
  HRESULT HandToMultiplexer(StreamKind kind, IMediaSample* sample);
  void InputEnded(StreamKind kind);
  bool HasWorker() const { return worker_.joinable(); }

 private:
  void StartWorker();
  void StopWorker();
  void Post(UINT message, WPARAM wparam, LPARAM lparam);

  CCritSec filter_lock_;
  CCritSec state_lock_;
  CCritSec receive_lock_;
  std::mutex pin_table_lock_;
  std::mutex worker_lock_;
  std::atomic<int> output_enabled_{0};
  std::atomic<HWND> notify_window_{nullptr};
  std::atomic<std::size_t> delivery_size_{kDefaultDeliverySize};
  std::atomic<bool> video_ended_{false};
  std::atomic<bool> audio_ended_{false};
  Multiplexer engine_;
  std::thread worker_;
  std::atomic<bool> worker_finished_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> inputs_inside_{0};
  // Pins, in GetPin order.
  std::unique_ptr<CMuxPassPin> video_pass_;
  std::unique_ptr<CMuxPassPin> audio_pass_;
  std::unique_ptr<CMuxInputPin> video_in_;
  std::unique_ptr<CMuxInputPin> audio_in_;
  std::unique_ptr<CMuxOutputPin> data_out_;
};

}  // namespace zun::mux
