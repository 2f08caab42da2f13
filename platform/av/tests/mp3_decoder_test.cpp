/*
 * Runs streams made by ffmpeg through a real filter graph: an MP3 file must render and play to its
 * end, and a Layer II stream must be refused by the decoder. The fixture first names ALSA's null
 * device for playback, so no sound hardware is needed, and then creates the graph that the tests
 * fill.
 */
#include "av/mp3_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "av/sound_renderer.h"
#include "media/events.h"
#include "media/graph.h"
#include "win/registry.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

using zun::com::ComPtr;
namespace fs = std::filesystem;

// Makes one second of a 440 Hz tone; -y replaces a file left by an earlier run.
bool MakeStream(const fs::path& path, const std::string& codec_options) {
  const std::string command = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=1:sample_rate=44100' " +
                              codec_options + " '" + path.string() + "'";
  return zun::testing::RunCommandStatus(command).status == 0;
}

void NameNullDevice() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, zun::av::kSoundMapperKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_SUCCESS);
  // The size counts the terminating zero: four letters and one more byte.
  RegSetValueEx(key, zun::av::kPlaybackValue, 0, REG_SZ, reinterpret_cast<const BYTE*>("null"), 5);
  RegCloseKey(key);
}

// The result is empty when the filter has no pin of that name.
ComPtr<IPin> PinOf(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  filter->FindPin(name, pin.Put());
  return pin;
}

class Mp3DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so graph_ is not used while still null.
    if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the test streams";
    NameNullDevice();
    ASSERT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
  }
  ComPtr<IBaseFilter> AddSource(const fs::path& file) {
    ComPtr<IBaseFilter> source;
    // ASSERT macros cannot be used in a function that returns a value, so callers check the
    // returned source themselves.
    EXPECT_EQ(graph_->AddSourceFilter(file.wstring().c_str(), nullptr, source.Put()), S_OK);
    return source;
  }
  ComPtr<IGraphBuilder> graph_;
};

TEST_F(Mp3DecoderTest, RenderOfAnMp3FilePlaysItToTheEndThroughTheSoundRenderer) {
  const fs::path file = zun::testing::ScratchDir() / "tone.mp3";
  // The generated sine is mono; -ac 2 gives the two channels expected of the output format below.
  ASSERT_TRUE(MakeStream(file, "-c:a libmp3lame -b:a 128k -ac 2"));
  ComPtr<IBaseFilter> source = AddSource(file);
  ASSERT_TRUE(source);
  ASSERT_GE(graph_->Render(PinOf(source.Get(), L"Output").Get()), S_OK);
  ComPtr<IBaseFilter> decoder;
  ComPtr<IBaseFilter> renderer;
  // The test added neither filter, so finding them shows that Render chose them.
  EXPECT_EQ(graph_->FindFilterByName(L"MPEG Layer-3 Decoder", decoder.Put()), S_OK);
  EXPECT_EQ(graph_->FindFilterByName(L"Default DirectSound Device", renderer.Put()), S_OK);

  LONGLONG duration = 0;
  ASSERT_EQ(graph_.As<IMediaSeeking>()->GetDuration(&duration), S_OK);
  // MP3 holds whole frames of 1152 samples, about 26 ms each at 44100 Hz, so the file runs a
  // little over one second.
  EXPECT_NEAR(static_cast<double>(duration) / UNITS, 1.0, 0.06);

  ASSERT_EQ(graph_.As<IMediaControl>()->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(graph_.As<IMediaEvent>()->WaitForCompletion(15000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  ASSERT_TRUE(renderer);
  auto* sound = static_cast<CSoundRenderer*>(renderer.Get());
  // Completion must come only once the sound has played, to within 5 ms of the duration.
  EXPECT_GE(sound->Output()->PlayedTime(), duration - 5 * MILLISECONDS);
  EXPECT_EQ(sound->Output()->Format(), (zun::av::PcmFormat{2, 44100, 16}));
  graph_.As<IMediaControl>()->Stop();
}

TEST_F(Mp3DecoderTest, TakesOnlyLayerThreeStreams) {
  const fs::path file = zun::testing::ScratchDir() / "tone.mp2";
  ASSERT_TRUE(MakeStream(file, "-c:a mp2 -b:a 192k"));
  ComPtr<IBaseFilter> source = AddSource(file);
  ASSERT_TRUE(source);
  ComPtr<IBaseFilter> decoder(new zun::av::CMp3Decoder(nullptr));
  graph_->AddFilter(decoder.Get(), nullptr);
  EXPECT_TRUE(
      FAILED(graph_->ConnectDirect(PinOf(source.Get(), L"Output").Get(), PinOf(decoder.Get(), L"In").Get(), nullptr)));
}

}  // namespace
