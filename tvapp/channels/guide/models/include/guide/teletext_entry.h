// The teletext windows' input without a window: remote digit entry with its 2.5 s timer,
// page numbers in hexadecimal-digit form, the page dialog's range, the view commands and
// the messages the frame relays to its active view.
#pragma once

#include <optional>

#include "win/types.h"

namespace zun::guide {

inline constexpr UINT kDigitTimerId = 86;
inline constexpr UINT kDigitTimerMs = 2500;

// A decimal page number written with its digits as hexadecimal digits: 123 -> 0x123.
inline int PageOfDecimal(int value) {
  return value + (value / 10) * 6 + (value / 100) * 96;
}
// The page dialog takes 100..899.
inline bool PageNumberAccepted(int value) {
  return value >= 100 && value <= 899;
}

class DigitEntry {
 public:
  struct Step {
    bool start_timer = false;
    bool stop_timer = false;
    // The page to show (hexadecimal-digit form).
    std::optional<int> page;
  };
  Step OnDigit(int digit);
  Step OnTimer();
  bool TimerRunning() const { return timer_running_; }
  int Accumulator() const { return accumulator_; }

 private:
  int accumulator_ = 0;
  bool timer_running_ = false;
};

// The digit of a digit key (the virtual keys '0' to '9', which the number pad's digits
// give too); nullopt for other keys.
std::optional<int> DigitOfKey(UINT virtual_key);

// The view commands of the Teletext menu and their key codes of the teletext filter.
enum TeletextCommand : UINT {
  kCmdLockSubpage = 12470,
  kCmdPreviousSubpage = 12471,
  kCmdNextSubpage = 12472,
  kCmdHome = 12473,
  kCmdPreviousPage = 12474,
  kCmdNextPage = 12475,
  kCmdHistoryBack = 12476,
  kCmdCloseAll = 12477,
  kCmdExit = 12479,
  kCmdReveal = 12484,
  kCmdHistoryForward = 12485,
  kCmdFirstSubpage = 12486,
  kCmdLastSubpage = 12487,
  kCmdAlwaysOnTop = 12488,
  kCmdSpecialJump = 32791,
};
// The key code a view command sends; nullopt for commands that send none.
std::optional<int> KeyOfCommand(UINT command);
// The view flag a command toggles (reveal 0x02, lock subpage 0x04); 0 for others.
DWORD FlagOfCommand(UINT command);

// The messages the frame passes to its active view, and what a view does with the step
// and colour keys: the key code (nullopt: not such a message).
bool RelayedToView(UINT message);
std::optional<int> KeyOfViewMessage(UINT message, WPARAM wparam);

}  // namespace zun::guide
