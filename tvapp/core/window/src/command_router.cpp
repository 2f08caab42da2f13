/*
 * Turns window messages, keys, timer ticks, menu choices and mouse input into calls on the
 * window's picture, geometry, play-mode and selection parts and on its ports. Keys and the frame's
 * program buttons become messages and enter through Handle, which takes graph and tune events
 * first, then applies the gate, the password filter and the wait for a running program change
 * before Command acts. Timers, menu choices and the other frame buttons work on the parts and
 * ports directly. A press on a frame button is remembered until the release, which carries it out.
 * Commands held during a change enter again through the function that held them, so its checks run
 * a second time.
 */
#include "tvcore/window/command_router.h"

#include "tvcore/graph_manager.h"
#include "tvcore/window/tv_window_logic.h"
#include "ui/program_messages.h"
#include "ui/user.h"
#include "win/clock.h"
#include "win/msgbox.h"

namespace zun::tvcore {
namespace {

constexpr UINT kWmClose = 0x0010;
constexpr UINT kWmPowerBroadcast = 0x0218;
constexpr DWORD kBeepHz = 5000;
constexpr DWORD kBeepMs = 200;
constexpr DWORD kPasswordSleepMs = 1;
// Counted in ticks of timer 21: at the 250 ms of kCursorMs, three still ticks hide the pointer
// after about 750 ms.
constexpr int kIdleTicksToHide = 3;
// WM_ZUN_SCHED_RECORD's wParam: the source in bits 0-1, the minutes in bits 21-31.
constexpr WPARAM kScheduledSourceMask = 0x3;
constexpr int kScheduledMinutesShift = 21;
// Eleven bits, so at most 2047 minutes. The mask also drops what a 64-bit WPARAM may carry above
// bit 31.
constexpr WPARAM kScheduledMinutesMask = 0x7FF;
constexpr int kScheduledSourceNone = 3;
// The video area a double click toggles full screen on, from the right and bottom edges.
constexpr int kVideoAreaRight = 7;
constexpr int kVideoAreaBottom = 37;
constexpr DWORD kDoubleClickMs = 500;

// Alt combinations act only with the key data's context bit.
bool AltHeld(LPARAM key_data) {
  return (key_data & kKeyContextAlt) != 0;
}

}  // namespace

// Password mode opens the gate even before initialisation or while closing, because the remote
// must still reach the password dialog. An open dialog of the control panel shuts it in either
// case.
bool CommandRouter::GateOpen() const {
  const WindowState& s = w_.state;
  return ((s.initialised && !s.closing) || s.password_mode) && !w_.ports.panel.DialogOpen();
}

// The commands that select a program or change what is shown: while a program change
// tunes they wait for its end.
bool CommandRouter::Selection(UINT message) const {
  // Volume, mute, digits and the other messages not listed run at once during a change. A new
  // command that selects a program or switches the source belongs in this list, or Handle will run
  // it in the middle of a tune.
  switch (message) {
    case WM_ZUN_PROGRAM_STEP:
    case WM_ZUN_ACTIVATE_SELECTED:
    case WM_ZUN_SCHED_WATCH:
    case WM_ZUN_SCHED_RECORD:
    case WM_ZUN_PREVIEW:
    case WM_ZUN_SWITCH_SOURCE:
    case WM_ZUN_PLAYBACK:
    case WM_ZUN_STOP:
    case WM_ZUN_TIMESHIFT:
    case WM_ZUN_RECORD:
    case WM_ZUN_ESCAPE:
      return true;
    default:
      return false;
  }
}

void CommandRouter::Close() {
  // A close during a program change waits for its end.
  if (w_.state.program_change) {
    // The change's end takes up the close after the waiting steps and the held command.
    w_.HoldClose();
    return;
  }
  w_.ports.frame.Destroy();
}

Routed CommandRouter::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  // The graph's events are taken whatever the window's state; a recording that ended on a
  // write failure is stopped as the Stop button does.
  if (message == kGraphEvent) {
    // The graph is null before it is built and after a failed start-up build. The events are
    // drained even when no recording failed, and only a failure code leads to a stop.
    if (w_.graph) {
      const GraphEvents events = w_.graph->DrainEvents();
      if (FAILED(events.recording_error)) w_.modes.EndFailedRecording(events.recording_error);
    }
    return {false, 0};
  }
  // A program change's tune has ended: the change goes on whatever the window's state, as
  // it waits for nothing else.
  if (message == kTuneEnded) {
    // Handled ahead of the gate: were it dropped while a dialog is open, the change would stay
    // unfinished and the commands waiting for its end would not run.
    w_.selector.OnTuneEnded();
    return {false, 0};
  }
  if (!GateOpen()) {
    // A close refused by the gate is dropped: default handling would destroy the window.
    if (message == kWmClose) return {false, 0};
    return {true, 0};
  }
  if (w_.state.password_mode) {
    // The check password dialog takes only digits, OK and Cancel; other messages go on to default
    // handling without reaching Command.
    if (message != WM_ZUN_DIGIT && message != WM_ZUN_PASSWORD_OK && message != WM_ZUN_PASSWORD_CANCEL) {
      return {true, 0};
    }
    Sleep(kPasswordSleepMs);
  }
  if (w_.state.program_change && Selection(message)) {
    // The message and its parameters are captured by value, as the command runs after this call
    // has returned. It passes through Handle again, so a gate that has closed by then drops it. A
    // later selection replaces it.
    w_.HoldDuringChange([this, message, wparam, lparam] { Handle(message, wparam, lparam); });
    return {false, 0};
  }
  // The setup sheet opens on the page of the source shown: asked during a change, it waits
  // for the change and for a selection asked before it (a switch of the source).
  if (message == WM_ZUN_SETUP &&
      w_.HoldAfterHeld([this, message, wparam, lparam] { Handle(message, wparam, lparam); })) {
    return {false, 0};
  }
  // Reached by a setup request too when no change runs, since HoldAfterHeld then returns false.
  return Command(message, wparam, lparam);
}

Routed CommandRouter::Command(UINT message, WPARAM wparam, LPARAM lparam) {
  WindowState& s = w_.state;
  WindowPorts& ports = w_.ports;
  ControlPanelPort& panel = ports.panel;
  // Read once, before any case acts, so leaving full screen or stopping something below does not
  // alter it.
  const bool live = panel.PlayMode() == PlayMode::kLive;
  switch (message) {
    case kWmClose:
    case WM_ZUN_CLOSE_TV:
      Close();
      return {false, 0};
    case kWmPowerBroadcast:
      // Denies a suspend request; the answer must be the message's own result, so default handling
      // is skipped.
      return {false, kBroadcastQueryDeny};
    case WM_ZUN_MUTE:
      // The flag is flipped before the panel's command runs, as it is for the program panel below.
      panel.SetMuted(!panel.Muted());
      panel.Run(PanelCommand::kToggleMute);
      break;
    case WM_ZUN_SWITCH_SOURCE:
      w_.geometry.LeaveFullScreen();
      panel.Run(PanelCommand::kSwitchSource);
      break;
    case WM_ZUN_AUDIO_CHANNEL:
      w_.picture.CycleAudioChannel();
      break;
    case WM_ZUN_ACTIVATE_SELECTED:
      if (!s.preview) ports.program_panel.ActivateSelected();
      break;
    case WM_ZUN_SHOW_NUMBER:
      if (!s.preview) w_.picture.ShowProgramNumber();
      break;
    case WM_ZUN_SCHED_WATCH:
    case WM_ZUN_SCHED_RECORD: {
      const bool record = message == WM_ZUN_SCHED_RECORD;
      // The source number as the scheduler sends it: a video source, or for a recording 3 (none).
      const int source_number = static_cast<int>(record ? (wparam & kScheduledSourceMask) : LOWORD(wparam));
      const auto source = static_cast<VideoSource>(source_number);
      const int number = LOWORD(static_cast<DWORD_PTR>(lparam));
      // Whatever plays or records is stopped first, before the source or the program changes, for
      // watching and recording alike.
      panel.Run(PanelCommand::kStopAll);
      if (record) {
        w_.settings.SetScheduledRecordLength(
            static_cast<int>((wparam >> kScheduledMinutesShift) & kScheduledMinutesMask));
      }
      if (source == VideoSource::kDvbt) {
        if (s.video_source != VideoSource::kDvbt) {
          w_.geometry.LeaveFullScreen();
          w_.modes.SetSource(VideoSource::kDvbt);
        }
        // A change goes on while its channel tunes: the switch's change ends before the
        // program is selected, and the program's before its recording starts.
        w_.AfterChange([this, number, record] {
          w_.ports.program_panel.SelectByPosition(number);
          if (record) w_.AfterChange([this] { w_.ports.panel.Run(PanelCommand::kStartRecord); });
        });
        // Leaves before the common start of a recording below, which would otherwise start it a
        // second time and ahead of the tune.
        break;
      }
      if (source == VideoSource::kComposite || source == VideoSource::kSVideo) {
        // When the analog source is already shown, nothing is switched and a recording starts
        // straight away.
        if (s.video_source != source) {
          w_.geometry.LeaveFullScreen();
          w_.modes.SetSource(source);
          if (!record) panel.Run(PanelCommand::kCloseEpg);
          if (w_.graph) w_.graph->Run();
        }
      }
      // Serves the analog sources only: DVB-T has left above, and 3 means there is nothing to
      // record.
      if (record && source_number != kScheduledSourceNone) panel.Run(PanelCommand::kStartRecord);
      break;
    }
    case WM_ZUN_FULLSCREEN:
      w_.geometry.ToggleFullScreen();
      break;
    case WM_ZUN_NEXT_SIZE:
      w_.geometry.CycleWindowSize();
      break;
    case WM_ZUN_SNAPSHOT:
      panel.Run(PanelCommand::kSnapshot);
      break;
    case WM_ZUN_PLAYBACK:
      w_.geometry.LeaveFullScreen();
      if (s.preview) ports.preview.Stop();
      panel.Run(PanelCommand::kStartPlayback);
      break;
    case WM_ZUN_STOP:
      // During the preview a stop ends only the preview; the play modes are left as they are.
      if (s.preview) {
        ports.preview.Stop();
        break;
      }
      panel.Run(PanelCommand::kStopAll);
      break;
    case WM_ZUN_FORWARD:
      panel.Run(PanelCommand::kSkipForward);
      break;
    case WM_ZUN_BACKWARD:
      panel.Run(PanelCommand::kSkipBackward);
      break;
    case WM_ZUN_TIMESHIFT:
      // Going from playback to time-shift keeps full screen. In a mode that is neither live nor
      // playback, the command only leaves full screen.
      if (s.full_screen && panel.PlayMode() != PlayMode::kPlayback) w_.geometry.LeaveFullScreen();
      if (live || panel.PlayMode() == PlayMode::kPlayback) panel.Run(PanelCommand::kStartTimeShift);
      break;
    case WM_ZUN_VOLUME:
      w_.picture.VolumeStep(wparam != 0);
      break;
    case WM_ZUN_PREVIEW:
      w_.selector.OnPreviewCommand();
      break;
    case WM_ZUN_HELP:
      w_.geometry.LeaveFullScreen();
      if (!s.preview) panel.Run(PanelCommand::kOpenManual);
      break;
    case WM_ZUN_ESCAPE:
      w_.geometry.LeaveFullScreen();
      if (s.preview) {
        ports.preview.Stop();
      } else if (!live) {
        // Live viewing has nothing to stop, so there Escape only leaves full screen.
        panel.Run(PanelCommand::kStopAll);
      }
      break;
    case WM_ZUN_ON_TOP:
      w_.geometry.ToggleOnTop();
      break;
    case WM_ZUN_TOGGLE_PANEL:
      if (!s.full_screen) {
        s.panel_hidden = !s.panel_hidden;
        panel.Show(!s.panel_hidden);
        ports.frame.Repaint();
      }
      break;
    case WM_ZUN_PROGRAM_PANEL:
      // The program panel belongs to live DVB-T; elsewhere the message ends here without default
      // handling.
      if (s.video_source != VideoSource::kDvbt || !live) return {false, 0};
      panel.SetProgramPanelShown(!panel.ProgramPanelShown());
      panel.Run(PanelCommand::kToggleProgramPanel);
      break;
    case WM_ZUN_RECORD:
      if (!s.full_screen) {
        if (s.preview) ports.preview.Stop();
        panel.Run(PanelCommand::kStartRecord);
      }
      break;
    case WM_ZUN_DIGIT: {
      const int digit = static_cast<int>(wparam & 0xFF);
      // The order decides who gets the digit: visible teletext first, then the password dialog,
      // then the preview or, in live DVB-T, the number entry.
      if (ports.teletext.Visible()) {
        ports.system.Beep(kBeepHz, kBeepMs);
        ports.teletext.Forward(message, wparam, lparam);
      } else if (s.password_mode) {
        w_.selector.AppendPasswordDigit(digit);
      } else if (s.video_source == VideoSource::kDvbt) {
        if (s.preview) {
          // The preview gets the last decimal digit: 57 gives 57 % 100 = 57, then 57 % 10 = 7.
          ports.preview.HandleNavKey(static_cast<int>(wparam % 100 % 10));
        } else if (live) {
          ports.system.Beep(kBeepHz, kBeepMs);
          w_.selector.OnDigit(digit);
        }
      }
      break;
    }
    case WM_ZUN_PROGRAM_STEP:
      if (ports.teletext.Visible()) {
        ports.system.Beep(kBeepHz, kBeepMs);
        ports.teletext.Forward(message, wparam, lparam);
      } else if (!s.preview) {
        if (wparam != 0) {
          ports.program_panel.ProgramUp();
        } else {
          ports.program_panel.ProgramDown();
        }
      }
      break;
    case WM_ZUN_SETUP:
      if (!s.full_screen) {
        // A hidden panel is brought back before the setup sheet opens, and panel_hidden is cleared
        // with it so that flag and panel agree.
        if (s.panel_hidden) {
          s.panel_hidden = false;
          panel.Show(true);
        }
        panel.Run(PanelCommand::kSetup);
        ports.frame.Repaint();
      }
      break;
    case WM_ZUN_PASSWORD_OK:
      if (ports.password.Open()) ports.password.PressOk();
      break;
    case WM_ZUN_PASSWORD_CANCEL:
      if (ports.password.Open()) ports.password.PressCancel();
      break;
    case WM_ZUN_FASTEXT_1:
    case WM_ZUN_FASTEXT_2:
    case WM_ZUN_FASTEXT_3:
    case WM_ZUN_FASTEXT_4:
      // Only the beep depends on teletext being visible; the key is forwarded either way.
      if (ports.teletext.Visible()) ports.system.Beep(kBeepHz, kBeepMs);
      ports.teletext.Forward(message, wparam, lparam);
      break;
    case WM_ZUN_TELETEXT:
      panel.Run(PanelCommand::kToggleTeletext);
      break;
    default:
      break;
  }
  // Most commands end here, so the message still gets its default handling after it has been
  // carried out.
  return {true, 0};
}

// ---- keys ------------------------------------------------------------------------------

void CommandRouter::OnKeyDown(UINT virtual_key, LPARAM key_data) {
  if (w_.state.closing) return;
  UINT message = 0;
  WPARAM wparam = 0;
  switch (virtual_key) {
    case VK_ESCAPE:
      message = WM_ZUN_ESCAPE;
      break;
    case VK_SPACE:
      message = WM_ZUN_TIMESHIFT;
      break;
    case VK_LEFT:
      // The parameter stays 0, which VolumeStep takes as down; the right arrow sends 1 for up.
      message = WM_ZUN_VOLUME;
      break;
    case VK_RIGHT:
      message = WM_ZUN_VOLUME;
      wparam = 1;
      break;
    case VK_F1:
      message = WM_ZUN_HELP;
      break;
    // Function key codes are consecutive, so this is F2; those below are F3, F4, F6 and F11.
    case VK_F1 + 1:
      message = WM_ZUN_PREVIEW;
      break;
    case VK_F1 + 2:
      message = WM_ZUN_NEXT_SIZE;
      break;
    case VK_F1 + 3:
      message = WM_ZUN_ON_TOP;
      break;
    case VK_F1 + 5:
      message = WM_ZUN_SHOW_NUMBER;
      break;
    case VK_F1 + 10:
      message = WM_ZUN_FULLSCREEN;
      break;
    default:
      // Letters act only together with Alt; their virtual key codes equal the capital letters'
      // character codes.
      if (!AltHeld(key_data)) return;
      switch (virtual_key) {
        case 'A':
          message = WM_ZUN_AUDIO_CHANNEL;
          break;
        case 'B':
          message = WM_ZUN_BACKWARD;
          break;
        case 'C':
          message = WM_ZUN_TOGGLE_PANEL;
          break;
        case 'F':
          message = WM_ZUN_FORWARD;
          break;
        case 'L':
          message = WM_ZUN_PROGRAM_PANEL;
          break;
        case 'M':
          message = WM_ZUN_MUTE;
          break;
        case 'P':
          message = WM_ZUN_PLAYBACK;
          break;
        case 'R':
          message = WM_ZUN_RECORD;
          break;
        case 'S':
          message = WM_ZUN_SETUP;
          break;
        case 'V':
          message = WM_ZUN_SWITCH_SOURCE;
          break;
        case 'X':
          message = WM_ZUN_CLOSE_TV;
          break;
        default:
          return;
      }
  }
  Handle(message, wparam, 0);
}

void CommandRouter::OnKeyUp(UINT virtual_key) {
  if (w_.state.closing) return;
  // Programs step on release, so holding an arrow key down and letting it repeat gives a single
  // step.
  if (virtual_key == VK_UP) Handle(WM_ZUN_PROGRAM_STEP, 1, 0);
  if (virtual_key == VK_DOWN) Handle(WM_ZUN_PROGRAM_STEP, 0, 0);
}

// ---- timers ----------------------------------------------------------------------------

void CommandRouter::OnTimer(UINT id) {
  switch (id) {
    case kTimerVolumeUp:
      w_.picture.VolumeStep(true);
      break;
    case kTimerVolumeDown:
      w_.picture.VolumeStep(false);
      break;
    case kTimerCursor:
      OnCursorTimer();
      break;
    case kTimerDigits:
      w_.selector.OnDigitTimer();
      break;
    case kTimerBanner:
      w_.picture.DrawAudioOnlyBanner();
      break;
    case kTimerLiveness:
      w_.settings.WriteLivenessMark();
      // Switched off again at each tick, together with the liveness mark.
      w_.ports.system.SetSwitch(SystemSwitch::kScreenSaver, false);
      break;
    case kTimerAspect:
      w_.picture.OnAspectTimer();
      break;
    default:
      break;  // 11 and 23 do nothing
  }
}

void CommandRouter::OnCursorTimer() {
  const POINT at = w_.ports.frame.CursorPosition();
  // Any movement shows the pointer and starts the count again, so only consecutive still ticks add
  // up to hiding it.
  if (at.x != cursor_.x || at.y != cursor_.y) {
    cursor_ = at;
    w_.ports.frame.ShowCursor(true);
    idle_ticks_ = 0;
    return;
  }
  if (++idle_ticks_ >= kIdleTicksToHide) {
    w_.ports.frame.ShowCursor(false);
    idle_ticks_ = 0;
  }
}

// ---- menu and frame buttons -------------------------------------------------------------

bool CommandRouter::OnRightButtonUp(POINT point) {
  if (!w_.geometry.MenuOpensAt(point)) return false;
  // The items are brought up to date before true is returned, so that the menu opens with current
  // states.
  for (const MenuItemState& item : w_.geometry.MenuStates()) {
    w_.ports.frame.SetMenuItem(item.command, item.enabled, item.checked);
  }
  return true;
}

void CommandRouter::OnMenuCommand(UINT command) {
  // Menu choices do not pass through Handle, so the wait for a program change is repeated here.
  // They share its one held slot: a later selection from either side replaces the earlier.
  if (w_.state.program_change &&
      (command == kMenuProgramUp || command == kMenuProgramDown || command == kMenuPreview)) {
    w_.HoldDuringChange([this, command] { OnMenuCommand(command); });
    return;
  }
  switch (command) {
    case kMenuFullScreen:
      w_.geometry.ToggleFullScreen();
      break;
    case kMenuPreview:
      w_.selector.OnPreviewCommand();
      break;
    case kMenuSizeSmall:
    case kMenuSizeMedium:
    case kMenuSizeLarge:
      w_.geometry.SetFixedSize(command);
      break;
    case kMenuAudioBoth:
      w_.picture.SetAudioChannel(kAudioBoth);
      break;
    case kMenuAudioLeft:
      w_.picture.SetAudioChannel(kAudioLeft);
      break;
    case kMenuAudioRight:
      w_.picture.SetAudioChannel(kAudioRight);
      break;
    case kMenuOnTop:
      w_.geometry.ToggleOnTop();
      break;
    case kMenuVolumeUp:
      w_.picture.VolumeStep(true);
      break;
    case kMenuVolumeDown:
      w_.picture.VolumeStep(false);
      break;
    case kMenuProgramUp:
      w_.ports.program_panel.ProgramUp();
      break;
    case kMenuProgramDown:
      w_.ports.program_panel.ProgramDown();
      break;
    case kMenuAspect16x9:
      w_.picture.SetAspect16x9();
      break;
    case kMenuAspect4x3:
      w_.picture.SetAspect4x3();
      break;
    case kMenuKeepAspect:
      w_.picture.ToggleKeepAspect();
      break;
    case kMenuMinimize:
      w_.geometry.Minimize();
      break;
    default:
      break;
  }
}

void CommandRouter::OnLeftButtonDown(POINT point) {
  if (w_.state.full_screen || zun::win::OpenMessageBoxCount() != 0) return;
  pressed_ = w_.geometry.ButtonAt(point);
  // The timer repeats the step while the button is down, and the release adds one more. A short
  // click gives one step; holding for 500 ms gives two ticks, at 200 and 400 ms, and the release,
  // three in all.
  if (pressed_ == FrameButton::kVolumeUp) w_.ports.timers.SetTimer(kTimerVolumeUp, kVolumeRepeatMs);
  if (pressed_ == FrameButton::kVolumeDown) w_.ports.timers.SetTimer(kTimerVolumeDown, kVolumeRepeatMs);
  if (pressed_ == FrameButton::kNone) w_.geometry.BeginDrag(point);
}

void CommandRouter::OnDoubleClick(POINT point) {
  const WindowState& s = w_.state;
  // For a client area of 364 by 330 this takes x from 1 to 357 and y from 1 to 293, which leaves
  // out the right edge and the bottom bar. In full screen any point will do.
  const bool on_video =
      point.x >= 1 && point.x <= s.width - kVideoAreaRight && point.y >= 1 && point.y <= s.height - kVideoAreaBottom;
  if (s.full_screen || on_video) w_.geometry.ToggleFullScreen();
}

void CommandRouter::OnLeftButtonUp(POINT point) {
  w_.geometry.EndDrag();
  if (w_.state.video_source != VideoSource::kDvbt) {
    // The analog picture reports no double clicks: two releases at one point make one.
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x64 it is
    // 0x164, or 356 ms.
    const bool twice =
        point.x == last_release_.x && point.y == last_release_.y && now - last_release_tick_ < kDoubleClickMs;
    // A completed pair clears the point, so a third quick release starts a new pair instead of
    // toggling full screen back.
    last_release_ = twice ? POINT{-1, -1} : point;
    last_release_tick_ = now;
    if (twice) OnDoubleClick(point);
  }
  // The button pressed decides, not the point of release, so a volume timer is stopped even when
  // the pointer has left its button. The field is cleared first because the power case can return
  // early.
  const FrameButton released = pressed_;
  pressed_ = FrameButton::kNone;
  switch (released) {
    case FrameButton::kPower:
      // Asked again at the release, since a message box may have opened after the press.
      if (zun::win::OpenMessageBoxCount() != 0) return;
      Close();
      break;
    case FrameButton::kControlPanel:
      w_.state.panel_hidden = !w_.state.panel_hidden;
      w_.ports.panel.Show(!w_.state.panel_hidden);
      w_.ports.frame.Repaint();
      break;
    case FrameButton::kProgramUp:
      Handle(WM_ZUN_PROGRAM_STEP, 1, 0);
      break;
    case FrameButton::kProgramDown:
      Handle(WM_ZUN_PROGRAM_STEP, 0, 0);
      break;
    case FrameButton::kVolumeUp:
      w_.ports.timers.KillTimer(kTimerVolumeUp);
      w_.picture.VolumeStep(true);
      break;
    case FrameButton::kVolumeDown:
      w_.ports.timers.KillTimer(kTimerVolumeDown);
      w_.picture.VolumeStep(false);
      break;
    case FrameButton::kNone:
      break;
  }
}

}  // namespace zun::tvcore
