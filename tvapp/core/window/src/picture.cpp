/*
 * Places, hides and sizes the video, and keeps the on-screen displays, volume and audio channel in
 * step with the mixer and the control panel. What to show lives in the shared window state; the
 * methods change those flags first, then move the graph's video and ask the frame to repaint. The
 * decoder reports its aspect ratio through a plain callback into a locked process-wide pair, which
 * the aspect timer compares with the window's own and turns into a resize. Calls on the graph are
 * guarded, so state changes still take effect when no graph exists.
 */
#include "tvcore/window/picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "tvcore/window/tv_window_logic.h"
#include "win/bitmap.h"
#include "win/clock.h"

namespace zun::tvcore {
namespace {

constexpr int kMaxLevel = 32;
constexpr LONG kMixerFull = 65535;
// A mixer value rounds up to the level it stands for.
constexpr LONG kLevelStep = 2048;
constexpr int kOsdMinWidth = 320;
constexpr int kOsdMinHeight = 240;
constexpr DWORD kAudioOnlySettleMs = 50;
constexpr UINT kStringNoSignal = 61267;
constexpr int kKiloHertzPerMegahertz = 1000;
// The record indicator's place in the video window.
constexpr int kIndicatorRight = 30;
constexpr int kIndicatorLeft = 80;
constexpr int kIndicatorTop = 50;
constexpr int kIndicatorBottom = 100;

constexpr WORD kStillBits = 24;

}  // namespace

// Copies a packed DIB into rows that run top to bottom, so the result does not depend on the
// graph's buffer. A null picture, a depth other than 24 bits, an empty size or a header shorter
// than BITMAPINFOHEADER gives an empty StillPicture.
StillPicture KeptStill(const BYTE* picture) {
  StillPicture kept;
  if (picture == nullptr) return kept;
  BITMAPINFOHEADER header{};
  std::memcpy(&header, picture, sizeof(header));
  const LONG rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if (header.biBitCount != kStillBits || header.biWidth <= 0 || rows == 0 || header.biSize < sizeof(header)) {
    return kept;
  }
  // The graph's rows follow its header unpadded, bottom row first for a positive height.
  const std::size_t from_stride = static_cast<std::size_t>(header.biWidth) * 3;
  kept.width = header.biWidth;
  kept.height = rows;
  kept.rows.assign(kept.Stride() * static_cast<std::size_t>(rows), 0);
  // The pixels are found by the header's own biSize, so a header longer than BITMAPINFOHEADER is
  // skipped correctly.
  const BYTE* pixels = picture + header.biSize;
  for (LONG row = 0; row < rows; ++row) {
    // A positive height means the source is upside down: with 3 rows, kept row 0 comes from source
    // row 2. A negative height is copied in order.
    const LONG from = header.biHeight > 0 ? rows - 1 - row : row;
    std::memcpy(kept.rows.data() + kept.Stride() * static_cast<std::size_t>(row),
                pixels + from_stride * static_cast<std::size_t>(from), from_stride);
  }
  return kept;
}

// Scales 0 to 32 onto 0 to 65535, rounding down: level 16 gives 32767 and level 32 gives 65535.
// VolumeStep relies on that rounding when it turns a mixer value back into a level.
LONG MixerVolume(int level) {
  return static_cast<LONG>(level) * kMixerFull / kMaxLevel;
}

DecoderAspect& DecoderAspect::Program() {
  static DecoderAspect aspect;
  return aspect;
}

void DecoderAspect::Store(int x, int y) {
  std::lock_guard lock(lock_);
  x_ = x;
  y_ = y;
}

std::pair<int, int> DecoderAspect::Load() const {
  std::lock_guard lock(lock_);
  return {x_, y_};
}

// A plain function has no PictureControl to work on, so it only records the pair in the shared
// instance; OnAspectTimer does the resizing later.
void OnDecoderAspectChanged(int x, int y) {
  DecoderAspect::Program().Store(x, y);
}

VideoRect PictureControl::VideoRectangle() const {
  const WindowState& s = w_.state;
  if (s.full_screen) return {0, 0, s.width, s.height};
  return {kFrameEdge, kFrameEdge, s.width - kFrameWidth, s.height - kFrameHeight};
}

// One pixel larger than VideoRectangle on each side in a window, and the same as it in full
// screen.
VideoRect PictureControl::PictureArea() const {
  const WindowState& s = w_.state;
  if (s.full_screen) return {0, 0, s.width, s.height};
  return {kFrameEdge - 1, kFrameEdge - 1, s.width - kFrameWidth + 2, s.height - kFrameHeight + 2};
}

void PictureControl::UpdateVideoRect() {
  w_.state.no_video = false;
  if (w_.graph) {
    const VideoRect rect = VideoRectangle();
    w_.graph->SetVideoPosition(rect.x, rect.y, rect.width, rect.height);
  }
  w_.ports.frame.Repaint();
}

void PictureControl::ShowNoVideo() {
  w_.state.no_video = true;
  if (w_.graph) w_.graph->SetVideoPosition(0, 0, 0, 0);
  w_.ports.frame.Repaint();
}

void PictureControl::EnterAudioOnly() {
  // Forgetting the last banner number makes DrawAudioOnlyBanner build its text again even when the
  // program is the same as before.
  w_.state.banner_number = 0;
  w_.state.audio_only = true;
  Sleep(kAudioOnlySettleMs);
  if (w_.graph) w_.graph->SetVideoPosition(0, 0, 0, 0);
  w_.ports.frame.Repaint();
}

void PictureControl::EndAudioOnlyMode() {
  w_.state.audio_only = false;
  UpdateVideoRect();
}

// Meant to be called repeatedly: banner_number remembers the program already written, so text and
// repaint happen once per program. Outside live mode the old banner text stays.
void PictureControl::DrawAudioOnlyBanner() {
  if (!w_.state.audio_only || w_.ports.panel.PlayMode() != PlayMode::kLive) return;
  const FreqProgram* program = w_.tables.CurrentProgram();
  if (program == nullptr || program->programNumber == w_.state.banner_number) return;
  char text[160];
  std::snprintf(text, sizeof(text), "%d: %.*s", program->programNumber, FreqNameLength(program->name), program->name);
  w_.state.banner_number = program->programNumber;
  w_.state.banner_text = text;
  w_.ports.frame.Repaint();
}

void PictureControl::ToggleStillFrame() {
  WindowState& s = w_.state;
  if (s.video_source == VideoSource::kDvbt) return;
  if (!s.still_frame) {
    // Goes through the play modes rather than the mixer because that call stores the line's
    // previous state, which the other branch hands back to the mixer.
    w_.modes.SelectSourceLine(1);
    BYTE* picture = nullptr;
    const int size[2] = {s.width - kFrameWidth, s.height - kFrameHeight};
    if (w_.graph && w_.graph->SaveSnapshot("", 0, &picture, 0, size) != 0) {
      s.still_picture = KeptStill(picture);
    } else {
      s.still_picture = {};
    }
    s.still_frame = true;
    if (w_.graph) w_.graph->SetVideoPosition(0, 0, 0, 0);
    w_.ports.frame.Repaint();
  } else {
    w_.ports.mixer.SelectSourceLine(static_cast<int>(s.previous_line_mute));
    s.still_picture = {};
    s.still_frame = false;
    UpdateVideoRect();
  }
}

// ---- aspect --------------------------------------------------------------------------

void PictureControl::OnAspectTimer() {
  if (w_.state.preview) return;
  const auto [x, y] = DecoderAspect::Program().Load();
  if (x == w_.state.aspect_x && y == w_.state.aspect_y) return;
  if (x == 16 && y == 9) SetAspect16x9();
  if (x == 4 && y == 3) SetAspect4x3();
}

void PictureControl::SetAspect16x9() {
  SetAspect(16, 9);
}
void PictureControl::SetAspect4x3() {
  SetAspect(4, 3);
}

void PictureControl::ApplyAspect(int x, int y) {
  DecoderAspect::Program().Store(x, y);
  if (x == 16 && y == 9) SetAspect16x9();
  if (x == 4 && y == 3) SetAspect4x3();
}

// Keeps the height and derives the width, adding the frame afterwards: a video height of 576 at
// 16:9 gives 576 * 16 / 9 = 1024 plus kFrameWidth. Multiplying first keeps the integer division
// from losing the ratio.
void PictureControl::SetAspect(int x, int y) {
  WindowState& s = w_.state;
  // Leaving before aspect_x and aspect_y are stored keeps the difference visible to OnAspectTimer,
  // which can then apply the ratio once full screen has ended.
  if (s.full_screen) return;
  const int screen_width = w_.ports.system.ScreenWidth();
  const int video_height = s.height - kFrameHeight;
  int width = video_height * x / y + kFrameWidth;
  int height = s.height;
  if (width > screen_width - kFrameWidth) {
    width = screen_width - kFrameWidth;
    height = (screen_width - kFrameWidth) * y / x + kFrameHeight;
  }
  w_.geometry.Resize(width, height);
  s.aspect_x = x;
  s.aspect_y = y;
  DecoderAspect::Program().Store(x, y);
}

void PictureControl::ToggleKeepAspect() {
  WindowState& s = w_.state;
  s.keep_aspect = !s.keep_aspect;
  if (w_.graph) {
    w_.graph->SetOverlayAspectPrimary(s.keep_aspect ? 1 : 0);
    w_.graph->SetOverlayAspect(s.keep_aspect ? 1 : 0);
  }
  w_.ports.frame.SetMenuItem(kMenuKeepAspect, true, s.keep_aspect);
}

// ---- on-screen displays ----------------------------------------------------------------

void PictureControl::ShowOsd(int kind) {
  OsdPort& osd = w_.ports.osd;
  if (kind == kOsdDestroy) {
    if (osd.Exists()) osd.Destroy();
    return;
  }
  if (kind == kOsdDestroyIndicator) {
    if (osd.IndicatorExists()) osd.DestroyIndicator();
    return;
  }
  if (w_.state.width < kOsdMinWidth || w_.state.height < kOsdMinHeight) return;
  if (osd.Exists() && osd.Kind() == kind) {
    // A second program-number request takes the number away.
    if (kind == kOsdProgramNumber) {
      osd.Destroy();
    } else {
      osd.Restart();
    }
    return;
  }
  if (osd.Exists()) osd.Destroy();
  std::string text;
  if (kind == kOsdProgramNumber) {
    const FreqProgram* program = w_.tables.CurrentProgram();
    const int position = program != nullptr ? w_.ports.program_panel.PositionOfProgram(program->programNumber) : 0;
    text = position != 0 ? std::to_string(position) : TvText(kStringNoSignal);
  }
  osd.Create(kind, text);
}

void PictureControl::ShowText(const std::string& text) {
  ShowOsd(kOsdText);
  OsdPort& osd = w_.ports.osd;
  // ShowOsd creates nothing in a window below 320 by 240, so there may be no display to take the
  // text.
  if (!osd.Exists()) return;
  osd.SetText(text);
  osd.Restart();
}

void PictureControl::ShowProgramNumber() {
  if (!w_.state.preview) ShowOsd(kOsdProgramNumber);
}

void PictureControl::ShowRecordIndicator(bool on) {
  OsdPort& osd = w_.ports.osd;
  if (!on) {
    if (osd.IndicatorExists()) osd.DestroyIndicator();
    return;
  }
  if (w_.ports.panel.PlayMode() != PlayMode::kRecord || osd.IndicatorExists()) return;
  const int width = w_.state.width;
  osd.CreateIndicator(width - kIndicatorLeft, kIndicatorTop, width - kIndicatorRight, kIndicatorBottom);
}

// ---- volume --------------------------------------------------------------------------

void PictureControl::VolumeStep(bool up) {
  ShowOsd(kOsdVolume);
  OsdPort& osd = w_.ports.osd;
  const int state = osd.MuteState();
  if (state == kAudioMuted) return;
  const bool right_only = state == kAudioRight;
  const LONG mixer_level = w_.ports.mixer.GetVolume(right_only ? 0 : 1);
  // Rounding up undoes MixerVolume's rounding down. Level 16 is stored as 32767, and (32767 +
  // 2047) / 2048 gives 16 again, so a step up writes level 17. Plain division would give 15, and
  // the step up would stay at 16.
  int level = static_cast<int>((mixer_level + kLevelStep - 1) / kLevelStep) + (up ? 1 : -1);
  level = std::clamp(level, 0, kMaxLevel);
  osd.SetVolume(level);
  w_.ports.panel.DrawVolume(level);
  const LONG value = MixerVolume(level);
  if (right_only) {
    w_.ports.mixer.SetVolume(0, value);
  } else {
    w_.ports.mixer.SetVolume(value, state == kAudioLeft ? 0 : value);
  }
  ShowOsd(kOsdVolume);
}

// The level is used without clamping, unlike in VolumeStep, so the caller must keep it within 0 to
// 32.
void PictureControl::SetVolume(int level) {
  ShowOsd(kOsdVolume);
  OsdPort& osd = w_.ports.osd;
  osd.SetVolume(level);
  const LONG value = MixerVolume(level);
  switch (osd.MuteState()) {
    case kAudioLeft:
      w_.ports.mixer.SetVolume(value, 0);
      break;
    case kAudioRight:
      w_.ports.mixer.SetVolume(0, value);
      break;
    default:
      w_.ports.mixer.SetVolume(value, value);
      break;
  }
  ShowOsd(kOsdVolume);
}

void PictureControl::SetAudioChannel(int state) {
  ShowOsd(kOsdVolume);
  w_.ports.osd.SetMuteState(state);
  w_.ports.mixer.SetChannelMode(state);
  FramePort& frame = w_.ports.frame;
  frame.SetMenuItem(kMenuAudioBoth, true, state == kAudioBoth);
  frame.SetMenuItem(kMenuAudioLeft, true, state == kAudioLeft);
  frame.SetMenuItem(kMenuAudioRight, true, state == kAudioRight);
  ShowOsd(kOsdVolume);
  w_.ports.panel.SetAudioState(state);
  w_.ports.panel.SetMuted(false);
}

void PictureControl::CycleAudioChannel() {
  switch (w_.ports.panel.AudioState()) {
    case kAudioLeft:
      SetAudioChannel(kAudioRight);
      break;
    case kAudioRight:
      SetAudioChannel(kAudioBoth);
      break;
    case kAudioBoth:
      SetAudioChannel(kAudioLeft);
      break;
    default:
      break;  // muted
  }
}

// Gives the current program's channel frequency in megahertz, with three decimals only when
// needed: 498000 kHz becomes "498" and 177005 kHz becomes "177.005". Without a page, a program or
// a matching channel the text is empty.
std::string PictureControl::FormatFrequencyText() const {
  const FreqPage* page = w_.tables.CurrentPage();
  const FreqProgram* program = w_.tables.CurrentProgram();
  if (page == nullptr || program == nullptr) return "";
  const FreqChannel* channel = page->firstChannel;
  for (int i = 0; i < page->channelCount && channel != nullptr && channel->id != program->channelId; ++i) {
    channel = channel->next;
  }
  // The loop also ends when the count runs out, leaving a channel that was never compared, so the
  // id is tested again here.
  if (channel == nullptr || channel->id != program->channelId) return "";
  const int megahertz = channel->frequencyKHz / kKiloHertzPerMegahertz;
  const int kilohertz = channel->frequencyKHz % kKiloHertzPerMegahertz;
  char text[32];
  if (kilohertz == 0) {
    std::snprintf(text, sizeof(text), "%d", megahertz);
  } else {
    std::snprintf(text, sizeof(text), "%d.%03d", megahertz, kilohertz);
  }
  return text;
}

}  // namespace zun::tvcore
