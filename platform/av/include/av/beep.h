// Beep: a short tone on the sound output, as the system's beep sounds; silent (FALSE) where
// there is no sound card.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

// Plays `frequency` Hz (37 to 32767) for `duration_ms` on the default sound output and
// returns when it has sounded; FALSE without a sound output or for a frequency outside the
// range.
BOOL Beep(DWORD frequency, DWORD duration_ms);

namespace zun::av {

// The tone's samples: 16-bit mono at `rate`, a sine of `frequency` Hz at half the full
// scale, faded in and out over a millisecond so it starts and ends without a click.
std::vector<std::int16_t> ToneSamples(DWORD frequency, DWORD duration_ms, int rate);
// Plays the tone on the ALSA device `device`; false when it cannot be opened or refuses.
bool PlayTone(const std::string& device, DWORD frequency, DWORD duration_ms);

}  // namespace zun::av
