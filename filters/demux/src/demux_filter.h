// The demultiplexer filter CZunFilter with its input pin (push or pull), its output pins
// "Video", "Audio", "Teletext" and "EPG", and the three control interfaces.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "capture_card_types.h"
#include "demux/demux.h"
#include "demux_core.h"
#include "dump_file.h"
#include "media/base_pins.h"
#include "media/output_queue.h"
#include "media/pull_pin.h"
#include "property_pages.h"

namespace zun::demux {

class CZunFilter;

// Buffers each output pin asks for (65536 bytes each, the size of its assembly buffer).
inline constexpr long kVideoBuffers = 100;
inline constexpr long kOtherBuffers = 20;
inline constexpr long kOutputBufferBytes = 65536;

class CZunOutputPin final : public CBaseOutputPin, public IMediaSeeking {
 public:
  CZunOutputPin(CZunFilter* filter, CCritSec* lock, HRESULT* result, PinKind kind, std::vector<CMediaType> types);
  ~CZunOutputPin() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  PinKind Kind() const { return kind_; }
  // Adds a further type to the list offered.
  void AddMediaType(CMediaType type) {
    std::lock_guard lock(types_lock_);
    types_.push_back(std::move(type));
  }

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT Notify(IBaseFilter* sender, Quality quality) override;

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override;
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 private:
  CZunFilter* const owner_;
  const PinKind kind_;
  // Guards the offered types alone, not the filter: a pass-through pin downstream asks for
  // them while it holds its own filter's lock (during its connection), so taking this
  // filter's lock there would invert the upstream-first order of the filter locks.
  std::mutex types_lock_;
  std::vector<CMediaType> types_;
  std::unique_ptr<COutputQueue> queue_;
  bool new_segment_pending_ = true;
};

class CZunInputPin;

class CZunPullPin final : public CPullPin {
 public:
  explicit CZunPullPin(CZunFilter* filter) : filter_(filter) {}
  // Reads in whole transport packets, so each sample starts at a packet.
  HRESULT DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  void OnError(HRESULT) override {}
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  CZunFilter* const filter_;
  std::mutex lock_;
};

class CZunInputPin final : public CBaseInputPin {
 public:
  CZunInputPin(CZunFilter* filter, CCritSec* lock, HRESULT* result);
  ~CZunInputPin() override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT ReceiveCanBlock() override { return S_FALSE; }
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }

  bool PullMode() const { return pull_mode_; }
  CZunPullPin& Puller() { return puller_; }

 private:
  CZunFilter* const owner_;
  bool pull_mode_ = true;
  CZunPullPin puller_;
  std::mutex receive_lock_;
};

class CZunFilter final : public CBaseFilter,
                         public ISpecifyPropertyPages,
                         public IZunDemux,
                         public IZunDemux2,
                         public IZunDemuxSettings,
                         private OutputSink {
 public:
  explicit CZunFilter(IUnknown* outer);
  ~CZunFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  // IUnknown for every interface of the filter.
  HRESULT QueryInterface(REFIID riid, void** object) override { return GetOwner()->QueryInterface(riid, object); }
  ULONG AddRef() override { return GetOwner()->AddRef(); }
  ULONG Release() override { return GetOwner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // CBaseFilter
  int GetPinCount() override;
  CBasePin* GetPin(int index) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // IZunDemux and IZunDemux2
  DemuxProgramList* GetProgramList() override;
  int SelectProgram(int index) override;
  void GetPids(int* video, int* audio) override;
  void Reset() override;
  int GetAutoSelect() override;
  int SetAutoSelect(int value) override;
  void SetProgramList(const DemuxProgramList* list) override;
  int IsHighDefinition() override;
  int GetAspectRatio() override;
  int IsEitCollected() override;
  int ClearEitState() override;
  int StartEitCollection() override;
  int FreeEitTables() override;
  DemuxVideoInfo* GetVideoInfo() override;
  HRESULT SetDefaultVideoSize(int width, int height) override;
  HRESULT GetDefaultVideoSize(int* width, int* height) override;
  HRESULT SetLogFlag(int value) override;
  HRESULT SetPinBuffers(int video_buffers, int audio_buffers, int buffer_size) override;
  HRESULT GetPinBuffers(int* video_buffers, int* audio_buffers, int* buffer_size) override;

  // IZunDemuxSettings
  void ReloadSettings() override { ReloadVideoPtsOffset(); }

  // For the pins.
  void ProcessSample(IMediaSample* sample);
  void HandleEndOfStream();
  void DeliverBeginFlushAll();
  void DropPendingProgramSamples();
  void BeginProgramFlush();
  void EndProgramFlush();
  void DeliverEndFlushAll();
  HRESULT CreateOutputPins();
  void RemoveOutputPins();
  void ComputeDuration();
  bool SetInputType(const GUID& subtype);
  void SetAudioPayload(bool payload);
  // Rewrites a "Video" or "Audio" type as another maker's capture filter in the graph
  // described its stream (ReadCaptureCard).
  void AdaptToCaptureCard(PinKind kind, const CaptureCardReport& report, CMediaType& stored);
  REFERENCE_TIME Duration() const { return duration_; }
  CZunInputPin* InputPin() { return input_.get(); }
  CZunOutputPin* OutputPin(PinKind kind) const { return outputs_[static_cast<std::size_t>(kind)]; }
  // Reads the program-stream video offset from the registry (at Pause and when the page applies).
  void ReloadVideoPtsOffset();

  // For tests.
  bool AudioPayload();
  int InputMode();

 private:
  // IDumpData lives in an object of its own: its Stop would otherwise be the filter's.
  class DumpInterface final : public IDumpData {
   public:
    explicit DumpInterface(CZunFilter* filter) : filter_(filter) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return filter_->QueryInterface(riid, object); }
    ULONG AddRef() override { return filter_->AddRef(); }
    ULONG Release() override { return filter_->Release(); }
    HWND SetNotifyWindow(HWND window) override;
    int Open(const char* path, int size_mb) override;
    int Start() override;
    int Stop() override;
    LONGLONG GetBytesWritten() override;

   private:
    CZunFilter* const filter_;
  };

  // OutputSink
  bool PinConnected(PinKind pin) override;
  bool Deliver(PinKind pin, const OutputSample& sample) override;
  std::optional<std::int64_t> StreamTime() override;

  // A sample the core produced under the list lock, delivered once the lock is let go.
  struct PendingSample {
    PinKind pin;
    std::size_t offset;  // into pending_bytes_
    std::size_t length;
    bool has_time;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    bool discontinuity;
  };
  // Hands the samples the core produced to the output pins (streaming thread only, without
  // the list lock: a pin may wait for a free buffer or a place in its queue).
  void DeliverPending();

  CCritSec filter_lock_;
  CCritSec pin_list_lock_;
  std::mutex core_lock_;  // the list lock: everything the streaming thread shares
  // Held while samples go to the output pins; their queues change only under it.
  std::mutex delivery_lock_;
  std::mutex clock_lock_;
  std::vector<PendingSample> pending_;  // under core_lock_
  std::vector<std::uint8_t> pending_bytes_;
  // A program change began a flush of "Video" and "Audio" that the streaming thread ends
  // (under the list lock).
  bool program_flush_ = false;
  std::vector<PendingSample> delivering_;  // the streaming thread's own
  std::vector<std::uint8_t> delivering_bytes_;
  zun::com::ComPtr<IReferenceClock> stream_clock_;

  std::unique_ptr<CZunInputPin> input_;
  std::array<CZunOutputPin*, kPinKinds> outputs_{};
  std::vector<std::unique_ptr<CZunOutputPin>> output_objects_;
  // Pins removed from the list live on with the filter: an enumerator or a caller may
  // still hold one (their references are the filter's).
  std::vector<std::unique_ptr<CZunOutputPin>> retired_pins_;
  std::vector<CZunOutputPin*> pin_order_;

  DemuxCore core_{*this};
  int default_width_ = 720;
  int default_height_ = 576;
  REFERENCE_TIME duration_ = 0;
  DumpFile dump_;
  DumpInterface dump_interface_{this};
};

}  // namespace zun::demux
