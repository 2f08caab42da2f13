/*
 * Reads and sets the volumes and switches of one ALSA card through the simple mixer. Open attaches
 * a mixer to the card and loads it, and the constructor then records the active controls by name
 * and index. Later calls look the element up again from that pair instead of keeping ALSA
 * pointers, so a control that has gone away shows as an empty optional or false. Volumes are
 * ALSA's raw numbers, to be read against VolumeRange. The reading methods do not process pending
 * mixer events; Refresh does that for them.
 */
#include "av/alsa_mixer.h"

#include <alsa/asoundlib.h>

namespace zun::av {
namespace {

// Channel 0 is the left one; any other number is taken as the right one.
snd_mixer_selem_channel_id_t Channel(int channel) {
  return channel == 0 ? SND_MIXER_SCHN_FRONT_LEFT : SND_MIXER_SCHN_FRONT_RIGHT;
}

}  // namespace

// Owns the open mixer and closes it once. Copying is ruled out because two copies would close the
// same mixer twice.
struct AlsaMixer::Handle {
  explicit Handle(snd_mixer_t* opened) : mixer(opened) {}
  ~Handle() { snd_mixer_close(mixer); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // The element of a control, found again by its name and index.
  snd_mixer_elem_t* Find(const AlsaMixerControl& control) const {
    // The id is only a search key, so it is freed before returning; the element found belongs to
    // the mixer and must not be freed by the caller.
    snd_mixer_selem_id_t* id = nullptr;
    if (snd_mixer_selem_id_malloc(&id) != 0) return nullptr;
    snd_mixer_selem_id_set_name(id, control.name.c_str());
    snd_mixer_selem_id_set_index(id, control.index);
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, id);
    snd_mixer_selem_id_free(id);
    return elem;
  }

  snd_mixer_t* mixer;
};

std::unique_ptr<AlsaMixer> AlsaMixer::Open(const AlsaCard& card) {
  snd_mixer_t* mixer = nullptr;
  if (snd_mixer_open(&mixer, 0) != 0) return nullptr;
  // The handle takes the mixer before the attach and load steps, so the early return below closes
  // it too.
  auto handle = std::make_unique<Handle>(mixer);
  const std::string device = "hw:" + std::to_string(card.index);
  // The order matters: the simple element class is registered on an attached mixer, and load then
  // fills in the elements the constructor walks.
  if (snd_mixer_attach(mixer, device.c_str()) != 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) != 0 ||
      snd_mixer_load(mixer) != 0) {
    return nullptr;
  }
  return std::unique_ptr<AlsaMixer>(new AlsaMixer(std::move(handle)));
}

AlsaMixer::AlsaMixer(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {
  for (snd_mixer_elem_t* elem = snd_mixer_first_elem(handle_->mixer); elem != nullptr;
       elem = snd_mixer_elem_next(elem)) {
    // Inactive elements cannot be used at the moment, so they are left out of the list.
    if (!snd_mixer_selem_is_active(elem)) continue;
    controls_.push_back({snd_mixer_selem_get_name(elem), snd_mixer_selem_get_index(elem),
                         snd_mixer_selem_has_playback_volume(elem) != 0, snd_mixer_selem_has_playback_switch(elem) != 0,
                         snd_mixer_selem_has_capture_volume(elem) != 0, snd_mixer_selem_has_capture_switch(elem) != 0});
  }
}

AlsaMixer::~AlsaMixer() = default;

// Takes in changes made by other programs since the last call. Without it the getters keep
// answering from the state already loaded.
void AlsaMixer::Refresh() {
  snd_mixer_handle_events(handle_->mixer);
}

std::optional<bool> AlsaMixer::IsMono(const AlsaMixerControl& control, MixerSide side) const {
  snd_mixer_elem_t* elem = handle_->Find(control);
  if (elem == nullptr) return std::nullopt;
  return (side == MixerSide::kCapture ? snd_mixer_selem_is_capture_mono(elem)
                                      : snd_mixer_selem_is_playback_mono(elem)) != 0;
}

// Gives the raw limits for one side. They differ from control to control, so a raw value means
// nothing without them.
std::optional<std::pair<long, long>> AlsaMixer::VolumeRange(const AlsaMixerControl& control, MixerSide side) const {
  snd_mixer_elem_t* elem = handle_->Find(control);
  long minimum = 0;
  long maximum = 0;
  if (elem == nullptr ||
      (side == MixerSide::kCapture ? snd_mixer_selem_get_capture_volume_range(elem, &minimum, &maximum)
                                   : snd_mixer_selem_get_playback_volume_range(elem, &minimum, &maximum)) != 0) {
    return std::nullopt;
  }
  return std::pair{minimum, maximum};
}

std::optional<long> AlsaMixer::Volume(const AlsaMixerControl& control, MixerSide side, int channel) const {
  snd_mixer_elem_t* elem = handle_->Find(control);
  long raw = 0;
  if (elem == nullptr ||
      (side == MixerSide::kCapture ? snd_mixer_selem_get_capture_volume(elem, Channel(channel), &raw)
                                   : snd_mixer_selem_get_playback_volume(elem, Channel(channel), &raw)) != 0) {
    return std::nullopt;
  }
  return raw;
}

// False covers both a control that is no longer found and a value ALSA refused. The raw value is
// passed on without clamping to the range.
bool AlsaMixer::SetVolume(const AlsaMixerControl& control, MixerSide side, int channel, long raw) {
  snd_mixer_elem_t* elem = handle_->Find(control);
  return elem != nullptr &&
         (side == MixerSide::kCapture ? snd_mixer_selem_set_capture_volume(elem, Channel(channel), raw)
                                      : snd_mixer_selem_set_playback_volume(elem, Channel(channel), raw)) == 0;
}

std::optional<bool> AlsaMixer::Switch(const AlsaMixerControl& control, MixerSide side, int channel) const {
  snd_mixer_elem_t* elem = handle_->Find(control);
  int on = 0;
  // The null test comes first, so ALSA is not asked about a missing element; a failed read also
  // gives no value, which keeps it distinct from a switch that is off.
  if (elem == nullptr ||
      (side == MixerSide::kCapture ? snd_mixer_selem_get_capture_switch(elem, Channel(channel), &on)
                                   : snd_mixer_selem_get_playback_switch(elem, Channel(channel), &on)) != 0) {
    return std::nullopt;
  }
  return on != 0;
}

bool AlsaMixer::SetSwitch(const AlsaMixerControl& control, MixerSide side, int channel, bool on) {
  snd_mixer_elem_t* elem = handle_->Find(control);
  return elem != nullptr &&
         (side == MixerSide::kCapture ? snd_mixer_selem_set_capture_switch(elem, Channel(channel), on ? 1 : 0)
                                      : snd_mixer_selem_set_playback_switch(elem, Channel(channel), on ? 1 : 0)) == 0;
}

}  // namespace zun::av
