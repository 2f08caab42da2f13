// Which card is in the machine: the type forced by the setting, or the demodulator that
// answers on the card's I2C bus.
#pragma once

#include "win/types.h"

namespace zun::tunelink {

// The type forced by the "CardType" setting (1 or 2), or 0 when it is absent or other.
int ForcedCardType();

// Takes the front end out of reset (GPIO pin 3 high, whatever state the last session
// left), probes the demodulator addresses with hardware-mode byte reads on the capture
// filter `handle` (0x1E for type 2 first, then 0xE0 for type 1) and leaves the bus in software
// mode at 100 kHz, the mode every board-I/O client works in. 0 when neither answers.
int ProbeCardType(HANDLE handle);

// The forced type, else the probed type of the capture filter "Quillorex Capture"; 0 when
// there is no card.
int DetectCardType();

}  // namespace zun::tunelink
