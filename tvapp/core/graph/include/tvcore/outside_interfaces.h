// The interfaces of the system parts outside the suite that the graph manager calls: the
// graph's video window and the Overlay Mixer's input-pin configuration.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "media/interfaces.h"
#include "ui/user.h"

inline constexpr IID IID_IVideoWindow = zun::com::MakeGuid("{56A868B4-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMixerPinConfig = zun::com::MakeGuid("{593CDDE1-0759-11D1-9E69-00C04FD7C15B}");
inline constexpr CLSID CLSID_OverlayMixer = zun::com::MakeGuid("{CD8743A1-3736-11D0-9E69-00C04FD7C15B}");
inline constexpr CLSID CLSID_MPEG2Splitter = zun::com::MakeGuid("{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}");

inline constexpr LONG OATRUE = -1;
inline constexpr LONG OAFALSE = 0;

enum AM_ASPECT_RATIO_MODE {
  AM_ARMODE_STRETCHED = 0,
  AM_ARMODE_LETTER_BOX = 1,
  AM_ARMODE_CROP = 2,
  AM_ARMODE_STRETCHED_AS_PRIMARY = 3,
};

// The graph's video window: the window the video renderer shows the picture in.
struct IVideoWindow : IUnknown {
  static constexpr const IID& iid = IID_IVideoWindow;
  virtual HRESULT put_Owner(OAHWND owner) = 0;
  virtual HRESULT get_Owner(OAHWND* owner) = 0;
  virtual HRESULT put_WindowStyle(LONG style) = 0;
  virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
  virtual HRESULT put_Visible(LONG visible) = 0;
  virtual HRESULT get_Visible(LONG* visible) = 0;
  virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
};

// The Overlay Mixer's input pin: how the picture's aspect is kept.
struct IMixerPinConfig : IUnknown {
  static constexpr const IID& iid = IID_IMixerPinConfig;
  virtual HRESULT SetAspectRatioMode(AM_ASPECT_RATIO_MODE mode) = 0;
  virtual HRESULT GetAspectRatioMode(AM_ASPECT_RATIO_MODE* mode) = 0;
};
