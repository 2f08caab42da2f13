// The Overlay Mixer and the default video renderer in graphs behind a source of decoded
// frames: which renderer Render picks, the rectangles of the aspect-ratio modes, the
// frames that arrive, and the video window as a program places it (headless here; the
// visible window is tested in video_window_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "av/overlay_mixer.h"
#include "av/video_interfaces.h"
#include "av/video_renderer.h"
#include "com/factory.h"
#include "com/ptr.h"
#include "media/clock.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "video_frames.h"

namespace zun::av {
namespace {

using zun::com::ComPtr;
using namespace zun::av::testing;

constexpr LONG kWaitMs = 20000;

ComPtr<IPin> PinOf(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  filter->FindPin(name, pin.Put());
  return pin;
}

// A source of `count` frames of the bars picture, one frame a sample (`frame_time` apart on
// the clock when it is not 0, else without times).
ComPtr<IBaseFilter> FrameSource(const CMediaType& type, int width, int height, int count, REFERENCE_TIME frame_time,
                                std::function<bool(std::size_t)> discontinuous) {
  std::vector<BYTE> bytes;
  const bool rgb = type.subtype == MEDIASUBTYPE_RGB24;
  for (int frame = 0; frame < count; ++frame) {
    const std::vector<std::uint8_t> picture = rgb ? BarsRgb24Frame(width, height) : BarsFrame(width, height, frame);
    bytes.insert(bytes.end(), picture.begin(), picture.end());
  }
  CFilePushSource::Options options;
  options.type = type;
  options.sample_bytes = static_cast<LONG>(type.lSampleSize);
  options.buffers = 2;
  options.sample_duration = frame_time;
  options.discontinuous = std::move(discontinuous);
  return ComPtr<IBaseFilter>(new CFilePushSource(std::move(bytes), options));
}

struct VideoGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> mixer;
  CVideoRenderer* renderer = nullptr;  // held by the graph
};

// Whether `done` holds within `limit_ms`, polled.
bool WaitUntil(const std::function<bool()>& done, LONG limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Source -> [Overlay Mixer] -> the renderer Render picks.
VideoGraph BuildGraph(const CMediaType& type, int width, int height, int frames, bool with_mixer,
                      AM_ASPECT_RATIO_MODE mode = AM_ARMODE_LETTER_BOX, REFERENCE_TIME frame_time = 0,
                      std::function<bool(std::size_t)> discontinuous = nullptr) {
  VideoGraph built;
  EXPECT_EQ(S_OK, zun::media::CreateFilterGraph(built.graph.Put()));
  ComPtr<IBaseFilter> source = FrameSource(type, width, height, frames, frame_time, std::move(discontinuous));
  EXPECT_EQ(S_OK, built.graph->AddFilter(source.Get(), L"Frames"));
  ComPtr<IPin> output = PinOf(source.Get(), L"Output");
  if (with_mixer) {
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_OverlayMixer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     built.mixer.PutVoid()));
    EXPECT_EQ(S_OK, built.graph->AddFilter(built.mixer.Get(), nullptr));
    ComPtr<IPin> input = PinOf(built.mixer.Get(), kOverlayMixerInputPin);
    ComPtr<IMixerPinConfig> config;
    EXPECT_EQ(S_OK, input->QueryInterface(IID_IMixerPinConfig, config.PutVoid()));
    EXPECT_EQ(S_OK, config->SetAspectRatioMode(mode));
    EXPECT_EQ(S_OK, built.graph->Connect(output.Get(), input.Get()));
    output = PinOf(built.mixer.Get(), kOverlayMixerOutputPin);
  }
  EXPECT_EQ(S_OK, built.graph->Render(output.Get()));
  ComPtr<IBaseFilter> renderer;
  EXPECT_EQ(S_OK, built.graph->FindFilterByName(kVideoRendererName, renderer.Put()));
  built.renderer = dynamic_cast<CVideoRenderer*>(renderer.Get());
  return built;
}

void RunToEnd(IGraphBuilder* graph) {
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.PutVoid()));
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, events.PutVoid()));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONG code = 0;
  EXPECT_EQ(S_OK, events->WaitForCompletion(kWaitMs, &code));
  control->Stop();
}

TEST(VideoGraph, RenderPicksTheVideoRendererForYuy2AndRgb24) {
  for (const CMediaType& type : {Yuy2Type(64, 48, 4, 3), Rgb24Type(64, 48)}) {
    VideoGraph built = BuildGraph(type, 64, 48, 3, false);
    ASSERT_NE(built.renderer, nullptr);
    RunToEnd(built.graph.Get());
    EXPECT_EQ(built.renderer->FramesRendered(), 3);
    // Bottom-up RGB24 is turned the right way up: the first bar is at the top left.
    const Rgb32Frame frame = built.renderer->LastFrame();
    ASSERT_EQ(frame.pixels.size(), 64u * 48u * 4u);
    EXPECT_NEAR(frame.pixels[0], 255, 3);
    EXPECT_NEAR(frame.pixels[(64 * 47 + 63) * 4 + 2], 0, 3);
  }
}

// The frame the renderer shows holds the bars at their colours (within the rounding of
// the conversion) and the block at the last frame's place.
TEST(VideoGraph, FramesArriveThroughTheMixerWithTheirColours) {
  constexpr int kWidth = 320;
  constexpr int kHeight = 240;
  constexpr int kFrames = 5;
  VideoGraph built = BuildGraph(Yuy2Type(kWidth, kHeight, 4, 3), kWidth, kHeight, kFrames, true);
  ASSERT_NE(built.renderer, nullptr);
  RunToEnd(built.graph.Get());
  const Rgb32Frame frame = built.renderer->LastFrame();
  ASSERT_EQ(frame.width, kWidth);
  ASSERT_EQ(frame.height, kHeight);
  for (int bar = 0; bar < 8; ++bar) {
    const int x = bar * kWidth / 8 + kWidth / 16;
    const std::uint8_t* pixel = &frame.pixels[(static_cast<std::size_t>(kHeight / 4) * kWidth + x) * 4];
    EXPECT_NEAR(pixel[2], kBars[bar].r, 3) << "bar " << bar;
    EXPECT_NEAR(pixel[1], kBars[bar].g, 3) << "bar " << bar;
    EXPECT_NEAR(pixel[0], kBars[bar].b, 3) << "bar " << bar;
  }
  const int block_x = (kFrames - 1) * 8 + 4;
  const std::uint8_t* block = &frame.pixels[(static_cast<std::size_t>(kHeight - 4) * kWidth + block_x) * 4];
  EXPECT_GE(block[0], 250);
}

// Letter-box and as-primary (the mixer's one stream is the primary, whose aspect it
// keeps) box the picture with bars; stretched fills the window; the picture aspect comes
// from the decoder's type, not from its pixel size.
TEST(VideoGraph, AspectRatioModesPlaceThePictureInTheWindow) {
  struct Case {
    AM_ASPECT_RATIO_MODE mode;
    int aspect_x, aspect_y;
    LONG window_width, window_height;
    RECT expected;
  };
  const Case cases[] = {
      {AM_ARMODE_LETTER_BOX, 4, 3, 640, 480, {0, 0, 640, 480}},
      {AM_ARMODE_LETTER_BOX, 16, 9, 640, 480, {0, 60, 640, 420}},
      {AM_ARMODE_LETTER_BOX, 4, 3, 640, 360, {80, 0, 560, 360}},
      {AM_ARMODE_LETTER_BOX, 16, 9, 640, 360, {0, 0, 640, 360}},
      {AM_ARMODE_STRETCHED, 16, 9, 640, 480, {0, 0, 640, 480}},
      {AM_ARMODE_STRETCHED, 4, 3, 640, 360, {0, 0, 640, 360}},
      {AM_ARMODE_STRETCHED_AS_PRIMARY, 16, 9, 640, 480, {0, 60, 640, 420}},
      {AM_ARMODE_STRETCHED_AS_PRIMARY, 4, 3, 640, 360, {80, 0, 560, 360}},
      {AM_ARMODE_STRETCHED_AS_PRIMARY, 16, 9, 640, 360, {0, 0, 640, 360}},
  };
  for (const Case& c : cases) {
    // A 720x576 picture: its pixels are not square, the type's aspect rules.
    VideoGraph built = BuildGraph(Yuy2Type(720, 576, c.aspect_x, c.aspect_y), 720, 576, 1, true, c.mode);
    ASSERT_NE(built.renderer, nullptr);
    ComPtr<IVideoWindow> window;
    ASSERT_EQ(S_OK, built.graph->QueryInterface(IID_IVideoWindow, window.PutVoid()));
    EXPECT_EQ(S_OK, window->SetWindowPosition(6, 6, c.window_width, c.window_height));
    const RECT placed = built.renderer->PictureRect();
    EXPECT_EQ(placed.left, c.expected.left) << c.mode << " " << c.aspect_x << ":" << c.aspect_y;
    EXPECT_EQ(placed.top, c.expected.top) << c.mode << " " << c.aspect_x << ":" << c.aspect_y;
    EXPECT_EQ(placed.right, c.expected.right) << c.mode << " " << c.aspect_x << ":" << c.aspect_y;
    EXPECT_EQ(placed.bottom, c.expected.bottom) << c.mode << " " << c.aspect_x << ":" << c.aspect_y;
  }
}

TEST(VideoGraph, MixerModeChangesAtRunTimeAndRefusesUnknownModes) {
  VideoGraph built = BuildGraph(Yuy2Type(720, 576, 16, 9), 720, 576, 1, true, AM_ARMODE_STRETCHED);
  ComPtr<IMixerPinConfig> config;
  ASSERT_EQ(S_OK,
            PinOf(built.mixer.Get(), kOverlayMixerInputPin)->QueryInterface(IID_IMixerPinConfig, config.PutVoid()));
  ComPtr<IVideoWindow> window;
  ASSERT_EQ(S_OK, built.graph->QueryInterface(IID_IVideoWindow, window.PutVoid()));
  window->SetWindowPosition(0, 0, 640, 480);
  EXPECT_EQ(built.renderer->PictureRect().top, 0);
  EXPECT_EQ(S_OK, config->SetAspectRatioMode(AM_ARMODE_LETTER_BOX));
  EXPECT_EQ(built.renderer->PictureRect().top, 60);
  EXPECT_EQ(E_INVALIDARG, config->SetAspectRatioMode(static_cast<AM_ASPECT_RATIO_MODE>(7)));
  AM_ASPECT_RATIO_MODE mode = AM_ARMODE_CROP;
  EXPECT_EQ(S_OK, config->GetAspectRatioMode(&mode));
  EXPECT_EQ(mode, AM_ARMODE_LETTER_BOX);
}

// A decoder's output as a test drives it: YUY2 bars of the size of the connection, sent
// by hand; a new picture size is a reconnection from the streaming thread, as the video
// decoder makes it.
class CResizingSource final : public CBaseFilter {
 public:
  class Pin final : public CBaseOutputPin {
   public:
    explicit Pin(CResizingSource* source)
        : CBaseOutputPin(L"Pictures out", source, &source->lock_, nullptr, L"Output"), source_(source) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
      return type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_YUY2 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
      if (position < 0) return E_INVALIDARG;
      if (position > 0) return VFW_S_NO_MORE_ITEMS;
      *type = source_->first_type;
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
      request->cBuffers = 2;
      request->cbBuffer = static_cast<LONG>(CurrentMediaType().lSampleSize);
      ALLOCATOR_PROPERTIES actual{};
      return allocator->SetProperties(request, &actual);
    }

   private:
    CResizingSource* source_;
  };

  explicit CResizingSource(CMediaType type)
      : CBaseFilter(L"Resizing source", nullptr, &lock_, CLSID_NULL), first_type(std::move(type)), pin_(this) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  Pin* OutputPin() { return &pin_; }

  // One bars picture of the connection's size.
  HRESULT Send(int frame) {
    const BITMAPINFOHEADER* picture = PictureHeaderOf(pin_.CurrentMediaType());
    const auto bytes = BarsFrame(picture->biWidth, picture->biHeight, frame);
    IMediaSample* sample = nullptr;
    HRESULT result = pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(result)) return result;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (sample->GetSize() < static_cast<LONG>(bytes.size())) {
      sample->Release();
      return E_FAIL;
    }
    std::copy(bytes.begin(), bytes.end(), data);
    sample->SetActualDataLength(static_cast<LONG>(bytes.size()));
    result = pin_.Deliver(sample);
    sample->Release();
    return result;
  }

  const CMediaType first_type;

 private:
  CCritSec lock_;
  Pin pin_;
};

// A picture size change through the mixer reaches the renderer in the new size: the
// source reconnects the mixer's input while the graph runs, the mixer's output reconnects
// the renderer, and the frames after it arrive whole.
TEST(VideoGraph, APictureSizeChangeThroughTheMixerReachesTheRenderer) {
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, zun::media::CreateFilterGraph(graph.Put()));
  ComPtr<CResizingSource> source(new CResizingSource(Yuy2Type(352, 288, 4, 3)));
  ASSERT_EQ(S_OK, graph->AddFilter(source.Get(), L"Pictures"));
  ComPtr<IBaseFilter> mixer;
  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_OverlayMixer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mixer.PutVoid()));
  ASSERT_EQ(S_OK, graph->AddFilter(mixer.Get(), nullptr));
  ASSERT_EQ(S_OK, graph->Connect(source->OutputPin(), PinOf(mixer.Get(), kOverlayMixerInputPin).Get()));
  ASSERT_EQ(S_OK, graph->Render(PinOf(mixer.Get(), kOverlayMixerOutputPin).Get()));
  ComPtr<IBaseFilter> found;
  ASSERT_EQ(S_OK, graph->FindFilterByName(kVideoRendererName, found.Put()));
  auto* renderer = dynamic_cast<CVideoRenderer*>(found.Get());
  ASSERT_NE(renderer, nullptr);
  ComPtr<IMediaControl> control = graph.As<IMediaControl>();
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  EXPECT_EQ(S_OK, source->Send(0));
  EXPECT_EQ(renderer->LastFrame().width, 352);

  const CMediaType larger = Yuy2Type(720, 576, 16, 9);
  std::thread([&] {
    ComPtr<IGraphConfig> config = graph.As<IGraphConfig>();
    EXPECT_EQ(S_OK, config->Reconnect(source->OutputPin(), nullptr, &larger, nullptr, nullptr,
                                      AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT));
  }).join();
  const BITMAPINFOHEADER* shown = PictureHeaderOf(renderer->InputPin()->CurrentMediaType());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->biWidth, 720);
  EXPECT_EQ(shown->biHeight, 576);
  for (int frame = 1; frame <= 2; ++frame) EXPECT_EQ(S_OK, source->Send(frame));
  control->Stop();
  const Rgb32Frame frame = renderer->LastFrame();
  ASSERT_EQ(frame.width, 720);
  ASSERT_EQ(frame.height, 576);
  EXPECT_EQ(renderer->FramesRendered(), 2);  // counted from the new connection
  // The bars of the new picture, and the block of its last frame.
  for (int bar = 0; bar < 8; ++bar) {
    const std::uint8_t* pixel = &frame.pixels[(static_cast<std::size_t>(100) * 720 + bar * 90 + 45) * 4];
    EXPECT_NEAR(pixel[2], kBars[bar].r, 3) << "bar " << bar;
    EXPECT_NEAR(pixel[0], kBars[bar].b, 3) << "bar " << bar;
  }
  EXPECT_GE(frame.pixels[(static_cast<std::size_t>(570) * 720 + 2 * 8 + 4) * 4], 250);
  // The placement follows the new picture's aspect.
  ComPtr<IVideoWindow> window = graph.As<IVideoWindow>();
  window->SetWindowPosition(0, 0, 640, 480);
  EXPECT_EQ(renderer->PictureRect().top, 60);
}

// A program change takes the picture away (IZunVideoClear) and the new program's stream
// comes, each picture due a second and more after it arrives (the chain's buffering): its
// first picture is drawn as it comes, and the pictures after it wait for their time. Here the
// graph runs with its stream time half a minute short of the first picture's time.
TEST(VideoGraph, AfterThePictureWasTakenAwayTheFirstPictureIsDrawnAsItComes) {
  constexpr REFERENCE_TIME kFrameTime = 400000;
  constexpr REFERENCE_TIME kAhead = 300000000;  // 30 s
  VideoGraph built = BuildGraph(Yuy2Type(64, 48, 4, 3), 64, 48, 3, true, AM_ARMODE_LETTER_BOX, kFrameTime);
  ASSERT_NE(built.renderer, nullptr);
  ASSERT_EQ(S_OK, built.graph->SetDefaultSyncSource());
  ComPtr<IMediaFilter> graph = built.graph.As<IMediaFilter>();
  ComPtr<IReferenceClock> clock;
  ASSERT_EQ(S_OK, graph->GetSyncSource(clock.Put()));
  ASSERT_NE(clock.Get(), nullptr);
  ASSERT_EQ(S_OK, built.renderer->ClearPicture());
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  ASSERT_TRUE(SUCCEEDED(graph->Run(now + kAhead)));
  EXPECT_TRUE(WaitUntil([&] { return built.renderer->FramesRendered() >= 1; }, kWaitMs))
      << "the first picture is drawn half a minute ahead of its time";
  EXPECT_EQ(built.renderer->LastFrame().width, 64);
  // The second picture is due 30.04 s after the start: it waits, and the first stays.
  EXPECT_EQ(built.renderer->FramesRendered(), 1);
  EXPECT_EQ(built.renderer->Offsets().pictures, 0) << "a picture drawn ahead on purpose is no lip-sync";
  graph->Stop();
}

// The system's time, with an advise thread that a busy machine holds back: its advises
// fire only when the test lets them.
class CHeldAdviseClock final : public CBaseReferenceClock {
 public:
  CHeldAdviseClock() : CBaseReferenceClock(L"Held advise clock", nullptr) {}
  void FireHeldAdvises() { FireDue(Now()); }

 protected:
  REFERENCE_TIME Now() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
  }
};

// Pictures waiting for their time are drawn when it comes, on the clock's time, even while
// the clock's advise thread is held back; none is drawn before its time. The graph starts
// with its stream time 0.8 s on: the pictures up to 0.6 s are late and drawn at once, those
// at 0.9 s and 1.2 s wait (the last is past the renderer's first second, so its offset
// counts as lip-sync).
TEST(VideoGraph, PicturesAreDrawnOnTimeWhileTheClocksAdviseThreadIsHeld) {
  constexpr REFERENCE_TIME kFrameTime = 3000000;  // 0.3 s
  constexpr REFERENCE_TIME kStreamTimeAtStart = 8000000;
  constexpr int kFrames = 5;
  VideoGraph built = BuildGraph(Yuy2Type(64, 48, 4, 3), 64, 48, kFrames, false, AM_ARMODE_LETTER_BOX, kFrameTime);
  ASSERT_NE(built.renderer, nullptr);
  ComPtr<CHeldAdviseClock> clock(new CHeldAdviseClock);
  ComPtr<IMediaFilter> graph = built.graph.As<IMediaFilter>();
  ASSERT_EQ(S_OK, graph->SetSyncSource(clock.Get()));
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  ASSERT_TRUE(SUCCEEDED(graph->Run(now - kStreamTimeAtStart)));
  EXPECT_TRUE(WaitUntil([&] { return built.renderer->FramesRendered() >= kFrames; }, kWaitMs))
      << "drawn while the advises were held: " << built.renderer->FramesRendered();
  const PresentationOffsets offsets = built.renderer->Offsets();
  EXPECT_GE(offsets.pictures, 1);
  EXPECT_GE(offsets.earliest_ms, 0.0) << "a picture was drawn before its time";
  clock->FireHeldAdvises();
  graph->Stop();
}

// Where the white block of a bars picture starts (BarsFrame moves it by 8 pixels a picture).
int BlockPositionOf(const Rgb32Frame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return -1;
  const std::size_t row = static_cast<std::size_t>(frame.height - 4) * static_cast<std::size_t>(frame.width);
  for (int x = 0; x < frame.width; ++x) {
    if (frame.pixels[(row + static_cast<std::size_t>(x)) * 4] >= 250) return x;
  }
  return -1;
}

// A picture marked as a discontinuity (the first after a jump of the stream's time, whose
// stamps were anchored anew to the clock) and those of the half second after it are no
// lip-sync: their offsets are left out, those before and after count. Every picture is late
// here (the clock stands ten seconds on), so each is drawn as it comes and each is past the
// renderer's first second.
TEST(VideoGraph, ThePicturesOfTheHalfSecondFromADiscontinuityAreNoLipSync) {
  constexpr REFERENCE_TIME kFrameTime = 1000000;  // 0.1 s
  constexpr int kFrames = 30;
  constexpr std::size_t kJump = 15;
  // The stream's first picture is marked as well: 0 s to 0.4 s, and 1.5 s to 1.9 s.
  constexpr int kLeftOut = 10;
  VideoGraph built = BuildGraph(Yuy2Type(64, 48, 4, 3), 64, 48, kFrames, false, AM_ARMODE_LETTER_BOX, kFrameTime,
                                [](std::size_t index) { return index == kJump; });
  ASSERT_NE(built.renderer, nullptr);
  ComPtr<CManualClock> clock(new CManualClock(100000000));
  ComPtr<IMediaFilter> graph = built.graph.As<IMediaFilter>();
  ASSERT_EQ(S_OK, graph->SetSyncSource(clock.Get()));
  ASSERT_TRUE(SUCCEEDED(graph->Run(0)));
  EXPECT_TRUE(WaitUntil([&] { return built.renderer->FramesRendered() >= kFrames; }, kWaitMs))
      << "drawn: " << built.renderer->FramesRendered();
  EXPECT_EQ(built.renderer->Offsets().pictures, kFrames - kLeftOut);
  graph->Stop();
}

// A picture whose time is over when it comes, after one drawn on time, is left out, so the
// next is drawn on its time: the clock leaps over pictures 2 to 4, and picture 5 is drawn.
// Pictures that all come late are drawn as they come once twelve in a row were left out:
// the clock leaps a minute on, pictures 6 to 17 are left out and 18 to 23 drawn.
TEST(VideoGraph, ALatePictureAfterOneOnTimeIsLeftOutAndPicturesThatAllComeLateAreDrawn) {
  constexpr REFERENCE_TIME kFrameTime = 1000000;  // 0.1 s
  constexpr int kFrames = 24;
  VideoGraph built = BuildGraph(Yuy2Type(64, 48, 4, 3), 64, 48, kFrames, false, AM_ARMODE_LETTER_BOX, kFrameTime);
  ASSERT_NE(built.renderer, nullptr);
  ComPtr<CManualClock> clock(new CManualClock(0));
  ComPtr<IMediaFilter> graph = built.graph.As<IMediaFilter>();
  ASSERT_EQ(S_OK, graph->SetSyncSource(clock.Get()));
  ASSERT_TRUE(SUCCEEDED(graph->Run(0)));
  auto drawn_and_left_out = [&](long drawn, long left_out) {
    return WaitUntil(
        [&] {
          return built.renderer->FramesRendered() == drawn && built.renderer->Offsets().left_out_late == left_out;
        },
        kWaitMs);
  };
  EXPECT_TRUE(drawn_and_left_out(1, 0)) << "picture 0 is due at once";
  clock->SetTime(1500000);
  EXPECT_TRUE(drawn_and_left_out(2, 0)) << "picture 1 is drawn on its time";
  clock->SetTime(5500000);
  EXPECT_TRUE(drawn_and_left_out(3, 3)) << "drawn " << built.renderer->FramesRendered() << ", left out "
                                        << built.renderer->Offsets().left_out_late;
  EXPECT_EQ(BlockPositionOf(built.renderer->LastFrame()), 5 * 8) << "picture 5 is the one drawn";
  clock->SetTime(600000000);
  EXPECT_TRUE(drawn_and_left_out(kFrames - 15, 15))
      << "drawn " << built.renderer->FramesRendered() << ", left out " << built.renderer->Offsets().left_out_late;
  graph->Stop();
}

// A clock a test sets, which also tells the sound heard: the stream time of a run started
// at 0, less `behind`, as a sound output plays sound that came that late.
class CManualHeardClock final : public CBaseReferenceClock, public IZunHeardSound {
 public:
  explicit CManualHeardClock(REFERENCE_TIME behind)
      : CBaseReferenceClock(L"Manual heard clock", nullptr), behind_(behind) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IZunHeardSound) return GetInterface(static_cast<IZunHeardSound*>(this), object);
    return CBaseReferenceClock::NonDelegatingQueryInterface(riid, object);
  }
  HRESULT GetHeardStamp(REFERENCE_TIME* stamp) override {
    *stamp = time_ - behind_;
    return S_OK;
  }
  void SetTime(REFERENCE_TIME time) {
    time_ = time;
    FireDue(time);
  }

 protected:
  REFERENCE_TIME Now() override { return time_; }

 private:
  const REFERENCE_TIME behind_;
  std::atomic<REFERENCE_TIME> time_{0};
};

// Against the sound heard every picture counts from half a second after the run, those
// left out as late at the moment they are left out: with the sound 200 ms behind, picture 0
// (at once) is too early to count; the clock leaps to 0.7 s, pictures 1 to 6 are left out
// (each its time less the 0.5 s heard then: -400 ms to +100 ms), 7 and 8 are drawn on their
// time (+200 ms). The figure against the clock counts none of them (its first second).
TEST(VideoGraph, AgainstTheSoundHeardEveryPictureCountsTheLateOnesLeftOutToo) {
  constexpr REFERENCE_TIME kFrameTime = 1000000;  // 0.1 s
  constexpr int kFrames = 10;
  VideoGraph built = BuildGraph(Yuy2Type(64, 48, 4, 3), 64, 48, kFrames, false, AM_ARMODE_LETTER_BOX, kFrameTime);
  ASSERT_NE(built.renderer, nullptr);
  ComPtr<CManualHeardClock> clock(new CManualHeardClock(2000000));
  ComPtr<IMediaFilter> graph = built.graph.As<IMediaFilter>();
  ASSERT_EQ(S_OK, graph->SetSyncSource(clock.Get()));
  ASSERT_TRUE(SUCCEEDED(graph->Run(0)));
  auto drawn_and_left_out = [&](long drawn, long left_out) {
    return WaitUntil(
        [&] {
          return built.renderer->FramesRendered() == drawn && built.renderer->Offsets().left_out_late == left_out;
        },
        kWaitMs);
  };
  EXPECT_TRUE(drawn_and_left_out(1, 0)) << "picture 0 is due at once";
  EXPECT_EQ(built.renderer->OffsetsAsHeard().pictures, 0);
  clock->SetTime(7000000);
  EXPECT_TRUE(drawn_and_left_out(2, 6)) << "drawn " << built.renderer->FramesRendered() << ", left out "
                                        << built.renderer->Offsets().left_out_late;
  clock->SetTime(8000000);
  EXPECT_TRUE(drawn_and_left_out(3, 6));
  const HeardOffsets heard = built.renderer->OffsetsAsHeard();
  EXPECT_EQ(heard.pictures, 8);
  EXPECT_DOUBLE_EQ(heard.earliest_ms, -400);
  EXPECT_DOUBLE_EQ(heard.latest_ms, 200);
  EXPECT_DOUBLE_EQ(heard.MeanMs(), -500.0 / 8);
  EXPECT_EQ(built.renderer->Offsets().pictures, 0);
  graph->Stop();
}

TEST(VideoGraph, GraphPassesVideoWindowCallsToTheRenderer) {
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, zun::media::CreateFilterGraph(graph.Put()));
  ComPtr<IVideoWindow> window;
  // The graph answers IVideoWindow even before a renderer is in it; the calls then fail.
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IVideoWindow, window.PutVoid()));
  EXPECT_EQ(E_NOINTERFACE, window->put_Visible(OATRUE));

  VideoGraph built = BuildGraph(Yuy2Type(64, 48, 4, 3), 64, 48, 1, true);
  ASSERT_EQ(S_OK, built.graph->QueryInterface(IID_IVideoWindow, window.PutVoid()));
  const OAHWND owner = 0x1234;
  EXPECT_EQ(S_OK, window->put_Owner(owner));
  EXPECT_EQ(S_OK, window->put_WindowStyle(static_cast<LONG>(WS_CHILD | WS_CLIPCHILDREN)));
  EXPECT_EQ(S_OK, window->put_MessageDrain(owner));
  EXPECT_EQ(S_OK, window->put_Visible(OATRUE));
  EXPECT_EQ(S_OK, window->SetWindowPosition(6, 6, 628, 438));
  OAHWND read_owner = 0;
  LONG style = 0;
  LONG visible = OAFALSE;
  LONG left = 0, top = 0, width = 0, height = 0;
  EXPECT_EQ(S_OK, window->get_Owner(&read_owner));
  EXPECT_EQ(S_OK, window->get_WindowStyle(&style));
  EXPECT_EQ(S_OK, window->get_Visible(&visible));
  EXPECT_EQ(S_OK, window->GetWindowPosition(&left, &top, &width, &height));
  EXPECT_EQ(read_owner, owner);
  EXPECT_EQ(static_cast<DWORD>(style), WS_CHILD | WS_CLIPCHILDREN);
  EXPECT_EQ(visible, OATRUE);
  EXPECT_EQ((std::vector<LONG>{left, top, width, height}), (std::vector<LONG>{6, 6, 628, 438}));
  EXPECT_EQ(S_OK, window->put_Visible(OAFALSE));
  EXPECT_EQ(S_OK, window->get_Visible(&visible));
  EXPECT_EQ(visible, OAFALSE);
  EXPECT_TRUE(built.renderer->Window().Headless());
}

}  // namespace
}  // namespace zun::av
