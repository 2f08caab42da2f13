// What the page object offers the dialog layer (and tests) beside IPropertyPage.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "timeshift/timeshift_page.h"

inline constexpr IID IID_ITimeShiftPageView = zun::com::MakeGuid("{84BC85E6-7990-408D-B268-37AB4504274E}");

struct ITimeShiftPageView : IUnknown {
  static constexpr const IID& iid = IID_ITimeShiftPageView;
  virtual zun::timeshift::TimeShiftPagePresenter* Presenter() = 0;
  virtual void Command(int id) = 0;
};
