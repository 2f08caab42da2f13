/*
 * Checks the recording page's rules without a window: how long a recording fits on a drive, how a
 * set duration is capped to that, how empty or wrong duration boxes are corrected, and how file
 * names follow the clock and the record type. The capped duration goes on into the zero check, so
 * a full drive still ends with a duration of at least one second.
 */
#include "pages/recording_model.h"

#include <gtest/gtest.h>

namespace zun::pages {
namespace {

constexpr std::uint64_t kMiB = 1048576;

TEST(RecordingModel, MaximumTimeFromTheFreeSpace) {
  struct Case {
    std::optional<std::uint64_t> free;
    int video, audio;
    int minutes, seconds;
  };
  // 40 MiB are held back and a kilobit counts 128 bytes. In the first row 984 MiB are left,
  // 1031798784 bytes, and 4000 + 224 kbit/s use 540672 bytes a second, so 1908 whole seconds fit:
  // 31:48. The last row leaves exactly 61 seconds of audio, 1:01.
  const Case cases[] = {
      {1024 * kMiB, 4000, 224, 31, 48},  // 1 GiB at the default rates: 1908 s
      {40 * kMiB, 4000, 224, 0, 0},      // the reserve alone
      {39 * kMiB, 4000, 224, 0, 0},      // below the reserve
      {std::nullopt, 4000, 224, 0, 0},   // a drive that cannot be queried
      {1024 * kMiB, 0, 0, 0, 0},         // no rates: nothing fits, and no division by zero
      {40 * kMiB + 224 * 128 * 61, 0, 224, 1, 1},
  };
  for (const Case& c : cases) {
    const MaxTime max = MaxAvailableTime(c.free, c.video, c.audio);
    EXPECT_EQ(max.minutes, c.minutes) << c.free.value_or(0) << " " << c.video;
    EXPECT_EQ(max.seconds, c.seconds) << c.free.value_or(0) << " " << c.video;
  }
}

TEST(RecordingModel, TheSetTimeIsCappedByTheMaximum) {
  struct Case {
    bool duration;
    int minutes, seconds;
    bool within;
    int out_minutes, out_seconds;
  };
  // With a duration set, 40:00 is above the maximum of 31:48, so it is cut and reported as not
  // within; exactly 31:48 still is. Without one, the times become the maximum whatever they were.
  for (const Case& c : {Case{true, 10, 0, true, 10, 0}, Case{true, 40, 0, false, 31, 48},
                        Case{false, 5, 0, true, 31, 48}, Case{true, 31, 48, true, 31, 48}}) {
    int minutes = c.minutes, seconds = c.seconds;
    EXPECT_EQ(CapDuration(c.duration, {31, 48}, minutes, seconds), c.within);
    EXPECT_EQ(minutes, c.out_minutes);
    EXPECT_EQ(seconds, c.out_seconds);
  }
  // Below the reserve a duration is capped to 0:00, which the checks make 0:01.
  int minutes = 5, seconds = 0;
  CapDuration(true, MaxAvailableTime(10 * kMiB, 4000, 224), minutes, seconds);
  DurationBoxes boxes{minutes, seconds};
  NoZeroDuration(boxes);
  EXPECT_EQ(*boxes.minutes, 0);
  EXPECT_EQ(*boxes.seconds, 1);
}

using Messages = std::vector<std::pair<UINT, UINT>>;

TEST(RecordingModel, TheDurationChecksTable) {
  // An empty optional stands for a box with no text, which is not the same as 0.
  const std::optional<int> empty;
  struct Case {
    const char* where;
    DurationCheck (*check)(DurationBoxes);
    DurationBoxes in;
    DurationBoxes out;
    Messages messages;
    bool stay;
  };
  // The first number of a message follows the wrong box: 61214 for empty seconds, 61216 for empty
  // minutes, 61218 for seconds above 59. The second goes with the value put in: 61215 with 0 and
  // 61217 with 1, except in the OK row that has 0 there. Leaving the page with an empty box
  // changes nothing and says nothing, but stays on the page.
  const Case cases[] = {
      {"seconds leave, minutes empty", CheckSecondsLeave, {empty, 5}, {0, 5}, {{61216, 61215}}, false},
      {"seconds leave, seconds empty", CheckSecondsLeave, {3, empty}, {3, 1}, {{61214, 61217}}, false},
      {"seconds leave, seconds 75", CheckSecondsLeave, {3, 75}, {3, 1}, {{61218, 61217}}, false},
      {"minutes leave, seconds empty", CheckMinutesLeave, {3, empty}, {3, 0}, {{61214, 61215}}, false},
      {"minutes leave, minutes empty", CheckMinutesLeave, {empty, 5}, {0, 5}, {{61216, 61215}}, false},
      {"leave, seconds empty", CheckPageLeave, {3, empty}, {3, empty}, {}, true},
      {"leave, minutes empty", CheckPageLeave, {empty, 5}, {empty, 5}, {}, true},
      {"leave, seconds 60", CheckPageLeave, {3, 60}, {3, 1}, {{61218, 61217}}, true},
      {"OK, seconds empty", CheckOk, {3, empty}, {3, 0}, {{61214, 61215}}, false},
      {"OK, minutes empty, seconds 5", CheckOk, {empty, 5}, {0, 5}, {{61216, 0}}, false},
      {"OK, minutes empty, seconds 0", CheckOk, {empty, 0}, {1, 0}, {{61216, 61217}}, false},
      {"leave, 3:59", CheckPageLeave, {3, 59}, {3, 59}, {}, false},
  };
  for (const Case& c : cases) {
    // The check takes the boxes by value, so the corrected ones come back in the result.
    const DurationCheck result = c.check(c.in);
    EXPECT_EQ(result.boxes.minutes, c.out.minutes) << c.where;
    EXPECT_EQ(result.boxes.seconds, c.out.seconds) << c.where;
    EXPECT_EQ(result.messages, c.messages) << c.where;
    EXPECT_EQ(result.stay, c.stay) << c.where;
  }
}

TEST(RecordingModel, NamesAndRecordTypes) {
  SYSTEMTIME now{2026, 1, 1, 5, 9, 7, 3, 0};
  // The name is day, hour, minute and second in two digits each: day 5 at 09:07:03 gives 05090703.
  // The folder is kept, and type 2 makes the extension .mp3.
  EXPECT_EQ(AutoRecordName("D:\\rec\\show.mpg", now, 0), "D:\\rec\\05090703.mpg");
  EXPECT_EQ(AutoRecordName("D:\\rec\\show.mpg", now, 2), "D:\\rec\\05090703.mp3");
  now.wDay = 25;
  now.wHour = 23;
  EXPECT_EQ(AutoRecordName("C:\\capture.mpg", now, 1), "C:\\25230703.mpg");
  EXPECT_EQ(WithRecordExtension("C:\\capture.mpg", true), "C:\\capture.mp3");
  EXPECT_EQ(WithRecordExtension("C:\\capture.mp3", false), "C:\\capture.mpg");
  struct Case {
    bool audio, video;
    int type;
  };
  // Both kinds and neither kind give the same type, 0.
  for (const Case& c : {Case{true, false, 2}, Case{false, true, 1}, Case{false, false, 0}, Case{true, true, 0}}) {
    EXPECT_EQ(RecTypeOf(c.audio, c.video), c.type);
  }
}

}  // namespace
}  // namespace zun::pages
