// The remote control: every 100 ms the tray program reads the card's infrared receiver and
// turns its keys into the TV window's commands; while the TV window asks for a password
// only digits, OK and Cancel pass; while no TV window exists the number keys move and click
// the mouse pointer and the power key starts the TV program, or, pressed again in the right
// moment after closing it, offers to switch the computer off.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "brisko/ports.h"
#include "ui/user.h"

namespace zun::brisko {

// Timers of the tray frame this part runs.
inline constexpr UINT_PTR kPollTimer = 3;
inline constexpr UINT kPollMs = 100;
inline constexpr UINT_PTR kPowerArmTimer = 5;
inline constexpr UINT kPowerArmMs = 500;
inline constexpr UINT_PTR kClickTimer = 6;
inline constexpr UINT kClickTimerMs = 10;

// What a key code stands for: a digit, or the messages a command key posts to the TV
// window (with wParam; lParam 0), and whether it repeats while held.
struct KeyMessage {
  UINT message = 0;
  WPARAM wparam = 0;
};
struct CommandKey {
  std::uint8_t code = 0;
  std::array<KeyMessage, 2> messages{};  // message 0: none
  bool repeats = false;
};
std::optional<int> DigitOf(std::uint8_t code);
// The command key of `code`; the power key (2) and the debounce-only keys (10, 194) have
// no messages. Empty for a code that is no command.
std::optional<CommandKey> CommandOf(std::uint8_t code);

inline constexpr std::uint8_t kPowerKey = 2;

// What the remote needs of the tray frame.
class RemoteHost {
 public:
  virtual ~RemoteHost() = default;
  virtual HWND FindTvWindow() = 0;
  virtual void LaunchTvApp() = 0;
  virtual void StartTimer(UINT_PTR id, UINT elapse_ms) = 0;
  virtual void StopTimer(UINT_PTR id) = 0;
  // Runs the "Auto power off" countdown; true unless it was cancelled.
  virtual bool RunPowerOffCountdown() = 0;
  virtual void ShutdownComputer() = 0;
};

class RemoteKeys {
 public:
  // `pointer` may be null (no desktop pointer to move). The mouse steps come from the
  // screen's size.
  RemoteKeys(Board& board, Pointer* pointer, RemoteHost& host, int screen_width, int screen_height);

  // Timer 3: one look at the receiver.
  void OnPoll();
  // Timer 5: the power-off arming runs out after nine ticks.
  void OnPowerArmTick();
  // Timer 6: a single or a double click once the click key's timing is clear.
  void OnClickTick();

  void SetRestricted(bool restricted) { restricted_ = restricted; }
  bool Restricted() const { return restricted_; }
  bool Busy() const { return busy_; }
  bool PowerArmed() const { return arm_; }

 private:
  // Two tick counts and the one that is written next (0 until the first use).
  struct Debounce {
    std::array<DWORD, 2> ticks{};
    int index = 0;
    DWORD Difference() const;
  };

  void Dispatch(std::uint8_t code, DWORD now);
  void SendDigit(int digit, DWORD now);
  void SendCommand(std::uint8_t code, DWORD now);
  void SendRestricted(std::uint8_t code, DWORD now);
  void MouseKey(std::uint8_t code, DWORD now);
  void Click();

  Board& board_;
  Pointer* pointer_;
  RemoteHost& host_;
  int screen_width_, screen_height_;
  int step_x_, step_y_;
  bool busy_ = false;
  bool restricted_ = false;
  Debounce digits_, commands_, restricted_keys_, power_;
  bool arm_ = false;
  int arm_ticks_ = 0;
  int click_count_ = -1;
  std::array<DWORD, 2> click_ticks_{};
};

}  // namespace zun::brisko
