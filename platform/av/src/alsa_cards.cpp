/*
 * Walks ALSA's list of sound cards and gives, for a card, its index, id and name, the PCM device
 * names to open it by, and whether it can record. The list is read from ALSA afresh on every call
 * and nothing is cached, so an index describes the cards as they were at that moment. Failures are
 * not reported as errors: an unreadable id or name becomes an empty string, and a card that cannot
 * be opened counts as unable to capture.
 */
#include "av/alsa_cards.h"

#include <alsa/asoundlib.h>

#include <memory>

namespace zun::av {

namespace {

// ALSA hands over a malloc'd string, so it is copied and then released with free.
std::string CardText(int index, int (*read)(int, char**)) {
  char* text = nullptr;
  if (read(index, &text) != 0 || text == nullptr) return {};
  std::string copy(text);
  std::free(text);
  return copy;
}

// The card's id, read through its control device.
std::string CardId(int index) {
  snd_ctl_t* control = nullptr;
  if (snd_ctl_open(&control, ("hw:" + std::to_string(index)).c_str(), 0) != 0) return {};
  std::unique_ptr<snd_ctl_t, int (*)(snd_ctl_t*)> owned(control, &snd_ctl_close);
  snd_ctl_card_info_t* info = nullptr;
  snd_ctl_card_info_alloca(&info);
  if (snd_ctl_card_info(control, info) != 0) return {};
  // The id points into the stack-allocated info block, so it has to become a std::string before
  // this function returns.
  return snd_ctl_card_info_get_id(info);
}

}  // namespace

std::vector<AlsaCard> AlsaCards() {
  std::vector<AlsaCard> cards;
  // Starting from -1 asks for the first card; ALSA sets the index back to -1 after the last one,
  // which ends the loop.
  int index = -1;
  while (snd_card_next(&index) == 0 && index >= 0) {
    cards.push_back(AlsaCard{index, CardId(index), CardText(index, &snd_card_get_name)});
  }
  return cards;
}

std::optional<AlsaCard> FindAlsaCard(const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (AlsaCard& card : AlsaCards())
    if (card.name == name) return std::move(card);
  return std::nullopt;
}

std::vector<std::string> AlsaCardDevices(const AlsaCard& card) {
  std::vector<std::string> devices;
  // A card with id PCH and index 0 gives "sysdefault:CARD=PCH" and then "plughw:0"; without an id
  // only the second is left.
  if (!card.id.empty()) devices.push_back("sysdefault:CARD=" + card.id);
  devices.push_back("plughw:" + std::to_string(card.index));
  return devices;
}

bool AlsaCardCanCapture(const AlsaCard& card) {
  snd_ctl_t* control = nullptr;
  if (snd_ctl_open(&control, ("hw:" + std::to_string(card.index)).c_str(), 0) != 0) return false;
  std::unique_ptr<snd_ctl_t, int (*)(snd_ctl_t*)> owned(control, &snd_ctl_close);
  snd_pcm_info_t* info = nullptr;
  snd_pcm_info_alloca(&info);
  int device = -1;
  while (snd_ctl_pcm_next_device(control, &device) == 0 && device >= 0) {
    snd_pcm_info_set_device(info, static_cast<unsigned>(device));
    snd_pcm_info_set_subdevice(info, 0);
    snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
    // The query fails for a device without a capture stream, so one success is enough.
    if (snd_ctl_pcm_info(control, info) == 0) return true;
  }
  return false;
}

}  // namespace zun::av
