// The display's overlay hardware, as the video renderer and the video decoder's probe use
// it: a DirectDraw stand-in with a primary surface, YUY2 (and other FOURCC or RGB)
// overlay surfaces with flip chains, lock and unlock, overlay placement with a
// destination colour key, capability answers and the error results of the real thing.
//
// What the display offers is one configuration per process (`DisplayConfig`): tests set
// capabilities, formats and the screen size, queue error results for chosen calls, and
// make existing surfaces lost as a display-mode change does. Where the QApplication runs,
// a shown overlay is a frameless Qt window over its destination rectangle that paints the
// front buffer (converted with the SIMD colour conversion, stretched from the source
// rectangle) where the program's windows beneath show the destination key; elsewhere the overlay is kept in memory only
// and `ComposeOverlay` gives the picture it would show.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/gdi.h"
#include "win/types.h"

class QImage;

// Results (the DirectDraw facility, 0x876).
inline constexpr HRESULT DDERR_NOOVERLAYHW = static_cast<HRESULT>(0x88760104u);
inline constexpr HRESULT DDERR_SURFACEBUSY = static_cast<HRESULT>(0x887601AEu);
inline constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x887601C2u);
inline constexpr HRESULT DDERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = static_cast<HRESULT>(0x88760246u);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = static_cast<HRESULT>(0x88760091u);
inline constexpr HRESULT DDERR_NODIRECTDRAWHW = static_cast<HRESULT>(0x887602A3u);

// Capability bits.
inline constexpr DWORD DDCAPS_OVERLAY = 0x00000800;
inline constexpr DWORD DDCAPS_OVERLAYSTRETCH = 0x00004000;
inline constexpr DWORD DDCKEYCAPS_DESTOVERLAY = 0x00000200;

// Lock, flip and overlay flags.
inline constexpr DWORD DDLOCK_WAIT = 0x00000001;
inline constexpr DWORD DDLOCK_NOSYSLOCK = 0x00000800;
inline constexpr DWORD DDFLIP_EVEN = 0x00000002;
inline constexpr DWORD DDFLIP_ODD = 0x00000004;
inline constexpr DWORD DDFLIP_DONOTWAIT = 0x00000020;
inline constexpr DWORD DDOVER_HIDE = 0x00000200;
inline constexpr DWORD DDOVER_KEYDESTOVERRIDE = 0x00000800;
inline constexpr DWORD DDOVER_SHOW = 0x00004000;

namespace zun::av {

inline constexpr DWORD kFourccYuy2 = 0x32595559;  // "YUY2"
inline constexpr DWORD kFourccUyvy = 0x59565955;  // "UYVY"

// A pixel format of an overlay: a FOURCC, or RGB with its bit count and masks.
struct PixelFormat {
  DWORD fourcc = 0;  // 0 for RGB
  DWORD bits = 16;
  DWORD red_mask = 0;
  DWORD green_mask = 0;
  DWORD blue_mask = 0;
  bool operator==(const PixelFormat&) const = default;
};

inline constexpr PixelFormat kYuy2Format{kFourccYuy2, 16, 0, 0, 0};

struct DDCAPS {
  DWORD dwCaps = 0;
  DWORD dwCKeyCaps = 0;
  DWORD dwAlignSizeSrc = 0;
  DWORD dwAlignSizeDest = 0;
  DWORD dwMaxOverlayStretch = 0;
  DWORD dwMinOverlayStretch = 0;
};

// The calls whose results a test can choose, and the overlay's own look at where the
// windows beneath show its key (counted only: it renders those windows).
enum class DisplayCall {
  kCreate,  // making the DirectDraw object
  kGetCaps,
  kSetCooperativeLevel,
  kCreatePrimary,
  kCreateOverlay,
  kLock,  // a lock of an overlay or back surface
  kGetAttachedSurface,
  kFlip,
  kUpdateOverlay,
  kKeyLookup,
};

struct DisplayConfig {
  bool has_directdraw = true;
  DWORD caps = DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH;
  DWORD colour_key_caps = DDCKEYCAPS_DESTOVERLAY;
  DWORD align_source = 0;
  DWORD align_destination = 0;
  DWORD max_stretch = 20000;
  DWORD min_stretch = 100;
  // The overlay formats the hardware takes (none: no overlay hardware).
  std::vector<PixelFormat> overlay_formats = {kYuy2Format, PixelFormat{kFourccUyvy, 16, 0, 0, 0}};
  // Back buffers the hardware attaches to a flippable overlay (at most what is asked).
  int max_back_buffers = 2;
  // The screen's size where the window layer knows no screen (headless).
  int screen_width = 1024;
  int screen_height = 768;
  // The overlay's own destination colour key (GetColorKey), used when the hardware does
  // not take the override (UpdateOverlay then answers E_NOTIMPL with the key flag).
  COLORREF overlay_key = 0x00100010;
  bool key_override = true;
};

// Sets the display of this process (for surfaces made afterwards) and clears queued results.
void SetDisplayConfig(const DisplayConfig& config);
DisplayConfig GetDisplayConfig();
// The next `count` calls of `call` answer `result`.
void QueueDisplayResult(DisplayCall call, HRESULT result, int count = 1);
// A display-mode change: every surface made so far is lost.
void LoseAllSurfaces();
// How often each call was made since the configuration was set.
int DisplayCallCount(DisplayCall call);

struct SurfaceLock {
  std::uint8_t* bits = nullptr;
  LONG pitch = 0;
  int width = 0;
  int height = 0;
};

class DirectDrawSurface;
using SurfacePtr = std::shared_ptr<DirectDrawSurface>;

struct OverlayState;

class DirectDrawSurface {
 public:
  ~DirectDrawSurface();
  bool IsPrimary() const { return primary_; }
  // DDERR_SURFACELOST once a display-mode change has lost the surface.
  HRESULT IsLost() const;
  HRESULT Lock(SurfaceLock* lock, DWORD flags);
  HRESULT Unlock();
  // Overlays: the back buffer of the chain (the overlay itself without back buffers).
  HRESULT GetAttachedSurface(SurfacePtr* back);
  // Overlays: the back buffer becomes the front one.
  HRESULT Flip(DWORD flags);
  // Overlays: shows the overlay's `source` at `destination` (screen) over `primary`, with
  // the destination key `key` when DDOVER_KEYDESTOVERRIDE is set; hides it with
  // DDOVER_HIDE. Null rectangles keep the last ones.
  HRESULT UpdateOverlay(const RECT* source, DirectDrawSurface* primary, const RECT* destination, DWORD flags,
                        DWORD key);
  // The overlay's own destination colour key.
  HRESULT GetColorKey(COLORREF* key) const;
  // The primary surface's pixels as GDI reads and writes them (a COLORREF stored in the
  // surface's own pixel format).
  COLORREF GetPixel(int x, int y) const;
  void SetPixel(int x, int y, COLORREF colour);
  // The primary's pixels are 32 bits of which 24 carry the colour.
  int BitsPerPixel() const { return primary_ ? 24 : static_cast<int>(format_.bits); }

  // What the display shows of an overlay now: visibility, rectangles, key, flips.
  bool Shown() const;
  RECT Source() const;
  RECT Destination() const;
  DWORD Key() const;
  int Flips() const;
  // The flags of every flip so far, in order.
  std::vector<DWORD> FlipFlags() const;
  // The overlay's picture as shown: the front buffer's source rectangle stretched to the
  // destination's size, in 32-bit pixels (an empty image while hidden).
  QImage ComposeOverlay() const;
  // A copy of the front buffer's bytes (overlays).
  std::vector<std::uint8_t> FrontBytes() const;

 private:
  friend class DirectDraw;
  DirectDrawSurface() = default;
  bool primary_ = false;
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_;
  int generation_ = 0;      // the display generation it was made in
  int chain_position_ = 0;  // 0 the front (the overlay object), 1 the back buffer
  std::shared_ptr<OverlayState> state_;
};

class DirectDraw {
 public:
  // DDERR_NODIRECTDRAWHW when the display has none.
  static HRESULT Create(std::unique_ptr<DirectDraw>* created);
  HRESULT GetCaps(DDCAPS* caps);
  HRESULT SetCooperativeLevel();
  HRESULT CreatePrimarySurface(SurfacePtr* surface);
  // A flippable overlay of `width` x `height` in `format` with `back_buffers` back buffers.
  HRESULT CreateOverlaySurface(int width, int height, const PixelFormat& format, int back_buffers, SurfacePtr* surface);
};

// The video decoder's probe: whether a 320 x 240 flippable overlay with two back buffers
// can be made in one of RGB 5:5:5, RGB 5:6:5, UYVY or YUY2.
bool ProbeOverlaySurface();

}  // namespace zun::av
