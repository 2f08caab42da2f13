// The TV program's play mode and video source, one type each for every module of the TV
// program. The control panel owns the play mode and runs its modes by it; the TV window's
// logic switches its graph to the mode the panel asks for (`PlayModes::SetPlayMode`, which
// answers the mode reached) and keeps the video source. The numbers are the TV window's own:
// the play mode 1 live to 4 playback, the source as the settings file (VIDEO_SOURCE) and the
// scheduler's commands carry it.
#pragma once

namespace zun::tvcore {

enum class PlayMode : int {
  kLive = 1,
  kTimeShift = 2,
  kRecord = 3,
  kPlayback = 4,
};

enum class VideoSource : int {
  kDvbt = 0,
  kComposite = 1,
  kSVideo = 2,
};

}  // namespace zun::tvcore
