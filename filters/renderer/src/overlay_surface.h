// The renderer's overlay: a 720 x 576 YUY2 overlay surface with two back buffers over the
// primary surface, behind the destination colour key RGB(16, 0, 16). It reads the
// display's capabilities (and keeps them as the texts the renderer page lists), makes and
// clears the surfaces, places and hides the overlay, locks the back buffer for a frame
// path and flips, and makes the surfaces again when the display lost them.
//
// One overlay lock, shared by every renderer of the process, serialises creation,
// clearing, each back-buffer lock up to its unlock, and flips. Every retry is bounded and
// no retry waits while it holds the lock.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "av/direct_draw.h"
#include "renderer/renderer_interfaces.h"

namespace zun::renderer {

inline constexpr int kOverlayWidth = 720;
inline constexpr int kOverlayHeight = 576;
inline constexpr int kOverlayBackBuffers = 2;
inline constexpr COLORREF kOverlayKeyColour = 0x00100010;
// How often a busy or missing overlay is tried again, and the waits between.
inline constexpr int kOverlayRetries = 20;
inline constexpr DWORD kOverlayRetryMs = 100;
inline constexpr int kBackBufferWaits = 100;
inline constexpr DWORD kBackBufferWaitMs = 10;

// Texts of the capability list by index.
enum CapsText {
  kTextOverlay = 0,
  kTextOverlayStretch = 1,
  kTextDestKey = 2,
  kTextAlignSource = 3,
  kTextAlignDestination = 4,
  kTextMaxStretch = 5,
  kTextMinStretch = 6,
  kTextNoOverlay = 7,
  kTextBackSurface = 8,
};

class COverlaySurface {
 public:
  COverlaySurface();
  ~COverlaySurface();
  COverlaySurface(const COverlaySurface&) = delete;
  COverlaySurface& operator=(const COverlaySurface&) = delete;

  // Makes DirectDraw, reads the capabilities into the texts; false without DirectDraw,
  // without overlay, overlay stretch or destination colour key, or when the cooperative
  // level fails.
  bool Init();
  // Makes the primary, overlay and back surfaces; false on failure or when they exist.
  bool Create();
  // Fills the overlay and back buffers with YUY2 black.
  void Clear();
  // Releases the surfaces (hiding the overlay first).
  void Release();
  // Places the overlay (with both rectangles) or hides it (without); with `use_key` the
  // colour key is matched on the primary surface and used.
  bool Update(const RECT* source, const RECT* destination, DWORD flags, bool use_key);
  // Locks the back buffer; the overlay lock is held from success until UnlockBack.
  bool LockBack(av::SurfaceLock* lock, DWORD flags);
  void UnlockBack();
  bool Flip(DWORD flags);

  // Set when the surfaces were made again inside a lock; the frame paths then show the
  // overlay again and clear it.
  bool TakeRecreated() { return recreated_.exchange(false); }
  bool HasOverlay() const;
  DWORD SourceAlignment() const { return source_alignment_; }
  DWORD DestinationAlignment() const { return destination_alignment_; }
  DWORD KeyValue() const { return key_value_; }
  COLORREF KeyColour() const { return key_colour_; }
  char** Texts() { return text_pointers_.data(); }
  std::string Text(int index) const { return texts_[static_cast<std::size_t>(index)].data(); }
  // The overlay surface (null when none), for the tests and the screen.
  av::SurfacePtr Overlay() const;

 private:
  void SetText(int index, const std::string& text);
  // Creation under the overlay lock; `lock` is released around waits.
  bool CreateLocked(std::unique_lock<std::mutex>& lock);
  HRESULT CreateOverlay(av::SurfacePtr* overlay);
  DWORD MatchKey();

  std::unique_ptr<av::DirectDraw> directdraw_;
  mutable std::mutex surfaces_mutex_;  // guards the surface pointers
  av::SurfacePtr primary_;
  av::SurfacePtr overlay_;
  av::SurfacePtr back_;
  DWORD source_alignment_ = 1;
  DWORD destination_alignment_ = 1;
  COLORREF key_colour_ = kOverlayKeyColour;
  DWORD key_value_ = kOverlayKeyColour;
  DWORD max_stretch_ = 1000000;
  DWORD min_stretch_ = 0;
  std::array<std::array<char, kCapsTextBytes>, kCapsTextCount> texts_{};
  std::array<char*, kCapsTextCount> text_pointers_{};
  std::atomic<bool> recreated_{false};
  HRESULT last_flip_result_ = S_OK;         // under the overlay lock
  std::unique_lock<std::mutex> held_lock_;  // the overlay lock, from LockBack to UnlockBack
};

// The overlay lock of the process.
std::mutex& OverlayLock();

}  // namespace zun::renderer
