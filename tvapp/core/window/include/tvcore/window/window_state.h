// The TV window's state that its parts share (the window object's plain members), its
// timers, its geometry constants and the texts it shows.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chanvault/records.h"
#include "tvcore/layout/play_mode.h"
#include "ui/messages.h"
#include "win/bitmap.h"
#include "win/types.h"

namespace zun::tvcore {

// Timers of the TV window.
inline constexpr UINT kTimerVolumeUp = 8;
inline constexpr UINT kTimerVolumeDown = 9;
inline constexpr UINT kTimerIdle = 11;
inline constexpr UINT kTimerCursor = 21;
inline constexpr UINT kTimerStartUp = 23;
inline constexpr UINT kTimerDigits = 42;
inline constexpr UINT kTimerBanner = 43;
inline constexpr UINT kTimerLiveness = 110;
inline constexpr UINT kTimerAspect = 111;
inline constexpr UINT kVolumeRepeatMs = 200;
inline constexpr UINT kIdleMs = 10000;
inline constexpr UINT kCursorMs = 250;
inline constexpr UINT kStartUpMs = 100;
inline constexpr UINT kDigitsMs = 2500;
inline constexpr UINT kBannerMs = 100;
inline constexpr UINT kLivenessMs = 50000;
inline constexpr UINT kAspectMs = 1000;

// The frame around the video: 6 pixels at the top and the sides, a 36-pixel bottom bar.
inline constexpr int kFrameEdge = 6;
inline constexpr int kBottomBar = 36;
inline constexpr int kFrameWidth = 2 * kFrameEdge;            // 12
inline constexpr int kFrameHeight = kFrameEdge + kBottomBar;  // 42
inline constexpr int kMinClientWidth = 364;
inline constexpr int kMinClientHeight = 330;
// The window rectangle around the client area when the program sets the size.
inline constexpr int kWindowBorder = 3;

// The menu commands of menu 156.
inline constexpr UINT kMenuFullScreen = 3005;
inline constexpr UINT kMenuPreview = 3006;
inline constexpr UINT kMenuSizeSmall = 3007;
inline constexpr UINT kMenuSizeMedium = 3008;
inline constexpr UINT kMenuSizeLarge = 3009;
inline constexpr UINT kMenuAudioBoth = 3010;
inline constexpr UINT kMenuAudioLeft = 3011;
inline constexpr UINT kMenuAudioRight = 3012;
inline constexpr UINT kMenuOnTop = 3013;
inline constexpr UINT kMenuVolumeUp = 3015;
inline constexpr UINT kMenuVolumeDown = 3016;
inline constexpr UINT kMenuProgramUp = 3017;
inline constexpr UINT kMenuProgramDown = 3018;
inline constexpr UINT kMenuMinimize = 4003;
inline constexpr UINT kMenuAspect16x9 = 32786;
inline constexpr UINT kMenuAspect4x3 = 32787;
inline constexpr UINT kMenuKeepAspect = 32788;

// The on-screen display's kinds (ShowOsd); -1 and -2 destroy the display and the
// record indicator.
inline constexpr int kOsdText = 0;
inline constexpr int kOsdVolume = 1;
inline constexpr int kOsdProgramNumber = 3;
inline constexpr int kOsdRecordIndicator = 4;
inline constexpr int kOsdDestroy = -1;
inline constexpr int kOsdDestroyIndicator = -2;

// Audio states of the OSD and the control panel.
inline constexpr int kAudioLeft = 0;
inline constexpr int kAudioRight = 1;
inline constexpr int kAudioMuted = 2;
inline constexpr int kAudioBoth = 3;

// The window titles the TV program finds or shows.
inline constexpr const char* kTvWindowTitle = "ZunTV DVB-T";
inline constexpr const char* kSplashTitle = "Initialization";
inline constexpr const char* kPreviewTitle = "Quillorex DVB-T  2002 -- 16#";

// The named objects.
inline constexpr const char* kRunningMutex = "ZunDVBTAp";
inline constexpr const char* kHardwareMutex = "ZunDVBTAp_forhardware";
inline constexpr const char* kSplashEvent = "Global\\ZunDVB";
inline constexpr const char* kInstanceFlagName = "ZunTVDVBT.InstanceFlag";
inline constexpr DWORD kSplashWaitMs = 30000;

// A still picture the window keeps: 24-bit pixels (blue, green, red), top row first, each
// row padded to four bytes. Empty when there is none.
struct StillPicture {
  int width = 0;
  int height = 0;
  std::vector<BYTE> rows;
  std::size_t Stride() const { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }
  bool Empty() const { return rows.empty(); }
};

// The TV window's state, shared by its parts; everything runs on the UI thread.
struct WindowState {
  HWND video_child = nullptr;
  bool initialised = false;
  bool closing = false;
  bool password_mode = false;
  bool program_change = false;
  bool preview = false;
  bool full_screen = false;
  bool on_top = false;
  bool panel_hidden = false;
  bool minimized = false;
  VideoSource video_source = VideoSource::kDvbt;
  int video_system = 6;
  int hibernate = 0;
  std::string install_folder;

  // Geometry: the client area on the screen.
  int left = 50;
  int top = 50;
  int width = kMinClientWidth;
  int height = kMinClientHeight;
  int previous_width = kMinClientWidth;
  int previous_height = kMinClientHeight;
  struct Saved {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool on_top = false;
  } before_full_screen;
  bool dragging = false;
  POINT grab{};
  // Full screen on or off is placing the window: its size and move notices meanwhile are
  // of places it passes.
  bool placing = false;
  // The frame's buttons are switched off (record, time-shift, playback, analog sources).
  bool frame_buttons_off = false;

  // Picture.
  int aspect_x = 4;
  int aspect_y = 3;
  bool keep_aspect = true;
  bool no_video = false;
  bool audio_only = false;
  int banner_number = 0;
  std::string banner_text;
  bool still_frame = false;
  StillPicture still_picture;

  // Program selection.
  int last_channel_id = 0;
  bool tuned = false;
  std::optional<ProgramExtraInfo> selected_extra;
  DWORD teletext_charset = 0x656E67;  // "eng"
  int digit_number = 0;
  bool digit_entry = false;
  // The preview's own walk through the programs.
  int preview_next = 0;
  int preview_last_channel_id = 0;
  bool preview_tuned = false;
  int preview_saved_position = 0;

  // Play modes and sound.
  std::string recording_path;
  // The playback file's length in seconds, from the last playback build (0 after a failed
  // one); the control panel's seek bar and timer read it.
  int playback_duration = 0;
  // The last playback build failed on its file, which cannot be read as a recording (the
  // control panel names it in its invalid-file message).
  bool playback_file_unusable = false;
  bool line_restore = false;
  LONG previous_line_mute = 0;
  bool mixer_opened = false;

  // Program-wide values.
  bool tunelink_open = false;
  bool scheduler_started = false;
  int lock_time_ms = 5000;
  int parent_is_desktop = 0;
};

// The picture aspect the video decoder reports on its worker thread; the UI thread reads
// it on timer 111. The decoder's callback is a plain function, so the value is the
// program's one.
class DecoderAspect {
 public:
  static DecoderAspect& Program();
  void Store(int x, int y);
  std::pair<int, int> Load() const;

 private:
  mutable std::mutex lock_;
  int x_ = 4;
  int y_ = 3;
};

// The AspectRatioCallback the window registers with the video decoder.
void OnDecoderAspectChanged(int x, int y);

}  // namespace zun::tvcore
