// Still pictures: single and sequence on the virtual clock, names, the album hand-off and
// its retry, the failure watch and the space check.
#include <gtest/gtest.h>

#include "panel_fakes.h"

namespace zun::panel::testing {
namespace {

constexpr std::uint64_t kMb = 1048576;

using StillsTest = PanelTest;

TEST_F(StillsTest, SingleAutomaticPictureStartsTheAlbumAndRetriesUntilItsWindowExists) {
  Set("CAPTUREIMAGE", "IsSaveFileNameAuto", "1");
  panel_->OnSnapshot();
  // The picture is written to a temporary file first and gets its final name afterwards; the
  // temporary file must be gone by then.
  EXPECT_TRUE(world_.Logged("SaveSnapshot c:\\ZunCapture.tmp 1 352x288"));
  EXPECT_TRUE(FileExists("C:\\05090703.bmp"));
  EXPECT_FALSE(FileExists("c:\\ZunCapture.tmp"));
  EXPECT_EQ(Get("CAPTUREIMAGE", "BMPFile"), "C:\\05090703.bmp");
  ASSERT_EQ(world_.started.size(), 1u);
  EXPECT_EQ(world_.started[0], "C:\\ZunTVDVBT\\ZunAlbum.exe /V");
  EXPECT_TRUE(world_.Running(kTimerAlbum));
  EXPECT_FALSE(panel_->CaptureRunning());
  // Two seconds without an album window send nothing and leave the retry timer running. The first
  // second after the window exists delivers the picture and stops the timer.
  Tick(2);
  EXPECT_TRUE(world_.pictures_sent.empty());
  world_.album_exists = true;
  Tick(1);
  ASSERT_EQ(world_.pictures_sent.size(), 1u);
  EXPECT_EQ(world_.pictures_sent[0], "C:\\05090703.bmp");
  EXPECT_FALSE(world_.Running(kTimerAlbum));
  // The next picture goes straight to the running album, with the next name.
  panel_->OnSnapshot();
  ASSERT_EQ(world_.pictures_sent.size(), 2u);
  EXPECT_EQ(world_.pictures_sent[1], "C:\\05090706.bmp");  // three seconds later
}

TEST_F(StillsTest, SequenceOfFiveAtTwoSeconds) {
  Set("CAPTUREIMAGE", "IsSingleCapture", "0");
  Set("CAPTUREIMAGE", "TotalPicture", "5");
  Set("CAPTUREIMAGE", "TimeCapture", "2");
  world_.album_exists = true;
  panel_->OnSnapshot();
  EXPECT_EQ(panel_->status_text, "Capture Image: 01/05");
  // The setting is in seconds and the timer in milliseconds: 2 becomes 2000.
  EXPECT_EQ(world_.timers[kTimerSequence], 2000u);
  std::vector<std::string> statuses{panel_->status_text};
  // The first status was taken before the loop, so five rounds of two seconds add only four more;
  // the round that finds the text cleared is skipped. The comparison also fails if a number is
  // repeated or left out.
  for (int i = 0; i < 5; ++i) {
    Tick(2);
    if (!panel_->status_text.empty()) statuses.push_back(panel_->status_text);
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"Capture Image: 01/05", "Capture Image: 02/05", "Capture Image: 03/05",
                                                "Capture Image: 04/05", "Capture Image: 05/05"}));
  EXPECT_EQ(world_.pictures_sent.size(), 5u);
  EXPECT_FALSE(world_.Running(kTimerSequence));
  EXPECT_FALSE(panel_->CaptureRunning());
}

TEST_F(StillsTest, SequenceWithTotalZeroTakesOnePictureAndEnds) {
  Set("CAPTUREIMAGE", "IsSingleCapture", "0");
  // A total of zero must not run on without end: one picture is sent and the timer is stopped
  // within three seconds.
  Set("CAPTUREIMAGE", "TotalPicture", "0");
  world_.album_exists = true;
  panel_->OnSnapshot();
  Tick(3);
  EXPECT_FALSE(world_.Running(kTimerSequence));
  EXPECT_FALSE(panel_->CaptureRunning());
  EXPECT_EQ(world_.pictures_sent.size(), 1u);
}

TEST_F(StillsTest, SecondRequestEndsARunningSequence) {
  Set("CAPTUREIMAGE", "IsSingleCapture", "0");
  Set("CAPTUREIMAGE", "TotalPicture", "5");
  panel_->OnSnapshot();
  ASSERT_TRUE(panel_->CaptureRunning());
  // The same command acts as a switch here: while a sequence runs it ends it, clears the status
  // text and starts no new one.
  panel_->OnSnapshot();
  EXPECT_FALSE(panel_->CaptureRunning());
  EXPECT_FALSE(world_.Running(kTimerSequence));
  EXPECT_TRUE(panel_->status_text.empty());
}

TEST_F(StillsTest, FailuresEndTheSequenceAfterTheWatch) {
  Set("CAPTUREIMAGE", "IsSingleCapture", "0");
  // A total of 100 is far beyond what ten seconds can reach, so the end seen below comes from the
  // failure watch and not from the count.
  Set("CAPTUREIMAGE", "TotalPicture", "100");
  world_.snapshot_ok = false;
  panel_->OnSnapshot();
  EXPECT_TRUE(world_.Running(kTimerSnapshotFailure));
  // The two steps bracket the limit: after nine seconds the sequence still runs, after ten it has
  // ended, with a single tick of the watch counted.
  Tick(9);
  EXPECT_TRUE(panel_->CaptureRunning());
  Tick(1);
  EXPECT_FALSE(panel_->CaptureRunning());
  EXPECT_FALSE(world_.Running(kTimerSnapshotFailure));
  EXPECT_EQ(panel_->FailureTicks(), 1);
  EXPECT_TRUE(FileExists("c:\\ZunCapture.tmp") == false);
}

TEST_F(StillsTest, SaveDialogNameOrCancel) {
  // Only a stored IsSingleCapture of 1 asks for the name (read with default 0 for naming).
  Set("CAPTUREIMAGE", "IsSingleCapture", "1");
  world_.save_answer = "C:\\mine.bmp";
  panel_->OnSnapshot();
  EXPECT_TRUE(world_.Logged("SaveStillDialog C:\\05090703.bmp"));
  EXPECT_TRUE(FileExists("C:\\mine.bmp"));
  // An empty answer stands for a cancelled dialog. The album window is made to exist, so that an
  // unsent picture can be due only to the cancel and not to a missing album.
  world_.save_answer.clear();
  world_.album_exists = true;
  panel_->OnSnapshot();
  EXPECT_TRUE(FileExists("c:\\ZunCapture.tmp"));  // kept for the next picture
  EXPECT_TRUE(world_.pictures_sent.empty());
}

TEST_F(StillsTest, SpaceCheckAndAudioOnly) {
  // Both sides of the limit are tried: exactly 60 MB free is refused with a warning, one byte more
  // is enough and adds no second warning.
  if (!SetFreeSpaceOfC(60 * kMb)) GTEST_SKIP() << "the platform has no free-space override";
  panel_->OnSnapshot();
  ASSERT_EQ(world_.warnings.size(), 1u);
  EXPECT_EQ(world_.warnings[0], "C:\\   Your harddisk has not enough free disk space for capture file!");
  if (!SetFreeSpaceOfC(60 * kMb + 1)) GTEST_SKIP() << "the platform has no free-space override";
  Set("CAPTUREIMAGE", "IsSaveFileNameAuto", "1");
  panel_->OnSnapshot();
  EXPECT_EQ(world_.warnings.size(), 1u);
  EXPECT_TRUE(FileExists("C:\\05090703.bmp"));
  // The override is removed so that the audio-only case cannot be refused for lack of space
  // instead.
  unsetenv("ZUN_DRIVE_C_FREE");
  world_.audio_only = true;
  // The picture before has logged the very line that must be missing now, so the log has to be
  // emptied first.
  world_.log.clear();
  panel_->OnSnapshot();
  EXPECT_FALSE(world_.Logged("SaveSnapshot c:\\ZunCapture.tmp 1 352x288"));
}

TEST_F(StillsTest, CaptureSheetCancelTakesNoPicture) {
  Set("CAPTUREIMAGE", "CaptureShow", "1");
  panel_->run_capture_sheet = [] { return false; };
  panel_->OnSnapshot();
  EXPECT_FALSE(world_.Logged("SaveSnapshot c:\\ZunCapture.tmp 1 352x288"));
  EXPECT_FALSE(panel_->CaptureRunning());
  // A cancelled sheet must not leave setup marked as open.
  EXPECT_FALSE(panel_->setup_open);
}

}  // namespace
}  // namespace zun::panel::testing
