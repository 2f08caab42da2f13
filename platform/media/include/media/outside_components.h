// The outside MPEG components of the analog recording and time-shift graphs, as the TV
// program creates them: their class ids and the setting interface the encoders and the
// multiplexer share. The time-shift component's control interface is in
// media/timeshift_control.h.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "win/types.h"

inline constexpr CLSID CLSID_OutsideVideoEncoder = zun::com::MakeGuid("{317DDB61-870E-11D3-9C32-00104B3801F6}");
inline constexpr CLSID CLSID_OutsideAudioEncoder = zun::com::MakeGuid("{0CD2E140-8D60-11D3-9C32-00104B3801F6}");
inline constexpr CLSID CLSID_OutsideMultiplexer = zun::com::MakeGuid("{317DDB63-870E-11D3-9C32-00104B3801F7}");
inline constexpr CLSID CLSID_OutsideFileWriter = zun::com::MakeGuid("{FB983260-EF64-11D3-8527-00A0CC56BB53}");
inline constexpr CLSID CLSID_OutsideMp3Encoder = zun::com::MakeGuid("{2506C803-0920-4664-94FE-A78ED164DE56}");
inline constexpr CLSID CLSID_OutsidePreviewTransform = zun::com::MakeGuid("{11F12400-42F5-4BA2-8C2E-E6D0D95875A6}");
inline constexpr CLSID CLSID_OutsideDemultiplexer = zun::com::MakeGuid("{317DDB73-870E-11D3-9C32-00104B3801F7}");
inline constexpr CLSID CLSID_OutsideVideoDecoder = zun::com::MakeGuid("{0246CA20-776D-11D2-8010-00104B9B8592}");
inline constexpr CLSID CLSID_OutsideAudioDecoder = zun::com::MakeGuid("{7E2E0DC1-31FD-11D2-9C21-00104B3801F6}");

inline constexpr IID IID_IVideoEncoderSettings = zun::com::MakeGuid("{317DDB63-870E-11D3-9C32-00104B3801F6}");
inline constexpr IID IID_IAudioEncoderSettings = zun::com::MakeGuid("{0CD2E142-8D60-11D3-9C32-00104B3801F6}");
inline constexpr IID IID_IMultiplexerSettings = zun::com::MakeGuid("{317DDB64-870E-11D3-9C32-00104B3801F7}");

// One layout under three ids: a parameter is read at place 3 and set at place 4 (the TV
// program calls only place 4). An unknown id or a value out of range gives E_INVALIDARG
// and changes nothing.
struct IComponentSettings : IUnknown {
  virtual HRESULT GetParameter(LONG id, LONG* value) = 0;  // 3
  virtual HRESULT SetParameter(LONG id, LONG value) = 0;   // 4
};

struct IVideoEncoderSettings : IComponentSettings {
  static constexpr const IID& iid = IID_IVideoEncoderSettings;
};
struct IAudioEncoderSettings : IComponentSettings {
  static constexpr const IID& iid = IID_IAudioEncoderSettings;
};
struct IMultiplexerSettings : IComponentSettings {
  static constexpr const IID& iid = IID_IMultiplexerSettings;
};
