// The machine's sound cards as mixers, on the platform's ALSA mixer.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "av/alsa_cards.h"
#include "av/alsa_mixer.h"
#include "tvcore/sound_card.h"

namespace zun::tvcore {
namespace {

// These destination numbers double as indexes into lines_, so they have to stay 0 and 1.
constexpr int kPlayback = 0;
constexpr int kRecording = 1;
constexpr LONG kFullScale = 65535;

// A copy of one control together with the line type it is listed under, both settled while the
// constructor sorts the controls.
struct Element {
  av::AlsaMixerControl control;
  DWORD component_type = 0;
};

// The tests are case-sensitive and the first match wins, so "Mic Line" counts as a line input. PCM
// and CD must begin the name, while Line and Mic may stand anywhere in it.
DWORD SourceType(const std::string& name) {
  if (name.rfind("PCM", 0) == 0) return MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
  if (name.find("Line") != std::string::npos) return MIXERLINE_COMPONENTTYPE_SRC_LINE;
  if (name.find("Mic") != std::string::npos) return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  if (name.rfind("CD", 0) == 0) return MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
  return MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
}

class CardMixer final : public SoundCardMixer {
 public:
  // Sorts the controls once into the master and two source lists. A position in a list becomes the
  // source index inside line ids, and Find hands out pointers into these lists, so they must not
  // change afterwards.
  CardMixer(std::unique_ptr<av::AlsaMixer> mixer, std::string name) : mixer_(std::move(mixer)), name_(std::move(name)) {
    for (const av::AlsaMixerControl& control : mixer_->Controls()) {
      Element element{control, 0};
      const bool playback = control.playback_volume || control.playback_switch;
      const bool capture = control.capture_volume || control.capture_switch;
      // The first playback control named Master stands for the speakers themselves. The continue
      // below keeps it out of both source lists, its capture part included; a second Master would
      // be listed as an analog source.
      if (playback && control.name == "Master" && !master_) {
        master_ = element;
        master_->component_type = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        continue;
      }
      element.component_type = SourceType(control.name);
      // A control with both playback and capture parts enters both lists, and so appears as two
      // lines with different ids.
      if (playback) lines_[kPlayback].push_back(element);
      if (capture) lines_[kRecording].push_back(element);
    }
  }

  std::string Name() const override { return name_; }
  int DestinationCount() const override { return 2; }

  // Describes destination 0 even on a card without a master control, but Control then finds
  // nothing for its line id.
  std::optional<MixerLine> Destination(int destination) const override {
    if (destination != kPlayback && destination != kRecording) return std::nullopt;
    MixerLine line;
    line.name = destination == kPlayback ? (master_ ? master_->control.name : "Master") : "Capture";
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
    return MixerLine{element.control.name, element.component_type, SourceLineId(destination, source), destination, 0};
  }

  // Playback sources are searched before recording ones, so a microphone with both parts is found
  // as its playback line. The speakers are reported only when there is a master control.
  std::optional<MixerLine> LineOfType(DWORD component_type) const override {
    if (component_type == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) return master_ ? Destination(kPlayback) : std::nullopt;
    if (component_type == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) return Destination(kRecording);
    for (int destination : {kPlayback, kRecording})
      for (size_t source = 0; source < lines_[destination].size(); ++source)
        if (lines_[destination][source].component_type == component_type)
          return Source(destination, static_cast<int>(source));
    return std::nullopt;
  }

  // A line has a mute only if the control has a switch on the line's own side, and a volume only
  // if it has a volume there. When the channel layout cannot be read, the control counts as
  // absent.
  std::optional<MixerControl> Control(DWORD line_id, ControlKind kind) const override {
    av::MixerSide side = av::MixerSide::kPlayback;
    const av::AlsaMixerControl* element = Find(line_id, &side);
    if (element == nullptr) return std::nullopt;
    const bool capture = side == av::MixerSide::kCapture;
    const bool present = kind == ControlKind::kMute ? (capture ? element->capture_switch : element->playback_switch)
                                                    : (capture ? element->capture_volume : element->playback_volume);
    if (!present) return std::nullopt;
    const std::optional<bool> mono = mixer_->IsMono(*element, side);
    if (!mono) return std::nullopt;
    MixerControl control;
    control.line_id = line_id;
    control.kind = kind;
    control.minimum = 0;
    control.maximum = kind == ControlKind::kMute ? 1 : kFullScale;
    control.channels = *mono ? 1 : 2;
    return control;
  }

  // An unknown line leaves values as it was, while a later failure leaves it empty or partly
  // filled, so callers may use it only after true.
  bool GetValues(const MixerControl& control, std::vector<LONG>& values) const override {
    mixer_->Refresh();
    av::MixerSide side = av::MixerSide::kPlayback;
    const av::AlsaMixerControl* element = Find(control.line_id, &side);
    if (element == nullptr) return false;
    values.clear();
    std::pair<long, long> range{0, 0};
    if (control.kind == ControlKind::kVolume) {
      const auto found = mixer_->VolumeRange(*element, side);
      if (!found) return false;
      range = *found;
    }
    const auto [minimum, maximum] = range;
    for (int channel = 0; channel < control.channels; ++channel) {
      if (control.kind == ControlKind::kMute) {
        const std::optional<bool> on = mixer_->Switch(*element, side, channel);
        if (!on) return false;
        // A switch tells whether the sound is on, a mute whether it is off, hence the inversion.
        values.push_back(*on ? 0 : 1);
      } else {
        const std::optional<long> raw = mixer_->Volume(*element, side, channel);
        if (!raw) return false;
        // The minimum is subtracted first so that ranges not starting at 0 scale properly. On a
        // range of 0 to 87, raw 40 reads as 40 * 65535 / 87 = 30131, rounded down. A range without
        // extent reads as 0, which avoids a division by zero.
        values.push_back(maximum > minimum ? static_cast<LONG>((*raw - minimum) * kFullScale / (maximum - minimum))
                                           : 0);
      }
    }
    return true;
  }

  // Channels are written one after another, so a failure on the second leaves the first already
  // changed.
  bool SetValues(const MixerControl& control, const std::vector<LONG>& values) override {
    av::MixerSide side = av::MixerSide::kPlayback;
    const av::AlsaMixerControl* element = Find(control.line_id, &side);
    if (element == nullptr || values.empty()) return false;
    std::pair<long, long> range{0, 0};
    if (control.kind == ControlKind::kVolume) {
      const auto found = mixer_->VolumeRange(*element, side);
      if (!found) return false;
      range = *found;
    }
    const auto [minimum, maximum] = range;
    for (int channel = 0; channel < control.channels; ++channel) {
      // Channels beyond the given values take the last one, so a single value sets both sides of a
      // stereo control. The empty vector was refused above, which keeps size() - 1 from wrapping.
      const LONG value = values[std::min(static_cast<size_t>(channel), values.size() - 1)];
      bool set = false;
      if (control.kind == ControlKind::kMute) {
        set = mixer_->SetSwitch(*element, side, channel, value == 0);
      } else {
        // Adding half the scale rounds to the nearest step and makes up for the rounding down in
        // GetValues. With the range 0 to 87, 30131 gives (2621397 + 32767) / 65535 = 40, the raw
        // value it was read from; without the half it would give 39.
        const long raw =
            minimum + (std::clamp<LONG>(value, 0, kFullScale) * (maximum - minimum) + kFullScale / 2) / kFullScale;
        set = mixer_->SetVolume(*element, side, channel, raw);
      }
      if (!set) return false;
    }
    return true;
  }

 private:
  // The control of a line, and whether the line is on the recording side.
  const av::AlsaMixerControl* Find(DWORD line_id, av::MixerSide* side) const {
    // The speakers' id has 0xFFFF in its high half and must be tested before the id is split, or
    // it would be taken for source 65535. The recording destination's id does go that way and ends
    // as null, so that destination has no controls of its own.
    if (line_id == DestinationLineId(kPlayback)) {
      *side = av::MixerSide::kPlayback;
      return master_ ? &master_->control : nullptr;
    }
    const int destination = static_cast<int>(line_id & 0xFFFF);
    const size_t source = line_id >> 16;
    if ((destination != kPlayback && destination != kRecording) || source >= lines_[destination].size()) return nullptr;
    *side = destination == kRecording ? av::MixerSide::kCapture : av::MixerSide::kPlayback;
    // The pointer refers to this object's own copy and stays valid as long as the mixer does.
    return &lines_[destination][source].control;
  }

  std::unique_ptr<av::AlsaMixer> mixer_;
  std::string name_;
  std::optional<Element> master_;
  std::vector<Element> lines_[2];
};

// The cards as the platform lists them, so that a mixer carries the name the capture device
// and the sound renderer know the card by.
class AlsaSoundCards final : public SoundCardSystem {
 public:
  // The cards are listed anew on each call, so an id is a position in the list of that moment.
  int MixerCount() const override { return static_cast<int>(zun::av::AlsaCards().size()); }

  std::optional<std::string> MixerName(int id) const override {
    const std::vector<zun::av::AlsaCard> cards = zun::av::AlsaCards();
    // The range is tested before the id is used as an index; a card without a name counts as
    // unreadable.
    if (id < 0 || id >= static_cast<int>(cards.size()) || cards[static_cast<size_t>(id)].name.empty())
      return std::nullopt;
    return cards[static_cast<size_t>(id)].name;
  }

  std::unique_ptr<SoundCardMixer> Open(int id, HWND__*) override {
    const std::vector<zun::av::AlsaCard> cards = zun::av::AlsaCards();
    if (id < 0 || id >= static_cast<int>(cards.size()) || cards[static_cast<size_t>(id)].name.empty()) return nullptr;
    const zun::av::AlsaCard& card = cards[static_cast<size_t>(id)];
    std::unique_ptr<av::AlsaMixer> mixer = av::AlsaMixer::Open(card);
    if (mixer == nullptr) return nullptr;
    return std::make_unique<CardMixer>(std::move(mixer), card.name);
  }
};

}  // namespace

std::unique_ptr<SoundCardSystem> MakeAlsaSoundCards() {
  return std::make_unique<AlsaSoundCards>();
}

}  // namespace zun::tvcore
