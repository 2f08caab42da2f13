// The sound a viewer hears: the stream time of the sound at the sound output's play
// position now, answered by the sound renderer's clock, so that a video renderer running on
// that clock can hold each picture against the sound played with it.
#pragma once

#include "com/unknown.h"
#include "media/interfaces.h"

inline constexpr IID IID_IZunHeardSound = zun::com::MakeGuid("{0E6A9B47-52D3-4F18-A1C6-7D24E8B3F590}");

struct IZunHeardSound : IUnknown {
  static constexpr const IID& iid = IID_IZunHeardSound;
  // S_OK with `stamp` the stream time (100-ns units, the samples' time line) of the sound
  // the output plays now; S_FALSE when no sound of known time plays (none written since the
  // last flush or stop has begun, or its time is not known).
  virtual HRESULT GetHeardStamp(REFERENCE_TIME* stamp) = 0;
};
