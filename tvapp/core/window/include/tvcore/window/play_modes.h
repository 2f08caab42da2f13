// Video sources, the graph set-up and the play modes: the start-up build, the source
// switch, the play-mode switch with its fall-back to live viewing (and the move of a
// finished recording), the sound card's line input, and the analog recording's size and
// bit rate.
#pragma once

#include <string>

#include "tvcore/graph_manager.h"

namespace zun::tvcore {

class TvWindowLogic;

// [ANALOG_RECORDING] Quality, Video_System and Recording_Size as the analog encoder's
// picture size and bit rate. Values outside the table take its first row and Quality 1.
AnalogRecordingParams AnalogRecordingParamsOf(int quality, int video_system, int recording_size);

class PlayModes {
 public:
  explicit PlayModes(TvWindowLogic& window) : w_(window) {}

  // Start-up: the graph manager and the source's graph; 1 ready, 0 failed.
  int BuildGraph();
  void SetSource(VideoSource source);
  // The mode in force afterwards.
  PlayMode SetPlayMode(PlayMode mode, const std::string& file, int extra);
  int SelectSourceLine(int mute);
  // A graph without a shape (a live rebuild failed) is built again for the source: the
  // next switch or selection calls it. True when a graph is ready.
  bool EnsureLiveGraph();
  // A recording the graph manager ended because its file could not be written or the card
  // stopped answering: the control panel stops it as its Stop button does (the file gets
  // its final name); a full disk, or a file the file system cannot make larger, is then
  // told with the disk-space warning for the recording's drive, a card that stopped
  // answering (HRESULT_FROM_WIN32(ERROR_NOT_READY)) with a box that names the file kept.
  // Held while a program change runs.
  void EndFailedRecording(HRESULT error);

 private:
  bool BuildLive();
  void MoveFinishedRecording(const std::string& file);
  TvWindowLogic& w_;
  // The name the last finished recording was given; empty when it kept its working name.
  std::string finished_as_;
};

}  // namespace zun::tvcore
