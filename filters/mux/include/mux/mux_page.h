// The multiplexer's property page "ZunMuxProp" as a presenter: the state of dialog 100's
// controls by id, what each command does to IZunMux, and the level displays fed by the
// filter's messages. A dialog layer draws the controls from here; tests drive it directly.
#pragma once

#include <map>
#include <string>

#include "mux/izunmux.h"

namespace zun::mux {

// Dialog 100 control ids.
inline constexpr int kIdStopMux = 1000;
inline constexpr int kIdAudioFullness = 1001;
inline constexpr int kIdVideoFullness = 1002;
inline constexpr int kIdAudioSize = 1003;
inline constexpr int kIdAudioHeld = 1004;
inline constexpr int kIdVideoSize = 1005;
inline constexpr int kIdVideoHeld = 1006;
inline constexpr int kIdAudioStatus = 1007;
inline constexpr int kIdVideoStatus = 1008;
inline constexpr int kIdModeBoth = 1009;
inline constexpr int kIdModeVideo = 1010;
inline constexpr int kIdModeAudio = 1011;
inline constexpr int kIdRun = 1016;
inline constexpr int kIdBuffer = 1017;
inline constexpr int kIdStop = 1018;
inline constexpr int kIdPause = 1019;

struct PageControl {
  std::string text;
  bool enabled = true;
  bool checked = false;
};

class MuxPagePresenter {
 public:
  MuxPagePresenter();

  // Dialog initialisation from the filter's state.
  void Initialise(IZunMux* mux);
  // A button, check box or radio pressed.
  void Command(IZunMux* mux, int id);
  // A message from the filter (levels, blocked inputs, WM_COMMAND on stop).
  void Message(IZunMux* mux, UINT message, WPARAM wparam, LPARAM lparam);
  // Apply: the buffer size typed into 1017 (up to 8 characters, decimal).
  void Apply(IZunMux* mux);

  PageControl& Control(int id) { return controls_[id]; }
  const std::map<int, PageControl>& Controls() const { return controls_; }

 private:
  std::map<int, PageControl> controls_;
  bool stop_toggle_ = false;
};

}  // namespace zun::mux
