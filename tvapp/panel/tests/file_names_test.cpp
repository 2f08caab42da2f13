// Recording, split and still names over a set of taken names.
#include <gtest/gtest.h>

#include <set>

#include "panel/file_names.h"

namespace zun::panel {
namespace {

// The lambda holds its own copy of the set, so a temporary set may be passed, and names added
// later are not seen: the loop over stills builds a new predicate each time.
NameTaken TakenFrom(const std::set<std::string>& names) {
  return [names](const std::string& name) { return names.count(name) != 0; };
}

TEST(FileNamesTest, TimeBaseHasZerosForBlanksAfterTheFolderOnly) {
  // The fields run year, month, weekday, day, hour, minute, second, millisecond, so the base is
  // built from day 05, hour 09, minute 07 and second 03.
  const SYSTEMTIME now{2026, 1, 1, 5, 9, 7, 3, 0};
  EXPECT_EQ(TimeBase("D:\\", now), "D:\\05090703");
  EXPECT_EQ(TimeBase("D:\\My Films\\", now), "D:\\My Films\\05090703");
  const SYSTEMTIME late{2026, 1, 1, 25, 23, 59, 58, 0};
  EXPECT_EQ(TimeBase("C:\\", late), "C:\\25235958");
}

TEST(FileNamesTest, RecordingPartsAndCollisions) {
  struct Case {
    std::set<std::string> taken;
    const char* unique_base;
    const char* part0;
    const char* part1;
    const char* part2;
  };
  const Case cases[] = {
      {{}, "C:\\05090703", "C:\\05090703.mpg", "C:\\05090703_1.mpg", "C:\\05090703_2.mpg"},
      // A second recording in the same second: (1) behind the digits, and its parts follow.
      {{"C:\\05090703.mpg"},
       "C:\\05090703(1)",
       "C:\\05090703(1).mpg",
       "C:\\05090703(1)_1.mpg",
       "C:\\05090703(1)_2.mpg"},
      {{"C:\\05090703.mpg", "C:\\05090703(1).mpg"},
       "C:\\05090703(2)",
       "C:\\05090703(2).mpg",
       "C:\\05090703(2)_1.mpg",
       "C:\\05090703(2)_2.mpg"},
  };
  for (const Case& c : cases) {
    RecordingName name("C:\\05090703.mpg");
    // Runs before the part names, which are built on the base it settles: with two names taken the
    // base ends in (2), and part 1 in (2)_1.
    name.MakeUnique(TakenFrom(c.taken));
    EXPECT_EQ(name.Base(), c.unique_base);
    EXPECT_EQ(name.PartName(0, TakenFrom(c.taken)), c.part0);
    EXPECT_EQ(name.PartName(1, TakenFrom(c.taken)), c.part1);
    EXPECT_EQ(name.PartName(2, TakenFrom(c.taken)), c.part2);
  }
}

TEST(FileNamesTest, TakenPartNamesGetACounter) {
  RecordingName name("C:\\rec.mpg");
  EXPECT_EQ(name.PartName(1, TakenFrom({"C:\\rec_1.mpg", "C:\\rec_1(1).mpg"})), "C:\\rec_1(2).mpg");
  EXPECT_EQ(name.Base(), "C:\\rec");  // later parts never change the base
  // Part 0 is the exception: when its name is taken, the base moves to the new name as well.
  EXPECT_EQ(name.PartName(0, TakenFrom({"C:\\rec.mpg"})), "C:\\rec(1).mpg");
  EXPECT_EQ(name.Base(), "C:\\rec(1)");
  EXPECT_EQ(TemporaryRecordingPath("D:\\films\\a.mpg"), "D:\\ZunRecord.tmp");
}

TEST(FileNamesTest, StillNamesAdvanceToExhaustion) {
  EXPECT_EQ(NextNameCharacter('0'), '1');
  EXPECT_EQ(NextNameCharacter('9'), 'a');
  EXPECT_EQ(NextNameCharacter('z'), 'A');
  EXPECT_EQ(NextNameCharacter('Y'), 'Z');
  EXPECT_EQ(NextNameCharacter('Z'), 0);
  std::set<std::string> taken;
  std::string last;
  // 62 is 10 digits, 26 small and 26 capital letters. Each round takes the name just given, so the
  // base's last character, 0, moves one step on until it reaches Z.
  for (int i = 0; i < 62; ++i) {
    const auto name = FreeStillName("C:\\05090700", TakenFrom(taken));
    ASSERT_TRUE(name.has_value()) << i;
    taken.insert(*name);
    last = *name;
  }
  EXPECT_EQ(last, "C:\\0509070Z.bmp");
  EXPECT_FALSE(FreeStillName("C:\\05090700", TakenFrom(taken)).has_value());
  // A base ending in a later character starts there.
  EXPECT_EQ(FreeStillName("C:\\05090703", TakenFrom({"C:\\05090703.bmp"})), "C:\\05090704.bmp");
}

}  // namespace
}  // namespace zun::panel
