// "Quillorex Video Renderer": the suite's own video renderer. Frames of its "Input" pin
// (YUY2, or RGB24 when no overlay can be made) go to the overlay (through the frame path
// of de-interlace modes 0-2 or the field path of mode 3) or, without an overlay, are
// drawn with DrawDib into its window; its "VBI" pin feeds the closed-caption decoder,
// whose text it paints over the picture. IZunRenderer places the overlay, takes still
// pictures and chooses de-interlacing and captions; the window answers IVideoWindow.
//
// Each frame is copied into buffers the renderer owns before its sample returns to the
// allocator: the two frame buffers the de-interlacers read (the current frame and the one
// before it) and the last frame that stills read, under the still lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "av/drawdib.h"
#include "av/video_window.h"
#include "caption_decoder.h"
#include "media/renderer.h"
#include "overlay_surface.h"
#include "renderer/deinterlace.h"
#include "renderer/renderer_interfaces.h"

namespace zun::renderer {

class CVbiInputPin;

inline constexpr int kInputKindYuy2 = 0;
inline constexpr int kInputKindRgb24 = 2;
inline constexpr UINT kWmPowerBroadcast = 0x0218;
inline constexpr WPARAM kPbtApmSuspend = 0x0004;
inline constexpr WPARAM kPbtApmResumeSuspend = 0x0007;

class CVideoRendererFilter final : public CBaseRenderer,
                                   public IZunRenderer,
                                   public ISpecifyPropertyPages,
                                   public IVideoWindow {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  CVideoRendererFilter(IUnknown* outer, HRESULT* result);
  ~CVideoRendererFilter() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int index) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT Active() override;
  HRESULT BreakConnect() override;

  // IZunRenderer
  HRESULT SetSourceRect(int left, int top, int right, int bottom) override;
  HRESULT SetDestinationRect(int x, int y, int width, int height) override;
  HRESULT GetCurrentImage(BYTE* destination, DWORD capacity) override;
  HRESULT GetCapsText(char*** texts) override;
  HRESULT GetOverlayMode(int* mode) override;
  HRESULT SetDeinterlaceMode(int mode) override;
  HRESULT GetDeinterlaceMode(int* mode) override;
  HRESULT SaveStill(const char* path) override;
  HRESULT SetCaptionMode(int mode) override;
  HRESULT GetCaptionMode(int* mode) override;
  HRESULT SetCaptionOutputFile(const char* path, int enable) override;
  HRESULT GetCaptionOutputEnable(int* enable) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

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

  // The parts, for the VBI pin, the tests and the screen.
  COverlaySurface& Overlay() { return overlay_; }
  CCaptionDecoder& Captions() { return captions_; }
  av::VideoWindow& Window() { return *window_; }
  int CaptionMode() const { return caption_mode_.load(); }
  RECT SourceRect() const;
  RECT DestinationRect() const;
  bool Suspended() const { return suspended_.load(); }
  // Handles a window message as the renderer's window does (also for the tests).
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

 private:
  HRESULT FramePath(const BYTE* data, std::size_t length);
  HRESULT FieldPath(const BYTE* data, std::size_t length);
  HRESULT DrawDibPath(const BYTE* data, std::size_t length);
  // Copies the picture into the next frame buffer and keeps it as the last frame.
  bool TakeFrame(const BYTE* data, std::size_t length, std::size_t stride, int lines);
  void ShowAgainAfterRecreation();
  // Under the render lock, after a frame's back buffer could not be locked: when the
  // overlay is gone and could not be made again (and no suspend took it), frames are
  // drawn with DrawDib until a resume makes the overlay again.
  void OverlayFailed();
  // At a resume: the overlay is made again (and shown) when the renderer had one; false
  // when it cannot be made.
  bool MakeOverlayAgain();
  void AllocateDib();  // under render_mutex_
  void Paint(HDC hdc, const RECT& client);
  void PositionFromWindow();
  std::vector<std::uint8_t> StillRows(int* width, int* height) const;  // under still_mutex_

  std::unique_ptr<av::VideoWindow> window_;
  std::unique_ptr<CVbiInputPin> vbi_pin_;
  COverlaySurface overlay_;
  CCaptionDecoder captions_;

  // The last position and size the window was told.
  std::atomic<int> window_x_{0};
  std::atomic<int> window_y_{0};
  std::atomic<int> window_width_{320};
  std::atomic<int> window_height_{240};

  std::mutex render_mutex_;               // the render lock: field path, DrawDib path, dib buffer
  std::vector<std::uint8_t> dib_buffer_;  // header then bottom-up 24-bit pixels
  HDRAWDIB drawdib_ = nullptr;

  std::atomic<int> input_kind_{kInputKindYuy2};
  std::atomic<int> overlay_mode_{1};
  bool overlay_made_ = false;  // the overlay was made at construction
  std::atomic<int> deinterlace_mode_{kDeinterlaceHalfWeave};
  std::atomic<int> caption_mode_{kCaptionOff};
  std::atomic<bool> suspended_{false};

  mutable std::mutex rect_mutex_;
  RECT source_rect_{0, 0, 320, 240};
  RECT requested_source_rect_{0, 0, 0, 0};
  RECT destination_rect_{0, 0, 320, 240};

  std::atomic<int> video_width_{320};
  std::atomic<int> video_height_{240};
  std::atomic<std::size_t> line_bytes_{640};
  std::atomic<int> field_lines_{120};

  // The frame buffers of the de-interlacers (the current and the previous frame) and
  // their line tables; used by the streaming thread only.
  std::vector<std::uint8_t> frames_[2];
  int current_frame_ = 0;
  LineTables tables_;
  std::atomic<bool> history_reset_{true};

  mutable std::mutex still_mutex_;        // guards the last frame
  std::vector<std::uint8_t> last_frame_;  // YUY2 (overlay) or bottom-up 24-bit rows (DrawDib)
  bool last_frame_is_dib_ = false;
  bool has_frame_ = false;
};

}  // namespace zun::renderer
