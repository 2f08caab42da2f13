// The remote control on the virtual clock: keys as the TV window's commands, their repeat
// and debounce, password mode, mouse emulation and the power key.
#include <gtest/gtest.h>

#include <chrono>

#include "brisko/remote_keys.h"
#include "brisko_fakes.h"
#include "ui/program_messages.h"
#include "win/clock.h"

namespace {

using namespace std::chrono_literals;
using zun::brisko::RemoteKeys;
using namespace zun::brisko::testing;

std::string Message(UINT message, WPARAM wparam, LPARAM lparam = 0) {
  return std::to_string(message - WM_USER) + " " + std::to_string(wparam) + " " + std::to_string(lparam);
}

class RemoteTest : public ::testing::Test {
 protected:
  RemoteTest() {
    clock_.Advance(10s);  // tick counts as on a machine that has been up a while
    tv_.Create("ZunTV DVB-T");
    host_.tv = tv_.Handle();
  }
  // Holds `code` for `polls` polls of 100 ms (the receiver reports it at each), then lets
  // it go for `gap_polls` polls.
  void Hold(BYTE code, int polls, int gap_polls = 4) {
    for (int i = 0; i < polls; ++i) Poll(code);
    for (int i = 0; i < gap_polls; ++i) Poll(0);
  }
  void Poll(BYTE code) {
    if (code != 0) board_.codes.push_back(code);
    remote_.OnPoll();
    clock_.Advance(100ms);
  }

  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_{clock_};
  Recorder tv_;
  FakeBoard board_;
  FakePointer pointer_;
  FakeHost host_;
  RemoteKeys remote_{board_, &pointer_, host_, 800, 600};
};

TEST_F(RemoteTest, EveryCommandKeyPostsItsMessages) {
  const struct {
    BYTE code;
    std::vector<std::string> messages;
  } cases[] = {
      {6, {Message(WM_ZUN_PASSWORD_CANCEL, 0), Message(WM_ZUN_FASTEXT_4, 0)}},
      {18, {Message(WM_ZUN_AUDIO_CHANNEL, 0)}},
      {26, {Message(WM_ZUN_FULLSCREEN, 0)}},
      {34, {Message(WM_ZUN_PREVIEW, 0)}},
      {42, {Message(WM_ZUN_MUTE, 0)}},
      {50, {Message(WM_ZUN_PLAYBACK, 0)}},
      {58, {Message(WM_ZUN_PASSWORD_OK, 0), Message(WM_ZUN_FASTEXT_3, 0)}},
      {66, {Message(WM_ZUN_TELETEXT, 0)}},
      {70, {Message(WM_ZUN_PROGRAM_STEP, 0)}},
      {98, {Message(WM_ZUN_SHOW_NUMBER, 0)}},
      {106, {Message(WM_ZUN_FORWARD, 0)}},
      {114, {Message(WM_ZUN_TIMESHIFT, 0)}},
      {122, {Message(WM_ZUN_VOLUME, 0)}},
      {130, {Message(WM_ZUN_SWITCH_SOURCE, 0)}},
      {134, {Message(WM_ZUN_FASTEXT_2, 0)}},
      {170, {Message(WM_ZUN_BACKWARD, 0)}},
      {178, {Message(WM_ZUN_RECORD, 0)}},
      {186, {Message(WM_ZUN_FASTEXT_1, 0)}},
      {198, {Message(WM_ZUN_PROGRAM_STEP, 1)}},
      {226, {Message(WM_ZUN_ACTIVATE_SELECTED, 0)}},
      {234, {Message(WM_ZUN_SNAPSHOT, 0)}},
      {242, {Message(WM_ZUN_STOP, 0)}},
      {250, {Message(WM_ZUN_VOLUME, 1)}},
      {10, {}},
      {194, {}},
      {7, {}},  // no key of the remote
      {138, {Message(WM_ZUN_DIGIT, 1)}},
      {74, {Message(WM_ZUN_DIGIT, 2)}},
      {202, {Message(WM_ZUN_DIGIT, 3)}},
      {146, {Message(WM_ZUN_DIGIT, 4)}},
      {82, {Message(WM_ZUN_DIGIT, 5)}},
      {210, {Message(WM_ZUN_DIGIT, 6)}},
      {154, {Message(WM_ZUN_DIGIT, 7)}},
      {90, {Message(WM_ZUN_DIGIT, 8)}},
      {218, {Message(WM_ZUN_DIGIT, 9)}},
      {162, {Message(WM_ZUN_DIGIT, 0)}},
  };
  for (const auto& c : cases) {
    Hold(c.code, 1);
    EXPECT_EQ(tv_.Take(), c.messages) << int{c.code};
  }
  EXPECT_TRUE(pointer_.events.empty()) << "no mouse while the TV window exists";
}

TEST_F(RemoteTest, HeldKeysRepeatOnlyWhereTheyShould) {
  Hold(250, 13);  // 1.2 s of Volume up
  EXPECT_EQ(tv_.Take(), std::vector<std::string>(4, Message(WM_ZUN_VOLUME, 1))) << "every 400 ms";
  Hold(42, 13);  // Mute
  EXPECT_EQ(tv_.Take(), std::vector<std::string>{Message(WM_ZUN_MUTE, 0)});
  Hold(90, 9);  // digit 8
  EXPECT_EQ(tv_.Take(), std::vector<std::string>(3, Message(WM_ZUN_DIGIT, 8)));
  // Each key taken is acknowledged, and the flag lowered when none is there.
  ASSERT_GE(board_.flags.size(), 2u);
  EXPECT_EQ(board_.flags.back(), 0u);
}

TEST_F(RemoteTest, InPasswordModeOnlyDigitsOkAndCancelPass) {
  remote_.SetRestricted(true);
  for (BYTE code : {42, 250, 26, 74, 58, 6}) Hold(code, 1);
  EXPECT_EQ(tv_.Take(), (std::vector<std::string>{Message(WM_ZUN_DIGIT, 2, 2), Message(WM_ZUN_PASSWORD_OK, 0),
                                                  Message(WM_ZUN_PASSWORD_CANCEL, 0)}));
  host_.tv = nullptr;
  Hold(74, 1);
  EXPECT_TRUE(pointer_.events.empty()) << "no mouse in password mode";
  remote_.SetRestricted(false);
  host_.tv = tv_.Handle();
  Hold(42, 1);
  EXPECT_EQ(tv_.Take(), std::vector<std::string>{Message(WM_ZUN_MUTE, 0)});
}

TEST_F(RemoteTest, WithoutTheTvWindowNumberKeysDriveThePointer) {
  host_.tv = nullptr;
  // 800 x 600: steps of 3 across and 3 down.
  for (BYTE code : {74, 90, 146, 210, 138, 202, 154, 218, 82}) Hold(code, 1);
  EXPECT_EQ(pointer_.events,
            (std::vector<std::string>{"move 400,297", "move 400,300", "move 397,300", "move 400,300", "move 397,297",
                                      "move 400,294", "move 397,297", "move 400,300", "down"}));
  EXPECT_TRUE(tv_.Take().empty());
  // The pointer stays on the screen.
  pointer_.at = POINT{1, 599};
  pointer_.events.clear();
  Hold(154, 1);
  EXPECT_EQ(pointer_.events, std::vector<std::string>{"move 0,600"});
}

TEST_F(RemoteTest, TheClickKeyClicksOnceOrTwice) {
  host_.tv = nullptr;
  auto ticks = [&](int count) {
    for (int i = 0; i < count; ++i) {
      remote_.OnClickTick();
      clock_.Advance(10ms);
    }
  };
  board_.codes.push_back(162);
  remote_.OnPoll();
  EXPECT_EQ(host_.timers.back(), "start 6 10");
  ticks(29);
  EXPECT_TRUE(pointer_.events.empty()) << "not yet 300 ms";
  ticks(3);
  EXPECT_EQ(pointer_.events, (std::vector<std::string>{"down", "up"}));
  EXPECT_EQ(host_.timers.back(), "stop 6");
  pointer_.events.clear();
  board_.codes.push_back(162);
  remote_.OnPoll();
  clock_.Advance(100ms);
  board_.codes.push_back(162);
  remote_.OnPoll();
  ticks(1);
  EXPECT_EQ(pointer_.events, (std::vector<std::string>{"down", "up", "down", "up"}));
  EXPECT_EQ(host_.timers.back(), "stop 6");

  // The click timer held up for 400 ms after a second press (a busy system): the pair is
  // still a double click.
  pointer_.events.clear();
  auto press = [&](std::chrono::milliseconds then) {
    board_.codes.push_back(162);
    remote_.OnPoll();
    clock_.Advance(then);
  };
  press(100ms);
  press(400ms);
  ticks(1);
  EXPECT_EQ(pointer_.events, (std::vector<std::string>{"down", "up", "down", "up"}));
  EXPECT_EQ(host_.timers.back(), "stop 6");
  // A third press before the timer came starts the count anew: one click after the window.
  pointer_.events.clear();
  press(100ms);
  press(100ms);
  press(0ms);
  ticks(40);
  EXPECT_EQ(pointer_.events, (std::vector<std::string>{"down", "up"}));
  pointer_.events.clear();
  ticks(40);
  EXPECT_TRUE(pointer_.events.empty());
}

TEST_F(RemoteTest, ThePowerKeyClosesStartsAndOffersThePowerOff) {
  Hold(2, 1);  // closes the TV program and arms
  EXPECT_EQ(tv_.Take(), std::vector<std::string>{Message(WM_ZUN_CLOSE_TV, 0)});
  EXPECT_TRUE(remote_.PowerArmed());
  EXPECT_EQ(host_.timers.back(), "start 5 500");
  host_.tv = nullptr;  // the TV program has closed
  for (int tick = 0; tick < 7; ++tick) remote_.OnPowerArmTick();
  clock_.Advance(4200ms - 500ms);  // a second press 4.2 s after the first
  Hold(2, 1);
  EXPECT_EQ(host_.countdowns, 1);
  EXPECT_EQ(host_.shutdowns, 1);
  EXPECT_EQ(host_.launches, 0);

  // Pressed again within 4 s of closing, the power key starts the TV program again.
  host_.tv = tv_.Handle();
  clock_.Advance(5s);
  Hold(2, 1);
  host_.tv = nullptr;
  clock_.Advance(600ms);
  Hold(2, 1);
  EXPECT_EQ(host_.launches, 1);
  EXPECT_FALSE(remote_.PowerArmed());

  // A cancelled countdown does not power off; the arming runs out after nine ticks.
  host_.tv = tv_.Handle();
  clock_.Advance(5s);
  Hold(2, 1);
  host_.tv = nullptr;
  for (int tick = 0; tick < 8; ++tick) remote_.OnPowerArmTick();
  clock_.Advance(4100ms - 500ms);
  host_.countdown_cancelled = true;
  Hold(2, 1);
  EXPECT_EQ(host_.countdowns, 2);
  EXPECT_EQ(host_.shutdowns, 1);
  clock_.Advance(5s);
  remote_.OnPowerArmTick();
  EXPECT_FALSE(remote_.PowerArmed());
  EXPECT_EQ(host_.timers.back(), "stop 5");
}

}  // namespace
