// The filter control wrappers on a built DVB-T graph: EIT.ini and the service-name list
// from the demultiplexer's program list, the wait for the program list with its cancel
// from another thread, and the wrappers' answers without their filters.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "graph_fixture.h"
#include "tvcore/audio_mixer.h"
#include "win/clock.h"
#include "win/paths.h"
#include "zun/testing/test_paths.h"

namespace zun::tvcore::testing {
namespace {

// The two flag fields are raw integers rather than bools, so a list can also carry values such as
// 2, 3 or -1, which the tests expect not to count as set.
struct Service {
  const char* name;
  int service_id;
  int present_following;
  int schedule;
};

// A program list as the TV program hands it to the demultiplexer.
class ProgramList {
 public:
  // Builds the nodes in one pass and links them in a second, because push_back may move the
  // vector's storage and leave earlier node addresses dangling. Index and PIDs follow from the
  // position: the third service gets index 3, video PID 0x103 and audio PID 0x203.
  explicit ProgramList(std::initializer_list<Service> services) {
    for (const Service& service : services) {
      DemuxProgram program{};
      program.index = static_cast<int>(programs_.size()) + 1;
      // Copies no terminator. A name shorter than the field ends in the zeros of the
      // value-initialised program, and a longer one is cut at the field's size.
      std::memcpy(program.name, service.name, std::min(std::strlen(service.name), sizeof(program.name)));
      program.serviceId = service.service_id;
      program.eitPresentFollowing = service.present_following;
      program.eitSchedule = service.schedule;
      program.videoPid = 0x100 + program.index;
      program.audioPid = 0x200 + program.index;
      programs_.push_back(program);
    }
    // Writing the bound as i + 1 < size keeps an empty list from wrapping around, as size - 1
    // would. The last node keeps its null next.
    for (std::size_t i = 0; i + 1 < programs_.size(); ++i) programs_[i].next = &programs_[i + 1];
    list_.count = static_cast<int>(programs_.size());
    list_.head = programs_.empty() ? nullptr : &programs_.front();
    list_.tail = programs_.empty() ? nullptr : &programs_.back();
  }
  // The answer points into this object, and its nodes into programs_, so it is valid only while
  // the ProgramList lives. A copied ProgramList would still point at the original's nodes.
  const DemuxProgramList* Get() const { return &list_; }

 private:
  std::vector<DemuxProgram> programs_;
  DemuxProgramList list_{};
};

// Reads in binary mode so that the comparison with a fixture covers line endings too. A file that
// cannot be opened gives an empty string.
std::string EitIni() {
  char windows[MAX_PATH] = {};
  GetWindowsDirectory(windows, sizeof(windows));
  std::ifstream file(zun::win::HostPath(std::string(windows) + "\\EIT.ini"), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Fixture(const std::string& name) {
  std::ifstream file(zun::testing::SourceDir() / "tvapp/core/graph/tests/data" / name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class WrappersTest : public GraphTestBase {
 protected:
  // The capture device has to be registered before the build. The result is stored because gtest's
  // ASSERT macros cannot be used in a constructor; each test asserts built_ first.
  WrappersTest() {
    AddTsCaptureDevice(L"Quillorex Transport Stream Capture");
    built_ = manager_.BuildDVBTGraph();
  }
  CGraphManager manager_{""};
  int built_ = 0;
};

TEST_F(WrappersTest, EitIniAndTheServiceListFollowTheProgramList) {
  ASSERT_EQ(built_, 1);
  EXPECT_EQ(manager_.WriteEITFlags(), nullptr) << "no list yet: nothing written";
  // Only the value 1 counts as a flag. Present/following is set for Alpha and Delta (Echo's 2 does
  // not count), schedule for Alpha, Bravo and Echo, which gives the counts 2 and 3. Charlie has
  // neither and gets no node.
  ProgramList list{{"Alpha", 0x1001, 1, 1},
                   {"Bravo", 0x1002, 0, 1},
                   {"Charlie", 0x1003, 0, 0},
                   {"Delta", 0x1004, 1, 0},
                   {"Echo", 0x1005, 2, 1}};
  manager_.SetDemuxProgramList(list.Get());
  const EitServiceNode* head = manager_.WriteEITFlags();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(EitIni(), Fixture("eit_five_services.ini"));
  EXPECT_EQ(head->pfCount, 2);
  EXPECT_EQ(head->scheduleCount, 3);
  const auto pf = PresentFollowingNodes(head);
  ASSERT_EQ(pf.size(), 2u);
  EXPECT_STREQ(pf[0]->pfName, "Alpha");
  EXPECT_STREQ(pf[1]->pfName, "Delta");
  EXPECT_EQ(pf[1]->pfServiceId, 0x1004);
  const auto schedule = ScheduleNodes(head);
  ASSERT_EQ(schedule.size(), 3u);
  EXPECT_STREQ(schedule[1]->scheduleName, "Bravo");
  EXPECT_STREQ(schedule[2]->scheduleName, "Echo");
  EXPECT_STREQ(head->next->pfName, "") << "a schedule-only service leaves its present/following fields unset";
  int nodes = 0;
  // The next chain runs through every node whichever flag it has: Alpha, Bravo, Delta, Echo, then
  // the empty one.
  for (const EitServiceNode* node = head; node != nullptr; node = node->next) ++nodes;
  EXPECT_EQ(nodes, 5) << "four flagged services and the empty last node";

  // A shorter list rewrites the counts; the keys of the longer list stay unread.
  ProgramList shorter{{"Foxtrot", 0x2001, 1, 1}};
  manager_.SetDemuxProgramList(shorter.Get());
  head = manager_.WriteEITFlags();
  EXPECT_EQ(EitIni(), Fixture("eit_after_shorter_list.ini"));
  EXPECT_EQ(head->pfCount, 1);
  EXPECT_EQ(head->scheduleCount, 1);
  // One node for Foxtrot and the empty last node, with nothing left from the longer list.
  ASSERT_NE(head->next, nullptr);
  EXPECT_EQ(head->next->next, nullptr);
}

TEST_F(WrappersTest, AListWithoutGuideFlagsWritesZeroCounts) {
  ASSERT_EQ(built_, 1);
  // Bravo's 3 and -1 are non-zero yet count as unset, so the head is already the empty last node
  // and has no next.
  ProgramList list{{"Alpha", 1, 0, 0}, {"Bravo", 2, 3, -1}};
  manager_.SetDemuxProgramList(list.Get());
  const EitServiceNode* head = manager_.WriteEITFlags();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->pfCount, 0);
  EXPECT_EQ(head->scheduleCount, 0);
  EXPECT_EQ(head->next, nullptr);
  EXPECT_EQ(EitIni(), Fixture("eit_no_flags.ini"));
}

// Sleeps like the virtual clock, and at the chosen sleep lets another thread act before
// the sleeper goes on.
class MeetingClock final : public zun::win::Clock {
 public:
  // meeting_sleep counts from 1: with 25, the meeting runs inside the 25th call of SleepFor.
  MeetingClock(int meeting_sleep, std::function<void()> meeting)
      : meeting_sleep_(meeting_sleep), meeting_(std::move(meeting)) {}
  std::chrono::system_clock::time_point Now() override { return inner_.Now(); }
  std::chrono::nanoseconds Elapsed() override { return inner_.Elapsed(); }
  void SleepFor(std::chrono::nanoseconds duration) override {
    // The equality test lets the meeting run once only. Joining before the inner sleep means its
    // effects are complete when the sleeper goes on, so the test does not depend on thread timing.
    if (++sleeps_ == meeting_sleep_) {
      std::thread other(meeting_);
      other.join();
    }
    inner_.SleepFor(duration);
  }
  // Passed straight through: these waits are not counted in sleeps_ and never start the meeting.
  bool WaitFor(std::optional<std::chrono::nanoseconds> timeout, const zun::win::BlockingProbe& probe) override {
    return inner_.WaitFor(timeout, probe);
  }
  int Sleeps() const { return sleeps_; }

 private:
  zun::win::VirtualClock inner_;
  int meeting_sleep_;
  std::function<void()> meeting_;
  int sleeps_ = 0;
};

TEST_F(WrappersTest, WaitForProgramListEndsOnACancelFromAnotherThread) {
  ASSERT_EQ(built_, 1);
  manager_.ResetDemux();
  MeetingClock clock(25, [this] { manager_.CancelWait(); });
  zun::win::ScopedClock scoped(clock);
  // A cancelled wait answers 1, the same as a list that is there, so the result alone does not
  // tell the two apart.
  EXPECT_EQ(manager_.WaitForProgramList(), 1);
  EXPECT_EQ(clock.Sleeps(), 25) << "the poll after the cancel ends the wait";
}

TEST_F(WrappersTest, ACancelBetweenTheResetAndTheWaitIsKept) {
  ASSERT_EQ(built_, 1);
  zun::win::VirtualClock clock;
  zun::win::ScopedClock scoped(clock);
  manager_.ResetDemux();
  manager_.CancelWait();
  EXPECT_EQ(manager_.WaitForProgramList(), 1);
  // The cancel is noticed before the first sleep, so no virtual time passes.
  EXPECT_EQ(clock.Elapsed(), std::chrono::nanoseconds(0));
}

TEST_F(WrappersTest, WaitForProgramListGivesUpAfter8000Polls) {
  ASSERT_EQ(built_, 1);
  zun::win::VirtualClock clock;
  zun::win::ScopedClock scoped(clock);
  manager_.ResetDemux();
  EXPECT_EQ(manager_.WaitForProgramList(), 0);
  // 8000 sleeps of 10 ms make 80 seconds, which pass on the virtual clock only.
  EXPECT_EQ(clock.Elapsed(), std::chrono::milliseconds(8000 * 10));
  ProgramList list{{"Alpha", 1, 1, 0}};
  manager_.SetDemuxProgramList(list.Get());
  EXPECT_EQ(manager_.WaitForProgramList(), 1) << "a list there already ends the wait at once";
}

// The dump interface answers plain integers: a file that cannot be made and a start
// without a file are failures, not success codes.
TEST_F(WrappersTest, DumpFailuresAreReportedAsFailures) {
  ASSERT_EQ(built_, 1);
  EXPECT_EQ(manager_.DumpOpen("Q:\\no such folder\\DVBTData.dmp", 1), 0) << "no file could be made";
  EXPECT_EQ(manager_.DumpStart(), 0) << "no file is open";
  // The two failed calls together show a single box.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Please select a file to save!"}));
  const std::filesystem::path dump = zun::testing::ScratchDir() / "DVBTData.dmp";
  EXPECT_EQ(manager_.DumpOpen(dump.c_str(), 1), 1);
  // The full 1 MiB (1,048,576 bytes) is there before DumpStart is called.
  EXPECT_EQ(std::filesystem::file_size(dump), 1u << 20) << "pre-allocated";
  EXPECT_EQ(manager_.DumpStart(), 1);
  EXPECT_EQ(manager_.DumpStop(), 1);
  // The count covers dumped data, not the pre-allocated size, so it is 0 here.
  EXPECT_EQ(manager_.DumpGetBytes(), 0);
}

// The window includes the mixer and the graph manager together; both show their boxes
// with the one caption.
TEST(MessageCaption, TheMixerAndTheGraphManagerShareOneCaption) {
  EXPECT_STREQ(kMessageCaption, "ZunDTV DVB-T");
}

TEST(WrappersWithoutGraph, AnswerNothingAndShowNothing) {
  zun::win::ScriptedMessageBoxes boxes;
  // Installed before the manager is created, so that a box from any call below would be recorded
  // and fail the last check.
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  CGraphManager manager("");
  EXPECT_EQ(manager.WaitForProgramList(), 0);
  EXPECT_EQ(manager.GetDemuxProgramList(), nullptr);
  EXPECT_EQ(manager.WriteEITFlags(), nullptr);
  EXPECT_EQ(manager.GetEitInterface(), nullptr);
  EXPECT_EQ(manager.TtxAddView(nullptr), 0);
  EXPECT_EQ(manager.TtxHitTest(nullptr, 1, 1), nullptr);
  EXPECT_EQ(manager.ResetTtxPages(), 0);
  EXPECT_EQ(manager.SetMuxMode(2), 0);
  EXPECT_EQ(manager.AudioOnly(), 0);
  EXPECT_EQ(manager.DumpGetBytes(), 0);
  // The position calls answer -1 here, since 0 would be a real position, the start.
  EXPECT_EQ(manager.SeekTo(0), -1);
  EXPECT_EQ(manager.GetPositionSeconds(), -1);
  LONGLONG position = 0;
  // Without a graph the playback counts as ended.
  EXPECT_EQ(manager.IsPlaybackAtEnd(&position), 1);
  EXPECT_EQ(manager.Run(), 0);
  EXPECT_EQ(manager.Stop(), 0);
  EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
}  // namespace zun::tvcore::testing
