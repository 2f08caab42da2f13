// What the page object offers the dialog layer (and tests) beside IPropertyPage: its
// presenter, the commands of its controls, and the window that gets the filter's messages.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "mux/mux_page.h"
#include "ui/messages.h"

inline constexpr IID IID_IMuxPageView = zun::com::MakeGuid("{6AA1667A-837A-4D27-B3E8-1FBED8FFE1F8}");

struct IMuxPageView : IUnknown {
  static constexpr const IID& iid = IID_IMuxPageView;
  virtual zun::mux::MuxPagePresenter* Presenter() = 0;
  virtual void Command(int id) = 0;
  virtual HWND Window() = 0;
  // A window told (kMuxPageChanged posted) whenever a message of the filter changed the
  // presenter's controls; null for none.
  virtual void SetViewWindow(HWND view) = 0;
};

// Posted to the view window after the filter's message changed the page's controls.
inline constexpr UINT kMuxPageChanged = WM_APP + 0x2A1;
