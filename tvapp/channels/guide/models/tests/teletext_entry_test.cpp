// The teletext windows' digit entry, page numbers, view commands and relayed messages.
#include "guide/teletext_entry.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/program_messages.h"

namespace zun::guide {
namespace {

// Digits (-1 for the timer) and the pages sent.
std::vector<int> PagesOf(const std::vector<int>& inputs) {
  DigitEntry entry;
  std::vector<int> pages;
  for (int input : inputs) {
    // Sampled before the step, because the step itself may start the timer; a digit that arrives
    // while no timer runs must ask for one.
    const bool running = entry.TimerRunning();
    const DigitEntry::Step step = input < 0 ? entry.OnTimer() : entry.OnDigit(input);
    if (input >= 0 && !running) {
      EXPECT_TRUE(step.start_timer);
    }
    if (step.page) pages.push_back(*step.page);
  }
  return pages;
}

TEST(DigitEntry, PagesFromDigitsAndTheTimer) {
  struct Case {
    std::vector<int> inputs;
    std::vector<int> pages;
  };
  // Each row starts with a fresh entry. In the last one the timer drops the lone 1, so 2, 0, 0
  // gives 0x200; a 1 left over would have sent 0x120 at the second 0.
  const Case cases[] = {
      {{1, 2, 3, -1}, {0x123}},
      {{1, 2, 3, 4}, {0x123}},  // the fourth digit sends 123 and is dropped
      {{1, 2, 3, 4, -1}, {0x123}},
      {{9, 5, -1}, {}},     // 95 is below 100
      {{9, 5, 0}, {0x95}},  // 950 reached: 95 is sent (the filter ignores it)
      {{8, 9, 9, -1}, {0x899}},
      {{9, 0, 0}, {0x90}},
      {{0, 9, 0, 0}, {0x90}},
      {{0, 0, 0, 0}, {}},
      {{1, -1, 2, 0, 0, -1}, {0x200}},
  };
  for (const Case& c : cases) EXPECT_EQ(PagesOf(c.inputs), c.pages);
}

TEST(DigitEntry, PageNumbersAndTheDialogsRange) {
  // Each decimal digit becomes one hex digit, so 123 turns into 0x123, which is 291.
  EXPECT_EQ(PageOfDecimal(123), 0x123);
  EXPECT_EQ(PageOfDecimal(899), 0x899);
  EXPECT_EQ(PageOfDecimal(100), 0x100);
  // The conversion does no range check; 95 converts although PageNumberAccepted takes only 100 to
  // 899, both ends included.
  EXPECT_EQ(PageOfDecimal(95), 0x95);
  for (int n : {99, 900, 0, -5}) EXPECT_FALSE(PageNumberAccepted(n)) << n;
  for (int n : {100, 899, 555}) EXPECT_TRUE(PageNumberAccepted(n)) << n;
}

TEST(TeletextCommands, KeysFlagsAndRelayedMessages) {
  EXPECT_EQ(KeyOfCommand(kCmdHome), 0x10);
  EXPECT_EQ(KeyOfCommand(kCmdHistoryBack), 0x44);
  EXPECT_EQ(KeyOfCommand(kCmdLastSubpage), 0x81);
  // Reveal maps to a flag and has no key, while Home has a key and gives flag 0.
  EXPECT_FALSE(KeyOfCommand(kCmdReveal));
  EXPECT_EQ(FlagOfCommand(kCmdReveal), 0x02u);
  EXPECT_EQ(FlagOfCommand(kCmdLockSubpage), 0x04u);
  EXPECT_EQ(FlagOfCommand(kCmdHome), 0u);
  EXPECT_TRUE(RelayedToView(WM_ZUN_DIGIT));
  // Four consecutive messages from WM_ZUN_FASTEXT_1 are relayed, so offset 3 is the last.
  EXPECT_TRUE(RelayedToView(WM_ZUN_FASTEXT_1 + 3));
  EXPECT_FALSE(RelayedToView(WM_ZUN_FASTEXT_1 + 4));
  EXPECT_EQ(KeyOfViewMessage(WM_ZUN_PROGRAM_STEP, 1), 0x04);
  EXPECT_EQ(KeyOfViewMessage(WM_ZUN_PROGRAM_STEP, 0), 0x02);
  EXPECT_EQ(KeyOfViewMessage(WM_ZUN_FASTEXT_1 + 1, 0), 0xE9);
  EXPECT_EQ(KeyOfViewMessage(WM_ZUN_FASTEXT_1 + 3, 0), 0xE8);
  // A digit message is relayed but yields no key.
  EXPECT_FALSE(KeyOfViewMessage(WM_ZUN_DIGIT, 3));
}

}  // namespace
}  // namespace zun::guide
