// What the renderer tests share: a display configuration per test on a virtual clock, the
// renderer made through its class factory, and YUY2 types and frames.
#pragma once

#include <gtest/gtest.h>

#include "av/direct_draw.h"
#include "com/ptr.h"
#include "media/media_type.h"
#include "video_frames.h"
#include "video_renderer_filter.h"
#include "win/clock.h"

namespace zun::renderer::testing {

class RendererTest : public ::testing::Test {
 protected:
  RendererTest() { av::SetDisplayConfig(av::DisplayConfig{}); }
  ~RendererTest() override { av::SetDisplayConfig(av::DisplayConfig{}); }

  // A renderer on the display as configured now.
  zun::com::ComPtr<CVideoRendererFilter> MakeRenderer(HRESULT* result = nullptr) {
    HRESULT made = S_OK;
    CUnknown* object = CVideoRendererFilter::CreateInstance(nullptr, &made);
    if (result != nullptr) *result = made;
    auto* renderer = static_cast<CVideoRendererFilter*>(object);
    zun::com::ComPtr<CVideoRendererFilter> held(renderer);
    return held;
  }

  // A display without overlay stretching: DrawDib mode.
  static void UseDisplayWithoutOverlay() {
    av::DisplayConfig config;
    config.caps = DDCAPS_OVERLAY;
    av::SetDisplayConfig(config);
  }

  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
};

}  // namespace zun::renderer::testing
