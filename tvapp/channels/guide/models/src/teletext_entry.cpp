/*
 * Collects remote digits into a teletext page number and maps commands, keys and window messages
 * to key codes and flags. DigitEntry owns no timer: each Step tells the caller to start or stop
 * one, and the caller must report its expiry through OnTimer.
 */
#include "guide/teletext_entry.h"

#include "ui/program_messages.h"

namespace zun::guide {

DigitEntry::Step DigitEntry::OnDigit(int digit) {
  Step step;
  // The first digit starts the timer and replaces the accumulator; later digits do not restart it.
  if (!timer_running_) {
    timer_running_ = true;
    step.start_timer = true;
    accumulator_ = digit;
    return step;
  }
  const int before = accumulator_;
  accumulator_ = accumulator_ * 10 + digit;
  // Digits 1, 2, 3 make 123 and wait for the timer. A further 4 would make 1234, so the entry ends
  // at once with page 123 and the 4 is dropped.
  if (accumulator_ < 900) return step;
  timer_running_ = false;
  step.stop_timer = true;
  accumulator_ = 0;
  if (before != 0) step.page = PageOfDecimal(before);
  return step;
}

DigitEntry::Step DigitEntry::OnTimer() {
  Step step;
  step.stop_timer = true;
  timer_running_ = false;
  // 123 becomes 123 + 12 * 6 + 1 * 96 = 291, which is 0x123. Any number outside the range is
  // discarded without a page.
  if (accumulator_ >= 100 && accumulator_ <= 899) step.page = PageOfDecimal(accumulator_);
  accumulator_ = 0;
  return step;
}

// Reveal and lock subpage send no key; FlagOfCommand handles them.
std::optional<int> KeyOfCommand(UINT command) {
  switch (command) {
    case kCmdHome:
      return 0x10;
    case kCmdNextPage:
      return 0x02;
    case kCmdPreviousPage:
      return 0x04;
    case kCmdHistoryForward:
      return 0x42;
    case kCmdHistoryBack:
      return 0x44;
    case kCmdFirstSubpage:
      return 0x88;
    case kCmdPreviousSubpage:
      return 0x84;
    case kCmdNextSubpage:
      return 0x82;
    case kCmdLastSubpage:
      return 0x81;
    default:
      return std::nullopt;
  }
}

DWORD FlagOfCommand(UINT command) {
  if (command == kCmdReveal) return 0x02;
  if (command == kCmdLockSubpage) return 0x04;
  return 0;
}

std::optional<int> DigitOfKey(UINT virtual_key) {
  if (virtual_key >= '0' && virtual_key <= '9') return static_cast<int>(virtual_key - '0');
  return std::nullopt;
}

// The digit message is relayed although KeyOfViewMessage has no key code for it.
bool RelayedToView(UINT message) {
  return message == WM_ZUN_DIGIT || message == WM_ZUN_PROGRAM_STEP ||
         (message >= WM_ZUN_FASTEXT_1 && message <= WM_ZUN_FASTEXT_1 + 3);
}

std::optional<int> KeyOfViewMessage(UINT message, WPARAM wparam) {
  // The same codes as the page commands: a nonzero wparam gives the previous page, zero the next.
  if (message == WM_ZUN_PROGRAM_STEP) return wparam != 0 ? 0x04 : 0x02;
  // Indexed by the distance from the first colour message, so the order must follow the four
  // consecutive message numbers.
  constexpr int kColourKeys[] = {0xE0, 0xE9, 0xE1, 0xE8};
  if (message >= WM_ZUN_FASTEXT_1 && message <= WM_ZUN_FASTEXT_1 + 3) return kColourKeys[message - WM_ZUN_FASTEXT_1];
  return std::nullopt;
}

}  // namespace zun::guide
