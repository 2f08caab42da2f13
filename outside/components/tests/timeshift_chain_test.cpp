// The heart of the TV program's time-shift graph, on the shipped capture: elementary
// streams → outside multiplexer → time-shift component → outside demultiplexer → outside
// video decoder. Live, every picture comes through; playing the ring from its start
// afterwards gives the same pictures again, in order, and ends where the input ended.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "com/factory.h"
#include "filter_support.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "media/outside_components.h"
#include "media/timeshift_control.h"
#include "mux_test_graph.h"
#include "win/paths.h"
#include "zun/testing/test_paths.h"

namespace zun::outside {
namespace {

using zun::com::ComPtr;
using namespace zun::mux::testing;

constexpr DWORD kWait = 60'000;

TEST(OutsideTimeShiftChainTest, LiveThenFromTheRingsStartTheSamePicturesComeThrough) {
  const EsStreams input = ReadTransportStream(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
  auto make = [&](REFCLSID clsid, const wchar_t* name) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()), S_OK);
    EXPECT_EQ(graph->AddFilter(filter.Get(), name), S_OK);
    return filter;
  };
  ComPtr<IBaseFilter> mux = make(CLSID_OutsideMultiplexer, L"Outside Multiplexer");
  ComPtr<IBaseFilter> timeshift = make(CLSID_OutsideTimeShift, L"Outside Time Shift");
  ComPtr<IBaseFilter> demux = make(CLSID_OutsideDemultiplexer, L"Outside Demultiplexer");
  ComPtr<IBaseFilter> decoder = make(CLSID_OutsideVideoDecoder, L"Outside Video Decoder");
  CMediaType video_type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  video_type.SetFormatType(FORMAT_MPEG2Video);
  ComPtr<CHandSource> video(new CHandSource(video_type));
  ComPtr<CHandSource> audio(new CHandSource(CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO)));
  ComPtr<CNullVideoSink> sink(new CNullVideoSink);
  ASSERT_EQ(graph->AddFilter(video.Get(), L"Video source"), S_OK);
  ASSERT_EQ(graph->AddFilter(audio.Get(), L"Audio source"), S_OK);
  ASSERT_EQ(graph->AddFilter(sink.Get(), L"Sink"), S_OK);

  // The time-shift configuration the TV program makes, with a head start that takes the
  // whole recording (the replay below has no input to pace it).
  ComPtr<ITimeShiftControl> control;
  ASSERT_EQ(timeshift->QueryInterface(IID_ITimeShiftControl, control.PutVoid()), S_OK);
  TimeShiftSettings settings{};
  ASSERT_EQ(control->GetSettings(&settings), S_OK);
  std::wcscpy(settings.folder, L"C:\\");
  std::wcscpy(settings.file_name, L"chain.mpg");
  settings.values[0] = 64 << 20;
  settings.values[2] = 5406720;
  settings.values[3] = 12;
  ASSERT_EQ(control->SetBlockSize(4224), S_OK);
  ASSERT_EQ(control->SetSettings(&settings), S_OK);
  ComPtr<IComponentSettings> mux_settings;
  ASSERT_EQ(mux->QueryInterface(IID_IMultiplexerSettings, mux_settings.PutVoid()), S_OK);
  ASSERT_EQ(mux_settings->SetParameter(515, 1), S_OK);

  auto connect = [&](IBaseFilter* from, const wchar_t* out, IPin* in) {
    ASSERT_EQ(graph->ConnectDirect(PinOf(from, out).Get(), in, nullptr), S_OK) << "from " << out;
  };
  connect(video.Get(), L"Output", PinOf(mux.Get(), L"Video").Get());
  connect(audio.Get(), L"Output", PinOf(mux.Get(), L"Audio").Get());
  connect(mux.Get(), L"Output", PinOf(timeshift.Get(), L"Stream In").Get());
  connect(timeshift.Get(), L"Push", PinOf(demux.Get(), L"Input").Get());
  connect(demux.Get(), L"Video", PinOf(decoder.Get(), L"Video Input").Get());
  connect(decoder.Get(), L"Video Output", sink->InputPin());

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> frames;
  sink->SetSampleHook([&](IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard lock(mutex);
    frames.push_back(zun::videodec::testing::Md5Hex(data, static_cast<std::size_t>(sample->GetActualDataLength())));
    arrived.notify_all();
  });
  ComPtr<IMediaControl> media;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, media.PutVoid()), S_OK);
  ASSERT_EQ(media->Run(), S_OK);
  std::size_t v = 0;
  std::size_t a = 0;
  while (v < input.video.size() || a < input.audio.size()) {
    const bool next_video =
        a >= input.audio.size() || (v < input.video.size() && input.video[v].order < input.audio[a].order);
    if (next_video) {
      video->Send(input.video[v++]);
    } else {
      audio->Send(input.audio[a++]);
    }
  }
  video->End();
  audio->End();
  ASSERT_TRUE(sink->WaitForEndOfStream(kWait));
  std::vector<std::string> live;
  {
    std::lock_guard lock(mutex);
    live = frames;
  }
  ASSERT_GT(live.size(), 20u);

  // From the ring's start: playing goes on from where the live stream was left, here the
  // ring's start, as the ring followed the input from its opening. The whole recording is
  // stored, and the head start lets the player push it all at once. (A seek to 0 right after
  // starting would race the player's first picture: shown once before the seek's flush and
  // again after it.)
  ASSERT_EQ(control->StartPlaying(), S_OK);
  // The input has ended, so the player ends the stream once it has pushed everything
  // stored: the decoder gives its last two pictures too (the one whose end no next picture
  // start marks, and the reference picture held for display order), on that end alone.
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        arrived.wait_for(lock, std::chrono::milliseconds(kWait), [&] { return frames.size() >= 2 * live.size(); }))
        << frames.size() - live.size() << " of " << live.size() << " pictures";
    const std::vector<std::string> replayed(frames.begin() + static_cast<std::ptrdiff_t>(live.size()), frames.end());
    EXPECT_EQ(replayed, live);
  }
  ASSERT_EQ(media->Stop(), S_OK);
}

}  // namespace
}  // namespace zun::outside
