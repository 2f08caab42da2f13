// IVideoWindow: the window in which a video renderer shows its picture, as a program
// places it. A renderer's filter answers it; the filter graph answers it too and passes
// each call to the first filter of the graph that has a video window (E_NOINTERFACE when
// none has one), so a program can place the video without knowing which renderer the
// graph picked.
//
// The owner becomes the window's parent (a null owner makes it top-level again); the
// style is the window style (WS_CHILD and WS_CLIPCHILDREN for a video inside a program's
// window); mouse and keyboard messages the window receives are posted to the message
// drain; the position is in the owner's client coordinates (the screen's without one).
#pragma once

#include "media/interfaces.h"

inline constexpr IID IID_IVideoWindow = zun::com::MakeGuid("{56A868B4-0AD4-11CE-B03A-0020AF0BA770}");

inline constexpr LONG OATRUE = -1;
inline constexpr LONG OAFALSE = 0;

struct IVideoWindow : IUnknown {
  static constexpr const IID& iid = IID_IVideoWindow;
  virtual HRESULT put_Owner(OAHWND owner) = 0;
  virtual HRESULT get_Owner(OAHWND* owner) = 0;
  virtual HRESULT put_WindowStyle(LONG style) = 0;
  virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
  // OATRUE shows the window, OAFALSE hides it.
  virtual HRESULT put_Visible(LONG visible) = 0;
  virtual HRESULT get_Visible(LONG* visible) = 0;
  virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT get_WindowStyle(LONG* style) = 0;
  virtual HRESULT get_MessageDrain(OAHWND* drain) = 0;
};
