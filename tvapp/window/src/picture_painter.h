// The TV window's own pictures in its picture area, where no video is shown: bitmap 155
// stretched for a scrambled program, the top 638 x 447 of bitmap 164 stretched with the
// banner (the program's number and name, or the file's name) for sound only, and the still
// frame of the analog time-shift.
#pragma once

#include "tvcore/window/picture.h"
#include "tvcore/window/window_state.h"
#include "ui/gdi.h"

namespace zun::tvwindow {

// Where the banner is written: the client width from H - 65 to H - 40.
RECT BannerArea(int width, int height);

class PicturePainter {
 public:
  // Loads bitmaps 155 and 164 of the program.
  PicturePainter();
  ~PicturePainter();
  PicturePainter(const PicturePainter&) = delete;
  PicturePainter& operator=(const PicturePainter&) = delete;

  // Paints the picture mode `state` is in into `area` (black where there is no picture);
  // the no-video picture shows only while `live_dvbt`.
  void Paint(HDC dc, const zun::tvcore::WindowState& state, const zun::tvcore::VideoRect& area, bool live_dvbt) const;

 private:
  HBITMAP no_video_ = nullptr;
  HBITMAP audio_only_ = nullptr;
};

}  // namespace zun::tvwindow
