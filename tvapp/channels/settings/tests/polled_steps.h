// Steps of a user run one after another from the event loop, each polled every 20 ms until
// it returns true. A step opens a modal dialog by posting its click, so that the later
// steps run inside that dialog's loop.
#pragma once

#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

namespace zun::channels::testing {

class PolledSteps {
 public:
  explicit PolledSteps(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) { Arm(); }
  bool Done() const { return next_ >= steps_.size(); }
  // The index of the step waited for.
  std::size_t Next() const { return next_; }

 private:
  void Arm() {
    QTimer::singleShot(20, [this] {
      if (!Done() && steps_[next_]()) ++next_;
      if (!Done()) Arm();
    });
  }
  std::vector<std::function<bool()>> steps_;
  std::size_t next_ = 0;
};

}  // namespace zun::channels::testing
