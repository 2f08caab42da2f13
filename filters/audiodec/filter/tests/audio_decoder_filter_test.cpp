#include "qeladec/audio_decoder_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "av/sound_renderer.h"
#include "com/factory.h"
#include "frame_writer.h"
#include "media/events.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "media/prompt_wakeups.h"
#include "media/push_source.h"
#include "oracle.h"
#include "win/registry.h"
#include "zun/testing/test_paths.h"

namespace {

using namespace zun::audiodec;
using namespace zun::audiodec::testing;
using zun::com::ComPtr;
using Bytes = std::vector<BYTE>;

constexpr REFERENCE_TIME kLayer2FrameAt48k = 1152 * UNITS / 48000;

fs::path Scratch(const std::string& name) {
  return zun::testing::ScratchDir() / name;
}

CMediaType PayloadType(const GUID& major = MEDIATYPE_Audio, const GUID& subtype = MEDIASUBTYPE_MPEG1Payload) {
  CMediaType type(major, subtype);
  type.SetFormatType(GUID_NULL);
  return type;
}

CMediaType WaveInputType(WORD layer, WORD channels, DWORD rate, ULONG format_bytes = sizeof(MPEG1WAVEFORMAT)) {
  MPEG1WAVEFORMAT format{};
  format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  format.wfx.nChannels = channels;
  format.wfx.nSamplesPerSec = rate;
  format.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
  format.fwHeadLayer = layer;
  CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload);
  type.SetFormatType(FORMAT_WaveFormatEx);
  type.SetFormat(&format, format_bytes);
  return type;
}

// The filter's settings as a test sets them, removed again when it ends, so no later test in
// the same process reads them.
class ScopedSettings {
 public:
  ScopedSettings() = default;
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
  ~ScopedSettings() { RegDeleteKey(HKEY_CURRENT_USER, kSettingsKey); }
};

void SetDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

void NameNullSoundDevice() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, zun::av::kSoundMapperKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(key, zun::av::kPlaybackValue, 0, REG_SZ, reinterpret_cast<const BYTE*>("null"), 5);
  RegCloseKey(key);
}

ComPtr<IPin> PinOf(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  filter->FindPin(name, pin.Put());
  return pin;
}

// ---- Streams and the oracle ----------------------------------------------------------

Bytes Encode(const std::string& name, const std::string& encoder, int rate, int channels, const std::string& options,
             double seconds = 2.0) {
  const fs::path source = Scratch(name + ".wav");
  WriteTestSignal(source, rate, channels, seconds);
  const fs::path stream = Scratch(name + ".mp2");
  const std::string command =
      encoder == "ffmpeg"
          ? "ffmpeg -nostdin -v error -y -i " + Quote(source) + " -c:a mp2 " + options + " -f mp2 " + Quote(stream)
          : "twolame --quiet " + options + " " + Quote(source) + " " + Quote(stream);
  if (!RunCommand(command)) return {};
  return ReadBytes(stream);
}

// Layer I frames from the tests' frame writer: no encoder at hand writes Layer I.
Bytes RandomLayer1Stream(int frames) {
  FrameRecipe recipe;
  recipe.layer = 1;
  recipe.bitrateIndex = 10;
  recipe.samplingIndex = 1;
  std::mt19937 rng(7);
  Bytes stream;
  for (int i = 0; i < frames; ++i) {
    const auto frame = WriteFrame(recipe, RandomContent(recipe, rng));
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  return stream;
}

// What mpadec makes of the stream, as 16-bit little-endian bytes.
Bytes Mpadec(const Bytes& stream, const std::string& name) {
  const fs::path input = Scratch(name + ".in");
  const fs::path output = Scratch(name + ".pcm");
  WriteBytes(input, stream);
  if (!RunCommand(zun::testing::ProgramPath("mpadec").string() + " --raw " + Quote(input) + " " + Quote(output) +
                  " 2>/dev/null")) {
    return {};
  }
  return ReadBytes(output);
}

// MPEG-1 audio packets of `payload_bytes` each (the last shorter): stuffing, an STD
// buffer field and a PTS in front of each.
Bytes Packetise(const Bytes& stream, std::size_t payload_bytes) {
  Bytes packets;
  for (std::size_t at = 0; at < stream.size(); at += payload_bytes) {
    const std::size_t size = std::min(payload_bytes, stream.size() - at);
    const Bytes fields = {0xFF, 0xFF, 0x40, 0x20, 0x21, 0x00, 0x01, 0x00, 0x01};
    const std::size_t length = fields.size() + size;
    const Bytes head = {0x00, 0x00, 0x01, 0xC0, static_cast<BYTE>(length >> 8), static_cast<BYTE>(length & 0xFF)};
    packets.insert(packets.end(), head.begin(), head.end());
    packets.insert(packets.end(), fields.begin(), fields.end());
    packets.insert(packets.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  return packets;
}

// ---- The graph: push source -> qeladec -> null audio sink with a capture hook ---------

struct Captured {
  Bytes pcm;
  std::vector<REFERENCE_TIME> starts;
  std::vector<int> type_channels;  // the channel count of each type change, in order
  int discontinuities = 0;
};

class DecoderGraph {
 public:
  DecoderGraph(Bytes bytes, const CMediaType& type, LONG sample_bytes, REFERENCE_TIME sample_duration = 0,
               LONG source_buffers = 4, std::function<REFERENCE_TIME(std::size_t)> time_moved = nullptr) {
    EXPECT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
    CFilePushSource::Options options{type, sample_bytes, sample_duration, source_buffers};
    options.time_moved = std::move(time_moved);
    source_ = new CFilePushSource(std::move(bytes), std::move(options));
    filter_ = new CMpegAudioDecoderFilter(nullptr);
    sink_ = new CNullAudioSink(nullptr);
    graph_->AddFilter(source_.Get(), L"Source");
    graph_->AddFilter(filter_.Get(), nullptr);
    graph_->AddFilter(sink_.Get(), L"Sink");
    sink_->SetSampleHook([this](IMediaSample* sample) { Capture(sample); });
    connected_ =
        graph_->ConnectDirect(source_->OutputPin(), PinOf(filter_.Get(), L"XForm In").Get(), nullptr) == S_OK &&
        graph_->ConnectDirect(PinOf(filter_.Get(), L"XForm Out").Get(), PinOf(sink_.Get(), L"In").Get(), nullptr) ==
            S_OK;
  }

  // Plays the whole stream; false when it does not end.
  bool Play() {
    if (!connected_ || Control()->Run() != S_OK) return false;
    const bool ended = sink_->WaitForEndOfStream(60000);
    Control()->Stop();
    return ended;
  }

  IMediaControl* Control() { return graph_.As<IMediaControl>().Get(); }
  Captured Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(captured_, Captured{});
  }

  ComPtr<IGraphBuilder> graph_;
  ComPtr<CFilePushSource> source_;
  ComPtr<CMpegAudioDecoderFilter> filter_;
  ComPtr<CNullAudioSink> sink_;
  bool connected_ = false;

 private:
  void Capture(IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard lock(mutex_);
    captured_.pcm.insert(captured_.pcm.end(), data, data + sample->GetActualDataLength());
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop))) captured_.starts.push_back(start);
    AM_MEDIA_TYPE* type = nullptr;
    if (sample->GetMediaType(&type) == S_OK && type != nullptr) {
      captured_.type_channels.push_back(zun::media::WaveFormat(*type)->nChannels);
      DeleteMediaType(type);
    }
    if (sample->IsDiscontinuity() == S_OK) ++captured_.discontinuities;
  }

  std::mutex mutex_;
  Captured captured_;
};

// ---- PCM against mpadec ---------------------------------------------------------------

struct StreamCase {
  const char* name;
  std::function<Bytes()> make;
  bool packets;
  LONG split;  // bytes per input sample (raw payload) or payload bytes per packet
};

class FilterMatchesMpadec : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FilterMatchesMpadec, OverAGraph) {
  const StreamCase& c = GetParam();
  if (!zun::testing::HaveProgram("ffmpeg") || !zun::testing::HaveProgram("twolame")) GTEST_SKIP();
  const Bytes stream = c.make();
  ASSERT_FALSE(stream.empty());
  const Bytes expected = Mpadec(stream, c.name);
  ASSERT_FALSE(expected.empty());
  Bytes input = c.packets ? Packetise(stream, static_cast<std::size_t>(c.split)) : stream;
  // Raw payload is split at the given size; packets travel one per sample.
  const LONG sample_bytes = c.packets ? c.split + 15 : c.split;
  DecoderGraph graph(std::move(input),
                     c.packets ? PayloadType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Packet) : PayloadType(), sample_bytes);
  ASSERT_TRUE(graph.connected_);
  ASSERT_TRUE(graph.Play());
  const Captured captured = graph.Take();
  EXPECT_EQ(captured.pcm.size(), expected.size());
  EXPECT_TRUE(captured.pcm == expected) << "the decoded PCM differs from mpadec's";
  EXPECT_EQ(graph.sink_->GetStats().end_of_streams, 1);
  EXPECT_EQ(graph.source_->GetCounts().refused, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FilterMatchesMpadec,
    ::testing::Values(
        StreamCase{"ffmpeg_stereo_48k", [] { return Encode("a", "ffmpeg", 48000, 2, "-b:a 192k"); }, false, 1000},
        StreamCase{"twolame_joint_44k_crc", [] { return Encode("b", "twolame", 44100, 2, "-m j -b 128 -p -d"); }, false,
                   333},
        StreamCase{"layer1_random_48k", [] { return RandomLayer1Stream(120); }, false, 4096},
        StreamCase{"ffmpeg_mono_32k_packets", [] { return Encode("c", "ffmpeg", 32000, 1, "-b:a 64k"); }, true, 2000},
        StreamCase{"twolame_stereo_48k_packets", [] { return Encode("d", "twolame", 48000, 2, "-m s -b 256"); }, true,
                   1777}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(AudioDecoderFilterTest, TimeStampsAreTheBasePlusWholeFrames) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP();
  const Bytes stream = Encode("times", "ffmpeg", 48000, 2, "-b:a 128k", 1.0);
  ASSERT_FALSE(stream.empty());
  // One input sample, timed from 0: every frame follows the one before.
  DecoderGraph graph(stream, PayloadType(), static_cast<LONG>(stream.size()), UNITS);
  ASSERT_TRUE(graph.Play());
  const Captured captured = graph.Take();
  ASSERT_GT(captured.starts.size(), 40u);
  for (std::size_t k = 0; k < captured.starts.size(); ++k) {
    EXPECT_EQ(captured.starts[k], static_cast<REFERENCE_TIME>(k) * kLayer2FrameAt48k) << "frame " << k;
  }
  EXPECT_EQ(captured.discontinuities, 1);
  EXPECT_EQ(captured.type_channels, std::vector<int>{2});
}

// Input samples as a demultiplexer delivers PES packets: each holds pieces of frames and is
// stamped with the time of the first frame whose first byte it carries. Each frame must
// leave with its own time, in packets holding several frames, one, or less than one, and
// across a jump of the stream's time, where the frame after the jump takes its new time.
TEST(AudioDecoderFilterTest, EachFrameCarriesTheTimeOfThePacketItsFirstByteCameIn) {
  FrameRecipe recipe;  // Layer II, 128 kbit/s, 48 kHz stereo: 384 bytes a frame
  const std::size_t frame_bytes = static_cast<std::size_t>(recipe.FrameBytes());
  constexpr int kFrames = 60;
  std::mt19937 rng(11);
  Bytes stream;
  for (int i = 0; i < kFrames; ++i) {
    const auto frame = WriteFrame(recipe, RandomContent(recipe, rng));
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  constexpr REFERENCE_TIME kFirst = 5 * UNITS;
  // The stream's time jumps by a tenth of a second from the first packet that starts at or
  // after this byte on.
  constexpr std::size_t kJumpByte = 11520;
  constexpr REFERENCE_TIME kJump = UNITS / 10;
  for (const LONG packet_bytes : {1000L, 384L, 500L, 200L}) {
    SCOPED_TRACE(packet_bytes);
    const std::size_t size = static_cast<std::size_t>(packet_bytes);
    // The time of frame k: whole frames from the first, and the jump once the packet of its
    // first byte comes after it.
    auto frame_time = [&](std::size_t k) {
      const bool jumped = k * frame_bytes / size * size >= kJumpByte;
      return kFirst + static_cast<REFERENCE_TIME>(k) * kLayer2FrameAt48k + (jumped ? kJump : 0);
    };
    // The push source stamps sample n at n units, moved to the time of the first frame that
    // starts in it (a packet in which none starts carries the next one's; it has no frame).
    DecoderGraph graph(stream, PayloadType(), packet_bytes, 1, 4, [&](std::size_t n) {
      return frame_time((n * size + frame_bytes - 1) / frame_bytes) - static_cast<REFERENCE_TIME>(n);
    });
    ASSERT_TRUE(graph.connected_);
    ASSERT_TRUE(graph.Play());
    const Captured captured = graph.Take();
    ASSERT_EQ(captured.starts.size(), static_cast<std::size_t>(kFrames));
    for (std::size_t k = 0; k < captured.starts.size(); ++k) {
      EXPECT_EQ(captured.starts[k], frame_time(k)) << "frame " << k;
    }
  }
}

// The worker delivers into the sound renderer, which writes to the output: on a busy machine
// it asks for short time slices, so that it runs soon after it wakes and the output does not
// run dry. The sink's hook runs on the worker, as each frame is delivered.
TEST(AudioDecoderFilterTest, TheWorkerAsksForPromptWakeUps) {
  bool granted = false;
  std::thread([&] { granted = zun::media::AskForPromptWakeUps(); }).join();
  if (!granted) GTEST_SKIP() << "the kernel grants no time slices of a thread's own";
  FrameRecipe recipe;
  std::mt19937 rng(3);
  Bytes stream;
  for (int i = 0; i < 4; ++i) {
    const auto frame = WriteFrame(recipe, RandomContent(recipe, rng));
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  DecoderGraph graph(stream, PayloadType(), 1000);
  std::atomic<std::int64_t> slice{-1};
  graph.sink_->SetSampleHook([&](IMediaSample*) { slice = zun::media::ThreadSlice().count(); });
  ASSERT_TRUE(graph.connected_);
  ASSERT_TRUE(graph.Play());
  EXPECT_EQ(slice.load(), std::chrono::nanoseconds(zun::media::kPromptSlice).count());
}

TEST(AudioDecoderFilterTest, StereoToMonoReachesTheRendererAsATypeChange) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP();
  const Bytes stereo = Encode("stereo", "ffmpeg", 48000, 2, "-b:a 192k", 1.0);
  const Bytes mono = Encode("mono", "ffmpeg", 48000, 1, "-b:a 96k", 1.0);
  Bytes both = stereo;
  both.insert(both.end(), mono.begin(), mono.end());
  DecoderGraph graph(both, PayloadType(), 1500);
  ASSERT_TRUE(graph.Play());
  const Captured captured = graph.Take();
  EXPECT_EQ(captured.type_channels, (std::vector<int>{2, 1}));
  const Bytes first = Mpadec(stereo, "stereo");
  const Bytes second = Mpadec(mono, "mono");
  ASSERT_EQ(captured.pcm.size(), first.size() + second.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), captured.pcm.begin()));
  EXPECT_EQ(graph.sink_->GetStats().type_changes, 2);
}

TEST(AudioDecoderFilterTest, EightBitOutputIsConvertedFromTheDecodedSamples) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP();
  const ScopedSettings settings;
  SetDword("AudioBits", 8);
  const Bytes stream = Encode("eight", "ffmpeg", 44100, 2, "-b:a 128k", 0.5);
  DecoderGraph graph(stream, PayloadType(), 700);
  CMediaType offered;
  ASSERT_EQ(graph.filter_->GetMediaType(0, &offered), S_OK);
  EXPECT_EQ(zun::media::WaveFormat(offered)->wBitsPerSample, 8);
  EXPECT_EQ(graph.filter_->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
  ASSERT_TRUE(graph.Play());
  const Bytes sixteen = Mpadec(stream, "eight");
  const Captured captured = graph.Take();
  ASSERT_EQ(captured.pcm.size() * 2, sixteen.size());
  for (std::size_t i = 0; i < captured.pcm.size(); ++i) {
    const auto sample = static_cast<int16_t>(sixteen[2 * i] | (sixteen[2 * i + 1] << 8));
    ASSERT_EQ(captured.pcm[i], static_cast<BYTE>((sample >> 8) + 128)) << "sample " << i;
  }
}

TEST(AudioDecoderFilterTest, InputTypesAndOfferedOutput) {
  ComPtr<CMpegAudioDecoderFilter> filter(new CMpegAudioDecoderFilter(nullptr));
  struct Case {
    const char* name;
    CMediaType type;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"MPEG-1 payload", PayloadType(), true},
      {"MPEG-1 packet", PayloadType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Packet), true},
      {"MPEG-2 audio in PES, no format", PayloadType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO), true},
      {"MPEG-2 audio, any major type", PayloadType(GUID_NULL, MEDIASUBTYPE_MPEG2_AUDIO), true},
      {"wave format, Layer II", WaveInputType(ACM_MPEG_LAYER2, 2, 48000), true},
      {"wave format, Layer III", WaveInputType(ACM_MPEG_LAYER3, 2, 48000), false},
      {"wave format, short block", WaveInputType(ACM_MPEG_LAYER2, 2, 48000, 30), false},
      {"AC-3", PayloadType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DOLBY_AC3), false},
      {"video", PayloadType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter->CheckInputType(&c.type) == S_OK, c.accepted) << c.name;
  }
  // Without an input format the output is offered as stereo 48 kHz, 16 and 8 bits.
  CMediaType offered;
  ASSERT_EQ(filter->GetMediaType(0, &offered), S_OK);
  const WAVEFORMATEX* wave = zun::media::WaveFormat(offered);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->nChannels, 2);
  EXPECT_EQ(wave->nSamplesPerSec, 48000u);
  EXPECT_EQ(wave->wBitsPerSample, 16);
  EXPECT_EQ(offered.lSampleSize, 4u * 1152 * 2 * 2);
  ASSERT_EQ(filter->GetMediaType(1, &offered), S_OK);
  EXPECT_EQ(zun::media::WaveFormat(offered)->wBitsPerSample, 8);
  EXPECT_EQ(filter->GetMediaType(2, &offered), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(filter->GetMediaType(-1, &offered), E_INVALIDARG);
}

TEST(AudioDecoderFilterTest, RegistryTunables) {
  struct Case {
    DWORD divider;
    DWORD quarter;
    ULONG sample_size;  // of the 16-bit stereo type: 4 x frame bytes / divider
  };
  const ScopedSettings settings;
  for (const Case c : {Case{0, 0, 4 * 4608}, Case{2, 0, 4 * 2304}, Case{2, 1, 4 * 1152}}) {
    SetDword("AudioFreqDivider", c.divider);
    SetDword("AudioQuarterInt", c.quarter);
    ComPtr<CMpegAudioDecoderFilter> filter(new CMpegAudioDecoderFilter(nullptr));
    CMediaType offered;
    ASSERT_EQ(filter->GetMediaType(0, &offered), S_OK);
    EXPECT_EQ(offered.lSampleSize, c.sample_size) << "divider " << c.divider << ", quarter " << c.quarter;
  }
}

TEST(AudioDecoderFilterTest, FlushThenEndOfStreamInOrder) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP();
  const Bytes stream = Encode("flush", "ffmpeg", 48000, 2, "-b:a 192k", 3.0);
  const Bytes expected = Mpadec(stream, "flush");
  // Timed input samples make the source seekable.
  DecoderGraph graph(stream, PayloadType(), 576 * 5, 5 * kLayer2FrameAt48k);
  ASSERT_TRUE(graph.connected_);
  ASSERT_EQ(graph.Control()->Run(), S_OK);
  while (graph.Take().pcm.empty() && graph.sink_->GetStats().samples < 20) std::this_thread::yield();
  ASSERT_EQ(graph.Control()->Pause(), S_OK);
  LONGLONG start = 0;
  ASSERT_EQ(graph.graph_.As<IMediaSeeking>()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                           AM_SEEKING_NoPositioning),
            S_OK);
  const LONG flushes = graph.sink_->GetStats().flushes;
  EXPECT_GE(flushes, 1);
  // The stream may have ended before the seek: count from here.
  graph.sink_->ResetStats();
  graph.Take();
  ASSERT_EQ(graph.Control()->Run(), S_OK);
  ASSERT_TRUE(graph.sink_->WaitForEndOfStream(60000));
  graph.Control()->Stop();
  // After the flush the stream is decoded again from its start, then ends once. The
  // synthesis filter keeps its memory across the seek (one decoder per streaming run), so
  // the first frame may differ from a fresh decode.
  const Captured captured = graph.Take();
  ASSERT_EQ(captured.pcm.size(), expected.size());
  constexpr std::size_t kFirstFrameBytes = 1152 * 2 * 2;
  EXPECT_TRUE(std::equal(expected.begin() + kFirstFrameBytes, expected.end(), captured.pcm.begin() + kFirstFrameBytes));
  EXPECT_EQ(graph.sink_->GetStats().end_of_streams, 1);
}

TEST(AudioDecoderFilterTest, StopWithABlockedDownstreamReturns) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP();
  const Bytes stream = Encode("blocked", "ffmpeg", 48000, 2, "-b:a 192k", 3.0);
  // The source has buffers enough to fill the queue.
  DecoderGraph graph(stream, PayloadType(), 64, 0, kQueueSlots + 10);
  ASSERT_TRUE(graph.connected_);
  // Paused, the sink holds its first sample: the worker waits on it, the queue fills and
  // the upstream thread waits in Receive.
  ASSERT_EQ(graph.Control()->Pause(), S_OK);
  while (graph.source_->GetCounts().delivered < kQueueHighWater) std::this_thread::yield();
  EXPECT_EQ(graph.Control()->Stop(), S_OK);
  // The filter streams again after the stop.
  graph.Take();
  ASSERT_TRUE(graph.Play());
  EXPECT_FALSE(graph.Take().pcm.empty());
}

TEST(AudioDecoderFilterTest, RenderPicksTheSoundRendererWhichBecomesTheGraphClock) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP();
  NameNullSoundDevice();
  const auto device = zun::av::OpenPlaybackDevice();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->DeviceName(), "null");
  const Bytes stream = Encode("render", "ffmpeg", 48000, 2, "-b:a 192k", 0.5);
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
  ComPtr<CFilePushSource> source(new CFilePushSource(stream, CFilePushSource::Options{PayloadType(), 1000, 0, 4}));
  ComPtr<CMpegAudioDecoderFilter> filter(new CMpegAudioDecoderFilter(nullptr));
  graph->AddFilter(source.Get(), L"Source");
  graph->AddFilter(filter.Get(), nullptr);
  ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), PinOf(filter.Get(), L"XForm In").Get(), nullptr), S_OK);
  ASSERT_EQ(graph->Render(PinOf(filter.Get(), L"XForm Out").Get()), S_OK);
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(graph->FindFilterByName(L"Default DirectSound Device", renderer.Put()), S_OK);
  ComPtr<IReferenceClock> renderer_clock;
  ASSERT_EQ(renderer->QueryInterface(IID_IReferenceClock, renderer_clock.PutVoid()), S_OK);
  ComPtr<IReferenceClock> graph_clock;
  ASSERT_EQ(graph.As<IMediaFilter>()->GetSyncSource(graph_clock.Put()), S_OK);
  EXPECT_EQ(graph_clock.Get(), renderer_clock.Get());
  ASSERT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(graph.As<IMediaEvent>()->WaitForCompletion(20000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  graph.As<IMediaControl>()->Stop();
}

TEST(AudioDecoderFilterTest, ThePlugInRegistersTheFilterForCreationByClassId) {
  ASSERT_EQ(zun::com::RegisterServer(zun::testing::ProgramPath("qeladec.ax").c_str()), S_OK);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(CLSID_QuillorexMpegAudioDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             filter.PutVoid()),
            S_OK);
  EXPECT_TRUE(PinOf(filter.Get(), L"XForm In"));
  EXPECT_TRUE(PinOf(filter.Get(), L"XForm Out"));
  const auto registration = zun::media::FindRegisteredFilter(CLSID_QuillorexMpegAudioDecoder);
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->name, L"Quillorex MPEG Audio Decoder");
  EXPECT_EQ(registration->merit, 0x600000u);
  ASSERT_EQ(registration->pins.size(), 2u);
  EXPECT_EQ(registration->pins[0].media_types.size(), 8u);
}

}  // namespace
