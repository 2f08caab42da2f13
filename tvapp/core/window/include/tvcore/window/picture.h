// The picture inside the frame: the video rectangle and the window's own pictures
// (no-video picture, audio-only banner, still frame), the aspect the decoder reports, the
// on-screen displays and the record indicator, the volume steps and audio channel modes,
// and the frequency text of the current channel.
#pragma once

#include <string>

#include "tvcore/window/window_state.h"
#include "win/types.h"

namespace zun::tvcore {

class TvWindowLogic;

struct VideoRect {
  int x;
  int y;
  int width;
  int height;
  bool operator==(const VideoRect&) const = default;
};

class PictureControl {
 public:
  explicit PictureControl(TvWindowLogic& window) : w_(window) {}

  // Framed (6, 6, W - 12, H - 42), the whole client area in full screen.
  VideoRect VideoRectangle() const;
  // Where the window's own pictures go: (5, 5, W - 10, H - 40), the whole area in full screen.
  VideoRect PictureArea() const;
  // Leaves the no-video picture and puts the video at its rectangle.
  void UpdateVideoRect();
  void ShowNoVideo();
  void EnterAudioOnly();
  void EndAudioOnlyMode();
  // Timer 43: the banner text of the current program in the audio-only mode.
  void DrawAudioOnlyBanner();
  // The analog picture frozen (or moving again).
  void ToggleStillFrame();

  // The aspect: timer 111 applies a changed decoder aspect; the menu's two sizes; the
  // overlay's aspect keeping.
  void OnAspectTimer();
  void SetAspect16x9();
  void SetAspect4x3();
  void ApplyAspect(int x, int y);
  void ToggleKeepAspect();

  // The on-screen display of `kind`; -1 and -2 destroy the display and the indicator.
  void ShowOsd(int kind);
  void ShowText(const std::string& text);
  void ShowProgramNumber();
  void ShowRecordIndicator(bool on);

  // Volume 0..32 and the audio states.
  void VolumeStep(bool up);
  void SetVolume(int level);
  void SetAudioChannel(int state);
  void CycleAudioChannel();

  // The current program's channel frequency in MHz: "474", "474.166"; empty without one.
  std::string FormatFrequencyText() const;

 private:
  void SetAspect(int x, int y);
  TvWindowLogic& w_;
};

// A copy of the graph's still picture (its info header followed by unpadded 24-bit rows) in
// the window's own layout; empty for anything but a 24-bit picture.
StillPicture KeptStill(const BYTE* picture);

// The mixer's value of a volume level (0..32): level x 65535 / 32.
LONG MixerVolume(int level);

}  // namespace zun::tvcore
