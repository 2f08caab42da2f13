/*
 * Checks the calculations behind the dump page and the analog video page without windows or a
 * graph. For dumps, free bytes become megabytes, and these decide both the drive's text and the
 * sizes its slider offers. For analog video, the tests cover picture control steps, the frame
 * sizes of the two families of standards, bit rates and the texts built from them.
 */
#include <gtest/gtest.h>

#include "pages/analog_model.h"
#include "pages/dump_model.h"

namespace zun::pages {
namespace {

constexpr std::uint64_t kMiB = 1048576;

TEST(DumpModel, DrivesTheirTextsAndSizes) {
  struct Case {
    std::optional<std::uint64_t> free;
    const char* item;
    DumpSizes sizes;
  };
  // 40 MB are held back: 5000 free gives 4960 in the text, while the largest dump stops at 4096.
  // 340 leaves exactly the smallest size of 300. 250 leaves 210, too little, so the drive offers
  // nothing, like one whose free space is unknown.
  const Case cases[] = {
      {5000 * kMiB, "D:\\ 4960 MB AVAILABLE", {300, 4096, true}},
      {250 * kMiB, "D:\\ INSUFFICIENT SPACE", {0, 0, false}},
      {340 * kMiB, "D:\\ 300 MB AVAILABLE", {300, 300, true}},
      {1000 * kMiB, "D:\\ 960 MB AVAILABLE", {300, 960, true}},
      {std::nullopt, "D:\\ INSUFFICIENT SPACE", {0, 0, false}},
  };
  for (const Case& c : cases) {
    const int mb = FreeMegabytes(c.free);
    EXPECT_EQ(DumpDriveItem('D', mb), c.item);
    const DumpSizes sizes = DumpSizesFor(mb);
    EXPECT_EQ(sizes.chosen, c.sizes.chosen) << c.item;
    EXPECT_EQ(sizes.largest, c.sizes.largest) << c.item;
    EXPECT_EQ(sizes.slider_enabled, c.sizes.slider_enabled) << c.item;
  }
  EXPECT_EQ(DumpPathOf("E:\\ 960 MB AVAILABLE"), "E:\\DVBTData.dmp");
  // A, B and the CD drive are left out; remote drives are offered.
  const auto letters = DumpDriveLetters(0b11111111, [](char l) -> UINT { return l == 'E' ? 5 : l == 'F' ? 4 : 3; });
  // The mask's eight bits stand for A to H.
  EXPECT_EQ(letters, (std::vector<char>{'C', 'D', 'F', 'G', 'H'}));
  EXPECT_FALSE(DumpFinished(299 * static_cast<LONGLONG>(kMiB), 300));
  EXPECT_TRUE(DumpFinished(300 * static_cast<LONGLONG>(kMiB), 300));
  // Zero bytes of a zero size do not count as finished, although the size is reached.
  EXPECT_FALSE(DumpFinished(0, 0));
}

TEST(AnalogModel, ProcAmpStepsAndEdits) {
  struct Case {
    int value;
    bool down;
    int stepped;
  };
  // A step is 39: 5000 becomes 4961 or 5039. Near the ends it is cut to the range 0 to 10000, so
  // 20 - 39 gives 0 and 9990 + 39 gives 10000.
  for (const Case& c : {Case{20, true, 0}, Case{9990, false, 10000}, Case{5000, true, 4961}, Case{5000, false, 5039},
                        Case{0, true, 0}, Case{10000, false, 10000}}) {
    EXPECT_EQ(StepProcAmp(c.value, c.down), c.stepped) << c.value;
  }
  // The edit scales 0..10000 to 0..255 and drops the fraction: 5000 * 255 / 10000 is 127.5, shown
  // as 127, and 39 gives 0.99, shown as 0.
  EXPECT_EQ(ProcAmpEdit(5000), 127);
  EXPECT_EQ(ProcAmpEdit(10000), 255);
  EXPECT_EQ(ProcAmpEdit(39), 0);
}

TEST(AnalogModel, FamiliesSizesAndRates) {
  // NTSC-M, NTSC-J, PAL-M and PAL-N have the five 60-field sizes; the others four.
  const int family0[] = {0, 1, 2, 6, -1};
  // Position -1, a list without a choice, counts as family 0.
  for (const int position : family0) EXPECT_EQ(FamilyOfPosition(position), 0) << position;
  for (const int position : {3, 4, 5, 7, 8}) EXPECT_EQ(FamilyOfPosition(position), 1) << position;
  EXPECT_EQ(FrameSizeText(FrameSizes(0).front()), "320   X   240");
  EXPECT_EQ(FrameSizeText(FrameSizes(0).back()), "720   X   480");
  EXPECT_EQ(FrameSizeText(FrameSizes(1).front()), "352   X   288");
  EXPECT_EQ(FrameSizeText(FrameSizes(1).back()), "720   X   576");
  struct Case {
    int family, quality, size;
    unsigned rate;
  };
  // Sizes count from 1. Size 5 exists in family 0 but not in family 1, where the rate is 0, as it
  // is for quality 4.
  for (const Case& c : {Case{1, 1, 4, 6000}, Case{1, 3, 2, 2025}, Case{0, 2, 4, 3500}, Case{0, 1, 5, 6000},
                        Case{1, 1, 5, 0}, Case{0, 4, 1, 0}}) {
    EXPECT_EQ(VideoBitRate(c.family, c.quality, c.size), c.rate);
  }
  EXPECT_EQ(RecordingInformation(1, 1, 4),
            "Recording Infomation:\n\nAudio Bit Rate: 224  KBit/s\nVideo Bit Rate: 6000  KBit/s");
  // Quality 0 has no video rate, so the text ends after the audio line.
  EXPECT_EQ(RecordingInformation(1, 0, 4), "Recording Infomation:\n\nAudio Bit Rate: 224  KBit/s\n");
  EXPECT_TRUE(NeedsSuggestion(0, 4, 1));   // 640 x 480
  EXPECT_FALSE(NeedsSuggestion(0, 4, 0));  // not with ShowMessage 0
  EXPECT_FALSE(NeedsSuggestion(0, 3, 1));  // 640 x 240
  EXPECT_TRUE(NeedsSuggestion(1, 4, 1));   // 720 x 576
}

}  // namespace
}  // namespace zun::pages
