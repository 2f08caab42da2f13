/*
 * Checks the sound output against ALSA's null device, so no sound card is needed. Each test opens
 * its own output and sets a format before writing, since the byte counts are worked out from that
 * format. The tests then compare what is pending and the played time with the length of sound
 * written. The last one blocks two threads on a paused output and releases them with an abort.
 */
#include "av/sound_output.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using zun::av::PcmFormat;
using zun::av::SoundOutput;

// A failed open is only recorded here and a null pointer returned, so each caller asserts the
// result before using it.
std::unique_ptr<SoundOutput> OpenNull() {
  std::string error;
  auto output = SoundOutput::Open("null", &error);
  EXPECT_TRUE(output) << "ALSA's null device: " << error;
  return output;
}

TEST(SoundOutputTest, NullDeviceTakesEveryFormatTheRendererPlays) {
  auto output = OpenNull();
  ASSERT_TRUE(output);
  for (const PcmFormat format : {PcmFormat{2, 48000, 16}, PcmFormat{1, 44100, 16}, PcmFormat{2, 32000, 8}}) {
    EXPECT_TRUE(output->Configure(format)) << format.channels << " channels, " << format.rate << " Hz";
    EXPECT_EQ(output->Format(), format);
  }
  EXPECT_FALSE(output->Configure(PcmFormat{2, 48000, 24}));
  EXPECT_FALSE(SoundOutput::Open("no-such-alsa-device"));
}

TEST(SoundOutputTest, WrittenSoundIsPendingUntilPlayedAndDiscardForgetsIt) {
  auto output = OpenNull();
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->Configure(PcmFormat{2, 48000, 16}));
  // A tenth of a second: 4800 frames of 4 bytes (two 16-bit channels), 19200 bytes.
  const std::vector<BYTE> tenth(48000 / 10 * 4);
  ASSERT_TRUE(output->Write(tenth.data(), tenth.size()));
  EXPECT_TRUE(output->HasPending());
  // The null device swallows data at once; the position still moves in real time.
  EXPECT_LT(output->PlayedTime(), zun::av::kUnitsPerSecond / 10);
  ASSERT_TRUE(output->WaitUntilPlayed());
  EXPECT_FALSE(output->HasPending());
  EXPECT_GE(output->PlayedTime(), zun::av::kUnitsPerSecond / 10);

  ASSERT_TRUE(output->Write(tenth.data(), tenth.size()));
  const auto before = output->PlayedTime();
  output->Discard();
  EXPECT_FALSE(output->HasPending());
  // Of the 100 ms just written less than 50 ms may count, so discarded sound is not taken as
  // played.
  EXPECT_LT(output->PlayedTime() - before, zun::av::kUnitsPerSecond / 20);
}

TEST(SoundOutputTest, PlayedTimeGoesOnAcrossFormatChanges) {
  auto output = OpenNull();
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->Configure(PcmFormat{2, 48000, 16}));
  const std::vector<BYTE> stereo(48000 / 20 * 4);
  ASSERT_TRUE(output->Write(stereo.data(), stereo.size()));
  ASSERT_TRUE(output->WaitUntilPlayed());
  const auto first = output->PlayedTime();
  ASSERT_TRUE(output->Configure(PcmFormat{1, 32000, 16}));
  EXPECT_GE(output->PlayedTime(), first);
  // 50 ms in the new format: 1600 frames of 2 bytes.
  const std::vector<BYTE> mono(32000 / 20 * 2);
  ASSERT_TRUE(output->Write(mono.data(), mono.size()));
  ASSERT_TRUE(output->WaitUntilPlayed());
  EXPECT_GE(output->PlayedTime(), first + zun::av::kUnitsPerSecond / 20);
}

TEST(SoundOutputTest, AbortReleasesAWriterWaitingForRoomAndPausedPlayback) {
  auto output = OpenNull();
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->Configure(PcmFormat{2, 48000, 16}));
  const std::vector<BYTE> second(48000 * 4);
  // More than the output holds: the write returns with a full buffer still to play, so
  // a busy machine cannot play it all before the pause.
  ASSERT_TRUE(output->Write(second.data(), 48000 / 4 * 4));
  output->SetPaused(true);
  ASSERT_TRUE(output->HasPending());
  // Paused, nothing is played: a second's worth never fits and the writer waits, and the
  // frame written before never drains.
  bool written = true;
  std::thread writer([&] { written = output->Write(second.data(), second.size()); });
  bool drained = true;
  std::thread drainer([&] { drained = output->WaitUntilPlayed(); });
  // Either thread may not have entered its call yet; the abort stays in force until cleared, so a
  // late call fails too.
  output->Abort();
  writer.join();
  drainer.join();
  EXPECT_FALSE(written);
  EXPECT_FALSE(drained);
  EXPECT_FALSE(output->Write(second.data(), 4));
  output->ClearAbort();
  output->SetPaused(false);
  EXPECT_TRUE(output->Write(second.data(), 4));
}

}  // namespace
