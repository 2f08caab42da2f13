// The video decoder filter in a graph: delivered frames against mpvdec, stamps, the end
// of the stream, size changes, stopping and flushing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "decode_support.h"
#include "dynamic_sink.h"
#include "filter_support.h"
#include "media/allocator.h"
#include "media/clock.h"
#include "media/graph.h"
#include "media/prompt_wakeups.h"
#include "media/push_source.h"
#include "video_decoder_filter.h"
#include "zun/testing/test_paths.h"

namespace zun::videodec {
namespace {

using testing::CListSource;
using testing::FilterGraph;
using testing::RecordedFrame;
using testing::SourceSample;

const std::filesystem::path kShippedVideo = zun::testing::TestData("broadcast") / "sd-video.m2v";
const std::filesystem::path kShippedCapture = zun::testing::TestData("streams") / "sd-mpeg2-mp2.ts";
constexpr REFERENCE_TIME kFramePeriod = 400000;
constexpr uint8_t kPictureStart[] = {0x00, 0x00, 0x01, 0x00};

zun::com::ComPtr<IBaseFilter> MakeDecoder(CMpegVideoDecoderFilter** raw = nullptr) {
  HRESULT result = S_OK;
  auto* filter = static_cast<CMpegVideoDecoderFilter*>(CMpegVideoDecoderFilter::CreateInstance(nullptr, &result));
  if (raw != nullptr) *raw = filter;
  return zun::com::ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(filter));
}

std::vector<std::string> Sums(const std::vector<RecordedFrame>& frames) {
  std::vector<std::string> sums;
  for (const RecordedFrame& frame : frames) sums.push_back(frame.md5);
  return sums;
}

// Runs the graph to the end of the stream and returns what the sink got.
std::vector<RecordedFrame> Play(IBaseFilter* source, IBaseFilter* decoder) {
  FilterGraph graph(source, decoder);
  EXPECT_EQ(graph.Connect(), S_OK);
  EXPECT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(graph.WaitForEnd());
  graph.Stop();
  return graph.Frames();
}

// `last_step` periods before the last frame: the shipped capture ends before the two B
// pictures shown before its last picture, whose stamp keeps that gap.
void ExpectStampsOneFrameApart(const std::vector<RecordedFrame>& frames, REFERENCE_TIME last_step = 1) {
  for (size_t i = 1; i < frames.size(); ++i) {
    ASSERT_TRUE(frames[i].timed);
    const REFERENCE_TIME step = i + 1 == frames.size() ? last_step : 1;
    EXPECT_EQ(frames[i].start - frames[i - 1].start, step * kFramePeriod) << "frame " << i;
    EXPECT_EQ(frames[i].stop - frames[i].start, kFramePeriod) << "frame " << i;
  }
}

TEST(VideoDecoderGraph, ShippedVideoFromAPushSourceEqualsMpvdecFrameByFrame) {
  CFilePushSource::Options options;
  options.type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  options.sample_bytes = 4096;
  HRESULT result = S_OK;
  zun::com::ComPtr<IBaseFilter> source(CFilePushSource::FromFile(kShippedVideo, options, &result));
  ASSERT_TRUE(source) << std::hex << result;
  const auto frames = Play(source.Get(), MakeDecoder().Get());
  const auto expected = testing::MpvdecMd5(kShippedVideo, "--format yuy2 --deinterlace 1");
  ASSERT_EQ(expected.size(), 59u);  // the two B pictures before the first reference are not shown
  // Every picture, the last ones included, reaches the sink.
  EXPECT_EQ(Sums(frames), expected);
  for (const RecordedFrame& frame : frames) EXPECT_EQ(frame.length, 720 * 2 * 576);
}

// The shipped capture's pictures, as its stamps have them: forty milliseconds apart, but for
// the two B pictures it ends before.
TEST(VideoDecoderGraph, Mpeg2PesOfTheShippedCaptureIsStampedFortyMillisecondsApart) {
  auto samples = testing::TransportStreamVideoPes(testing::ReadBytes(kShippedCapture));
  ASSERT_GT(samples.size(), 50u);
  zun::com::ComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(
      new CListSource(CMediaType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO), std::move(samples))));
  const auto frames = Play(source.Get(), MakeDecoder().Get());
  EXPECT_EQ(Sums(frames), testing::MpvdecMd5(kShippedVideo, "--format yuy2 --deinterlace 1"));
  ExpectStampsOneFrameApart(frames, 3);
}

TEST(VideoDecoderGraph, Mpeg1PacketsOfAnFfmpegSystemStreamEqualMpvdec) {
  const auto folder = testing::TestFolder();
  const auto stream = folder / "mpeg1.mpg";
  ASSERT_TRUE(
      testing::Shell("ffmpeg -v error -nostdin -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 30 "
                     "-c:v mpeg1video -g 12 -bf 2 -f mpeg -y '" +
                     stream.string() + "'"));
  auto packets = testing::SystemStreamVideoPackets(testing::ReadBytes(stream));
  ASSERT_GT(packets.size(), 5u);
  zun::com::ComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(
      new CListSource(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet), std::move(packets))));
  const auto frames = Play(source.Get(), MakeDecoder().Get());
  const auto expected = testing::MpvdecMd5(stream, "--format yuy2");
  ASSERT_EQ(expected.size(), 30u);
  EXPECT_EQ(Sums(frames), expected);
  ExpectStampsOneFrameApart(frames);
  std::filesystem::remove_all(folder);
}

// Writes the elementary streams ffmpeg makes of its test source at `sizes` (8 frames
// each), one after the other, to `path`.
void MakeSizeChangingStream(const std::filesystem::path& folder, const std::vector<std::string>& sizes,
                            const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  for (const std::string& size : sizes) {
    const auto part = folder / (size + ".m2v");
    ASSERT_TRUE(testing::Shell("ffmpeg -v error -nostdin -f lavfi -i testsrc=size=" + size +
                               ":rate=25 -frames:v 8 -c:v mpeg2video -g 4 -bf 1 -y '" + part.string() + "'"));
    const auto read = testing::ReadBytes(part);
    bytes.insert(bytes.end(), read.begin(), read.end());
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(VideoDecoderGraph, ASizeChangeReconnectsTheOutputAndEveryFrameFitsItsSample) {
  const auto folder = testing::TestFolder();
  const auto both = folder / "both.m2v";
  MakeSizeChangingStream(folder, {"352x288", "720x576"}, both);
  zun::com::ComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(new CListSource(
      CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), testing::Pieces(testing::ReadBytes(both), 3000))));
  const auto frames = Play(source.Get(), MakeDecoder().Get());
  EXPECT_EQ(Sums(frames), testing::MpvdecMd5(both, "--format yuy2 --deinterlace 1"));
  ASSERT_EQ(frames.size(), 16u);
  EXPECT_EQ(frames.front().length, 352 * 2 * 288);
  EXPECT_EQ(frames.back().length, 720 * 2 * 576);
  EXPECT_TRUE(frames.front().type_changed);
  EXPECT_TRUE(frames[8].type_changed);
  std::filesystem::remove_all(folder);
}

// A downstream pin that takes the smaller picture in place is not reconnected by the graph.
TEST(VideoDecoderGraph, ASmallerPictureGoesToAPinThatTakesItWhileStreamingWithoutReconnection) {
  const auto folder = testing::TestFolder();
  const auto both = folder / "both.m2v";
  MakeSizeChangingStream(folder, {"720x576", "352x288"}, both);
  zun::com::ComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(new CListSource(
      CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), testing::Pieces(testing::ReadBytes(both), 3000))));
  auto* sink = new testing::CDynamicSink();
  zun::com::ComPtr<IBaseFilter> sink_filter(static_cast<IBaseFilter*>(sink));
  const auto decoder = MakeDecoder();
  zun::com::ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
  for (auto [filter, name] : {std::pair{source.Get(), L"Source"}, std::pair{decoder.Get(), L"Decoder"},
                              std::pair{sink_filter.Get(), L"Sink"}}) {
    ASSERT_EQ(graph->AddFilter(filter, name), S_OK);
  }
  ASSERT_EQ(graph->ConnectDirect(testing::FirstPin(source.Get(), PINDIR_OUTPUT).Get(),
                                 testing::FirstPin(decoder.Get(), PINDIR_INPUT).Get(), nullptr),
            S_OK);
  ASSERT_EQ(graph->ConnectDirect(testing::FirstPin(decoder.Get(), PINDIR_OUTPUT).Get(),
                                 testing::FirstPin(sink_filter.Get(), PINDIR_INPUT).Get(), nullptr),
            S_OK);
  auto control = graph.As<IMediaControl>();
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_TRUE(sink->WaitForEnd());
  control->Stop();
  EXPECT_EQ(sink->Sums(), testing::MpvdecMd5(both, "--format yuy2 --deinterlace 1"));
  EXPECT_EQ(sink->Connections(), 1);
  EXPECT_GE(sink->TypesTakenInPlace(), 1);
  for (auto* filter : {source.Get(), decoder.Get(), sink_filter.Get()}) graph->RemoveFilter(filter);
  std::filesystem::remove_all(folder);
}

// Polls (in real time, bounded) until `done` holds.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(VideoDecoderGraph, StopReturnsWhileReceiveWaitsForRoomAndTheWorkerDelivers) {
  CFilePushSource::Options options;
  options.type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  options.sample_bytes = 2048;
  options.buffers = 200;  // more than the decoder's queue takes
  HRESULT result = S_OK;
  zun::com::ComPtr<IBaseFilter> source(CFilePushSource::FromFile(kShippedVideo, options, &result));
  CMpegVideoDecoderFilter* decoder = nullptr;
  zun::com::ComPtr<IBaseFilter> filter = MakeDecoder(&decoder);
  FilterGraph graph(source.Get(), filter.Get());
  ASSERT_EQ(graph.Connect(), S_OK);
  // Paused, the sink holds the first frame: the worker waits for an output buffer once the
  // frames decoded ahead hold them all, and the queue fills until Receive waits for room.
  graph.Pause();
  ASSERT_TRUE(Eventually([&] { return decoder->QueuedSamples() > 80; }));
  EXPECT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(decoder->QueuedSamples(), 0u);
  // The filter streams again after the stop.
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(graph.WaitForEnd());
}

// A renderer waits for each frame's time on the thread that delivers it. The decoder
// delivers on a thread of its own, so while the renderer waits, the worker decodes the frames
// after it into the other output buffers: on a busy machine, where decoding one picture may
// take longer than a picture's time, the next frame is ready when its time comes.
TEST(VideoDecoderGraph, WhileTheRendererWaitsForAFramesTimeTheFramesAfterItAreDecoded) {
  // The shipped video cut before each picture start code: a picture a sample, without
  // times, so the frames are stamped a picture period apart from the run's start.
  const auto bytes = testing::ReadBytes(kShippedVideo);
  std::vector<SourceSample> pictures;
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(kPictureStart), std::end(kPictureStart));
  auto from = bytes.begin();  // the headers before the first picture go with it
  while (at != bytes.end()) {
    at = std::search(at + 1, bytes.end(), std::begin(kPictureStart), std::end(kPictureStart));
    SourceSample picture;
    picture.bytes.assign(from, at);
    picture.sync_point = false;
    pictures.push_back(std::move(picture));
    from = at;
  }
  constexpr size_t kPictures = 24;
  ASSERT_GT(pictures.size(), kPictures);
  pictures.resize(kPictures);
  zun::com::ComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(
      new CListSource(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), std::move(pictures))));
  CMpegVideoDecoderFilter* decoder = nullptr;
  const auto decoder_filter = MakeDecoder(&decoder);
  testing::FilterGraph graph(source.Get(), decoder_filter.Get());
  graph.Sink()->SetSyncToClock(true);
  zun::com::ComPtr<CManualClock> clock;
  clock = new CManualClock(0);
  zun::com::ComPtr<IMediaFilter> media_filter;
  ASSERT_EQ(graph.Graph()->QueryInterface(IID_IMediaFilter, media_filter.PutVoid()), S_OK);
  ASSERT_EQ(media_filter->SetSyncSource(clock.Get()), S_OK);
  ASSERT_EQ(graph.Connect(), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  // The clock stands where the run began, before the first frame's time: the renderer waits
  // for it. Meanwhile the worker goes on decoding until the frames after it hold every output
  // buffer.
  // (The first picture's size reconnects the output with buffers of that size.)
  ALLOCATOR_PROPERTIES properties{};
  auto decoded_ahead = [&] {
    // The worker swaps the output's allocator under the filter lock when it reconnects.
    CAutoLock lock(decoder->FilterLock());
    auto* buffers = dynamic_cast<CBaseAllocator*>(decoder->OutputPin()->Allocator());
    return buffers != nullptr && SUCCEEDED(buffers->GetProperties(&properties)) && properties.cBuffers > 1 &&
                   buffers->OutstandingSamples() == properties.cBuffers
               ? properties.cBuffers
               : 0;
  };
  EXPECT_TRUE(Eventually([&] { return decoded_ahead() > 0; }))
      << "the frames decoded while the renderer waited do not fill the " << properties.cBuffers << " output buffers";
  EXPECT_TRUE(graph.Frames().empty());
  // Time goes on: every frame is drawn, in the order of its stamps.
  clock->SetTime(600'000'000);
  ASSERT_TRUE(graph.WaitForEnd());
  graph.Stop();
  const auto frames = graph.Frames();
  EXPECT_GE(frames.size(), static_cast<size_t>(properties.cBuffers));
  ExpectStampsOneFrameApart(frames);
}

// A graph run while the decoder has decoded its first reference picture and holds that
// picture's stamp, before it has put the picture out: a live source delivers its first
// packets in the pause, and on a busy machine a plain run gets there too. The run starts
// the generated cadence again, but the held picture keeps its stream stamp.
TEST(VideoDecoderGraph, APictureDecodedBeforeTheRunKeepsItsStreamStamp) {
  auto samples = testing::TransportStreamVideoPes(testing::ReadBytes(kShippedCapture));
  ASSERT_GT(samples.size(), 50u);
  // The capture begins inside a group: the first picture the decoder takes is the I picture
  // after the first sequence header. That packet and the next come in the pause, enough to
  // decode the I picture and no more.
  constexpr uint8_t kSequenceHeader[] = {0x00, 0x00, 0x01, 0xB3};
  const auto first = std::find_if(samples.begin(), samples.end(), [&](const testing::SourceSample& sample) {
    return std::search(sample.bytes.begin(), sample.bytes.end(), std::begin(kSequenceHeader),
                       std::end(kSequenceHeader)) != sample.bytes.end();
  });
  ASSERT_LT(first + 2, samples.end());
  for (auto held = first + 2; held != samples.end(); ++held) held->after_run = true;
  zun::com::ComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(
      new CListSource(CMediaType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO), std::move(samples))));
  CMpegVideoDecoderFilter* decoder = nullptr;
  const auto decoder_filter = MakeDecoder(&decoder);
  testing::FilterGraph graph(source.Get(), decoder_filter.Get());
  ASSERT_EQ(graph.Connect(), S_OK);
  graph.Pause();
  // The coded size comes from the sequence header, read in the step that decodes the first
  // picture and takes its stamp; the run's restart comes after that step.
  ASSERT_TRUE(Eventually([&] {
    int width = 0;
    int height = 0;
    decoder->GetPictureSize(&width, &height);
    return width == 720 && height == 576;
  }));
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(graph.WaitForEnd());
  graph.Stop();
  const auto frames = graph.Frames();
  EXPECT_EQ(Sums(frames), testing::MpvdecMd5(kShippedVideo, "--format yuy2 --deinterlace 1"));
  ExpectStampsOneFrameApart(frames, 3);
}

TEST(VideoDecoderGraph, AFlushMidStreamResumesAtAnIPictureWithNothingStale) {
  const auto bytes = testing::ReadBytes(kShippedVideo);
  testing::DecodeOptions oracle_options;
  oracle_options.convert = true;
  oracle_options.deinterlaceMode = 1;
  const auto oracle = testing::DecodeStream(bytes, oracle_options);
  std::vector<std::string> oracle_sums;
  constexpr size_t kFrameBytes = 720 * 2 * 576;  // the oracle's buffers carry a guard after the frame
  for (const auto& frame : oracle.frames) oracle_sums.push_back(testing::Md5Hex(frame.output.data(), kFrameBytes));

  // The first half, then a seek back into the middle of a group of pictures.
  auto pieces = testing::Pieces(bytes, 8192);
  std::vector<SourceSample> samples(pieces.begin(), pieces.begin() + 80);
  samples.insert(samples.end(), pieces.begin() + 50, pieces.end());
  samples[80].flush_before = true;
  samples[80].discontinuity = true;
  zun::com::ComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(
      new CListSource(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), std::move(samples))));
  FilterGraph graph(source.Get(), MakeDecoder().Get());
  // A frame that was on its way when the flush began may still reach the sink after the
  // sink counted the flush; the new segment that follows the flush comes after every
  // such frame, so it marks where the frames after the seek begin.
  std::vector<LONG> segments_at_frame;
  graph.SetFrameHook([&](IMediaSample*) { segments_at_frame.push_back(graph.Sink()->GetStats().new_segments); });
  ASSERT_EQ(graph.Connect(), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(graph.WaitForEnd());
  graph.Stop();
  const auto frames = graph.Frames();
  ASSERT_EQ(frames.size(), segments_at_frame.size());
  const auto first_after = std::find(segments_at_frame.begin(), segments_at_frame.end(), 1) - segments_at_frame.begin();
  ASSERT_LT(static_cast<size_t>(first_after), frames.size());
  // After the flush: pictures of the stream in order, from an I picture on.
  size_t at = std::find(oracle_sums.begin(), oracle_sums.end(), frames[first_after].md5) - oracle_sums.begin();
  ASSERT_LT(at, oracle_sums.size());
  EXPECT_EQ(oracle.frames[at].pictureCodingType, 1);
  for (size_t i = static_cast<size_t>(first_after) + 1; i < frames.size(); ++i) {
    const size_t next =
        std::find(oracle_sums.begin() + static_cast<ptrdiff_t>(at) + 1, oracle_sums.end(), frames[i].md5) -
        oracle_sums.begin();
    ASSERT_LT(next, oracle_sums.size()) << "frame " << i << " is not a later picture of the stream";
    at = next;
  }
  EXPECT_EQ(at, oracle_sums.size() - 1);  // the last picture too
}

// A jump of the stream's time without a flush: the stream starts again from its beginning,
// and the sample that begins the new pass is marked as a discontinuity. Every picture of the
// pass before it reaches the sink (the decoder drains what it holds before it starts
// again), and the first frame of the new pass carries the mark on, so that the renderer
// knows the stamps from there on may have moved; no other frame does.
TEST(VideoDecoderGraph, ADiscontinuityWithoutAFlushDeliversThePicturesBeforeItAndMarksTheFirstAfterIt) {
  const auto bytes = testing::ReadBytes(kShippedVideo);
  auto pieces = testing::Pieces(bytes, 8192);
  const size_t pass = pieces.size();
  std::vector<SourceSample> samples = pieces;
  samples.insert(samples.end(), pieces.begin(), pieces.end());
  samples[pass].discontinuity = true;
  zun::com::ComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(
      new CListSource(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), std::move(samples))));
  FilterGraph graph(source.Get(), MakeDecoder().Get());
  std::mutex mutex;
  std::vector<bool> marked;
  graph.SetFrameHook([&](IMediaSample* sample) {
    std::lock_guard lock(mutex);
    marked.push_back(sample->IsDiscontinuity() == S_OK);
  });
  ASSERT_EQ(graph.Connect(), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(graph.WaitForEnd());
  graph.Stop();
  const auto one_pass = testing::MpvdecMd5(kShippedVideo, "--format yuy2 --deinterlace 1");
  const size_t pass_frames = one_pass.size();
  auto expected = one_pass;
  expected.insert(expected.end(), one_pass.begin(), one_pass.end());
  const auto sums = Sums(graph.Frames());
  ASSERT_EQ(sums.size(), expected.size());
  for (size_t i = 0; i < sums.size(); ++i) ASSERT_EQ(sums[i], expected[i]) << "frame " << i;
  std::lock_guard lock(mutex);
  ASSERT_EQ(marked.size(), expected.size());
  for (size_t i = 0; i < marked.size(); ++i) EXPECT_EQ(marked[i], i == pass_frames) << "frame " << i;
}

// The worker decodes each picture as soon as its sample comes: on a busy machine it asks for
// short time slices, as the renderer's waiting thread does, so it runs soon after it wakes.
// The size callback runs on the worker, as the first picture is put out.
TEST(VideoDecoderGraph, TheWorkerAsksForPromptWakeUps) {
  bool granted = false;
  std::thread([&] { granted = zun::media::AskForPromptWakeUps(); }).join();
  if (!granted) GTEST_SKIP() << "the kernel grants no time slices of a thread's own";
  // The callback is a plain function: what it saw goes through a variable of the test's own.
  static std::atomic<int64_t> worker_slice{-1};
  worker_slice = -1;
  CMpegVideoDecoderFilter* decoder = nullptr;
  const auto decoder_filter = MakeDecoder(&decoder);
  decoder->SetSizeCallback([](int, int) { worker_slice = zun::media::ThreadSlice().count(); });
  zun::com::ComPtr<IBaseFilter> source(
      static_cast<IBaseFilter*>(new CListSource(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO),
                                                testing::Pieces(testing::ReadBytes(kShippedVideo), 8192))));
  Play(source.Get(), decoder_filter.Get());
  EXPECT_EQ(worker_slice.load(), std::chrono::nanoseconds(zun::media::kPromptSlice).count());
}

}  // namespace
}  // namespace zun::videodec
