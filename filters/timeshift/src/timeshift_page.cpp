/*
 * Keeps the text, check marks and enabled state of the page's controls in memory and turns a
 * control id into a call on the filter. Initialise fills that state from the filter and comes
 * first; Command then updates it click by click for the dialog layer to draw.
 */
#include "timeshift/timeshift_page.h"

namespace zun::timeshift {

TimeShiftPagePresenter::TimeShiftPagePresenter() {
  controls_[kIdNormal].text = "Normal";
  controls_[kIdTimeShift].text = "TimeShift";
  controls_[kIdRecordPlay].text = "Record";
  controls_[kIdSkip].text = ">>";
  controls_[kIdCompressed].text = "Compressed";
}

void TimeShiftPagePresenter::EnableTimeShiftButtons(bool enabled) {
  controls_[kIdRecordPlay].enabled = enabled;
  controls_[kIdSkip].enabled = enabled;
}

void TimeShiftPagePresenter::Initialise(IZunTimeShiftProp* filter) {
  LONG mode = 0;
  filter->GetState(&mode);
  // A mode other than 1 shows as "Normal": mode 0 checks it and disables record and skip.
  controls_[kIdNormal].checked = mode != 1;
  controls_[kIdTimeShift].checked = mode == 1;
  EnableTimeShiftButtons(mode == 1);
  LONG storing = 0;
  filter->IsStoring(&storing);
  controls_[kIdRecordPlay].text = storing != 0 ? "Play" : "Record";
}

bool TimeShiftPagePresenter::Command(IZunTimeShiftProp* filter, int id) {
  switch (id) {
    case kIdNormal:
      filter->SetTimeShift(0);
      controls_[kIdNormal].checked = true;
      controls_[kIdTimeShift].checked = false;
      EnableTimeShiftButtons(false);
      return true;
    case kIdTimeShift:
      filter->SetTimeShift(1);
      controls_[kIdNormal].checked = false;
      controls_[kIdTimeShift].checked = true;
      EnableTimeShiftButtons(true);
      return true;
    // The filter is asked on each click because storing can change outside this page. With storing
    // at 1 the click calls StopStoring and the label, which names the next action, becomes
    // "Record".
    case kIdRecordPlay: {
      LONG storing = 0;
      filter->IsStoring(&storing);
      if (storing != 0) {
        filter->StopStoring();
        controls_[kIdRecordPlay].text = "Record";
      } else {
        filter->StartStoring();
        controls_[kIdRecordPlay].text = "Play";
      }
      return true;
    }
    case kIdSkip:
      filter->SkipForward();
      return true;
    case kIdCompressed:
      controls_[kIdCompressed].checked = !controls_[kIdCompressed].checked;
      return true;
    default:
      return false;
  }
}

}  // namespace zun::timeshift
