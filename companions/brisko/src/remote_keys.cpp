/*
 * Turns the codes polled from the remote control's receiver into messages for the TV program,
 * pointer moves and clicks, or a power-off. OnPoll reads one code, sets or clears the acknowledge
 * bit, and passes the code on. In restricted mode only SendRestricted sees it; otherwise it goes
 * to the mouse keys when no TV window exists, and then to the digit or command handling. Pairs of
 * tick counts tell a new press from a key still held. Clicks and the armed power-off are finished
 * later by their own timers, which do nothing while busy_ is set.
 */
#include "brisko/remote_keys.h"

#include <algorithm>

#include "ui/program_messages.h"
#include "ui/window.h"
#include "win/clock.h"

namespace zun::brisko {
namespace {

// The receiver's code: bit 1 set when a key is there; the acknowledge flag's bit 0.
constexpr BYTE kKeyPresent = 0x02;
constexpr BYTE kAcknowledge = 0x01;
constexpr DWORD kKeyRepeatMs = 300;
constexpr DWORD kPowerPairMs = 4000;
constexpr int kPowerArmTicks = 9;
constexpr DWORD kClickWindowMs = 300;
constexpr int kMouseStepsAcross = 250;
constexpr int kMouseStepsDown = 160;

// A code's place in the array is its digit: 162 is 0, 138 is 1, 218 is 9.
constexpr std::array<std::uint8_t, 10> kDigitCodes = {162, 138, 74, 202, 146, 82, 210, 154, 90, 218};  // 0..9

constexpr std::uint8_t kForward = 106, kVolumeDown = 122, kBackward = 170, kVolumeUp = 250;

// The last member tells whether a held key goes on sending. An entry with two messages posts both,
// and one with none is still a known code for Dispatch.
constexpr CommandKey kCommands[] = {
    {2, {}, false},
    {6, {{{WM_ZUN_PASSWORD_CANCEL, 0}, {WM_ZUN_FASTEXT_4, 0}}}, false},
    {10, {}, false},
    {18, {{{WM_ZUN_AUDIO_CHANNEL, 0}}}, false},
    {26, {{{WM_ZUN_FULLSCREEN, 0}}}, false},
    {34, {{{WM_ZUN_PREVIEW, 0}}}, false},
    {42, {{{WM_ZUN_MUTE, 0}}}, false},
    {50, {{{WM_ZUN_PLAYBACK, 0}}}, false},
    {58, {{{WM_ZUN_PASSWORD_OK, 0}, {WM_ZUN_FASTEXT_3, 0}}}, false},
    {66, {{{WM_ZUN_TELETEXT, 0}}}, false},
    {70, {{{WM_ZUN_PROGRAM_STEP, 0}}}, false},
    {98, {{{WM_ZUN_SHOW_NUMBER, 0}}}, false},
    {kForward, {{{WM_ZUN_FORWARD, 0}}}, true},
    {114, {{{WM_ZUN_TIMESHIFT, 0}}}, false},
    {kVolumeDown, {{{WM_ZUN_VOLUME, 0}}}, true},
    {130, {{{WM_ZUN_SWITCH_SOURCE, 0}}}, false},
    {134, {{{WM_ZUN_FASTEXT_2, 0}}}, false},
    {kBackward, {{{WM_ZUN_BACKWARD, 0}}}, true},
    {178, {{{WM_ZUN_RECORD, 0}}}, false},
    {186, {{{WM_ZUN_FASTEXT_1, 0}}}, false},
    {194, {}, false},
    {198, {{{WM_ZUN_PROGRAM_STEP, 1}}}, false},
    {226, {{{WM_ZUN_ACTIVATE_SELECTED, 0}}}, false},
    {234, {{{WM_ZUN_SNAPSHOT, 0}}}, false},
    {242, {{{WM_ZUN_STOP, 0}}}, false},
    {kVolumeUp, {{{WM_ZUN_VOLUME, 1}}}, true},
};

// Mouse keys: the pointer's move in steps (x, y).
struct MouseMove {
  std::uint8_t code;
  int dx, dy;
};
// These are digit codes laid out like a keypad: 74 (digit 2) moves up, 146 (4) left, 210 (6)
// right, 90 (8) down, and 1, 3, 7 and 9 move diagonally.
constexpr MouseMove kMouseMoves[] = {
    {74, 0, -1}, {90, 0, 1}, {146, -1, 0}, {210, 1, 0}, {138, -1, -1}, {202, 1, -1}, {154, -1, 1}, {218, 1, 1},
};
constexpr std::uint8_t kButtonDownKey = 82;
constexpr std::uint8_t kClickKey = 162;

DWORD Now() {
  return GetTickCount();
}

// The absolute difference, since either of the two stored times may be the later one.
DWORD Distance(DWORD a, DWORD b) {
  return a > b ? a - b : b - a;
}

}  // namespace

std::optional<int> DigitOf(std::uint8_t code) {
  const auto it = std::find(kDigitCodes.begin(), kDigitCodes.end(), code);
  if (it == kDigitCodes.end()) return std::nullopt;
  return static_cast<int>(it - kDigitCodes.begin());
}

std::optional<CommandKey> CommandOf(std::uint8_t code) {
  for (const CommandKey& key : kCommands) {
    if (key.code == code) return key;
  }
  return std::nullopt;
}

DWORD RemoteKeys::Debounce::Difference() const {
  return Distance(ticks[1], ticks[0]);
}

RemoteKeys::RemoteKeys(Board& board, Pointer* pointer, RemoteHost& host, int screen_width, int screen_height)
    : board_(board),
      pointer_(pointer),
      host_(host),
      screen_width_(screen_width),
      screen_height_(screen_height),
      step_x_(screen_width / kMouseStepsAcross),
      step_y_(screen_height / kMouseStepsDown) {}

void RemoteKeys::OnPoll() {
  // A poll that comes in while a key is still being handled, for instance during the power-off
  // countdown, is dropped.
  if (busy_) return;
  busy_ = true;
  const BYTE code = board_.GetRemoteData();
  const BYTE flag = board_.GetRemoteFlag();
  if ((code & kKeyPresent) == 0) {
    board_.SetRemoteFlag(flag & ~kAcknowledge);
    busy_ = false;
    return;
  }
  board_.SetRemoteFlag(flag | kAcknowledge);
  const DWORD now = Now();
  if (restricted_) {
    SendRestricted(code, now);
  } else {
    if (host_.FindTvWindow() == nullptr) MouseKey(code, now);
    // Runs after the mouse key too: without a TV window a digit is dropped in SendDigit, but the
    // power key still has work to do.
    Dispatch(code, now);
  }
  busy_ = false;
}

void RemoteKeys::Dispatch(std::uint8_t code, DWORD now) {
  if (const auto digit = DigitOf(code)) {
    SendDigit(*digit, now);
  } else if (CommandOf(code)) {
    SendCommand(code, now);
  }
}

void RemoteKeys::SendDigit(int digit, DWORD now) {
  const HWND tv = host_.FindTvWindow();
  if (tv == nullptr) return;
  // Once index is 1, ticks[0] holds the last digit sent and ticks[1] this one. After a digit at
  // 1000 ms, one at 1200 is dropped and one at 1350 is sent.
  digits_.ticks[static_cast<std::size_t>(digits_.index)] = now;
  if (digits_.Difference() > kKeyRepeatMs) {
    PostMessage(tv, WM_ZUN_DIGIT, static_cast<WPARAM>(digit), 0);
    digits_.ticks[0] = now;
  }
  digits_.index = 1;
}

void RemoteKeys::SendCommand(std::uint8_t code, DWORD now) {
  if (code == kPowerKey) {
    // An unarmed press sets the start time and an armed one is measured against it. If the press
    // at 0 s closed the TV program, one at 5 s, still armed and with the window gone, starts the
    // countdown. One at 3 s falls through and launches the TV program again.
    power_.ticks[arm_ ? 1 : 0] = now;
    if (power_.Difference() > kPowerPairMs) {
      power_.ticks[0] = now;
      if (arm_ && host_.FindTvWindow() == nullptr) {
        if (host_.RunPowerOffCountdown()) host_.ShutdownComputer();
        return;
      }
    }
  }
  // Has a value because Dispatch calls this only for codes found in the table.
  const CommandKey key = *CommandOf(code);
  commands_.ticks[static_cast<std::size_t>(commands_.index)] = now;
  const DWORD difference = commands_.Difference();
  // For a key that does not repeat, each report restarts the clock, so holding it sends once and a
  // gap of over 300 ms is needed. A repeating key restarts it only when it sends, so holding it
  // sends again after each such interval. The difference must be taken before this.
  if (!key.repeats) commands_.ticks[0] = now;
  if (difference <= kKeyRepeatMs) return;
  if (key.repeats) commands_.ticks[0] = now;
  const HWND tv = host_.FindTvWindow();
  if (code == kPowerKey) {
    if (tv != nullptr) {
      PostMessage(tv, WM_ZUN_CLOSE_TV, 0, 0);
      arm_ = true;
      arm_ticks_ = 0;
      host_.StartTimer(kPowerArmTimer, kPowerArmMs);
    } else {
      arm_ = false;
      host_.LaunchTvApp();
    }
  } else if (tv != nullptr) {
    for (const KeyMessage& message : key.messages) {
      if (message.message != 0) PostMessage(tv, message.message, message.wparam, 0);
    }
  }
  commands_.index = 1;
}

// Lets only digits, OK and cancel through to the TV window. The digit is in both parameters here,
// while SendDigit leaves the second at 0.
void RemoteKeys::SendRestricted(std::uint8_t code, DWORD now) {
  restricted_keys_.ticks[static_cast<std::size_t>(restricted_keys_.index)] = now;
  if (restricted_keys_.Difference() > kKeyRepeatMs) {
    restricted_keys_.ticks[0] = now;
    if (const HWND tv = host_.FindTvWindow()) {
      constexpr std::uint8_t kOkKey = 58, kCancelKey = 6;
      if (const auto digit = DigitOf(code)) {
        PostMessage(tv, WM_ZUN_DIGIT, static_cast<WPARAM>(*digit), static_cast<LPARAM>(*digit));
      } else if (code == kOkKey) {
        PostMessage(tv, WM_ZUN_PASSWORD_OK, 0, 0);
      } else if (code == kCancelKey) {
        PostMessage(tv, WM_ZUN_PASSWORD_CANCEL, 0, 0);
      }
    }
  }
  restricted_keys_.index = 1;
}

void RemoteKeys::MouseKey(std::uint8_t code, DWORD now) {
  if (pointer_ == nullptr) return;
  for (const MouseMove& move : kMouseMoves) {
    if (move.code != code) continue;
    const POINT at = pointer_->Position();
    // Clamped so that a step at the border stops there.
    pointer_->MoveTo(POINT{std::clamp(at.x + move.dx * step_x_, 0, screen_width_),
                           std::clamp(at.y + move.dy * step_y_, 0, screen_height_)});
    return;
  }
  if (code == kButtonDownKey) {
    // Pressed without a release, so the next moves drag; the release comes with a later Click.
    pointer_->LeftButton(true);
  } else if (code == kClickKey) {
    // Two presses are counted; a further press before the timer has sent them starts the
    // count again (the counter never passes the two stored times).
    if (click_count_ >= static_cast<int>(click_ticks_.size()) - 1) click_count_ = -1;
    ++click_count_;
    click_ticks_[static_cast<std::size_t>(click_count_)] = now;
    if (click_count_ == 0) host_.StartTimer(kClickTimer, kClickTimerMs);
  }
}

void RemoteKeys::OnPowerArmTick() {
  // Ticks during a busy handler are not counted, so the armed time stretches by that much.
  if (busy_) return;
  if (++arm_ticks_ >= kPowerArmTicks) {
    host_.StopTimer(kPowerArmTimer);
    arm_ = false;
  }
}

// Needs a pointer; OnClickTick checks for it first.
void RemoteKeys::Click() {
  pointer_->LeftButton(true);
  pointer_->LeftButton(false);
}

void RemoteKeys::OnClickTick() {
  if (busy_) return;
  const DWORD now = Now();
  // A single click is held back until the window has passed, since a second press might still make
  // it a double one. The count is -1 for none, 0 for one press and 1 for two.
  const bool single = click_count_ == 0 && now - click_ticks_[0] > kClickWindowMs;
  // A second press is a double click however late the timer comes to it: a timer held up
  // beyond the click window must not leave the pair pending for ever.
  const bool twice = click_count_ == 1;
  if (!single && !twice) return;
  host_.StopTimer(kClickTimer);
  click_count_ = -1;
  click_ticks_ = {};
  if (pointer_ == nullptr) return;
  Click();
  if (twice) Click();
}

}  // namespace zun::brisko
