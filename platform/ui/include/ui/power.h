// The screen saver and power switches a program may turn off while it shows something, and
// the suspend a window may refuse. All of it goes through one port on the desktop's
// inhibitors over D-Bus: the screen saver's (org.freedesktop.ScreenSaver on the session bus)
// and the login manager's (org.freedesktop.login1 on the system bus). What the process holds
// is let go when it ends; without a bus nothing is held and the calls still answer.
//   - SPI_SETSCREENSAVEACTIVE FALSE holds the screen saver off; TRUE lets it go again.
//   - SPI_SETLOWPOWERACTIVE / SPI_SETPOWEROFFACTIVE FALSE keep the display from idling.
//   - SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED) does both, with
//     ES_SYSTEM_REQUIRED the system is kept from sleeping; ES_CONTINUOUS alone ends it.
//   - A top-level window that answers WM_POWERBROADCAST PBT_APMQUERYSUSPEND with
//     BROADCAST_QUERY_DENY keeps the system from sleeping; the question is put when a
//     top-level window is shown or destroyed.
#pragma once

#include "win/types.h"

inline constexpr UINT SPI_GETSCREENSAVEACTIVE = 0x0010;
inline constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;  // uiParam TRUE or FALSE
inline constexpr UINT SPI_GETLOWPOWERACTIVE = 0x0053;
inline constexpr UINT SPI_GETPOWEROFFACTIVE = 0x0054;
inline constexpr UINT SPI_SETLOWPOWERACTIVE = 0x0055;
inline constexpr UINT SPI_SETPOWEROFFACTIVE = 0x0056;
// The GET actions write a BOOL to pvParam: TRUE unless this process switched the thing off.
BOOL SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT fWinIni);

using EXECUTION_STATE = DWORD;
inline constexpr EXECUTION_STATE ES_SYSTEM_REQUIRED = 0x00000001;
inline constexpr EXECUTION_STATE ES_DISPLAY_REQUIRED = 0x00000002;
inline constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000;
// Returns the state before the call (0 when `state` is not one of the above).
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE state);

// WM_POWERBROADCAST events (wParam).
inline constexpr WPARAM PBT_APMQUERYSUSPEND = 0x0000;
inline constexpr WPARAM PBT_APMSUSPEND = 0x0004;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
inline constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 0x0012;
// The answer that refuses a suspend query.
inline constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;
