// The shipped video and audio cut into pictures and frames, and what cannot be looped.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "mkbroadcast/elementary.h"
#include "zun/testing/test_paths.h"

namespace {

using zun::mkbroadcast::Bytes;
using zun::mkbroadcast::PictureType;

// A file that cannot be opened gives empty bytes and no error here, so it shows up only when the
// reader is given them.
Bytes ReadFile(const std::string& relative) {
  std::ifstream in(zun::testing::TestData(relative), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Elementary, TheShippedVideoIsFourWholeGroups) {
  const Bytes bytes = ReadFile("broadcast/sd-video.m2v");
  std::string error;
  const auto video = zun::mkbroadcast::ReadVideo(bytes, &error);
  ASSERT_TRUE(video) << error;
  EXPECT_EQ(video->picture_period_90khz, 3600u);  // 25 pictures a second
  ASSERT_EQ(video->pictures.size(), 60u) << "from the first sequence header to the last";
  std::string types;
  std::size_t total = 0;
  for (const auto& picture : video->pictures) {
    // The enum's value is the index into the string, so I, P and B must stay 1, 2 and 3; a picture
    // of value 0 would show as '?'.
    types += "?IPB"[static_cast<int>(picture.type)];
    total += picture.data.size();
    EXPECT_EQ(picture.starts_sequence, picture.starts_group);
  }
  EXPECT_EQ(types.substr(0, 15), "IBBPBBPBBPBBPBB");
  EXPECT_EQ(types, std::string(types.substr(0, 15)) + types.substr(0, 15) + types.substr(0, 15) + types.substr(0, 15));
  EXPECT_EQ(video->pictures[0].temporal_reference, 2);
  EXPECT_EQ(video->pictures[1].temporal_reference, 0);
  // The pictures are the stream's bytes up to its last sequence header, nothing added.
  EXPECT_EQ(total, 1351327u);
  EXPECT_TRUE(std::equal(video->pictures[0].data.begin(), video->pictures[0].data.end(), bytes.begin()));
}

TEST(Elementary, TheShippedAudioIsWholeLayerTwoFrames) {
  std::string error;
  const auto audio = zun::mkbroadcast::ReadAudio(ReadFile("broadcast/sd-audio.mp2"), &error);
  ASSERT_TRUE(audio) << error;
  // 1152 * 90000 / 48000 = 2160 ticks.
  EXPECT_EQ(audio->frame_period_90khz, 2160u);                             // 1152 samples at 48 kHz
  EXPECT_EQ(audio->frames.size(), 122u);                                   // the cut last frame dropped
  for (const Bytes& frame : audio->frames) EXPECT_EQ(frame.size(), 576u);  // 192 kbit/s
}

TEST(Elementary, StreamsThatCannotLoopAreRefused) {
  const Bytes video = ReadFile("broadcast/sd-video.m2v");
  struct Case {
    const char* what;
    Bytes video, audio;
  };
  // Pictures are taken from the first sequence header to the last, so with a single header the two
  // coincide and no picture lies between them.
  const Bytes one_group(video.begin(), video.begin() + 338321);  // one sequence header only
  // A run of 0x5A holds neither the 00 00 01 of a video start code nor the 0xFF that opens an
  // audio frame.
  const Bytes noise(4096, 0x5A);
  const Case cases[] = {
      {"empty", {}, {}},
      {"one group", one_group, {}},
      {"noise", noise, noise},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(zun::mkbroadcast::ReadVideo(c.video, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // Cleared so that the last check sees a message from ReadAudio, not the one ReadVideo left.
    error.clear();
    EXPECT_FALSE(zun::mkbroadcast::ReadAudio(c.audio, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
