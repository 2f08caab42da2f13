// The machine's sound cards as mixers, on ALSA's simple mixer interface.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "av/alsa_cards.h"
#include "tvcore/sound_card.h"

namespace zun::tvcore {
namespace {

constexpr int kPlayback = 0;
constexpr int kRecording = 1;
constexpr LONG kFullScale = 65535;

struct Element {
  std::string name;
  unsigned index = 0;
  DWORD component_type = 0;
};

DWORD SourceType(const std::string& name) {
  if (name.rfind("PCM", 0) == 0) return MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
  if (name.find("Line") != std::string::npos) return MIXERLINE_COMPONENTTYPE_SRC_LINE;
  if (name.find("Mic") != std::string::npos) return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  if (name.rfind("CD", 0) == 0) return MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
  return MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
}

class AlsaMixer final : public SoundCardMixer {
 public:
  AlsaMixer(snd_mixer_t* mixer, std::string name) : mixer_(mixer), name_(std::move(name)) {
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(mixer_); elem != nullptr; elem = snd_mixer_elem_next(elem)) {
      if (!snd_mixer_selem_is_active(elem)) continue;
      Element element{snd_mixer_selem_get_name(elem), snd_mixer_selem_get_index(elem), 0};
      const bool playback = snd_mixer_selem_has_playback_volume(elem) || snd_mixer_selem_has_playback_switch(elem);
      const bool capture = snd_mixer_selem_has_capture_volume(elem) || snd_mixer_selem_has_capture_switch(elem);
      if (playback && element.name == "Master" && !master_) {
        master_ = element;
        master_->component_type = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        continue;
      }
      element.component_type = SourceType(element.name);
      if (playback) lines_[kPlayback].push_back(element);
      if (capture) lines_[kRecording].push_back(element);
    }
  }
  ~AlsaMixer() override { snd_mixer_close(mixer_); }

  std::string Name() const override { return name_; }
  int DestinationCount() const override { return 2; }

  std::optional<MixerLine> Destination(int destination) const override {
    if (destination != kPlayback && destination != kRecording) return std::nullopt;
    MixerLine line;
    line.name = destination == kPlayback ? (master_ ? master_->name : "Master") : "Capture";
    line.component_type =
        destination == kPlayback ? MIXERLINE_COMPONENTTYPE_DST_SPEAKERS : MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    line.line_id = DestinationLineId(destination);
    line.destination = destination;
    line.source_count = static_cast<int>(lines_[destination].size());
    return line;
  }

  std::optional<MixerLine> Source(int destination, int source) const override {
    if ((destination != kPlayback && destination != kRecording) || source < 0 ||
        source >= static_cast<int>(lines_[destination].size()))
      return std::nullopt;
    const Element& element = lines_[destination][static_cast<size_t>(source)];
    return MixerLine{element.name, element.component_type, SourceLineId(destination, source), destination, 0};
  }

  std::optional<MixerLine> LineOfType(DWORD component_type) const override {
    if (component_type == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) return master_ ? Destination(kPlayback) : std::nullopt;
    if (component_type == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) return Destination(kRecording);
    for (int destination : {kPlayback, kRecording})
      for (size_t source = 0; source < lines_[destination].size(); ++source)
        if (lines_[destination][source].component_type == component_type)
          return Source(destination, static_cast<int>(source));
    return std::nullopt;
  }

  std::optional<MixerControl> Control(DWORD line_id, ControlKind kind) const override {
    bool capture = false;
    snd_mixer_elem_t* elem = Find(line_id, &capture);
    if (elem == nullptr) return std::nullopt;
    const bool present =
        kind == ControlKind::kMute
            ? (capture ? snd_mixer_selem_has_capture_switch(elem) : snd_mixer_selem_has_playback_switch(elem))
            : (capture ? snd_mixer_selem_has_capture_volume(elem) : snd_mixer_selem_has_playback_volume(elem));
    if (!present) return std::nullopt;
    MixerControl control;
    control.line_id = line_id;
    control.kind = kind;
    control.minimum = 0;
    control.maximum = kind == ControlKind::kMute ? 1 : kFullScale;
    control.channels =
        (capture ? snd_mixer_selem_is_capture_mono(elem) : snd_mixer_selem_is_playback_mono(elem)) ? 1 : 2;
    return control;
  }

  bool GetValues(const MixerControl& control, std::vector<LONG>& values) const override {
    snd_mixer_handle_events(mixer_);
    bool capture = false;
    snd_mixer_elem_t* elem = Find(control.line_id, &capture);
    if (elem == nullptr) return false;
    values.clear();
    long minimum = 0;
    long maximum = 0;
    if (control.kind == ControlKind::kVolume &&
        (capture ? snd_mixer_selem_get_capture_volume_range(elem, &minimum, &maximum)
                 : snd_mixer_selem_get_playback_volume_range(elem, &minimum, &maximum)) != 0)
      return false;
    for (int channel = 0; channel < control.channels; ++channel) {
      const auto id = Channel(channel);
      if (control.kind == ControlKind::kMute) {
        int on = 0;
        if ((capture ? snd_mixer_selem_get_capture_switch(elem, id, &on)
                     : snd_mixer_selem_get_playback_switch(elem, id, &on)) != 0)
          return false;
        values.push_back(on != 0 ? 0 : 1);
      } else {
        long raw = 0;
        if ((capture ? snd_mixer_selem_get_capture_volume(elem, id, &raw)
                     : snd_mixer_selem_get_playback_volume(elem, id, &raw)) != 0)
          return false;
        values.push_back(maximum > minimum ? static_cast<LONG>((raw - minimum) * kFullScale / (maximum - minimum)) : 0);
      }
    }
    return true;
  }

  bool SetValues(const MixerControl& control, const std::vector<LONG>& values) override {
    bool capture = false;
    snd_mixer_elem_t* elem = Find(control.line_id, &capture);
    if (elem == nullptr || values.empty()) return false;
    long minimum = 0;
    long maximum = 0;
    if (control.kind == ControlKind::kVolume &&
        (capture ? snd_mixer_selem_get_capture_volume_range(elem, &minimum, &maximum)
                 : snd_mixer_selem_get_playback_volume_range(elem, &minimum, &maximum)) != 0)
      return false;
    for (int channel = 0; channel < control.channels; ++channel) {
      const LONG value = values[std::min(static_cast<size_t>(channel), values.size() - 1)];
      const auto id = Channel(channel);
      int result = 0;
      if (control.kind == ControlKind::kMute) {
        result = capture ? snd_mixer_selem_set_capture_switch(elem, id, value != 0 ? 0 : 1)
                         : snd_mixer_selem_set_playback_switch(elem, id, value != 0 ? 0 : 1);
      } else {
        const long raw =
            minimum + (std::clamp<LONG>(value, 0, kFullScale) * (maximum - minimum) + kFullScale / 2) / kFullScale;
        result = capture ? snd_mixer_selem_set_capture_volume(elem, id, raw)
                         : snd_mixer_selem_set_playback_volume(elem, id, raw);
      }
      if (result != 0) return false;
    }
    return true;
  }

 private:
  static snd_mixer_selem_channel_id_t Channel(int channel) {
    return channel == 0 ? SND_MIXER_SCHN_FRONT_LEFT : SND_MIXER_SCHN_FRONT_RIGHT;
  }

  snd_mixer_elem_t* FindElement(const Element& element) const {
    snd_mixer_selem_id_t* id = nullptr;
    if (snd_mixer_selem_id_malloc(&id) != 0) return nullptr;
    snd_mixer_selem_id_set_name(id, element.name.c_str());
    snd_mixer_selem_id_set_index(id, element.index);
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer_, id);
    snd_mixer_selem_id_free(id);
    return elem;
  }

  // The element of a line, and whether the line is on the recording side.
  snd_mixer_elem_t* Find(DWORD line_id, bool* capture) const {
    if (line_id == DestinationLineId(kPlayback)) {
      *capture = false;
      return master_ ? FindElement(*master_) : nullptr;
    }
    const int destination = static_cast<int>(line_id & 0xFFFF);
    const size_t source = line_id >> 16;
    if ((destination != kPlayback && destination != kRecording) || source >= lines_[destination].size()) return nullptr;
    *capture = destination == kRecording;
    return FindElement(lines_[destination][source]);
  }

  snd_mixer_t* mixer_;
  std::string name_;
  std::optional<Element> master_;
  std::vector<Element> lines_[2];
};

// The cards as the platform lists them, so that a mixer carries the name the capture device
// and the sound renderer know the card by.
class AlsaSoundCards final : public SoundCardSystem {
 public:
  int MixerCount() const override { return static_cast<int>(zun::av::AlsaCards().size()); }

  std::optional<std::string> MixerName(int id) const override {
    const std::vector<zun::av::AlsaCard> cards = zun::av::AlsaCards();
    if (id < 0 || id >= static_cast<int>(cards.size()) || cards[static_cast<size_t>(id)].name.empty())
      return std::nullopt;
    return cards[static_cast<size_t>(id)].name;
  }

  std::unique_ptr<SoundCardMixer> Open(int id, HWND__*) override {
    const std::vector<zun::av::AlsaCard> cards = zun::av::AlsaCards();
    if (id < 0 || id >= static_cast<int>(cards.size()) || cards[static_cast<size_t>(id)].name.empty()) return nullptr;
    const zun::av::AlsaCard& card = cards[static_cast<size_t>(id)];
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) != 0) return nullptr;
    const std::string device = "hw:" + std::to_string(card.index);
    if (snd_mixer_attach(mixer, device.c_str()) != 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) != 0 ||
        snd_mixer_load(mixer) != 0) {
      snd_mixer_close(mixer);
      return nullptr;
    }
    return std::make_unique<AlsaMixer>(mixer, card.name);
  }
};

}  // namespace

std::unique_ptr<SoundCardSystem> MakeAlsaSoundCards() {
  return std::make_unique<AlsaSoundCards>();
}

}  // namespace zun::tvcore
