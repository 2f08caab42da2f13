// The tray program's texts (its string table in the nine language variants).
#pragma once

#include <string>

#include "win/types.h"

namespace zun::brisko {

inline constexpr UINT kTextRemoteWillNotWork = 1;
inline constexpr UINT kTextError = 2;
inline constexpr UINT kTextAutoPowerOff = 4;
inline constexpr UINT kTextAboutTitle = 5;
inline constexpr UINT kTextInstallReader = 6;
inline constexpr UINT kTextStopAutoStart = 7;
inline constexpr UINT kTextQuit = 8;
inline constexpr UINT kTextNoCard = 10;
inline constexpr UINT kTextWarning = 11;
inline constexpr UINT kTextCountdown = 12;
inline constexpr UINT kTextTip = 14;
inline constexpr UINT kTextNoDeviceTool = 15;

std::string Text(UINT id);

}  // namespace zun::brisko
