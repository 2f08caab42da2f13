// Smooths the stamps of output frames into a regular cadence: stamps that arrive
// regularly pass through; a run of irregular stamps switches to generating the cadence
// from the frame period, corrected now and then by the average error, until the input is
// regular again. While it follows, a stamp a period and a half or more after the last is a
// gap in the stream's pictures and passes as it is. A picture of the stream that is not put out (dropped while the
// renderer is late) moves the cadence on as one that is, and a generated cadence that has fallen further from the
// stream's own stamps than any jitter takes the stamp again at once: the cadence never loses the stream's time.
#pragma once

#include <cstdint>

namespace zun::videodec {

class TimestampSmoother {
 public:
  // At every discontinuity: stamps pass through until the frame period is known again.
  void Reset();
  // The frame period of each sequence header, 100-ns units.
  void SetPeriod(int64_t period);
  // The stamp to put on the frame whose chosen stamp is `stamp`.
  int64_t Smooth(int64_t stamp);
  // A picture of the stream was decoded past without being put out.
  void Skipped();

  bool generating() const { return mode_ == Mode::Generate; }

 private:
  enum class Mode { Follow, Generate };
  void SwitchTo(Mode mode);
  void ClearErrors();

  bool seeded_ = false;
  bool started_ = false;  // a frame went out since the reset: lastOut_ is a real stamp
  Mode mode_ = Mode::Follow;
  int64_t period_ = 0;
  int64_t lastOut_ = 0;
  int64_t lastDelta_ = 0;
  int32_t regularRun_ = 0, irregularRun_ = 0;
  int64_t errorSum_ = 0;
  int32_t errorMax_ = 0, errorMin_ = 0, errorCount_ = 0;
};

}  // namespace zun::videodec
