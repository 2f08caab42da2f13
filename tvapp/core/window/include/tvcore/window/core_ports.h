// The window's ports answered by the TV program's own core objects: the graph manager
// (and its making), the sound-card mixer and the tuning; and the neighbouring windows'
// place in the z-order.
#pragma once

#include <memory>
#include <string>

#include "tvcore/audio_mixer.h"
#include "tvcore/graph_manager.h"
#include "tvcore/tune_thread.h"
#include "tvcore/window/ports.h"
#include "ui/user.h"
#include "ui/window.h"

namespace zun::tvcore {

// Moves a neighbouring window in the z-order where the TV window asks it to go, neither
// moving, sizing nor activating it; `hide` hides it as well.
inline void PlaceWindowInZOrder(HWND window, ZPlace place, bool hide = false) {
  // A neighbour that has no window is skipped, so callers may pass a null handle unchecked.
  if (window == nullptr) return;
  // HWND_TOP raises the window inside the band it is already in; only the other two values move it
  // into or out of the topmost band. Any place other than those two is treated as kTop.
  const HWND after = place == ZPlace::kTopmost      ? HWND_TOPMOST
                     : place == ZPlace::kNotTopmost ? HWND_NOTOPMOST
                                                    : HWND_TOP;
  // The four zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE. Without SWP_NOACTIVATE the
  // raised window would take the keyboard focus from the TV window. No show flag is passed, so a
  // hidden window stays hidden, and a shown one stays shown unless `hide` is set.
  SetWindowPos(window, after, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (hide ? static_cast<UINT>(SWP_HIDEWINDOW) : 0u));
}

// Owns one graph manager and passes each call straight to it, with arguments and results
// unchanged, so the window's logic depends on TvGraph alone.
class GraphManagerPort final : public TvGraph {
 public:
  // `manager` must not be null: the methods dereference it without a check.
  explicit GraphManagerPort(std::unique_ptr<CGraphManager> manager) : m_(std::move(manager)) {}
  // For code that needs the concrete manager behind the port. The reference is good only while
  // this port lives, since the port keeps ownership.
  CGraphManager& Manager() { return *m_; }

  GraphMode Mode() const override { return m_->Mode(); }
  void SetMessageOwner(HWND owner) override { m_->SetMessageOwner(owner); }
  int BuildDVBTGraph() override { return m_->BuildDVBTGraph(); }
  int BuildAnalogPreview() override { return m_->BuildAnalogPreview(); }
  int BuildPlaybackGraph(const char* path, int* kind, int* duration) override {
    return m_->BuildPlaybackGraph(path, kind, duration);
  }
  int BuildAnalogRecord(const AnalogRecordingParams& params) override { return m_->BuildAnalogRecord(params); }
  int BuildAnalogTimeShift(const char* path, int extra) override { return m_->BuildAnalogTimeShift(path, extra); }
  int Run() override { return m_->Run(); }
  int Stop() override { return m_->Stop(); }
  HWND SetVideoOwner(HWND window) override { return m_->SetVideoOwner(window); }
  void SetVideoPosition(int x, int y, int width, int height) override { m_->SetVideoPosition(x, y, width, height); }
  void ShowVideo(int on) override { m_->ShowVideo(on); }
  void ClearVideo() override { m_->ClearVideo(); }
  int SetOverlayAspect(int on) override { return m_->SetOverlayAspect(on); }
  void SetOverlayAspectPrimary(int on) override { m_->SetOverlayAspectPrimary(on); }
  int SetAspectCallback(AspectRatioCallback callback) override { return m_->SetAspectCallback(callback); }
  int GetAspectRatio(int* x, int* y) override { return m_->GetAspectRatio(x, y); }
  int StopTimeShift() override { return m_->StopTimeShift(); }
  int StartTimeShift() override { return m_->StartTimeShift(); }
  int SetTimeShiftFile(const char* path) override { return m_->SetTimeShiftFile(path); }
  int SetRecordFile(const char* path) override { return m_->SetRecordFile(path); }
  int EnableMuxOutput() override { return m_->EnableMuxOutput(); }
  int SetMuxMode(int mode) override { return m_->SetMuxMode(mode); }
  void SetDemuxProgramList(const DemuxProgramList* list) override { m_->SetDemuxProgramList(list); }
  int SelectDemuxProgram(int index) override { return m_->SelectDemuxProgram(index); }
  int ResetTtxPages() override { return m_->ResetTtxPages(); }
  int SetAnalogInput(VideoSource video_source) override { return m_->SetAnalogInput(video_source); }
  int SetVideoStandard(int index) override { return m_->SetVideoStandard(index); }
  int SaveSnapshot(const char* path, int save, BYTE** picture, int from_decoder, const int* size) override {
    return m_->SaveSnapshot(path, save, picture, from_decoder, size);
  }
  GraphEvents DrainEvents() override { return m_->DrainEvents(); }

 private:
  // Destroying the port destroys the manager with it.
  std::unique_ptr<CGraphManager> m_;
};

class GraphManagerFactory final : public GraphFactory {
 public:
  // Each call makes a new manager and hands it over inside its port, so the caller owns both
  // through one pointer. A failed allocation throws; null is never returned.
  std::unique_ptr<TvGraph> Create(const std::string& sound_card_name) override {
    return std::make_unique<GraphManagerPort>(std::make_unique<CGraphManager>(sound_card_name));
  }
};

// Unlike the graph's port, this one only borrows its object.
class MixerPort final : public TvMixer {
 public:
  explicit MixerPort(CAudioMixer& mixer) : m_(mixer) {}
  int Open(HWND callback_window) override { return m_.Open(callback_window); }
  void SetChannelMode(int state) override { m_.SetChannelMode(state); }
  int SetVolume(LONG left, LONG right) override { return m_.SetVolume(left, right); }
  LONG GetVolume(int first) override { return m_.GetVolume(first); }
  void ProbeSourceMutes() override { m_.ProbeSourceMutes(); }
  void RestoreSourceMutes() override { m_.RestoreSourceMutes(); }
  LONG SelectSourceLine(int mute) override { return m_.SelectSourceLine(mute); }
  int SetSourceLineState(int mute) override { return m_.SetSourceLineState(mute); }
  std::string GetCaptureDeviceName() override { return m_.GetCaptureDeviceName(); }

 private:
  // Must outlive the port, which neither makes nor destroys the mixer.
  CAudioMixer& m_;
};

class TuningPort final : public TuneService {
 public:
  explicit TuningPort(TvTuning& tuning) : t_(tuning) {}
  int TuneChannel(const FreqChannel& channel) override { return t_.TuneChannel(channel); }
  int StartTune(const FreqChannel& channel, HWND window) override {
    // The callback holds its own copy of the window handle, so it can run after StartTune has
    // returned. PostMessage only queues kTuneEnded and does not wait for the window, which then
    // calls FinishTune from its own message handling. `window` must be a real handle: with null,
    // PostMessage puts the message in the calling thread's queue, addressed to no window.
    return t_.StartTune(channel, [window] { PostMessage(window, kTuneEnded, 0, 0); });
  }
  int FinishTune() override { return t_.FinishTune(); }
  void StopTuningThread() override { t_.StopTuningThread(); }
  int IsTuning() override { return t_.IsTuning(); }
  bool InTune() override { return t_.InTune(); }

 private:
  // Borrowed: the tuning must outlive the port.
  TvTuning& t_;
};

}  // namespace zun::tvcore
