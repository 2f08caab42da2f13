// The settings files the suite's programs share (the TV program, the album and the tray
// program, the scheduler and the uninstaller). They are named without a folder, so the
// profile functions keep each in the Windows directory, where every program finds the same
// file whatever folder it runs from.
#pragma once

namespace zun::win {

// The suite's settings: install folder, capture folder, card and remote control keys.
inline constexpr const char* kSuiteSettingsFile = "ZunDVBT.ini";
// The satellite sibling program's settings, read by the album's still-picture hand-off.
inline constexpr const char* kSatelliteSettingsFile = "ZunDVBS.ini";

}  // namespace zun::win
