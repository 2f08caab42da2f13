// The video window on Qt (offscreen): the renderer's window becomes a child of a program's
// window through IVideoWindow, moves and hides as told, and shows the frames at their
// colours, letter-boxed by the Overlay Mixer. The pictures stay in the test output.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "av/overlay_mixer.h"
#include "av/video_interfaces.h"
#include "av/video_renderer.h"
#include "com/factory.h"
#include "com/ptr.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "qt_fixture.h"
#include "ui/window.h"
#include "video_frames.h"

namespace zun::av {
namespace {

using zun::com::ComPtr;
using namespace zun::av::testing;

constexpr LONG kWaitMs = 20000;
constexpr int kOwnerWidth = 652;
constexpr int kOwnerHeight = 402;

class OwnerWindow : public ui::Window {};

class VideoWindowOnQt : public ui::testing::QtApp {
 protected:
  void Pump() {
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  }
};

ComPtr<IPin> PinOf(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  filter->FindPin(name, pin.Put());
  return pin;
}

TEST_F(VideoWindowOnQt, ChildOfTheOwnerShowsLetterBoxedBarsAndFollowsPositionAndVisibility) {
  OwnerWindow owner;
  ui::WindowParams params;
  params.title = "Video owner";
  params.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  params.width = kOwnerWidth;
  params.height = kOwnerHeight;
  params.background = RGB(40, 40, 40);
  ASSERT_TRUE(owner.Create(params));

  constexpr int kWidth = 720;
  constexpr int kHeight = 576;
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, zun::media::CreateFilterGraph(graph.Put()));
  std::vector<BYTE> bytes;
  for (int frame = 0; frame < 3; ++frame) {
    const auto picture = BarsFrame(kWidth, kHeight, frame);
    bytes.insert(bytes.end(), picture.begin(), picture.end());
  }
  CFilePushSource::Options options;
  options.type = Yuy2Type(kWidth, kHeight, 4, 3);
  options.sample_bytes = kWidth * kHeight * 2;
  ComPtr<IBaseFilter> source(new CFilePushSource(std::move(bytes), options));
  ASSERT_EQ(S_OK, graph->AddFilter(source.Get(), L"Frames"));
  ComPtr<IBaseFilter> mixer;
  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_OverlayMixer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mixer.PutVoid()));
  ASSERT_EQ(S_OK, graph->AddFilter(mixer.Get(), nullptr));
  ComPtr<IMixerPinConfig> config;
  ASSERT_EQ(S_OK, PinOf(mixer.Get(), kOverlayMixerInputPin)->QueryInterface(IID_IMixerPinConfig, config.PutVoid()));
  ASSERT_EQ(S_OK, config->SetAspectRatioMode(AM_ARMODE_LETTER_BOX));
  ASSERT_EQ(S_OK,
            graph->Connect(PinOf(source.Get(), L"Output").Get(), PinOf(mixer.Get(), kOverlayMixerInputPin).Get()));
  ASSERT_EQ(S_OK, graph->Render(PinOf(mixer.Get(), kOverlayMixerOutputPin).Get()));

  // What a TV program does with the graph's video window.
  ComPtr<IVideoWindow> window;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IVideoWindow, window.PutVoid()));
  EXPECT_EQ(S_OK, window->put_Owner(reinterpret_cast<OAHWND>(owner.Handle())));
  EXPECT_EQ(S_OK, window->put_WindowStyle(static_cast<LONG>(WS_CHILD | WS_CLIPCHILDREN)));
  EXPECT_EQ(S_OK, window->put_MessageDrain(reinterpret_cast<OAHWND>(owner.Handle())));
  EXPECT_EQ(S_OK, window->put_Visible(OATRUE));
  // 16:9 window area: the 4:3 picture gets bars left and right.
  EXPECT_EQ(S_OK, window->SetWindowPosition(6, 6, 640, 360));

  ComPtr<IBaseFilter> renderer_filter;
  ASSERT_EQ(S_OK, graph->FindFilterByName(kVideoRendererName, renderer_filter.Put()));
  auto* renderer = dynamic_cast<CVideoRenderer*>(renderer_filter.Get());
  ASSERT_NE(renderer, nullptr);
  HWND video = renderer->Window().Handle();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(GetParent(video), owner.Handle());
  EXPECT_TRUE(IsChild(owner.Handle(), video));

  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.PutVoid()));
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, events.PutVoid()));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONG code = 0;
  EXPECT_EQ(S_OK, events->WaitForCompletion(kWaitMs, &code));
  Pump();
  UpdateWindow(video);

  const QImage shot = zun::ui::GrabWindow(owner.Handle());
  ui::testing::KeepPicture(shot, "video_window_letterbox.png");
  // The picture is 480 wide, centred in 640: black bars of 80 on each side.
  const int top = 6 + 360 / 4;
  EXPECT_EQ(shot.pixelColor(6 + 40, top), QColor(0, 0, 0));
  EXPECT_EQ(shot.pixelColor(6 + 600, top), QColor(0, 0, 0));
  for (int bar = 0; bar < 8; ++bar) {
    const int x = 6 + 80 + bar * 480 / 8 + 30;
    const QColor seen = shot.pixelColor(x, top);
    EXPECT_NEAR(seen.red(), kBars[bar].r, 3) << "bar " << bar;
    EXPECT_NEAR(seen.green(), kBars[bar].g, 3) << "bar " << bar;
    EXPECT_NEAR(seen.blue(), kBars[bar].b, 3) << "bar " << bar;
  }
  // Outside the video window the owner's own background shows.
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(40, 40, 40));

  // Moved and resized: the child window follows in the owner's client coordinates.
  EXPECT_EQ(S_OK, window->SetWindowPosition(20, 30, 320, 240));
  RECT rect{};
  GetWindowRect(video, &rect);
  POINT corner{rect.left, rect.top};
  ScreenToClient(owner.Handle(), &corner);
  EXPECT_EQ(corner.x, 20);
  EXPECT_EQ(corner.y, 30);
  EXPECT_EQ(rect.right - rect.left, 320);
  EXPECT_EQ(rect.bottom - rect.top, 240);
  Pump();
  UpdateWindow(video);
  ui::testing::KeepPicture(zun::ui::GrabWindow(owner.Handle()), "video_window_moved.png");

  // Hidden: the owner's background is seen where the video was.
  EXPECT_EQ(S_OK, window->put_Visible(OAFALSE));
  EXPECT_FALSE(IsWindowVisible(video));
  Pump();
  const QImage hidden = zun::ui::GrabWindow(owner.Handle());
  EXPECT_EQ(hidden.pixelColor(100, 100), QColor(40, 40, 40));
  control->Stop();
}

}  // namespace
}  // namespace zun::av
