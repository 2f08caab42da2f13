/*
 * Keeps three surfaces (primary, overlay, back buffer) and drives them through DirectDraw: Init
 * must succeed before Create, then each frame goes LockBack, UnlockBack, Flip. Two locks are at
 * work: the shared overlay lock covers creation, clearing, frame access and flips, while
 * surfaces_mutex_ guards just the three pointers. Where both are needed the overlay lock is taken
 * first; keep that order, or two threads can block each other. A flip that found the display busy
 * is remembered and made up in the next LockBack.
 */
#include "overlay_surface.h"

#include <cstdio>
#include <cstring>

#include "win/clock.h"

namespace zun::renderer {

namespace {

// YUY2 black: Y 0, U 128, Y 0, V 128.
constexpr std::uint8_t kYuy2Black[4] = {0x00, 0x80, 0x00, 0x80};

// The two results that creation treats as passing and worth waiting for; a lost surface is handled
// apart, by making a new one.
bool BusyOrNoHardware(HRESULT result) {
  return result == DDERR_NOOVERLAYHW || result == DDERR_SURFACEBUSY;
}

// Rows are stepped by pitch, which may exceed the visible bytes. A YUY2 pixel takes two bytes and
// the pattern covers two pixels, so a 720-pixel row is 1440 bytes, or 360 copies; the width has to
// be even. A null surface or a failed lock is passed over silently.
void FillBlack(av::DirectDrawSurface* surface) {
  if (surface == nullptr) return;
  av::SurfaceLock lock;
  if (FAILED(surface->Lock(&lock, DDLOCK_WAIT))) return;
  for (int row = 0; row < lock.height; ++row) {
    std::uint8_t* line = lock.bits + static_cast<std::size_t>(row) * static_cast<std::size_t>(lock.pitch);
    for (int x = 0; x < lock.width * 2; x += 4) std::memcpy(line + x, kYuy2Black, 4);
  }
  surface->Unlock();
}

}  // namespace

// The mutex is not recursive: a thread that holds it, as between LockBack and UnlockBack, must not
// call Create, Clear or Flip.
std::mutex& OverlayLock() {
  static std::mutex lock;
  return lock;
}

// The pointers lead into this object's own buffers, which is why the class cannot be copied.
COverlaySurface::COverlaySurface() {
  for (int i = 0; i < kCapsTextCount; ++i)
    text_pointers_[static_cast<std::size_t>(i)] = texts_[static_cast<std::size_t>(i)].data();
}

// Gives the overlay lock back if a LockBack was never matched, so that other renderers are not
// held up while the surfaces are released.
COverlaySurface::~COverlaySurface() {
  if (held_lock_.owns_lock()) held_lock_.unlock();
  Release();
}

// Text longer than the buffer is cut and still ends in a zero. The index is not checked.
void COverlaySurface::SetText(int index, const std::string& text) {
  auto& buffer = texts_[static_cast<std::size_t>(index)];
  std::snprintf(buffer.data(), buffer.size(), "%s", text.c_str());
}

av::SurfacePtr COverlaySurface::Overlay() const {
  std::lock_guard lock(surfaces_mutex_);
  return overlay_;
}

bool COverlaySurface::HasOverlay() const {
  std::lock_guard lock(surfaces_mutex_);
  return overlay_ != nullptr;
}

// The texts are filled as each check passes, so a display with overlay but no stretching leaves
// just the first one set when this returns false. Failing to read the capabilities is not fatal:
// the default alignments and stretch limits stay.
bool COverlaySurface::Init() {
  if (FAILED(av::DirectDraw::Create(&directdraw_))) return false;
  av::DDCAPS caps;
  if (SUCCEEDED(directdraw_->GetCaps(&caps))) {
    if ((caps.dwCaps & DDCAPS_OVERLAY) == 0) return false;
    SetText(kTextOverlay, "DDCAPS_OVERLAY");
    if ((caps.dwCaps & DDCAPS_OVERLAYSTRETCH) == 0) return false;
    SetText(kTextOverlayStretch, "DDCAPS_OVERLAYSTRETCH");
    if ((caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) == 0) return false;
    SetText(kTextDestKey, "DDCKEYCAPS_DESTOVERLAY");
    // An alignment of 0 is kept as 1, so the accessors never return 0; the text below still shows
    // the raw 0.
    source_alignment_ = caps.dwAlignSizeSrc == 0 ? 1 : caps.dwAlignSizeSrc;
    destination_alignment_ = caps.dwAlignSizeDest == 0 ? 1 : caps.dwAlignSizeDest;
    max_stretch_ = caps.dwMaxOverlayStretch;
    min_stretch_ = caps.dwMinOverlayStretch;
    SetText(kTextAlignSource, "dwAlignSizeSrc=" + std::to_string(caps.dwAlignSizeSrc));
    SetText(kTextAlignDestination, "dwAlignSizeDest=" + std::to_string(caps.dwAlignSizeDest));
    SetText(kTextMaxStretch, "dwMaxOverlayStretch=" + std::to_string(caps.dwMaxOverlayStretch));
    SetText(kTextMinStretch, "dwMinOverlayStretch=" + std::to_string(caps.dwMinOverlayStretch));
  }
  return SUCCEEDED(directdraw_->SetCooperativeLevel());
}

HRESULT COverlaySurface::CreateOverlay(av::SurfacePtr* overlay) {
  return directdraw_->CreateOverlaySurface(kOverlayWidth, kOverlayHeight, av::kYuy2Format, kOverlayBackBuffers,
                                           overlay);
}

bool COverlaySurface::Create() {
  std::unique_lock lock(OverlayLock());
  if (!CreateLocked(lock)) return false;
  // Clear takes the same lock, so it has to be let go first or this thread would block itself.
  lock.unlock();
  Clear();
  return true;
}

// Builds everything in local pointers and stores them at the very end, so a failure at any step
// leaves the members as they were. Existing surfaces make it fail; callers that want new ones call
// Release first.
bool COverlaySurface::CreateLocked(std::unique_lock<std::mutex>& lock) {
  if (directdraw_ == nullptr || HasOverlay()) return false;
  // 1. The primary surface, locked once as a test.
  av::SurfacePtr primary;
  if (FAILED(directdraw_->CreatePrimarySurface(&primary))) return false;
  av::SurfaceLock test;
  if (FAILED(primary->Lock(&test, DDLOCK_WAIT))) return false;
  primary->Unlock();
  // 2. The overlay with its back buffers.
  av::SurfacePtr overlay;
  HRESULT result = CreateOverlay(&overlay);
  if (FAILED(result)) {
    if (result == DDERR_NOOVERLAYHW) SetText(kTextNoOverlay, "Can't create Overlay Surface");
    return false;
  }
  // 3. Locked once: a busy overlay or one the hardware cannot hold yet is tried again a
  // bounded number of times, without the overlay lock while waiting; a lost one is made
  // once more.
  result = overlay->Lock(&test, DDLOCK_WAIT);
  // At most 20 waits of 100 ms, about two seconds. Other renderers can take the lock during each
  // wait.
  for (int retry = 0; BusyOrNoHardware(result) && retry < kOverlayRetries; ++retry) {
    lock.unlock();
    Sleep(kOverlayRetryMs);
    lock.lock();
    result = overlay->Lock(&test, DDLOCK_WAIT);
  }
  if (result == DDERR_SURFACELOST) {
    // The lost surface is dropped before its replacement is asked for.
    overlay.reset();
    if (FAILED(CreateOverlay(&overlay))) return false;
    result = overlay->Lock(&test, DDLOCK_WAIT);
  }
  if (FAILED(result)) return false;
  overlay->Unlock();
  // 4. The attached back buffer.
  av::SurfacePtr back;
  if (FAILED(overlay->GetAttachedSurface(&back))) {
    SetText(kTextBackSurface, "Can't create Overlay Back Surface!");
    return false;
  }
  SetText(kTextBackSurface, "Create Overlay Back Surface!");
  if (SUCCEEDED(back->Lock(&test, DDLOCK_WAIT))) back->Unlock();
  // All three pointers change under one hold of the mutex, so a reader sees either the whole set
  // or none of it.
  std::lock_guard surfaces(surfaces_mutex_);
  primary_ = std::move(primary);
  overlay_ = std::move(overlay);
  back_ = std::move(back);
  return true;
}

void COverlaySurface::Clear() {
  std::lock_guard lock(OverlayLock());
  std::lock_guard surfaces(surfaces_mutex_);
  FillBlack(overlay_.get());
  FillBlack(back_.get());
}

// Empties the members under the mutex, then talks to the display outside it. The overlay is hidden
// while both it and the primary still exist. A second call finds null pointers and does nothing.
void COverlaySurface::Release() {
  av::SurfacePtr primary, overlay, back;
  {
    std::lock_guard surfaces(surfaces_mutex_);
    back = std::move(back_);
    overlay = std::move(overlay_);
    primary = std::move(primary_);
  }
  back.reset();
  if (overlay != nullptr && primary != nullptr) overlay->UpdateOverlay(nullptr, primary.get(), nullptr, DDOVER_HIDE, 0);
}

DWORD COverlaySurface::MatchKey() {
  av::SurfacePtr primary;
  {
    std::lock_guard surfaces(surfaces_mutex_);
    primary = primary_;
  }
  // Without a primary surface the last known key stands.
  if (primary == nullptr) return key_value_;
  // The key colour as the primary surface stores it: set a pixel, read it back as
  // surface memory, put the pixel back.
  const COLORREF kept = primary->GetPixel(0, 0);
  primary->SetPixel(0, 0, key_colour_);
  DWORD value = 0;
  av::SurfaceLock lock;
  if (SUCCEEDED(primary->Lock(&lock, DDLOCK_WAIT))) {
    std::memcpy(&value, lock.bits, sizeof value);
    primary->Unlock();
  }
  const int bits = primary->BitsPerPixel();
  // Four bytes were read, but a 16-bit pixel fills just two; the rest belongs to its neighbour.
  // The mask is then 0xFFFF, so 0xAAAA1002 becomes 0x1002. At 32 bits nothing is masked, as
  // shifting a DWORD by 32 is undefined.
  if (bits < 32) value &= (DWORD{1} << bits) - 1;
  primary->SetPixel(0, 0, kept);
  return value;
}

bool COverlaySurface::Update(const RECT* source, const RECT* destination, DWORD flags, bool use_key) {
  av::SurfacePtr primary, overlay;
  {
    std::lock_guard surfaces(surfaces_mutex_);
    primary = primary_;
    overlay = overlay_;
  }
  if (primary == nullptr || overlay == nullptr) return false;
  // Without both rectangles the flags alone decide what happens, and the result is true even when
  // the retries run out.
  if (source == nullptr || destination == nullptr) {
    HRESULT result = overlay->UpdateOverlay(nullptr, primary.get(), nullptr, flags, 0);
    for (int retry = 0; result == DDERR_NOOVERLAYHW && retry < kOverlayRetries; ++retry) {
      Sleep(kOverlayRetryMs);
      result = overlay->UpdateOverlay(nullptr, primary.get(), nullptr, flags, 0);
    }
    return true;
  }
  if (use_key) {
    DWORD value = MatchKey();
    // MatchKey gives 0 when it could not lock the primary, so a 0 for a key colour that is not
    // black is read once more.
    if (value == 0 && key_colour_ != 0) value = MatchKey();
    key_value_ = value;
    flags |= DDOVER_KEYDESTOVERRIDE;
  }
  HRESULT result = overlay->UpdateOverlay(source, primary.get(), destination, flags, key_value_);
  for (int retry = 0; result == DDERR_NOOVERLAYHW && retry < kOverlayRetries; ++retry) {
    Sleep(kOverlayRetryMs);
    result = overlay->UpdateOverlay(source, primary.get(), destination, flags, key_value_);
  }
  if (result == E_NOTIMPL) {
    // The hardware keeps its own destination key: use it.
    COLORREF key = key_colour_;
    overlay->GetColorKey(&key);
    key_colour_ = key;
    result = overlay->UpdateOverlay(source, primary.get(), destination, flags & ~DDOVER_KEYDESTOVERRIDE, 0);
  }
  return SUCCEEDED(result);
}

// Makes up to two attempts, with new surfaces in between. It does not create a first overlay: with
// none present it returns false at once.
bool COverlaySurface::LockBack(av::SurfaceLock* lock, DWORD flags) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!HasOverlay()) return false;
    std::unique_lock held(OverlayLock());
    av::SurfacePtr overlay, back, primary;
    {
      std::lock_guard surfaces(surfaces_mutex_);
      overlay = overlay_;
      back = back_;
      primary = primary_;
    }
    if (overlay == nullptr) return false;
    // 2. A flip the display was still busy with is made now.
    bool failed = false;
    if (last_flip_result_ == DDERR_WASSTILLDRAWING) {
      const HRESULT flipped = overlay->Flip(DDFLIP_DONOTWAIT);
      if (flipped == DDERR_SURFACELOST) {
        failed = true;
      } else {
        last_flip_result_ = S_OK;
      }
    }
    // 3. A back buffer that vanished in a re-creation elsewhere is waited for (without
    // the lock); a lost display is made again.
    for (int wait = 0; !failed && back == nullptr; ++wait) {
      // 100 waits of 10 ms give the back buffer about a second to return before the attempt counts
      // as failed.
      if (wait == kBackBufferWaits) {
        failed = true;
        break;
      }
      // Create takes the overlay lock itself, so it must be free here, not just for the sake of
      // the other threads.
      held.unlock();
      Sleep(kBackBufferWaitMs);
      if (primary != nullptr && primary->IsLost() == DDERR_SURFACELOST) {
        Release();
        if (Create()) recreated_ = true;
      }
      held.lock();
      std::lock_guard surfaces(surfaces_mutex_);
      back = back_;
      primary = primary_;
    }
    // 4. The lock itself.
    if (!failed) {
      HRESULT result = back->Lock(lock, flags);
      // A display that rejects DDLOCK_NOSYSLOCK as an invalid argument gets a plain waiting lock
      // instead.
      if (result == E_INVALIDARG && (flags & DDLOCK_NOSYSLOCK) != 0) result = back->Lock(lock, DDLOCK_WAIT);
      if (SUCCEEDED(result)) {
        // The lock outlives this call by moving into the member. A mutex must be released by the
        // thread that took it, so UnlockBack belongs on the same thread.
        held_lock_ = std::move(held);
        return true;
      }
    }
    // 5. The first failure makes the surfaces again and tries once more.
    held.unlock();
    if (attempt == 0) {
      Release();
      if (!Create()) return false;
      recreated_ = true;
    }
  }
  return false;
}

// For use after a LockBack that returned true. The surface is unlocked before the overlay lock
// goes, so no other thread can flip or clear while the buffer is still locked.
void COverlaySurface::UnlockBack() {
  {
    std::lock_guard surfaces(surfaces_mutex_);
    if (back_ != nullptr) back_->Unlock();
  }
  if (held_lock_.owns_lock()) held_lock_.unlock();
}

bool COverlaySurface::Flip(DWORD flags) {
  std::lock_guard held(OverlayLock());
  av::SurfacePtr overlay = Overlay();
  if (overlay == nullptr) return false;
  const HRESULT result = overlay->Flip(flags);
  last_flip_result_ = result;
  // A flip that was still drawing counts as success because the next LockBack makes it again from
  // last_flip_result_.
  return SUCCEEDED(result) || result == DDERR_WASSTILLDRAWING || result == DDERR_NOTFLIPPABLE;
}

}  // namespace zun::renderer
