// What the page object offers the dialog layer (and tests) beside IPropertyPage: its
// presenter, the commands of its controls, and the window that gets the filter's messages.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "mux/mux_page.h"

inline constexpr IID IID_IMuxPageView = zun::com::MakeGuid("{6AA1667A-837A-4D27-B3E8-1FBED8FFE1F8}");

struct IMuxPageView : IUnknown {
  static constexpr const IID& iid = IID_IMuxPageView;
  virtual zun::mux::MuxPagePresenter* Presenter() = 0;
  virtual void Command(int id) = 0;
  virtual HWND Window() = 0;
};
