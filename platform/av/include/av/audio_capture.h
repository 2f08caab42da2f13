// The sound card's capture device: a filter of the audio-input device category, one per
// sound card that records, found by the card's name (its friendly name).
//
// Its input pins are the card's recording inputs, named like them; each answers
// IAMAudioInputMixer: put_Enable/get_Enable select the input for recording and read whether
// it is, put_MixLevel/get_MixLevel set and read its recording level from 0 to 1. On ALSA
// (AlsaCaptureInputs) the inputs are the items of the card's capture-source selector when
// it has one (one input recorded at a time: enabling one leaves the others off, disabling
// the selected one changes nothing), else its controls with a capture switch (each on or
// off by itself); the level is the input's own capture volume, or the card's "Capture"
// volume for an input without one. The input pins take no connection.
//
// The output pin "Capture" gives the PCM recorded from an ALSA PCM device: 16-bit,
// mono or stereo, 8 to 48 kHz (48 kHz stereo offered first), in samples of about 20 ms
// stamped from 0 at each run by the number of frames recorded, the first one a
// discontinuity. Recording runs from pause to stop on a thread of its own.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av/alsa_cards.h"
#include "media/base_pins.h"
#include "media/registry.h"

struct _snd_pcm;

// The class of the sound cards' capture devices.
inline constexpr CLSID CLSID_AudioRecord = zun::com::MakeGuid("{E30629D2-27E5-11CE-875D-00608CB78066}");

namespace zun::av {

inline constexpr wchar_t kCaptureOutputPinName[] = L"Capture";

// A sound card's recording inputs and their controls.
class CaptureInputs {
 public:
  virtual ~CaptureInputs() = default;
  virtual int Count() const = 0;
  virtual std::string Name(int input) const = 0;
  // Each false when the control cannot be read or set.
  virtual bool Enabled(int input, bool& enabled) const = 0;
  virtual bool SetEnabled(int input, bool enable) = 0;
  virtual bool Level(int input, double& level) const = 0;  // 0..1
  virtual bool SetLevel(int input, double level) = 0;
};

// The recording inputs of ALSA card `card_index` on its mixer; null when the mixer cannot
// be opened.
std::unique_ptr<CaptureInputs> OpenAlsaCaptureInputs(int card_index);

class CAudioCaptureFilter;

class CAudioInputPin final : public CBasePin, public IAMAudioInputMixer {
 public:
  CAudioInputPin(CAudioCaptureFilter* filter, CCritSec* lock, const std::wstring& name, int input);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT CheckMediaType(const CMediaType*) override { return VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT EndOfStream() override { return S_OK; }

  HRESULT put_Enable(BOOL enable) override;
  HRESULT get_Enable(BOOL* enabled) override;
  // E_INVALIDARG outside 0..1 (there is no automatic gain).
  HRESULT put_MixLevel(double level) override;
  HRESULT get_MixLevel(double* level) override;

 private:
  CAudioCaptureFilter* const capture_;
  const int input_;
};

class CCaptureOutputPin final : public CBaseOutputPin {
 public:
  CCaptureOutputPin(CAudioCaptureFilter* filter, CCritSec* lock);
  ~CCaptureOutputPin() override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // Opens the recording device and starts the recording thread; the device's failure
  // fails the pause.
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

 private:
  void Record(_snd_pcm* pcm, int frame_bytes, int rate);
  void StopRecording();

  CAudioCaptureFilter* const capture_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class CAudioCaptureFilter final : public CBaseFilter {
 public:
  // `inputs` may be null (no input pins); `pcm_devices` are tried in order when recording
  // starts.
  CAudioCaptureFilter(const std::wstring& name, std::unique_ptr<CaptureInputs> inputs,
                      std::vector<std::string> pcm_devices, IUnknown* outer = nullptr);
  ~CAudioCaptureFilter() override;

  int GetPinCount() override;
  CBasePin* GetPin(int index) override;
  // The input pins come first, then the output pin.
  CCaptureOutputPin* OutputPin() { return &output_; }

  CaptureInputs* Inputs() { return inputs_.get(); }
  const std::vector<std::string>& PcmDevices() const { return pcm_devices_; }
  // Guards the inputs' controls, which every pin and thread reach through the filter.
  std::mutex& ControlLock() { return control_lock_; }

 private:
  CCritSec lock_;
  std::mutex control_lock_;
  std::unique_ptr<CaptureInputs> inputs_;
  std::vector<std::string> pcm_devices_;
  std::vector<std::unique_ptr<CAudioInputPin>> input_pins_;
  CCaptureOutputPin output_;
};

// The capture device of an ALSA card as the device enumerator lists it: the card's name as
// friendly name; binding makes the filter on the card's mixer and PCM devices. The library
// lists one for every card that records, each time the enumerator is asked.
zun::media::DeviceRegistration AlsaCaptureDevice(const AlsaCard& card);

}  // namespace zun::av
