// The time-shift property page "ZunProp" as a presenter: dialog 101's controls by id and
// what each command does through IZunTimeShiftProp. The controls do not follow changes
// made by others (the filter returning to live by itself, for instance).
#pragma once

#include <map>
#include <string>

#include "timeshift/izuntimeshift.h"

namespace zun::timeshift {

inline constexpr int kIdNormal = 1002;
inline constexpr int kIdTimeShift = 1003;
inline constexpr int kIdRecordPlay = 1005;
inline constexpr int kIdSkip = 1007;
inline constexpr int kIdCompressed = 1008;
inline constexpr unsigned kPageTimerId = 1;
inline constexpr unsigned kPageTimerMs = 500;

struct PageControl {
  std::string text;
  bool enabled = true;
  bool checked = false;
};

class TimeShiftPagePresenter {
 public:
  TimeShiftPagePresenter();
  void Initialise(IZunTimeShiftProp* filter);
  // A control pressed; returns true when the page becomes dirty.
  bool Command(IZunTimeShiftProp* filter, int id);
  PageControl& Control(int id) { return controls_[id]; }
  const std::map<int, PageControl>& Controls() const { return controls_; }

 private:
  void EnableTimeShiftButtons(bool enabled);
  std::map<int, PageControl> controls_;
};

}  // namespace zun::timeshift
