// The analog time-shift component's control interface, as the TV program drives it: a
// filter that stores the encoded program stream arriving on "Stream In" in a ring file and
// pushes the stream on from "Push", live or from a play position inside the ring.
//
// Positions are byte offsets in the ring file. The write position is where the next input
// goes; the play position is where output is read while playing from the ring; the ring
// length is the offset at which the writer last went back to the start (0 until then).
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "win/types.h"

inline constexpr CLSID CLSID_OutsideTimeShift = zun::com::MakeGuid("{1D349B41-9B67-11D3-B718-00A0CC502E02}");
inline constexpr IID IID_ITimeShiftControl = zun::com::MakeGuid("{BD7EA3E2-2666-11D4-B269-00A0D21825FB}");

// The component's settings: where the ring file lives and four values (the player's head
// start in bytes, a reserve, the ring's size in KiB and the number of ring segments; the
// stand-in in outside/components documents each).
struct TimeShiftSettings {
  wchar_t folder[260];
  wchar_t file_name[260];
  LONG values[4];
};

// The methods keep their places in the table (the TV program's callers count on them);
// the reserved ones answer E_NOTIMPL.
struct ITimeShiftControl : IUnknown {
  static constexpr const IID& iid = IID_ITimeShiftControl;
  virtual HRESULT GetSettings(TimeShiftSettings* settings) = 0;        // 3
  virtual HRESULT SetSettings(const TimeShiftSettings* settings) = 0;  // 4
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT SetBlockSize(DWORD bytes) = 0;  // 9
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT GetPlayPosition(LONGLONG* position) = 0;  // 13
  // 14: the play position from its low and high 32 bits; `flush` drops what was pushed.
  virtual HRESULT SetPlayPosition(DWORD low, DWORD high, BOOL flush) = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT GetRingLength(LONGLONG* length) = 0;       // 16
  virtual HRESULT GetWritePosition(LONGLONG* position) = 0;  // 17
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT StopPlaying() = 0;   // 19: live again; the play position follows the input
  virtual HRESULT StartPlaying() = 0;  // 20: output from the play position on
};
