// One sound card's simple mixer controls through ALSA, for the TV program's mixer: the
// card's active controls by name and index, each with its playback and capture sides, and
// per channel (0 left, 1 right) their switches and raw volumes over the control's own
// range. A control is looked up again on every call, so one that has gone gives a failure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "av/alsa_cards.h"

namespace zun::av {

enum class MixerSide { kPlayback, kCapture };

struct AlsaMixerControl {
  std::string name;
  unsigned index = 0;
  bool playback_volume = false;
  bool playback_switch = false;
  bool capture_volume = false;
  bool capture_switch = false;
};

class AlsaMixer {
 public:
  // The mixer of the card's hardware with its controls loaded, or null when it cannot be
  // opened.
  static std::unique_ptr<AlsaMixer> Open(const AlsaCard& card);
  ~AlsaMixer();
  AlsaMixer(const AlsaMixer&) = delete;
  AlsaMixer& operator=(const AlsaMixer&) = delete;

  // The active controls in the mixer's order.
  const std::vector<AlsaMixerControl>& Controls() const { return controls_; }

  // Takes in the changes other programs made to the card's controls.
  void Refresh();

  // Whether the side has one channel; nothing when the control is gone.
  std::optional<bool> IsMono(const AlsaMixerControl& control, MixerSide side) const;
  // The side's volume range (minimum, maximum).
  std::optional<std::pair<long, long>> VolumeRange(const AlsaMixerControl& control, MixerSide side) const;
  std::optional<long> Volume(const AlsaMixerControl& control, MixerSide side, int channel) const;
  bool SetVolume(const AlsaMixerControl& control, MixerSide side, int channel, long raw);
  // Whether the side's switch is on (sounding, or recording).
  std::optional<bool> Switch(const AlsaMixerControl& control, MixerSide side, int channel) const;
  bool SetSwitch(const AlsaMixerControl& control, MixerSide side, int channel, bool on);

 private:
  struct Handle;
  explicit AlsaMixer(std::unique_ptr<Handle> handle);

  std::unique_ptr<Handle> handle_;
  std::vector<AlsaMixerControl> controls_;
};

}  // namespace zun::av
