// The progress dialog of folder loading and deleting: a text and a bar, modeless, top-most
// and centred on the screen. It and the windows behind it are painted on the screen as the
// work goes on, although the work keeps the program's thread from its event loop.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ui/dialog.h"

namespace zun::album {

inline constexpr UINT WM_PROGRESS_STEP = 0x0400 + 100;

class CProgressDlg : public zun::ui::Dialog {
 public:
  // Shown and painted on the screen at once; its steps show when the job next calls
  // ShowPaintsNow.
  static std::unique_ptr<CProgressDlg> Open(HWND owner, const std::string& text, int total);
  CProgressDlg(std::string text, int total);
  ~CProgressDlg() override;
  void Step();
  int Steps() const { return steps_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::string text_;
  int total_;
  int steps_ = 0;
};

// Puts the paints waiting in the program's windows on the screen now, from inside a long
// job on the program's thread: only the paint requests are handled, so nothing else (input,
// timers, window messages, queued calls) runs in the middle of the job. `shown` names a
// window the job has just shown, which is drawn before its exposure comes.
void ShowPaintsNow(HWND shown = nullptr);

// Lets a long job show its windows again at most every `interval`: Due() is true at the
// first call and then once the interval has passed since it was last true.
class PaintPacer {
 public:
  explicit PaintPacer(std::chrono::milliseconds interval = std::chrono::milliseconds(50)) : interval_(interval) {}
  bool Due();

 private:
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point last_{};
  bool started_ = false;
};

}  // namespace zun::album
