/*
 * Opens the mixer of the sound card the TV program uses and controls its mute, volume and inputs.
 * Open must succeed before the other operations have an effect: it picks the card by name, lists
 * its playback sources that have a mute, and looks up the capture filter of the same name with its
 * input pins. Volume and channel mode act on one target line chosen by the channel type. Source
 * muting acts on the line last selected, so a selection has to come before SetSourceLineState. The
 * input pin methods use parallel lists that share one index.
 */
#include "tvcore/audio_mixer.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "com/factory.h"
#include "com/task_memory.h"
#include "media/guids.h"
#include "tvcore/sound_mapper.h"
#include "win/msgbox.h"

namespace zun::tvcore {
namespace {

constexpr int kRecordingDestination = 1;
constexpr int kPlaybackDestination = 0;
constexpr LONG kMuted = 1;
constexpr LONG kFullScale = 65535;
// Mix levels pass through this class in thousandths: 500 stands for 0.5 at the pin.
constexpr double kMixLevelScale = 1000.0;

// Comparing the sizes first keeps std::equal from reading past the end of b. The casts matter
// because tolower is undefined for negative char values.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != L'\0'; ++text) narrow.push_back(static_cast<char>(*text));
  return narrow;
}

}  // namespace

CAudioMixer::CAudioMixer(SoundCardSystem& cards, const TvSettings& settings, std::string device_name)
    : cards_(cards), settings_(settings), device_name_(std::move(device_name)), channel_type_(settings.ChannelType()) {
  // -1 means that no mute was recorded for the source; ProbeSourceMutes puts 1 where it finds one.
  saved_mutes_.fill(-1);
}

CAudioMixer::~CAudioMixer() = default;

void CAudioMixer::ShowWarning(const char* text) const {
  MessageBox(nullptr, text, kMessageCaption, MB_ICONWARNING);
}

// Counts ids upward until one does not open, which is also how the end of the cards is noticed.
// Mixers that do not match are closed again as the loop goes on.
bool CAudioMixer::OpenByName() {
  for (int id = 0;; ++id) {
    std::unique_ptr<SoundCardMixer> mixer = cards_.Open(id, callback_window_);
    if (!mixer) return false;
    if (SameIgnoringCase(mixer->Name(), device_name_)) {
      mixer_ = std::move(mixer);
      opened_ = true;
      return true;
    }
  }
}

// Tries the configured card, then the system's preferred playback device, then device 0. The
// callback window is stored first because OpenByName passes it on.
int CAudioMixer::Open(HWND__* callback_window) {
  callback_window_ = callback_window;
  mixer_count_ = cards_.MixerCount();
  if (mixer_count_ <= 0) {
    ShowWarning(kNoMixerText);
    return 0;
  }
  if (!OpenByName()) {
    device_name_ = ReadSoundMapperPlayback();
    settings_.SetSoundCardName(device_name_);
    if (!OpenByName()) {
      std::unique_ptr<SoundCardMixer> first = cards_.Open(0, callback_window_);
      if (!first) {
        ShowWarning(kMixerOpenErrorText);
        return 0;
      }
      // The name of the card actually opened goes into the settings and the system's preference,
      // so that a later search by name can find it.
      device_name_ = first->Name();
      settings_.SetSoundCardName(device_name_);
      WriteSoundMapperPlayback(device_name_);
      mixer_ = std::move(first);
      opened_ = true;
    }
  }
  // The lists are filled by appending, so they are emptied here in case the mixer is opened again.
  mixer_names_.clear();
  input_pins_.clear();
  input_pin_names_.clear();
  input_mixers_.clear();
  // mixer_ is set by now, so clearing opened_ is what makes the public operations refuse after a
  // failure.
  if (!ReadLines()) {
    opened_ = false;
    return 0;
  }
  // A missing capture device does not fail the call. GetInputName runs for its side effect: it may
  // replace the line-in name that ReadLines took from the playback side.
  FindCaptureDevice();
  GetInputName();
  return 1;
}

// One device whose name cannot be read fails the whole call. Playback sources without a readable
// mute are merely left out, so a position in sources_ need not equal the source index; other
// methods take that index from the line id.
bool CAudioMixer::ReadLines() {
  for (int id = 0; id < mixer_count_; ++id) {
    const std::optional<std::string> name = cards_.MixerName(id);
    if (!name) return false;
    mixer_names_.push_back(*name);
  }
  sources_.clear();
  const std::optional<MixerLine> playback = mixer_->Destination(kPlaybackDestination);
  source_count_ = playback ? playback->source_count : 0;
  for (int index = 0; index < source_count_ && index < kMaxSources; ++index) {
    const std::optional<MixerLine> line = mixer_->Source(kPlaybackDestination, index);
    if (!line) continue;
    const std::optional<MixerControl> mute = mixer_->Control(line->line_id, ControlKind::kMute);
    if (!mute || !ReadMute(*mute)) continue;
    sources_.push_back({*line, *mute});
    if (line->component_type == MIXERLINE_COMPONENTTYPE_SRC_LINE) {
      line_in_name_ = line->name;
      line_in_line_id_ = static_cast<LONG>(line->line_id);
    }
  }
  saved_mutes_.fill(-1);
  return true;
}

void CAudioMixer::FindCaptureDevice() {
  zun::com::ComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devices.PutVoid()))) {
    return;
  }
  zun::com::ComPtr<IEnumMoniker> monikers;
  // An empty category answers S_FALSE with no enumerator, which a FAILED test would let through.
  if (devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, monikers.Put(), 0) != S_OK || !monikers) return;
  zun::com::ComPtr<IMoniker> moniker;
  for (int listed = 0; listed < mixer_count_ && monikers->Next(1, moniker.Put(), nullptr) == S_OK; ++listed) {
    wchar_t* name = nullptr;
    if (FAILED(moniker->ReadProperty(L"FriendlyName", &name)) || name == nullptr) continue;
    const std::string friendly = Narrow(name);
    // ReadProperty's string belongs to the caller and is freed before the comparison, so that no
    // path leaks it.
    CoTaskMemFree(name);
    if (friendly != device_name_) continue;
    if (FAILED(moniker->BindToObject(IID_IBaseFilter, capture_filter_.PutVoid()))) return;
    break;
  }
  if (!capture_filter_) return;
  zun::com::ComPtr<IEnumPins> pins;
  if (FAILED(capture_filter_->EnumPins(pins.Put())) || !pins) return;
  zun::com::ComPtr<IPin> pin;
  while (input_pins_.size() < kMaxInputPins && pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) continue;
    // QueryPinInfo returns the filter with an added reference, which has to be released even for
    // pins that are skipped.
    if (info.pFilter != nullptr) info.pFilter->Release();
    if (info.dir != PINDIR_INPUT) continue;
    // The three lists grow together so that one index fits them all. A pin without the mixer
    // interface still gets an entry, a null one.
    input_pins_.push_back(pin);
    input_pin_names_.push_back(Narrow(info.achName));
    input_mixers_.push_back(pin.As<IAMAudioInputMixer>());
  }
}

// Channel type 0 works on the speakers' master line, other types on the wave output line.
std::optional<MixerLine> CAudioMixer::TargetLine() const {
  return mixer_->LineOfType(channel_type_ == 0 ? MIXERLINE_COMPONENTTYPE_DST_SPEAKERS
                                               : MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
}

// The first channel's value speaks for the whole control.
std::optional<LONG> CAudioMixer::ReadMute(const MixerControl& control) const {
  std::vector<LONG> values;
  if (!mixer_->GetValues(control, values) || values.empty()) return std::nullopt;
  return values.front();
}

// Muting leaves the volume alone; the other states clear the mute and then write the stored level
// to the sides in use, with 0 on the other side.
void CAudioMixer::SetChannelMode(int state) {
  if (!opened_) return;
  const std::optional<MixerLine> target = TargetLine();
  if (target) {
    if (const std::optional<MixerControl> mute = mixer_->Control(target->line_id, ControlKind::kMute)) {
      mixer_->SetValues(
          *mute, std::vector<LONG>(static_cast<size_t>(std::max(mute->channels, 1)), state == kMute ? kMuted : 0));
    }
  }
  if (state == kMute) return;
  // Multiplying before dividing keeps the precision: a volume of kMaxVolumeLevel gives the full
  // 65535, while dividing first would turn the lower ones into 0.
  const LONG level = static_cast<LONG>(settings_.Volume()) * kFullScale / kMaxVolumeLevel;
  if (state == kLeft) SetVolume(level, 0);
  if (state == kRight) SetVolume(0, level);
  if (state == kStereo) SetVolume(level, level);
}

int CAudioMixer::SetVolume(LONG left, LONG right) {
  if (!opened_) return 0;
  const std::optional<MixerLine> target = TargetLine();
  if (!target) return 0;
  const std::optional<MixerControl> volume = mixer_->Control(target->line_id, ControlKind::kVolume);
  // A line without a volume control counts as success, since there is nothing to set.
  if (!volume) return 1;
  std::vector<LONG> values(static_cast<size_t>(std::max(volume->channels, 1)), 0);
  // The right value is written first because front and back are the same element on a uniform
  // control, where the left value then wins: left 300 and right 500 give 300.
  values.back() = std::clamp(right, volume->minimum, volume->maximum);
  values.front() = std::clamp(left, volume->minimum, volume->maximum);
  return mixer_->SetValues(*volume, values) ? 1 : 0;
}

// Returns 0 while not open, but -1 when the line, its volume control or the values are missing. On
// a uniform control both sides give the same value.
LONG CAudioMixer::GetVolume(int first) const {
  if (!opened_) return 0;
  const std::optional<MixerLine> target = TargetLine();
  if (!target) return -1;
  const std::optional<MixerControl> volume = mixer_->Control(target->line_id, ControlKind::kVolume);
  std::vector<LONG> values;
  if (!volume || !mixer_->GetValues(*volume, values) || values.empty()) return -1;
  return first != 0 ? values.front() : values.back();
}

// Records muted sources without erasing earlier marks; ReadLines is what resets them to -1.
void CAudioMixer::ProbeSourceMutes() {
  if (!opened_) return;
  for (const Source& source : sources_) {
    const int index = static_cast<int>(source.line.line_id >> 16);
    if (index >= kMaxSources) continue;
    if (ReadMute(source.mute) == kMuted) saved_mutes_[static_cast<size_t>(index)] = 1;
  }
}

// Writes to the sources as a whole, not just the recorded ones: a source without a recorded mute
// is unmuted. SelectSourceByName is needed in the loop because SetSourceLineState acts on the
// selected line.
void CAudioMixer::RestoreSourceMutes() {
  if (!opened_) return;
  for (const Source& source : sources_) {
    SelectSourceByName(source.line.name, source.line.component_type);
    const int index = static_cast<int>(source.line.line_id >> 16);
    SetSourceLineState(index < kMaxSources && saved_mutes_[static_cast<size_t>(index)] == 1 ? 1 : 0);
  }
}

int CAudioMixer::SelectSourceByName(const std::string& name, DWORD component_type) {
  // Cleared first so that a failed search does not leave the previous line selected.
  current_line_id_ = kNoLine;
  if (!opened_) return 0;
  for (const Source& source : sources_) {
    if (source.line.name == name && source.line.component_type == component_type) {
      current_line_id_ = static_cast<LONG>(source.line.line_id);
      return 1;
    }
  }
  return 0;
}

LONG CAudioMixer::SelectSourceLine(int mute) {
  if (!opened_ || line_in_line_id_ == kNoLine) return 0;
  current_line_id_ = line_in_line_id_;
  // Read before the change so that the caller gets the old state and can put it back later.
  const LONG previous = GetSourceMute(line_in_line_id_);
  SetSourceLineState(mute);
  return previous;
}

int CAudioMixer::SetSourceLineState(int mute) {
  if (!opened_) return 0;
  const DWORD index = static_cast<DWORD>(current_line_id_) >> 16;
  if (index >= kMaxSources) return 0;
  for (const Source& source : sources_) {
    // sources_ holds playback lines only, so the high half of the id is enough to tell them apart.
    if ((source.line.line_id >> 16) != index) continue;
    return mixer_->SetValues(source.mute, std::vector<LONG>(static_cast<size_t>(std::max(source.mute.channels, 1)),
                                                            mute != 0 ? kMuted : 0))
               ? 1
               : 0;
  }
  return 0;
}

LONG CAudioMixer::GetSourceMute(LONG line_id) const {
  if (!opened_) return 0;
  for (const Source& source : sources_)
    if (static_cast<LONG>(source.line.line_id) == line_id) return ReadMute(source.mute).value_or(0);
  return 0;
}

// The shared check for the input pin methods. Null also means a pin without the mixer interface;
// the pointer still belongs to input_mixers_ and must not be released by the caller.
IAMAudioInputMixer* CAudioMixer::InputMixer(int index) const {
  if (!opened_ || index < 0 || index >= InputPinCount()) return nullptr;
  return input_mixers_[static_cast<size_t>(index)].Get();
}

HRESULT CAudioMixer::EnableInputPin(int index) {
  IAMAudioInputMixer* input = InputMixer(index);
  return input != nullptr ? input->put_Enable(TRUE) : E_FAIL;
}

HRESULT CAudioMixer::SetInputMixLevel(int level, int index) {
  IAMAudioInputMixer* input = InputMixer(index);
  return input != nullptr ? input->put_MixLevel(level / kMixLevelScale) : E_FAIL;
}

// Failures come in two values: -1 when not open or without pins, E_FAIL when this pin cannot be
// read.
int CAudioMixer::GetInputMixLevel(int index) {
  if (!opened_ || input_pins_.empty()) return -1;
  IAMAudioInputMixer* input = InputMixer(index);
  double level = 0;
  if (input == nullptr || FAILED(input->get_MixLevel(&level))) return E_FAIL;
  return static_cast<int>(level * kMixLevelScale);
}

// An exact match with the line-in name is preferred; otherwise the first pin with "Line" in its
// name is enabled.
HRESULT CAudioMixer::SelectLineInput() {
  if (!opened_) return E_FAIL;
  int chosen = -1;
  if (!line_in_name_.empty()) {
    const auto named = std::find(input_pin_names_.begin(), input_pin_names_.end(), line_in_name_);
    if (named != input_pin_names_.end()) chosen = static_cast<int>(named - input_pin_names_.begin());
  }
  if (chosen < 0) {
    const auto line = std::find_if(input_pin_names_.begin(), input_pin_names_.end(),
                                   [](const std::string& name) { return name.find("Line") != std::string::npos; });
    if (line != input_pin_names_.end()) chosen = static_cast<int>(line - input_pin_names_.begin());
  }
  if (chosen < 0) return E_FAIL;
  return EnableInputPin(chosen);
}

// A pin whose state cannot be read counts as disabled.
BOOL CAudioMixer::PinEnabled(int index) const {
  BOOL enabled = FALSE;
  IAMAudioInputMixer* input = InputMixer(index);
  if (input == nullptr || FAILED(input->get_Enable(&enabled))) return FALSE;
  return enabled;
}

int CAudioMixer::FirstEnabled() const {
  for (int index = 0; index < InputPinCount(); ++index)
    if (PinEnabled(index)) return index;
  return -1;
}

int CAudioMixer::LastEnabled() const {
  for (int index = InputPinCount() - 1; index >= 0; --index)
    if (PinEnabled(index)) return index;
  return -1;
}

// Finds the input in use by switching pins and watching which ones still report enabled, so the
// call changes the card's state. If a pin lacks the mixer interface, it answers 0 without probing.
int CAudioMixer::FindEnabledInput() {
  if (!opened_ || input_pins_.empty()) return -1;
  for (int index = 0; index < InputPinCount(); ++index)
    if (InputMixer(index) == nullptr) return 0;
  const int last_pin = InputPinCount() - 1;
  const int first_found = FirstEnabled();
  const int last_found = LastEnabled();
  // When no pin reports enabled, the search spans the whole range from 0 to the last pin.
  const int first = first_found < 0 ? 0 : first_found;
  const int last = last_found < 0 ? last_pin : last_found;
  if (first == last) return first;
  // With first 0 and last 3, pin 1 is enabled as a test: if pin 0 still reports enabled the answer
  // is 3, otherwise 0. From here on, each path enables the pin it returns just before returning.
  if (last - first > 1) {
    EnableInputPin(first + 1);
    if (std::max(FirstEnabled(), 0) == first) {
      EnableInputPin(last);
      return last;
    }
    EnableInputPin(first);
    return first;
  }
  // Neighbours: enabling one of them and then another pin shows which one the card keeps.
  EnableInputPin(last);
  // No pin follows last here, so pin 0 serves as the test. With pins 0 and 1 both enabled, 1 and
  // then 0 are switched on: if 1 still reports enabled the answer is 0, otherwise 1.
  if (last == last_pin) {
    EnableInputPin(0);
    if (std::max(LastEnabled(), 0) != first) {
      EnableInputPin(first);
      return first;
    }
    EnableInputPin(last);
    return last;
  }
  // last + 1 exists because last is below last_pin. With first 0 and last 1, pin 2 is the test: if
  // pin 1 is then the lowest one enabled the answer is 0, otherwise 1.
  EnableInputPin(last + 1);
  if (std::max(FirstEnabled(), 0) != last) {
    EnableInputPin(last);
    return last;
  }
  EnableInputPin(first);
  return first;
}

// Also updates line_in_name_, which SelectLineInput compares with the pin names. Just the first
// recording source of the line type counts; if its name is empty, the name found earlier stays.
std::string CAudioMixer::GetInputName() {
  if (!opened_) return {};
  const std::optional<MixerLine> recording = mixer_->Destination(kRecordingDestination);
  const int sources = recording ? recording->source_count : 0;
  for (int index = 0; index < sources; ++index) {
    const std::optional<MixerLine> line = mixer_->Source(kRecordingDestination, index);
    if (!line || line->component_type != MIXERLINE_COMPONENTTYPE_SRC_LINE) continue;
    if (!line->name.empty()) line_in_name_ = line->name;
    break;
  }
  return line_in_name_;
}

}  // namespace zun::tvcore
