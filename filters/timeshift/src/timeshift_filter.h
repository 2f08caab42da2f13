// CTimeShiftFilter: passes video and audio samples through while live; in time-shift mode
// stores them in the time-shift file while paused, and plays them on from the file,
// delayed, through a reader thread while it goes on storing the live input.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/base_pins.h"
#include "media/output_queue.h"
#include "timeshift/izuntimeshift.h"
#include "timeshift/record_store.h"

namespace zun::timeshift {

class CTimeShiftFilter;
class CTimeShiftOutputPin;

class CTimeShiftInputPin final : public CBaseInputPin {
 public:
  CTimeShiftInputPin(CTimeShiftFilter* filter, CCritSec* lock, HRESULT* result, const wchar_t* name, bool video);
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT BreakConnect() override;

  void SetOutput(CTimeShiftOutputPin* output) { output_ = output; }
  bool IsVideo() const { return video_; }
  // The first live sample after a return to live flushes downstream and is a discontinuity.
  void MarkReturnToLive() { flush_due_ = true; }
  bool TakeReturnToLive() { return flush_due_.exchange(false); }
  void SetSetting(LONG value) { setting_ = value; }
  void SetPair(LONG first, LONG second) {
    pair_[0] = first;
    pair_[1] = second;
  }
  void SetMark(LONG value) { mark_ = value; }
  LONG LastAllocatorBuffers();
  LONG LastAllocatorBufferSize();

 private:
  CTimeShiftFilter* const ts_;
  const bool video_;
  CTimeShiftOutputPin* output_ = nullptr;
  CCritSec receive_lock_;
  std::atomic<bool> flush_due_{false};
  bool in_receive_ = false;
  zun::com::ComPtr<IMemAllocator> last_allocator_;
  std::mutex allocator_mutex_;
  // Values the property page stores; nothing reads them.
  LONG setting_ = 0;
  LONG pair_[2] = {0, 0};
  LONG mark_ = 0;
};

class CTimeShiftOutputPin final : public CQueuedOutputPin {
 public:
  CTimeShiftOutputPin(CTimeShiftFilter* filter, CCritSec* lock, HRESULT* result, const wchar_t* name,
                      CTimeShiftInputPin* input);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // Asks the graph to join the input's upstream pin again with the type agreed here.
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT Notify(IBaseFilter* sender, Quality quality) override;

 private:
  CTimeShiftInputPin* const input_;
};

// IZunTimeShift::Pause and IMediaFilter::Pause share a name and a signature: each is
// implemented in a base of its own, so neither overrides the other.
struct CTimeShiftControl : IZunTimeShift {
  HRESULT Pause() final { return PauseStoring(); }
  virtual HRESULT PauseStoring() = 0;
};
class CTimeShiftGraphFilter : public CBaseFilter {
 public:
  using CBaseFilter::CBaseFilter;
  HRESULT Pause() final { return PauseFilter(); }
  virtual HRESULT PauseFilter() = 0;
};

class CTimeShiftFilter final : public CTimeShiftGraphFilter,
                               public ISpecifyPropertyPages,
                               public IZunTimeShiftProp,
                               public CTimeShiftControl {
 public:
  static constexpr REFERENCE_TIME kPlaybackDelay = 3'000'000;  // 0.3 s
  static constexpr REFERENCE_TIME kPacingLead = 15'000'000;    // 1.5 s
  static constexpr REFERENCE_TIME kSkipSpan = 100'000'000;     // 10 s

  CTimeShiftFilter(IUnknown* outer, HRESULT* result);
  ~CTimeShiftFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
  int GetPinCount() override { return 4; }
  CBasePin* GetPin(int index) override;
  HRESULT Stop() override;
  HRESULT PauseFilter() override;

  HRESULT GetPages(CAUUID* pages) override;

  // IZunTimeShift
  HRESULT StopTimeShift() override;
  HRESULT StartTimeShift() override;
  HRESULT Resume() override;
  HRESULT SkipForward() override;
  HRESULT SetBufferSizeMB(DWORD megabytes) override;
  HRESULT SetFilePath(const char* path) override;
  HRESULT GetState() override { return mode_.load(); }
  // IZunTimeShift::Pause.
  HRESULT PauseStoring() override;

  // IZunTimeShiftProp
  HRESULT SetAudioSetting(LONG value) override;
  HRESULT SetVideoSetting(LONG value) override;
  HRESULT SetAudioPair(LONG first, LONG second) override;
  HRESULT SetVideoPair(LONG first, LONG second) override;
  HRESULT SetAudioMark(LONG value) override;
  HRESULT SetVideoMark(LONG value) override;
  HRESULT SetTimeShift(LONG on) override;
  HRESULT GetState(LONG* mode) override;
  HRESULT StartStoring() override;
  HRESULT StopStoring() override;
  HRESULT IsStoring(LONG* storing) override;

  // From the input pins.
  HRESULT HandleSample(CTimeShiftInputPin* pin, IMediaSample* sample);
  void InputDisconnected();

  const std::string& FilePath() const { return file_path_; }
  std::uint64_t SizeLimit() const { return size_limit_; }

 private:
  bool Running() const { return State() == State_Running; }
  void Store(CTimeShiftInputPin* pin, IMediaSample* sample);
  void StartReader();
  bool ReaderStarted();
  void StopReader();
  void ReaderLoop();
  // Moves the read position at least 10 s of stored video ahead; false when it reached
  // the end (the filter is then live again).
  bool SkipAhead();
  REFERENCE_TIME Now();
  REFERENCE_TIME ReaderNow();
  void ChooseDefaultDrive();

  CCritSec filter_lock_;
  CCritSec receive_lock_;
  std::unique_ptr<CTimeShiftInputPin> video_in_;
  std::unique_ptr<CTimeShiftInputPin> audio_in_;
  std::unique_ptr<CTimeShiftOutputPin> video_out_;
  std::unique_ptr<CTimeShiftOutputPin> audio_out_;

  std::atomic<int> mode_{0};
  std::atomic<int> storing_{0};
  std::atomic<int> skip_requested_{0};
  std::string file_path_;
  std::atomic<std::uint64_t> size_limit_{0};
  RecordStore store_;

  // Playback state.
  std::atomic<REFERENCE_TIME> time_offset_{0};
  REFERENCE_TIME first_stored_time_ = 0;
  bool note_first_time_ = true;
  std::atomic<bool> reader_done_{false};
  std::atomic<bool> video_discontinuity_due_{false};
  std::atomic<bool> video_discontinuity_due2_{false};
  std::atomic<bool> audio_discontinuity_due_{false};
  std::atomic<bool> audio_storing_allowed_{false};
  bool video_waits_for_sync_ = true;
  bool store_failure_reported_ = false;  // under the store's access lock

  std::mutex reader_mutex_;
  std::thread reader_;
  std::atomic<bool> reader_stop_{false};
  zun::com::ComPtr<IReferenceClock> reader_clock_;  // set before the reader starts
  HANDLE reader_wake_ = nullptr;                    // manual-reset: set to end the reader's pacing wait
};

}  // namespace zun::timeshift
