// "Video Renderer": the default video renderer that Render and RenderStream pick for
// uncompressed video (YUY2, RGB24, RGB32 with a VIDEOINFOHEADER or VIDEOINFOHEADER2).
//
// Each frame is converted to 32-bit pixels (YUY2 with the SIMD conversion of
// av/color_convert.h) into a frame the renderer owns, and the window (av/video_window.h)
// paints it: black where the picture does not reach, the picture in the rectangle its
// aspect-ratio mode gives (av/video_placement.h). Behind the Overlay Mixer the mode and
// aspect are the mixer's; on its own the picture fills the window. The filter answers
// IVideoWindow; the window is shown when the graph pauses or runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "av/heard_sound.h"
#include "av/video_interfaces.h"
#include "av/video_window.h"
#include "com/ptr.h"
#include "media/renderer.h"

namespace zun::av {

// The most a renderer takes in either direction (a picture larger than this is refused).
inline constexpr int kMaxVideoDimension = 4096;

// A picture in 32-bit pixels (B, G, R, 0xFF), rows top-down without padding.
struct Rgb32Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Offsets of pictures, in milliseconds: how many, their sum, the largest and the smallest.
struct OffsetFigure {
  long pictures = 0;
  double sum_ms = 0;
  double latest_ms = 0;    // the largest offset
  double earliest_ms = 0;  // the smallest offset
  void Add(double offset_ms);
  double MeanMs() const { return pictures > 0 ? sum_ms / static_cast<double>(pictures) : 0; }
};

// How far from the graph's clock the pictures were drawn: each picture's start time
// against the clock's stream time when it is drawn, positive when the picture is late.
// The first second after each run and after each flush (a program change) is left out:
// the graph settles there; so are the pictures of the first half second from a picture
// marked as a discontinuity (a jump of the stream's time, whose stamps were anchored anew).
struct PresentationOffsets : OffsetFigure {
  long left_out_late = 0;  // pictures not drawn because their time was over when they came
};

// How far from the sound a viewer hears each picture was: the picture's start time less
// the stream time of the sound at the sound output's play position (IZunHeardSound of the
// graph's clock) at the moment it is drawn, or at the moment it is left out as late;
// positive when the sound heard is behind the picture. Every picture counts, the late ones
// left out too, from half a second after each run and each flush (a program change) on,
// while sound of known time plays; only the first picture after the picture was taken
// away, drawn ahead of its time on purpose as a still, does not.
using HeardOffsets = OffsetFigure;

class CVideoRenderer final : public CBaseRenderer, public IVideoWindow, public IZunVideoClear {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  CVideoRenderer(IUnknown* outer, HRESULT* result);
  ~CVideoRenderer() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT EndFlush() override;
  HRESULT Active() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT BreakConnect() override;
  // Pictures wait for their time on the clock, but for the first one after the picture was
  // taken away (ClearPicture), which is drawn as it comes.
  bool ShouldSchedule() override;

  // IZunVideoClear
  HRESULT ClearPicture() override;

  // IVideoWindow
  HRESULT put_Owner(OAHWND owner) override { return window_->put_Owner(owner); }
  HRESULT get_Owner(OAHWND* owner) override { return window_->get_Owner(owner); }
  HRESULT put_WindowStyle(LONG style) override { return window_->put_WindowStyle(style); }
  HRESULT get_WindowStyle(LONG* style) override { return window_->get_WindowStyle(style); }
  HRESULT put_MessageDrain(OAHWND drain) override { return window_->put_MessageDrain(drain); }
  HRESULT get_MessageDrain(OAHWND* drain) override { return window_->get_MessageDrain(drain); }
  HRESULT put_Visible(LONG visible) override { return window_->put_Visible(visible); }
  HRESULT get_Visible(LONG* visible) override { return window_->get_Visible(visible); }
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
    return window_->SetWindowPosition(left, top, width, height);
  }
  HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
    return window_->GetWindowPosition(left, top, width, height);
  }

  // The window, the last frame shown, and where the picture goes in the client area now.
  VideoWindow& Window() { return *window_; }
  Rgb32Frame LastFrame() const;
  RECT PictureRect() const;
  // Frames rendered since the connection.
  long FramesRendered() const;
  // The offsets of the pictures drawn since the connection, against the clock.
  PresentationOffsets Offsets() const;
  // The offsets of the pictures since the connection, against the sound heard.
  HeardOffsets OffsetsAsHeard() const;
  // The flushes since the connection (each drops what waited to be drawn: a program change,
  // a seek) and when the first picture after the last one was drawn, if one was.
  struct AfterFlush {
    long flushes = 0;
    std::optional<std::chrono::steady_clock::time_point> first_picture;
  };
  AfterFlush SinceLastFlush() const;
  // Each picture drawn, for a program that watches what is shown: called on the streaming
  // thread as the picture is drawn, with the renderer's frame lock held (the watch must not
  // call the renderer); null: none.
  using DrawWatch = std::function<void(const Rgb32Frame& picture)>;
  void WatchDrawing(DrawWatch watch);

 private:
  struct Format {
    GUID subtype{};
    int width = 0;
    int height = 0;  // positive
    bool top_down = false;
    std::size_t stride = 0;
    SIZE aspect{0, 0};
  };
  static HRESULT ReadFormat(const AM_MEDIA_TYPE& type, Format* format);
  static void ConvertToRgb32(const BYTE* data, const Format& format, Rgb32Frame& frame);
  void Paint(HDC hdc, const RECT& client);
  RECT PictureRectIn(const RECT& client) const;

  mutable std::mutex frame_mutex_;  // guards format_, frame_, back_frame_, cleared_, first_at_once_,
                                    // black_painted_, frames_, left_out_in_a_row_, last_drawn_on_time_, offsets_,
                                    // heard_offsets_, after_flush_, settled_from_, jump_settled_at_,
                                    // run_clock_ and heard_sound_
  Format format_;
  Rgb32Frame frame_;       // the picture shown
  Rgb32Frame back_frame_;  // the next picture, converted before it is known to be on time
  // The picture was taken away: frames are dropped until the stream starts again.
  bool cleared_ = false;
  // The picture was taken away and the new stream's first picture is not drawn yet: it is
  // drawn as soon as it comes, ahead of its time (the chain's buffering, a second and more),
  // and stays as a still until the pictures after it come on their time with the sound.
  bool first_at_once_ = false;
  // The window has painted black since the picture was taken away.
  bool black_painted_ = false;
  long frames_ = 0;
  int left_out_in_a_row_ = 0;       // late pictures left out since the last one drawn
  bool last_drawn_on_time_ = true;  // the last picture drawn came before its time was over
  PresentationOffsets offsets_;
  HeardOffsets heard_offsets_;
  AfterFlush after_flush_;
  // The stream time from which offsets count again (the last flush's, 0 after a run).
  REFERENCE_TIME settled_from_ = 0;
  // The stamp from which offsets count again after the last picture marked as a
  // discontinuity (0 after a run).
  REFERENCE_TIME jump_settled_at_ = 0;
  // The graph's clock as the last run found it; read while drawing without the filter lock.
  zun::com::ComPtr<IReferenceClock> run_clock_;
  // The sound heard, when the run's clock is a sound output's; null otherwise.
  zun::com::ComPtr<IZunHeardSound> heard_sound_;
  DrawWatch draw_watch_;  // under frame_mutex_
  std::unique_ptr<VideoWindow> window_;
};

}  // namespace zun::av
