// The sound card's mixer and its capture inputs.
//
// The card's analog sound reaches the computer through the sound card's line input.
// CAudioMixer chooses the sound card by name, sets the output volume, mute and the
// left/right/stereo mode, mutes the line input for DVB-T and opens it for the analog
// sources, keeps the mute state every playback source had at start and puts it back at
// exit, and selects and levels the recording input on the input pins of the card's audio
// capture device (IAMAudioInputMixer) for analog recording. Closed, it ignores every call.
// When no capture device carries the mixer's name, the mixer still controls playback and
// only the capture-input calls fail.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "com/ptr.h"
#include "media/interfaces.h"
#include "tvcore/message_caption.h"
#include "tvcore/settings.h"
#include "tvcore/sound_card.h"

namespace zun::tvcore {

// The mixer's texts (shown with the caption of the TV program's boxes).
inline constexpr const char* kNoMixerText =
    "There are no mixer devices installed.\nThe Interactive Record and Time Shift functions will not work!";
inline constexpr const char* kMixerOpenErrorText = "Mixer  open Error!";

class CAudioMixer {
 public:
  static constexpr int kMaxSources = 20;
  static constexpr int kMaxInputPins = 20;
  static constexpr LONG kNoLine = -16;
  static constexpr int kMaxVolumeLevel = 32;

  // Audio states of SetChannelMode.
  static constexpr int kLeft = 0;
  static constexpr int kRight = 1;
  static constexpr int kMute = 2;
  static constexpr int kStereo = 3;

  // `device_name`: [HW_INFO] SoundCard (empty: the system's choice). The channel type
  // ([AudioControl] ChannelType) is read once here.
  CAudioMixer(SoundCardSystem& cards, const TvSettings& settings, std::string device_name);
  virtual ~CAudioMixer();
  CAudioMixer(const CAudioMixer&) = delete;
  CAudioMixer& operator=(const CAudioMixer&) = delete;

  // Opens the card named like the device name (case ignored), else the Sound Mapper's
  // playback device, else mixer 0; reads its sources and finds its capture device. 1 or 0.
  int Open(HWND__* callback_window);
  bool Opened() const { return opened_; }

  void SetChannelMode(int state);
  int SetVolume(LONG left, LONG right);
  LONG GetVolume(int first) const;
  void ProbeSourceMutes();
  void RestoreSourceMutes();
  int SelectSourceByName(const std::string& name, DWORD component_type);
  LONG SelectSourceLine(int mute);
  int SetSourceLineState(int mute);
  LONG GetSourceMute(LONG line_id) const;

  HRESULT EnableInputPin(int index);
  HRESULT SetInputMixLevel(int level, int index);
  int GetInputMixLevel(int index);
  HRESULT SelectLineInput();
  int FindEnabledInput();
  std::string GetInputName();
  int InputPinCount() const { return static_cast<int>(input_pins_.size()); }
  const std::vector<std::string>& InputPinNames() const { return input_pin_names_; }

  void SetCaptureDeviceName(const std::string& name) { device_name_ = name; }
  const std::string& GetCaptureDeviceName() const { return device_name_; }
  const std::vector<std::string>& MixerNames() const { return mixer_names_; }
  int MixerCount() const { return mixer_count_; }
  LONG CurrentLineId() const { return current_line_id_; }
  LONG LineInLineId() const { return line_in_line_id_; }
  int SavedMute(int source) const { return saved_mutes_.at(static_cast<size_t>(source)); }

 private:
  struct Source {
    MixerLine line;
    MixerControl mute;
  };

  // Opens the first mixer whose name equals the device name ignoring case.
  bool OpenByName();
  void ShowWarning(const char* text) const;
  bool ReadLines();
  void FindCaptureDevice();
  std::optional<MixerLine> TargetLine() const;
  std::optional<LONG> ReadMute(const MixerControl& control) const;
  IAMAudioInputMixer* InputMixer(int index) const;
  BOOL PinEnabled(int index) const;
  int FirstEnabled() const;
  int LastEnabled() const;

  SoundCardSystem& cards_;
  const TvSettings& settings_;
  std::string device_name_;
  const int channel_type_;
  HWND__* callback_window_ = nullptr;
  int mixer_count_ = 0;
  std::unique_ptr<SoundCardMixer> mixer_;
  bool opened_ = false;
  std::vector<Source> sources_;
  int source_count_ = 0;
  std::array<int, kMaxSources> saved_mutes_{};
  std::string line_in_name_;
  LONG line_in_line_id_ = kNoLine;
  LONG current_line_id_ = kNoLine;
  zun::com::ComPtr<IBaseFilter> capture_filter_;
  std::vector<zun::com::ComPtr<IPin>> input_pins_;
  std::vector<std::string> input_pin_names_;
  std::vector<zun::com::ComPtr<IAMAudioInputMixer>> input_mixers_;
  std::vector<std::string> mixer_names_;
};

}  // namespace zun::tvcore
