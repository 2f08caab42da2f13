// The messages the suite's programs send each other (all WM_USER + n, none registered by
// name). Each program finds the other's window by its title and posts or sends these.
#pragma once

#include "ui/messages.h"

// Commands of the TV window; the tray program, the scheduler and the uninstaller send them.
inline constexpr UINT WM_ZUN_CLOSE_TV = WM_USER + 20;
inline constexpr UINT WM_ZUN_MUTE = WM_USER + 21;
inline constexpr UINT WM_ZUN_SWITCH_SOURCE = WM_USER + 22;
inline constexpr UINT WM_ZUN_AUDIO_CHANNEL = WM_USER + 23;
inline constexpr UINT WM_ZUN_ACTIVATE_SELECTED = WM_USER + 24;
inline constexpr UINT WM_ZUN_SHOW_NUMBER = WM_USER + 25;
inline constexpr UINT WM_ZUN_SCHED_WATCH = WM_USER + 26;
inline constexpr UINT WM_ZUN_FULLSCREEN = WM_USER + 27;
inline constexpr UINT WM_ZUN_NEXT_SIZE = WM_USER + 28;
inline constexpr UINT WM_ZUN_SNAPSHOT = WM_USER + 29;
inline constexpr UINT WM_ZUN_PLAYBACK = WM_USER + 30;
inline constexpr UINT WM_ZUN_STOP = WM_USER + 31;
inline constexpr UINT WM_ZUN_FORWARD = WM_USER + 32;
inline constexpr UINT WM_ZUN_BACKWARD = WM_USER + 33;
inline constexpr UINT WM_ZUN_SCHED_RECORD = WM_USER + 34;
inline constexpr UINT WM_ZUN_TIMESHIFT = WM_USER + 35;
inline constexpr UINT WM_ZUN_VOLUME = WM_USER + 36;
inline constexpr UINT WM_ZUN_PREVIEW = WM_USER + 37;
inline constexpr UINT WM_ZUN_HELP = WM_USER + 38;
inline constexpr UINT WM_ZUN_ESCAPE = WM_USER + 39;
inline constexpr UINT WM_ZUN_ON_TOP = WM_USER + 40;
inline constexpr UINT WM_ZUN_TOGGLE_PANEL = WM_USER + 41;
inline constexpr UINT WM_ZUN_PROGRAM_PANEL = WM_USER + 42;
inline constexpr UINT WM_ZUN_RECORD = WM_USER + 43;
inline constexpr UINT WM_ZUN_DIGIT = WM_USER + 44;
inline constexpr UINT WM_ZUN_PROGRAM_STEP = WM_USER + 45;
inline constexpr UINT WM_ZUN_SETUP = WM_USER + 46;
inline constexpr UINT WM_ZUN_PASSWORD_OK = WM_USER + 49;
inline constexpr UINT WM_ZUN_PASSWORD_CANCEL = WM_USER + 50;
// wParam an ISO 639 code (first letter in the high byte): a teletext view's character set.
inline constexpr UINT WM_ZUN_TTX_CHARSET = WM_USER + 53;
inline constexpr UINT WM_ZUN_FASTEXT_1 = WM_USER + 60;
inline constexpr UINT WM_ZUN_FASTEXT_2 = WM_USER + 61;
inline constexpr UINT WM_ZUN_FASTEXT_3 = WM_USER + 62;
inline constexpr UINT WM_ZUN_FASTEXT_4 = WM_USER + 63;
inline constexpr UINT WM_ZUN_TELETEXT = WM_USER + 64;

// The tray program's messages.
inline constexpr UINT WM_ZUN_REMOTE_SCHED_SLOT = WM_USER + 4;
inline constexpr UINT WM_ZUN_REMOTE_RELEASE = WM_USER + 48;
inline constexpr UINT WM_ZUN_REMOTE_RESTRICT = WM_USER + 51;
inline constexpr UINT WM_ZUN_REMOTE_QUIT = WM_USER + 500;

// The album's close request.
inline constexpr UINT WM_ZUN_ALBUM_QUIT = WM_USER + 3;

// The scheduler's messages.
inline constexpr UINT WM_ZUN_SCHED_TV_CLOSED = WM_USER + 52;
inline constexpr UINT WM_ZUN_SCHED_ADD = WM_USER + 150;
inline constexpr UINT WM_ZUN_SCHED_READY = WM_USER + 151;
inline constexpr UINT WM_ZUN_SCHED_RELOAD = WM_USER + 152;
