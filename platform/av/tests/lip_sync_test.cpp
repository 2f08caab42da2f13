// Lip-sync as a viewer hears it, with both of the platform's renderers in one graph: the
// sound renderer's output (ALSA's null device) is the graph's clock, and the video renderer
// holds each picture against the sound its output plays at that moment. Sound that comes
// late plays on behind its time at the output's pace; the pictures keep to the clock, so the
// figure against the clock stays near 0 while the figure as heard reads the lateness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "av/sound_renderer.h"
#include "av/video_renderer.h"
#include "com/ptr.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "video_frames.h"
#include "win/registry.h"

namespace zun::av {
namespace {

using zun::com::ComPtr;
using namespace zun::av::testing;

constexpr int kRate = 48000;
constexpr int kFrameBytes = 4;  // 16-bit stereo
constexpr REFERENCE_TIME kSoundSample = UNITS / 50;
constexpr REFERENCE_TIME kPictureTime = UNITS / 25;
constexpr int kSeconds = 3;
constexpr LONG kWaitMs = 20000;

CMediaType PcmType() {
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = 2;
  wave.nSamplesPerSec = kRate;
  wave.wBitsPerSample = 16;
  wave.nBlockAlign = kFrameBytes;
  wave.nAvgBytesPerSec = kFrameBytes * kRate;
  CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  type.SetFormatType(FORMAT_WaveFormatEx);
  type.SetFormat(&wave, sizeof wave);
  type.SetSampleSize(kFrameBytes);
  return type;
}

std::vector<BYTE> Tone() {
  std::vector<BYTE> bytes(static_cast<std::size_t>(kSeconds * kRate * kFrameBytes));
  for (std::size_t n = 0; n < bytes.size() / 2; ++n) {
    const auto value = static_cast<std::int16_t>(4000 * std::sin(2 * std::numbers::pi * 440 * (n / 2) / kRate));
    bytes[2 * n] = static_cast<BYTE>(value & 0xFF);
    bytes[2 * n + 1] = static_cast<BYTE>((value >> 8) & 0xFF);
  }
  return bytes;
}

std::vector<BYTE> Pictures(int width, int height) {
  std::vector<BYTE> bytes;
  for (int frame = 0; frame < kSeconds * 25; ++frame) {
    const std::vector<std::uint8_t> picture = BarsFrame(width, height, frame);
    bytes.insert(bytes.end(), picture.begin(), picture.end());
  }
  return bytes;
}

void NamePlaybackDevice(const char* device) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(key, kPlaybackValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(device),
                static_cast<DWORD>(std::strlen(device) + 1));
  RegCloseKey(key);
}

// Three seconds of sound and pictures, the pictures stamped from 0 and the sound from `late`
// before 0: the sound comes that late for its stamps.
TEST(LipSync, AsHeardReadsHowFarTheSoundPlaysBehindItsTime) {
  NamePlaybackDevice("null");
  for (const REFERENCE_TIME late : {REFERENCE_TIME{0}, 200 * MILLISECONDS}) {
    SCOPED_TRACE(::testing::Message() << "sound " << late / MILLISECONDS << " ms late");
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, zun::media::CreateFilterGraph(graph.Put()));
    CFilePushSource::Options sound_options{PcmType(), static_cast<LONG>(kRate / 50 * kFrameBytes), kSoundSample, 4};
    sound_options.time_moved = [late](std::size_t) { return -late; };
    ComPtr<CFilePushSource> sound(new CFilePushSource(Tone(), std::move(sound_options)));
    const CMediaType picture_type = Yuy2Type(64, 48, 4, 3);
    CFilePushSource::Options picture_options{picture_type, static_cast<LONG>(picture_type.lSampleSize), kPictureTime,
                                             2};
    ComPtr<CFilePushSource> pictures(new CFilePushSource(Pictures(64, 48), std::move(picture_options)));
    ComPtr<CSoundRenderer> sound_renderer(new CSoundRenderer(nullptr));
    ASSERT_NE(sound_renderer->Output(), nullptr);
    ASSERT_EQ(S_OK, graph->AddFilter(sound.Get(), L"Sound"));
    ASSERT_EQ(S_OK, graph->AddFilter(pictures.Get(), L"Pictures"));
    ASSERT_EQ(S_OK, graph->AddFilter(sound_renderer.Get(), kSoundRendererName));
    ASSERT_EQ(S_OK, graph->Render(sound->OutputPin()));
    ASSERT_EQ(S_OK, graph->Render(pictures->OutputPin()));
    ComPtr<IBaseFilter> found;
    ASSERT_EQ(S_OK, graph->FindFilterByName(kVideoRendererName, found.Put()));
    auto* video = dynamic_cast<CVideoRenderer*>(found.Get());
    ASSERT_NE(video, nullptr);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(S_OK, sound_renderer->QueryInterface(IID_IReferenceClock, clock.PutVoid()));
    ComPtr<IMediaFilter> filter = graph.As<IMediaFilter>();
    ASSERT_EQ(S_OK, filter->SetSyncSource(clock.Get()));
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    ASSERT_EQ(S_OK, filter->Run(now));
    LONG code = 0;
    EXPECT_EQ(S_OK, graph.As<IMediaEvent>()->WaitForCompletion(kWaitMs, &code));
    filter->Stop();
    const HeardOffsets heard = video->OffsetsAsHeard();
    const PresentationOffsets against_clock = video->Offsets();
    const double late_ms = static_cast<double>(late / MILLISECONDS);
    EXPECT_GE(heard.pictures, 40);
    EXPECT_NEAR(heard.MeanMs(), late_ms, 10);
    EXPECT_GE(heard.earliest_ms, late_ms - 30);
    EXPECT_LE(heard.latest_ms, late_ms + 10);
    EXPECT_GE(against_clock.pictures, 20);
    EXPECT_NEAR(against_clock.MeanMs(), 0, 10) << "the pictures keep to the clock";
  }
}

}  // namespace
}  // namespace zun::av
