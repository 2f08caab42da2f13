// Picture and volume on fakes: the aspect's client sizes, a decoder aspect during full
// screen, the volume steps per audio state, and the frequency text.
#include "window_fakes.h"

namespace zun::tvcore::testing {
namespace {

using PictureTest = WindowHarness;

// The client area is the video plus 12 pixels of width and 42 of height. At height 330 the video
// is 288 high, so 288 * 16 / 9 + 12 = 524 fits a 640 screen. At 618 the same sum gives 1036, wider
// than 800, so the width becomes 788 and the height follows as 788 * 9 / 16 + 42 = 485 in integer
// division.
TEST_F(PictureTest, SixteenByNineFitsTheVideoHeightOrTheScreenWidth) {
  StartedWithGraph();
  struct Case {
    int screen_width;
    int client_height;
    int want_width;
    int want_height;
  };
  for (const Case& c : {Case{640, 330, 524, 330}, Case{800, 618, 788, 485}}) {
    system_.screen_width = c.screen_width;
    window_.state.height = c.client_height;
    window_.picture.SetAspect16x9();
    EXPECT_EQ(window_.state.width, c.want_width) << c.screen_width;
    EXPECT_EQ(window_.state.height, c.want_height) << c.screen_width;
    EXPECT_EQ(window_.state.aspect_x, 16);
  }
  // Works from the height of 485 the last case left behind, so this check must stay after the
  // loop.
  window_.picture.SetAspect4x3();
  EXPECT_EQ(window_.state.width, (485 - 42) * 4 / 3 + 12);
}

TEST_F(PictureTest, ADecoderAspectDuringFullScreenWaitsForItsEnd) {
  StartedWithGraph();
  window_.geometry.ToggleFullScreen();
  OnDecoderAspectChanged(16, 9);
  // The timer must leave the reported aspect pending here, because no second report comes before
  // the tick that applies it.
  window_.router.OnTimer(kTimerAspect);
  EXPECT_EQ(window_.state.aspect_x, 4) << "nothing in full screen";
  window_.geometry.ToggleFullScreen();
  // Leaving full screen restores the old size, 352 + 12, and the new aspect still waits for the
  // next tick.
  EXPECT_EQ(window_.state.width, 364);
  window_.router.OnTimer(kTimerAspect);
  EXPECT_EQ(window_.state.aspect_x, 16);
  EXPECT_EQ(window_.state.width, 288 * 16 / 9 + 12);
}

TEST_F(PictureTest, VolumeStepsFollowTheAudioState) {
  StartedWithGraph();
  struct Case {
    int state;
    bool up;
    LONG left;
    LONG right;
    int level_drawn;
  };
  // The level carries over from row to row (11, 10, 11, 11), so the rows depend on their order. A
  // one-sided state drives its own channel and leaves the other at 0.
  const Case cases[] = {
      {kAudioLeft, true, 22527, 0, 11},
      {kAudioBoth, false, 20479, 20479, 10},
      {kAudioRight, true, 0, 22527, 11},
      {kAudioMuted, true, 0, 22527, 11},  // muted: nothing changes
  };
  for (const Case& c : cases) {
    osd_.mute_state = c.state;
    window_.picture.VolumeStep(c.up);
    EXPECT_EQ(mixer_.left, c.left) << c.state;
    EXPECT_EQ(mixer_.right, c.right) << c.state;
    EXPECT_EQ(panel_.drawn_volume, c.level_drawn) << c.state;
    if (c.state == kAudioRight) mixer_.left = 0;
  }
  // Each of the 32 levels is worth 2048, less one at the end: 10 * 2048 - 1 = 20479, and the top
  // level just fits 16 bits.
  EXPECT_EQ(MixerVolume(32), 65535);
  EXPECT_EQ(MixerVolume(10), 20479);
}

TEST_F(PictureTest, AudioChannelCommandsCycleAndMarkTheMenu) {
  StartedWithGraph();
  panel_.audio_state = kAudioBoth;
  window_.picture.CycleAudioChannel();
  EXPECT_EQ(panel_.audio_state, kAudioLeft);
  EXPECT_EQ(osd_.mute_state, kAudioLeft);
  // The second value of the pair is the check mark, which has to move from the old channel's item
  // to the new one.
  EXPECT_EQ(frame_.menu[kMenuAudioLeft], std::make_pair(true, true));
  EXPECT_EQ(frame_.menu[kMenuAudioBoth], std::make_pair(true, false));
  window_.picture.CycleAudioChannel();
  EXPECT_EQ(panel_.audio_state, kAudioRight);
  panel_.audio_state = kAudioMuted;
  log_.clear();
  window_.picture.CycleAudioChannel();
  EXPECT_TRUE(Entries("mixer").empty()) << "muted: nothing";
}

TEST_F(PictureTest, FrequencyTextIsInMegahertz) {
  StartedWithGraph();
  // A whole number of megahertz is shown without decimals.
  EXPECT_EQ(window_.picture.FormatFrequencyText(), "474");
  ASSERT_EQ(window_.selector.SelectProgram(5), 1);
  EXPECT_EQ(window_.picture.FormatFrequencyText(), "522.166");
  tables_.SetCurrentProgram(nullptr);
  EXPECT_EQ(window_.picture.FormatFrequencyText(), "");
}

TEST_F(PictureTest, KeepAspectSwitchesTheOverlayAndLaterBuilds) {
  StartedWithGraph();
  window_.router.OnMenuCommand(kMenuKeepAspect);
  // The filter text is a prefix of both calls, so this also fixes their order.
  EXPECT_EQ(Entries("graph SetOverlayAspect"), (Log{"graph SetOverlayAspectPrimary 0", "graph SetOverlayAspect 0"}));
  EXPECT_EQ(frame_.menu[kMenuKeepAspect], std::make_pair(true, false));
  window_.router.OnMenuCommand(kMenuKeepAspect);
  EXPECT_EQ(frame_.menu[kMenuKeepAspect], std::make_pair(true, true));
}

TEST_F(PictureTest, AStillFrameMutesTheLineAndHidesTheVideoUntilItEnds) {
  StartedWithGraph();
  window_.picture.ToggleStillFrame();
  EXPECT_FALSE(window_.state.still_frame) << "DVB-T has no still frame";
  window_.state.video_source = VideoSource::kComposite;
  // Starts the line unmuted, so that the mute and its later restoration both show.
  mixer_.line_mute = 0;
  log_.clear();
  window_.picture.ToggleStillFrame();
  EXPECT_TRUE(window_.state.still_frame);
  EXPECT_EQ(Entries("graph SaveSnapshot"), (Log{"graph SaveSnapshot  0 0"})) << "the renderer's picture, not saved";
  // An empty rectangle is how the live video is hidden.
  EXPECT_EQ(Entries("graph SetVideoPosition").back(), "graph SetVideoPosition 0,0,0,0");
  EXPECT_EQ(mixer_.line_mute, 1);
  window_.picture.ToggleStillFrame();
  EXPECT_FALSE(window_.state.still_frame);
  EXPECT_EQ(mixer_.line_mute, 0) << "the line's earlier state";
  EXPECT_EQ(Entries("graph SetVideoPosition").back(), "graph SetVideoPosition 6,6,352,288");
}

TEST_F(PictureTest, TheBannerNamesTheSoundOnlyProgram) {
  StartedWithGraph();
  ASSERT_EQ(window_.selector.SelectProgram(2), 1);
  // The banner text is read after its timer has fired.
  window_.router.OnTimer(kTimerBanner);
  EXPECT_EQ(window_.state.banner_text, "2: Radio");
  EXPECT_EQ(Entries("graph SetVideoPosition").back(), "graph SetVideoPosition 0,0,0,0");
}

}  // namespace
}  // namespace zun::tvcore::testing
