// The overlay on the display's overlay hardware: the capability texts per display, and
// the error paths of creation, locking and flipping as the display reports them.
#include "overlay_surface.h"

#include <gtest/gtest.h>

#include "renderer_fixture.h"

namespace zun::renderer {
namespace {

using testing::RendererTest;

class Overlay : public RendererTest {};

TEST_F(Overlay, CapabilityTextsFollowTheDisplay) {
  {
    av::DisplayConfig config;
    config.align_source = 4;
    config.align_destination = 2;
    config.max_stretch = 20000;
    config.min_stretch = 100;
    av::SetDisplayConfig(config);
    COverlaySurface overlay;
    ASSERT_TRUE(overlay.Init());
    ASSERT_TRUE(overlay.Create());
    EXPECT_EQ(overlay.Text(kTextOverlay), "DDCAPS_OVERLAY");
    EXPECT_EQ(overlay.Text(kTextOverlayStretch), "DDCAPS_OVERLAYSTRETCH");
    EXPECT_EQ(overlay.Text(kTextDestKey), "DDCKEYCAPS_DESTOVERLAY");
    EXPECT_EQ(overlay.Text(kTextAlignSource), "dwAlignSizeSrc=4");
    EXPECT_EQ(overlay.Text(kTextAlignDestination), "dwAlignSizeDest=2");
    EXPECT_EQ(overlay.Text(kTextMaxStretch), "dwMaxOverlayStretch=20000");
    EXPECT_EQ(overlay.Text(kTextMinStretch), "dwMinOverlayStretch=100");
    EXPECT_EQ(overlay.Text(kTextBackSurface), "Create Overlay Back Surface!");
    EXPECT_EQ(overlay.Text(9), "");
    // The new surfaces hold YUY2 black.
    const std::vector<std::uint8_t> front = overlay.Overlay()->FrontBytes();
    EXPECT_EQ((std::vector<std::uint8_t>(front.begin(), front.begin() + 4)),
              (std::vector<std::uint8_t>{0, 0x80, 0, 0x80}));
  }
  {
    // Without overlay stretching only the first capability is listed.
    UseDisplayWithoutOverlay();
    COverlaySurface overlay;
    EXPECT_FALSE(overlay.Init());
    EXPECT_EQ(overlay.Text(kTextOverlay), "DDCAPS_OVERLAY");
    EXPECT_EQ(overlay.Text(kTextOverlayStretch), "");
  }
  {
    // Overlay capabilities but no overlay hardware behind them.
    av::DisplayConfig config;
    config.overlay_formats.clear();
    av::SetDisplayConfig(config);
    COverlaySurface overlay;
    ASSERT_TRUE(overlay.Init());
    EXPECT_FALSE(overlay.Create());
    EXPECT_EQ(overlay.Text(kTextNoOverlay), "Can't create Overlay Surface");
  }
  {
    av::SetDisplayConfig(av::DisplayConfig{});
    av::QueueDisplayResult(av::DisplayCall::kGetAttachedSurface, E_FAIL);
    COverlaySurface overlay;
    ASSERT_TRUE(overlay.Init());
    EXPECT_FALSE(overlay.Create());
    EXPECT_EQ(overlay.Text(kTextBackSurface), "Can't create Overlay Back Surface!");
  }
}

// The error paths as the display reports them, and what the overlay does about each.
TEST_F(Overlay, ErrorPathsOfLockingAndFlipping) {
  struct Case {
    const char* name;
    std::function<void()> inject;
    bool lock_succeeds;
    int overlays_made;  // creations in all, the first included
    int flips;
    bool recreated;
  };
  const Case cases[] = {
      {"display mode change: the surfaces are lost, made once again", [] { av::LoseAllSurfaces(); }, true, 2, 0, true},
      {"lock lost once: made again, locked on the second attempt",
       [] { av::QueueDisplayResult(av::DisplayCall::kLock, DDERR_SURFACELOST); }, true, 2, 0, true},
      {"lock lost twice: the frame is dropped",
       [] {
         av::QueueDisplayResult(av::DisplayCall::kLock, DDERR_SURFACELOST);
         // The re-creation's test locks and clearing locks succeed; the second attempt
         // fails again.
         av::QueueDisplayResult(av::DisplayCall::kLock, S_OK, 4);
         av::QueueDisplayResult(av::DisplayCall::kLock, DDERR_SURFACELOST);
       },
       false, 2, 0, true},
      {"the last flip still drawing: flipped again before the lock",
       [] { av::QueueDisplayResult(av::DisplayCall::kFlip, DDERR_WASSTILLDRAWING); }, true, 1, 1, false},
  };
  for (const Case& c : cases) {
    av::SetDisplayConfig(av::DisplayConfig{});
    COverlaySurface overlay;
    ASSERT_TRUE(overlay.Init()) << c.name;
    ASSERT_TRUE(overlay.Create()) << c.name;
    const bool flip_case = std::string(c.name).find("flip") != std::string::npos;
    if (flip_case) {
      c.inject();
      EXPECT_TRUE(overlay.Flip(DDFLIP_DONOTWAIT)) << c.name;  // still drawing counts as done
    } else {
      c.inject();
    }
    av::SurfaceLock lock;
    EXPECT_EQ(overlay.LockBack(&lock, DDLOCK_WAIT | DDLOCK_NOSYSLOCK), c.lock_succeeds) << c.name;
    if (c.lock_succeeds) overlay.UnlockBack();
    EXPECT_EQ(av::DisplayCallCount(av::DisplayCall::kCreateOverlay), c.overlays_made) << c.name;
    EXPECT_EQ(overlay.TakeRecreated(), c.recreated) << c.name;
    if (flip_case) {
      EXPECT_EQ(av::DisplayCallCount(av::DisplayCall::kFlip), 2) << c.name;
      EXPECT_EQ(overlay.Overlay()->FlipFlags(), (std::vector<DWORD>{DDFLIP_DONOTWAIT})) << c.name;
    }
    // The overlay lock is free again whatever happened.
    EXPECT_TRUE(OverlayLock().try_lock()) << c.name;
    OverlayLock().unlock();
  }
}

TEST_F(Overlay, NoOverlayHardwareIsTriedABoundedNumberOfTimesThenDrawDibTakesOver) {
  // The overlay is made but its test lock keeps reporting no overlay hardware.
  av::QueueDisplayResult(av::DisplayCall::kLock, DDERR_NOOVERLAYHW, 1000);
  const auto start = clock_.Elapsed();
  HRESULT result = S_OK;
  auto renderer = MakeRenderer(&result);
  EXPECT_EQ(result, S_FALSE);
  int mode = -1;
  renderer->GetOverlayMode(&mode);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(av::DisplayCallCount(av::DisplayCall::kLock), 1 + kOverlayRetries);
  EXPECT_EQ(clock_.Elapsed() - start, std::chrono::milliseconds(kOverlayRetries * kOverlayRetryMs));
  // Nobody holds the overlay lock meanwhile.
  EXPECT_TRUE(OverlayLock().try_lock());
  OverlayLock().unlock();
}

TEST_F(Overlay, PlacingMatchesTheColourKeyOnThePrimarySurface) {
  COverlaySurface overlay;
  ASSERT_TRUE(overlay.Init());
  ASSERT_TRUE(overlay.Create());
  const RECT source{0, 1, 720, 576};
  const RECT destination{100, 50, 460, 338};
  ASSERT_TRUE(overlay.Update(&source, &destination, DDOVER_SHOW, true));
  EXPECT_EQ(overlay.KeyValue(), 0x00100010u);
  const av::SurfacePtr surface = overlay.Overlay();
  EXPECT_TRUE(surface->Shown());
  EXPECT_EQ(surface->Key(), 0x00100010u);
  EXPECT_EQ(surface->Destination().left, 100);
  // A display that keeps its own key answers E_NOTIMPL to the override: its key is used.
  av::DisplayConfig config;
  config.key_override = false;
  config.overlay_key = 0x00080008;
  av::SetDisplayConfig(config);
  COverlaySurface own_key;
  ASSERT_TRUE(own_key.Init());
  ASSERT_TRUE(own_key.Create());
  EXPECT_TRUE(own_key.Update(&source, &destination, DDOVER_SHOW, true));
  EXPECT_EQ(own_key.KeyColour(), 0x00080008u);
  // Hiding.
  EXPECT_TRUE(overlay.Update(nullptr, nullptr, DDOVER_HIDE, false));
  EXPECT_FALSE(surface->Shown());
}

}  // namespace
}  // namespace zun::renderer
