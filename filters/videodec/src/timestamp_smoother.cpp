#include "timestamp_smoother.h"

#include <algorithm>

namespace zun::videodec {

namespace {

constexpr int64_t kRegularTolerance = 20'000;  // 2 ms
constexpr int64_t kErrorThreshold = 500'000;   // 50 ms between the cadence and the input
constexpr int32_t kRunToSwitch = 15;
constexpr int32_t kErrorsPerCorrection = 125;
constexpr int64_t kCorrectionThresholdMs = 200;
// A generated cadence this far from the stream's stamp has lost it: beyond any jitter, and
// beyond what the averaged corrections put right.
constexpr int64_t kLostUnits = 5'000'000;  // 500 ms
constexpr int64_t kUnitsPerMs = 10'000;

}  // namespace

void TimestampSmoother::Reset() {
  seeded_ = false;
  started_ = false;
  mode_ = Mode::Follow;
  lastOut_ = 0;
  regularRun_ = irregularRun_ = 0;
  ClearErrors();
}

void TimestampSmoother::SetPeriod(int64_t period) {
  period_ = period;
  if (!seeded_) {
    lastDelta_ = period;
    seeded_ = true;
  }
}

void TimestampSmoother::Skipped() {
  if (started_) lastOut_ += period_;
}

void TimestampSmoother::ClearErrors() {
  errorSum_ = 0;
  errorMax_ = errorMin_ = errorCount_ = 0;
}

void TimestampSmoother::SwitchTo(Mode mode) {
  mode_ = mode;
  lastDelta_ = period_;
  regularRun_ = irregularRun_ = 0;
  ClearErrors();
}

int64_t TimestampSmoother::Smooth(int64_t stamp) {
  // The first frame after a reset has no previous frame to keep a cadence with.
  if (!seeded_ || !started_) {
    started_ = seeded_;
    lastOut_ = stamp;
    return stamp;
  }
  const int64_t delta = stamp - lastOut_;
  if (mode_ == Mode::Follow && period_ > 0 && delta >= period_ + period_ / 2) {
    // Pictures missing from the stream (a gap in its stamps), not jitter: the picture after
    // them comes at its own time, and the cadence goes on from it.
    lastDelta_ = period_;
    irregularRun_ = 0;
    lastOut_ = stamp;
    return stamp;
  }
  if (lastDelta_ - kRegularTolerance < delta && delta < lastDelta_ + kRegularTolerance) {
    ++regularRun_;
    irregularRun_ = 0;
  } else {
    ++irregularRun_;
    regularRun_ = 0;
  }
  lastDelta_ = delta;
  int64_t out;
  if (mode_ == Mode::Generate) {
    if (regularRun_ > kRunToSwitch) {
      SwitchTo(Mode::Follow);
      out = stamp;
    } else if (errorCount_ == kErrorsPerCorrection) {
      errorSum_ -= int64_t{errorMax_} + errorMin_;
      const int64_t average = errorSum_ / (kErrorsPerCorrection - 2);
      if (average > kCorrectionThresholdMs || average < -kCorrectionThresholdMs) lastOut_ += average * kUnitsPerMs;
      ClearErrors();
      out = lastOut_ + period_;
    } else {
      const int64_t predicted = lastOut_ + period_;
      if (predicted >= stamp + kLostUnits || predicted <= stamp - kLostUnits) {
        // The cadence has lost the stream's time: it starts again from the stamp.
        ClearErrors();
        lastOut_ = stamp;
        return stamp;
      }
      if (predicted >= stamp + kErrorThreshold || predicted <= stamp - kErrorThreshold) {
        const auto error = static_cast<int32_t>(stamp / kUnitsPerMs - predicted / kUnitsPerMs);
        errorSum_ += error;
        errorMax_ = std::max(errorMax_, error);
        errorMin_ = std::min(errorMin_, error);
        ++errorCount_;
      } else {
        ClearErrors();
      }
      out = predicted;
    }
  } else if (irregularRun_ == 0) {
    out = stamp;
  } else if (irregularRun_ <= kRunToSwitch) {
    out = lastOut_ + period_;
  } else {
    SwitchTo(Mode::Generate);
    out = lastOut_ + period_;
  }
  lastOut_ = out;
  return out;
}

}  // namespace zun::videodec
