// The scan workers against a tuner and demultiplexer of the test's own: which channels and
// frequencies they try, what they keep, and how a stop ends them after the tune or wait
// under way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "channelsettings/records.h"
#include "channelsettings/scan_plan.h"
#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "scan_fakes.h"

namespace zun::channels {
namespace {

using testing::FakeScanPort;
using testing::RecordedEvents;

// A location page with one channel per frequency, and an empty group index. The tests declare it
// before their ScanWorker, so the worker is destroyed first and the records it was given outlive
// it.
struct Page {
  FreqPage* page = NewPage();
  GroupIndex* groups = NewGroupIndex();
  explicit Page(std::vector<int> frequencies, int start = 474000, int end = 500000) {
    page->id = 1;
    page->scanStartKHz = start;
    page->scanEndKHz = end;
    page->bandwidthMHz = 8;
    std::memcpy(page->name, "Simulated Band", 14);
    int id = 1;
    for (int frequency : frequencies) {
      // Ids count from 1 in list order, while ChannelAt() counts from 0, so the channel at 0 has
      // id 1.
      FreqChannel* channel = NewChannel();
      channel->id = id++;
      channel->frequencyKHz = frequency;
      AddNewChannel(page, channel);
    }
  }
  // FreeGroupIndex() leaves the index itself to be handed to FreeOneGroup(), so these two calls
  // cannot change places.
  ~Page() {
    FreePage(page);
    FreeGroupIndex(groups);
    FreeOneGroup(groups);
  }
};

// Polls once a millisecond for at most ten seconds and returns silently when the time is up. A
// test that depends on the end has to check Done() itself or see it in the results.
void WaitDone(const ScanWorker& worker) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!worker.Done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<std::string> Names(const FreqChannel* channel) {
  std::vector<std::string> names;
  const FreqProgram* program = channel->firstProgram;
  // The count ends the walk as well as null does, because once the page's programs are chained,
  // next leads on from a channel's last program into the following channel.
  for (int i = 0; program != nullptr && i < channel->programCount; ++i, program = program->next) {
    names.push_back(program->name);
  }
  return names;
}

TEST(QuickScanWorker, VisitsEveryChannelAndKeepsTheServicesOfThoseThatLock) {
  FakeScanPort port;
  // The first transmitter stands 166 kHz above the channel's 474000, so the difference has to turn
  // up as the channel's offset. Nothing sends on 482000, which must be reported empty without
  // ending the scan.
  port.transmitters = {{474166, {{"One", 0x100, 0x101}, {"Two", 0x110, 0x111}, {"Radio", 0, 0x121}}},
                       {490000, {{"Four", 0x200, 0x201}, {"Five", 0x210, 0x211}}}};
  RecordedEvents events;
  Page band({474000, 482000, 490000});
  ScanWorker worker(port, events);
  ASSERT_TRUE(worker.StartQuickScan(band.page, band.groups, false));
  WaitDone(worker);
  worker.Join();
  EXPECT_EQ(events.Events(), (std::vector<std::string>{"start 0", "row 0 found", "start 1", "row 1 empty", "start 2",
                                                       "row 2 found", "finished"}));
  EXPECT_EQ(Names(ChannelAt(band.page, 0)), (std::vector<std::string>{"One", "Two", "Radio"}));
  EXPECT_EQ(ChannelAt(band.page, 0)->offsetKHz, 166);
  EXPECT_EQ(ChannelAt(band.page, 1)->servicesFound, 0);
  EXPECT_EQ(Names(ChannelAt(band.page, 2)), (std::vector<std::string>{"Four", "Five"}));
  // The window builds the chain and the group when it hears the end.
  EXPECT_EQ(ChainPagePrograms(band.page)->programNumber, 1);
  // Numbers run on across the channels: the three programs at 474000 take 1 to 3, the empty
  // channel takes none, and the two at 490000 take 4 and 5.
  EXPECT_EQ(ChannelAt(band.page, 2)->lastProgram->programNumber, 5);
}

TEST(QuickScanWorker, AStopEndsTheTuneUnderWayAndKeepsWhatWasFound) {
  FakeScanPort port;
  port.transmitters = {{474000, {{"One", 0x100, 0x101}}}};
  port.hold_frequency = 482000;
  RecordedEvents events;
  Page band({474000, 482000, 490000});
  ScanWorker worker(port, events);
  ASSERT_TRUE(worker.StartQuickScan(band.page, band.groups, false));
  // Once the port holds, the worker is inside the tune of 482000. Without this wait the stop could
  // come before that tune, and the list of tuned frequencies would vary from run to run.
  port.WaitUntilHolding();
  EXPECT_FALSE(worker.Done());
  worker.Stop();
  WaitDone(worker);
  ASSERT_TRUE(worker.Done());
  worker.Join();
  EXPECT_EQ(port.Tuned(), (std::vector<int>{474000, 482000}));
  EXPECT_EQ(Names(ChannelAt(band.page, 0)), (std::vector<std::string>{"One"}));
  EXPECT_EQ(events.Events().back(), "finished");
  // A second scan may start once the first has ended.
  EXPECT_TRUE(worker.StartQuickScan(band.page, band.groups, false));
  // The port still holds 482000, so the second scan would not end by itself.
  worker.Stop();
  WaitDone(worker);
}

TEST(QuickScanWorker, AStopEndsAWaitForTheServiceList) {
  FakeScanPort port;
  port.transmitters = {{474000, {{"One", 0x100, 0x101}}}};
  // Here the tune returns and the wait that follows it is held, so 474000 is tuned and yet nothing
  // is kept from it.
  port.hold_wait = true;
  RecordedEvents events;
  Page band({474000, 482000});
  ScanWorker worker(port, events);
  ASSERT_TRUE(worker.StartQuickScan(band.page, band.groups, false));
  port.WaitUntilHolding();
  worker.Stop();
  WaitDone(worker);
  EXPECT_TRUE(worker.Done());
  EXPECT_EQ(port.Tuned(), (std::vector<int>{474000}));
  EXPECT_EQ(ChannelAt(band.page, 0)->servicesFound, 0);
}

TEST(QuickScanWorker, IncrementMergesOnlyNewServices) {
  FakeScanPort port;
  port.transmitters = {{474000, {{"One", 0x100, 0x101}, {"New", 0x140, 0x141}}}};
  RecordedEvents events;
  Page band({474000});
  FreqChannel* channel = ChannelAt(band.page, 0);
  // The known program equals the transmitter's "One" in name and both pids, so the merge has to
  // pass over it and append only "New", with the next id, 2.
  FreqProgram* known = NewProgram();
  known->id = 1;
  std::memcpy(known->name, "One", 3);
  known->videoPid = 0x100;
  known->audioPid = 0x101;
  AddNewProgram(channel, known);
  ScanWorker worker(port, events);
  ASSERT_TRUE(worker.StartQuickScan(band.page, band.groups, true));
  WaitDone(worker);
  EXPECT_EQ(Names(channel), (std::vector<std::string>{"One", "New"}));
  EXPECT_EQ(channel->lastProgram->id, 2);
}

// From 474000 to 484000: Standard 8 MHz tries 482000 and 490000 (the first beyond the end
// is still tried); Exactitude steps 1000 kHz and goes on 4000 kHz above a hit.
TEST(AllChannelWorker, StepsAcrossTheRangeAndKeepsTheFrequenciesWithServices) {
  struct Case {
    int mode;
    std::map<int, std::vector<FakeScanPort::Service>> transmitters;
    std::vector<int> tried;
    std::vector<int> kept;
  };
  // The Exactitude case in numbers: 474000 + 1000 = 475000 is empty, 476000 hits, so 480000 comes
  // next, then 481000 hits and leads to 485000. That lies beyond the end at 484000, is tried once,
  // and the scan ends.
  const std::vector<Case> cases = {
      {kScanStandard, {{490000, {{"A", 0x100, 0x101}}}}, {482000, 490000}, {490000}},
      {kScanStandard, {}, {482000, 490000}, {}},
      {kScanExactitude,
       {{476000, {{"A", 0x100, 0x101}}}, {481000, {{"B", 0x200, 0x201}}}},
       {475000, 476000, 480000, 481000, 485000},
       {476000, 481000}},
  };
  for (const Case& c : cases) {
    FakeScanPort port;
    // Without a capture range a transmitter answers only on its own frequency; otherwise 475000
    // could lock to the one at 476000 and the kept list would differ.
    port.capture_khz = 0;
    port.transmitters = c.transmitters;
    RecordedEvents events;
    Page band({}, 474000, 484000);
    ScanWorker worker(port, events);
    ASSERT_TRUE(
        worker.StartAllChannelScan(band.page, band.groups, false, AllChannelStepKHz(c.mode, band.page->bandwidthMHz)));
    WaitDone(worker);
    worker.Join();
    std::vector<int> kept;
    int id = 1;
    for (const FreqChannel* channel = band.page->firstChannel; channel != nullptr; channel = channel->next) {
      kept.push_back(channel->frequencyKHz);
      EXPECT_EQ(channel->id, id++);
      EXPECT_EQ(channel->programSize, 158);
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(band.page->channelCount, static_cast<int>(c.kept.size()));
    const std::vector<std::string> seen = events.Events();
    EXPECT_EQ(seen.front(), "begin");
    EXPECT_EQ(seen.back(), "finished");
    std::vector<int> tried;
    for (const std::string& event : seen) {
      // The test for position 0 accepts only events that begin with "try "; the frequency is the
      // number after the event's last space.
      if (event.rfind("try ", 0) == 0) tried.push_back(std::stoi(event.substr(event.rfind(' ') + 1)));
    }
    EXPECT_EQ(tried, c.tried);
  }
}

}  // namespace
}  // namespace zun::channels
