// The control panel's play modes: what its buttons enable and what the TV window's
// PlayMode answers, one less than the window's own numbers (1 live, 2 time-shift, 3 record,
// 4 playback).
#pragma once

namespace zun::tvcore {

inline constexpr int kPanelLive = 0;
inline constexpr int kPanelTimeShift = 1;
inline constexpr int kPanelRecord = 2;
inline constexpr int kPanelPlayback = 3;

}  // namespace zun::tvcore
