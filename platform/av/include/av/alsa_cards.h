// The machine's sound cards as ALSA lists them, and the PCM devices that play and record on
// a card.
//
// A card is known to the rest of the system by its name (ALSA's short card name, such as
// "HDA Intel PCH"): the TV program's mixer is named so, the capture device carries it as
// its friendly name, and the "Sound Mapper" values of the registry store it. The devices
// of a card are ALSA PCM names built from its id.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zun::av {

struct AlsaCard {
  int index = 0;     // ALSA's card number
  std::string id;    // ALSA's card id ("PCH")
  std::string name;  // ALSA's card name ("HDA Intel PCH"); empty when it cannot be read
};

// Every card, in card order.
std::vector<AlsaCard> AlsaCards();

// The card of that name (exactly), if there is one.
std::optional<AlsaCard> FindAlsaCard(const std::string& name);

// The PCM devices to try for a card, best first: its default device (which shares the
// card with other programs where the system is set up so), then the card's hardware through
// ALSA's format conversion.
std::vector<std::string> AlsaCardDevices(const AlsaCard& card);

// Whether the card has a device that records.
bool AlsaCardCanCapture(const AlsaCard& card);

}  // namespace zun::av
