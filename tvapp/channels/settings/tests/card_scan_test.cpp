// The quick scan through the whole stack: the device host plays the shipped broadcast on
// the simulated card, the scan worker tunes through the TV window's tuning over Tunelink
// and reads the service list of the DVB-T graph's demultiplexer. The shipped location's
// channels that carry a multiplex are found with the services ffprobe lists in that
// multiplex's stream and the service details the broadcast tool wrote; the empty channels
// are not; the tables written read back the same. A captured real multiplex looped by the
// card gives the programs the suite's stream reader lists in it, scan after scan. A fresh
// start of the TV program after the first-run scan lists the scanned programs in its program
// panel, and a scan stopped half-way keeps what it found.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "card_fixture.h"
#include "channelsettings/all_channel_dialog.h"
#include "channelsettings/dvbt_page.h"
#include "channelsettings/first_run_dialog.h"
#include "channelsettings/records.h"
#include "channelsettings/scan_plan.h"
#include "channelsettings/tv_ports.h"
#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "guide/panel_model.h"
#include "mkbroadcast/channel_table.h"
#include "mkbroadcast/shipped.h"
#include "polled_steps.h"
#include "sim/transmitter/transmitter.h"
#include "tvcore/channel_tables.h"
#include "tvcore/group_records.h"
#include "tvcore/message_pump.h"
#include "tvcore/settings.h"
#include "tvcore/tuner_port.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/qt_pump.h"
#include "win/paths.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

namespace ch = zun::channels;
using zun::tvcore::ChannelTables;

constexpr const char* kFolder = "C:\\ZunTV\\";
constexpr int kScanLockTimeMs = 1500;

// A service as ffprobe lists the programs of a stream: its id, name and PIDs.
struct ProbedService {
  // A PID left at 0 means that ffprobe listed no stream of that kind for the program.
  int service_id = 0;
  std::string name;
  int video_pid = 0;
  int audio_pid = 0;
  int teletext_pid = 0;
};

// ffprobe's programs of a stream in their order: "program|program_id=..|tag:service_name=.."
// and after it "stream|codec_type=..|id=0x.." for each of its streams.
std::vector<ProbedService> FfprobePrograms(const std::filesystem::path& stream) {
  std::string output = zun::testing::RunCommand(
      "ffprobe -v error -show_programs -show_entries "
      "program=program_id:program_tags=service_name:stream=codec_type,id -of compact '" +
      stream.string() + "'");
  // A program's first stream follows it on its line.
  for (std::size_t stream = output.find("|stream|"); stream != std::string::npos;
       stream = output.find("|stream|", stream)) {
    // Replacing just the first bar leaves "stream|" at the start of the new line, so it is parsed
    // like the streams that have a line of their own:
    // "program|program_id=257|stream|codec_type=video" becomes a program line and a stream line.
    output[stream] = '\n';
  }
  std::vector<ProbedService> services;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The last line may come without a newline, and then the position moves to the end and the
    // loop stops.
    at = end == std::string::npos ? output.size() : end + 1;
    // Gives the text between "key=" and the next bar, or an empty string where the key is absent.
    // Without a further bar find returns npos, and the huge length makes substr take the rest of
    // the line. The key is matched anywhere in the line, so "id" would also match inside
    // "program_id" and is asked for on stream lines alone.
    const auto value = [&](const std::string& key) {
      const std::size_t from = line.find(key + "=");
      if (from == std::string::npos) return std::string();
      const std::size_t start = from + key.size() + 1;
      return line.substr(start, line.find('|', start) - start);
    };
    if (line.rfind("program|", 0) == 0) {
      services.push_back({std::stoi(value("program_id")), value("tag:service_name"), 0, 0, 0});
    } else if (line.rfind("stream|", 0) == 0 && !services.empty()) {
      // Base 16 accepts the 0x prefix: "0x100" gives 256. Streams listed before the first program
      // are passed over, having no service to belong to.
      const int pid = static_cast<int>(std::stoul(value("id"), nullptr, 16));
      // When a program has several streams of one kind, the PID of the last one stays.
      if (value("codec_type") == "video") services.back().video_pid = pid;
      if (value("codec_type") == "audio") services.back().audio_pid = pid;
      if (value("codec_type") == "subtitle") services.back().teletext_pid = pid;
    }
  }
  return services;
}

int LanguageCode(const std::string& language) {
  // Packs three letters into one number with the first letter highest: "eng" gives 0x656E67.
  return (language[0] << 16) | (language[1] << 8) | language[2];
}

using QuickScanOnCard = zun::tvcore::testing::TunedCardTest;

// Reports nothing; the test waits for Done.
class Quiet : public ch::ScanEvents {};

// The shipped channel table as the quick-scan table, no all-channel table, no groups.
void LoadShippedTables(ChannelTables& tables) {
  // An ASSERT that fails in this helper returns from the helper alone, not from the test that
  // called it.
  FreqTable* shipped = GetDataFromFile((zun::testing::BinaryDir() / "broadcast" / "Chanvault.tbl").c_str());
  ASSERT_NE(shipped, nullptr);
  // The scans save their tables and groups in this folder, and the tests read them back from it.
  std::filesystem::create_directories(zun::win::HostPath(kFolder));
  tables.SetQuickScanTable(zun::tvcore::CopyChannelTable(shipped));
  // The tables were given a copy, so the one read from the file is released here; the empty group
  // index below is treated the same way.
  DeleTable(shipped);
  tables.SetAllChannelTable(zun::tvcore::CopyChannelTable(nullptr));
  GroupIndex* empty = NewGroupIndex();
  tables.SetGroups(zun::tvcore::CopyGroupList(empty));
  FreeOneGroup(empty);
  tables.SetIsAllChannelScan(0);
}

// The shipped location `page` after its scan: exactly the channels of the shipped
// multiplexes found, with the services ffprobe lists in their streams and the details the
// broadcast tool wrote, numbered 1..n; the current group of `kind` named like the location
// holds 1..n; and the table file (its first page) and GroupTable.lst read back the same.
void ExpectTheBroadcastsServices(const FreqPage& scanned, const GroupIndex& scanned_groups, int kind,
                                 const char* table_file) {
  const FreqPage* page = &scanned;
  const GroupIndex* groups_in_memory = &scanned_groups;
  const auto broadcast = zun::testing::BinaryDir() / "broadcast";
  std::map<int, zun::mkbroadcast::MultiplexPlan> plans;
  // Keyed by frequency, so that a scanned channel is matched by what it was tuned to and not by
  // its name.
  for (const auto& plan : zun::mkbroadcast::ShippedPlans()) plans[plan.frequency_khz] = plan;
  int number = 0;
  std::set<int> found;
  for (const FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
    const auto plan = plans.find(channel->frequencyKHz);
    // No plan means that nothing is sent on this frequency, so the scan must have left the channel
    // empty. Such channels appear after a quick scan, which keeps the location's channels; the
    // all-channel scan drops them.
    if (plan == plans.end()) {
      EXPECT_EQ(channel->servicesFound, 0) << channel->name << " carries nothing";
      EXPECT_EQ(channel->programCount, 0) << channel->name;
      continue;
    }
    found.insert(channel->frequencyKHz);
    EXPECT_EQ(channel->servicesFound, 1) << channel->name;
    EXPECT_LE(std::abs(channel->offsetKHz), zun::sim::Transmitter::kCaptureRangeKhz) << channel->name;
    // The expected names and PIDs come from the stream file of this frequency as ffprobe reads it,
    // which keeps them independent of the code under test.
    const auto probed = FfprobePrograms(broadcast / zun::sim::ShippedStreamName(channel->frequencyKHz));
    // Asserted before the walk, because the loop below is bounded by the probed list and follows
    // the program pointers without a null check.
    ASSERT_EQ(channel->programCount, static_cast<int>(probed.size())) << channel->name;
    ASSERT_EQ(probed.size(), plan->second.services.size());
    std::size_t s = 0;
    for (const FreqProgram* program = channel->firstProgram; s < probed.size(); program = program->next, ++s) {
      const ProbedService& expected = probed[s];
      // Services are paired by position, so the scan, ffprobe and the broadcast plan must list
      // them in the same order.
      const zun::mkbroadcast::ServicePlan& written = plan->second.services[s];
      EXPECT_EQ(std::string(program->name, FreqNameLength(program->name)), expected.name);
      EXPECT_EQ(program->videoPid, expected.video_pid) << expected.name;
      EXPECT_EQ(program->audioPid, expected.audio_pid) << expected.name;
      // number runs on from channel to channel: if the first multiplex holds three services, the
      // first service of the second must be number 4.
      EXPECT_EQ(program->programNumber, ++number) << "numbered 1..n through the location";
      EXPECT_EQ(program->channelId, channel->id);
      EXPECT_EQ(program->pageId, page->id);
      ASSERT_NE(program->serviceInfo, nullptr) << expected.name;
      EXPECT_EQ(program->serviceInfo->serviceId, expected.service_id);
      EXPECT_EQ(program->serviceInfo->serviceId, written.service_id);
      EXPECT_EQ(program->serviceInfo->transportStreamId, plan->second.transport_stream_id);
      EXPECT_EQ(program->serviceInfo->originalNetworkId, plan->second.original_network_id);
      ASSERT_NE(program->extraInfo, nullptr) << expected.name;
      EXPECT_EQ(program->extraInfo->teletextPid, expected.teletext_pid);
      // A second source for the same PID: the broadcast tool derives it from the service's
      // position in its multiplex.
      EXPECT_EQ(program->extraInfo->teletextPid, zun::mkbroadcast::PidsOf(s).teletext);
      EXPECT_EQ(program->extraInfo->teletextLanguage, LanguageCode(written.language));
    }
  }
  // Catches a multiplex whose channel is absent from the page, which the loop above would pass
  // over.
  EXPECT_EQ(found.size(), plans.size()) << "every shipped multiplex is found";

  const GroupEntry* group = groups_in_memory->currentGroup;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->kind, kind);
  EXPECT_EQ(std::string(group->name), zun::mkbroadcast::kShippedLocation);
  std::vector<int> refs;
  for (const GroupProgramRef* ref = group->firstRef; ref != nullptr; ref = ref->next)
    refs.push_back(ref->programNumber);
  // The expected references are 1 to number in order, so a missing, doubled or misplaced one makes
  // the lists differ.
  std::vector<int> all(static_cast<std::size_t>(number));
  for (int i = 0; i < number; ++i) all[static_cast<std::size_t>(i)] = i + 1;
  EXPECT_EQ(refs, all) << "the kind-0 group named like the location holds 1..n";

  // The files read back through the table and group libraries.
  FreqTable* saved = GetDataFromFile(zun::win::HostPath(std::string(kFolder) + table_file).c_str());
  ASSERT_NE(saved, nullptr);
  const FreqPage* saved_page = saved->firstPage;
  ASSERT_NE(saved_page, nullptr);
  const FreqChannel* mine = page->firstChannel;
  for (const FreqChannel* channel = saved_page->firstChannel; channel != nullptr;
       channel = channel->next, mine = mine->next) {
    // The loop follows the saved list, so a saved list with extra channels fails here before mine
    // is read.
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(channel->servicesFound, mine->servicesFound);
    EXPECT_EQ(channel->offsetKHz, mine->offsetKHz);
    ASSERT_EQ(channel->programCount, mine->programCount);
    const FreqProgram* theirs = channel->firstProgram;
    const FreqProgram* program = mine->firstProgram;
    for (int i = 0; i < mine->programCount; ++i, program = program->next, theirs = theirs->next) {
      ASSERT_NE(theirs, nullptr);
      // The whole name field is compared, so the bytes after the end of the name must come back
      // unchanged as well.
      EXPECT_EQ(std::memcmp(theirs->name, program->name, FREQ_NAME_BYTES), 0);
      EXPECT_EQ(theirs->programNumber, program->programNumber);
      EXPECT_EQ(theirs->videoPid, program->videoPid);
      EXPECT_EQ(theirs->audioPid, program->audioPid);
      ASSERT_NE(theirs->serviceInfo, nullptr);
      EXPECT_EQ(theirs->serviceInfo->serviceId, program->serviceInfo->serviceId);
      ASSERT_NE(theirs->extraInfo, nullptr);
      EXPECT_EQ(theirs->extraInfo->teletextPid, program->extraInfo->teletextPid);
    }
  }
  DeleTable(saved);
  // GetGroupInfo takes no path, so the file it is to read has to be opened first.
  OpenGroupDataBaseFile(zun::win::HostPath(std::string(kFolder) + "GroupTable.lst").c_str());
  GroupIndex groups{};
  ASSERT_EQ(GetGroupInfo(&groups), 1);
  ASSERT_NE(groups.currentGroup, nullptr);
  std::vector<int> saved_refs;
  for (const GroupProgramRef* ref = groups.currentGroup->firstRef; ref != nullptr; ref = ref->next) {
    saved_refs.push_back(ref->programNumber);
  }
  EXPECT_EQ(saved_refs, all);
  EXPECT_EQ(groups.currentGroup->kind, kind);
  // This index lives on the stack, unlike the one from NewGroupIndex that LoadShippedTables
  // releases with FreeOneGroup.
  FreeGroupIndex(&groups);
}

// Runs the worker without a dialog, so the test itself does the steps around the scan: it clears
// the old programs and group, scans, chains the programs found, adds the scan's group, rebuilds
// the program list and saves.
TEST_F(QuickScanOnCard, TheShippedLocationFindsExactlyItsMultiplexesWithTheServicesOfTheirStreams) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe (the oracle) is not installed";
  zun::tvcore::TvSettings settings;
  int lock_time = kScanLockTimeMs;
  ChannelTables tables(settings, kFolder, lock_time, nullptr);
  LoadShippedTables(tables);
  tables.SelectPage(1);
  FreqPage* page = tables.CurrentPageRecord();
  ASSERT_NE(page, nullptr);
  // The tables let go of the first program before the programs themselves are released in the loop
  // below.
  tables.SetFirstProgram(nullptr);
  for (FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
    ch::FreeChannelPrograms(channel);
  }
  ch::RemoveGroups(tables.Groups(), page->id, GROUP_KIND_QUICK_SCAN);
  tables.RebuildProgramList();

  zun::tvcore::CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager.StopTimeShift();
  ASSERT_EQ(manager.Run(), 1);
  zun::tvcore::TunelinkPort tuner;
  zun::tvcore::ThreadMessagePump pump;
  zun::tvcore::TvTuning tuning(tables, &manager, tuner, pump);
  ch::TvScanPort port(tuning, [&] { return &manager; });
  Quiet events;
  // Declared after the port, the events, the tables and the graph, so it is destroyed before them:
  // its destructor stops and joins the thread while everything the thread uses still exists.
  ch::ScanWorker worker(port, events);
  // The wait that follows keeps handling messages on this thread, because the worker may need them
  // handled before it can go on; a plain blocking wait could leave both threads waiting for each
  // other.
  ASSERT_TRUE(worker.StartQuickScan(page, tables.Groups(), false));
  while (!worker.Done()) zun::ui::DispatchFor(10);
  // The worker has set its end mark by now, so this waits just for the thread to leave, and from
  // here the page is used by the test alone.
  worker.Join();
  // Order matters: the group is made from the first program of the chain, so the chaining comes
  // before it, and the save comes last so that the files hold both the programs and the group.
  FreqProgram* first = ch::ChainPagePrograms(page);
  tables.SetFirstProgram(first);
  ASSERT_NE(zun::tvcore::AppendScanGroup(tables.Groups(), page, GROUP_KIND_QUICK_SCAN, first), nullptr);
  tables.RebuildProgramList();
  tables.SaveChannelTables();
  ExpectTheBroadcastsServices(*page, *tables.Groups(), GROUP_KIND_QUICK_SCAN, "Chanvault.tbl");
  manager.Stop();
}

// The TV window as the first-run dialog sees it on the card: its tables and settings, and
// the scans' tuning over its graph.
class CardHost : public ch::ChannelSettingsHost {
 public:
  // Keeps references, so the tables, settings, port and lock time must outlive the host; the tests
  // declare them before it.
  CardHost(ChannelTables& tables, const zun::tvcore::TvSettings& settings, ch::ScanPort& port, int& lock_time)
      : tables_(tables), settings_(settings), port_(port), lock_time_(lock_time) {}
  ChannelTables& Tables() override { return tables_; }
  const zun::tvcore::TvSettings& Settings() override { return settings_; }
  ch::ScanPort& Scanner() override { return port_; }
  // Refers to the test's own variable, so a lock time set by a dialog can be read there
  // afterwards, as the first-run test does.
  int& LockTime() override { return lock_time_; }
  HWND Window() override { return nullptr; }
  // The notices to the TV window are ignored, since the tests judge by the tables, the files and
  // the controls.
  void MarkPageOpened(unsigned) override {}
  void SetTablesChanged() override {}
  void SetScanRan() override {}
  void SetAnalogStandard(int) override {}
  void SetScanRunning(bool) override {}

 private:
  ChannelTables& tables_;
  const zun::tvcore::TvSettings& settings_;
  ch::ScanPort& port_;
  int& lock_time_;
};

// The program panel of a started TV program without its window: the panel's own model of
// rows, filled by the channel data as the program's start-up fills it.
class StartedPanel final : public zun::tvcore::ProgramPanelRows, private zun::guide::PanelHost {
 public:
  // A redraw empties the rows, so programs added after it do not pile up on the earlier ones.
  void Redraw() override { model_.Clear(); }
  void AddListItem(const FreqProgram& program) override { model_.AddListItem(program); }
  int PreviousNumber() const override { return model_.Previous(); }
  int CurrentNumber() const override { return model_.Current(); }
  void SetNumbers(int previous, int current) override { model_.SetNumbers(previous, current); }
  // The row texts in list order, ready to be compared as one list.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const zun::guide::ProgramRow& row : model_.Rows().Rows()) texts.push_back(row.text);
    return texts;
  }

 private:
  // The model needs a host to be built. These answers refuse a change of program and find none,
  // which is enough for a test that just reads the rows.
  bool ChangeAllowed() override { return false; }
  const FreqProgram* FindProgram(int) override { return nullptr; }
  bool CheckProgramLock(const FreqProgram&) override { return true; }
  void SelectProgram(int) override {}
  const FreqProgram* RemoveProgramFromGroup(int) override { return nullptr; }

  zun::guide::PanelModel model_{*this, 10};
};

// Plays two runs of the program in one test: the dialog scans and saves, and then new settings and
// new tables are loaded from what it left on disk.
TEST_F(QuickScanOnCard, TheFirstRunDialogScansTheLocationOfTheUsersLanguage) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe (the oracle) is not installed";
  // An English (United States) user on a fresh ini: both shipped locations are of that
  // language, and the first by name is the one with the transmitter.
  setenv("LC_ALL", "en_US.UTF-8", 1);
  // Qt reads the platform when the application object is made, so this has to be set before;
  // offscreen lets the test run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps using argc and argv after its constructor, so both are locals declared
  // ahead of it and live longer.
  int argc = 1;
  char name[] = "card_tests";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  zun::ui::QtMessagePump ui_pump;
  zun::tvcore::TvSettings settings;
  // The first run must still be open here, or the check for '1' after the dialog would prove
  // nothing.
  ASSERT_NE(settings.FirstRun(zun::tvcore::FirstRunRead::kStartUp), '1');
  int lock_time = 5000;
  ChannelTables tables(settings, kFolder, lock_time, nullptr);
  LoadShippedTables(tables);

  zun::tvcore::CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager.StopTimeShift();
  ASSERT_EQ(manager.Run(), 1);
  zun::tvcore::TunelinkPort tuner;
  zun::tvcore::ThreadMessagePump pump;
  zun::tvcore::TvTuning tuning(tables, &manager, tuner, pump);
  ch::TvScanPort port(tuning, [&] { return &manager; });
  CardHost host(tables, settings, port, lock_time);
  {
    ch::CScanDlg dialog(host);
    // Modeless, so that the call returns and the test can press the buttons and handle the
    // messages itself.
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    const HWND list = GetDlgItem(dialog.Handle(), ch::kLocationList);
    const LRESULT selected = SendMessage(list, LB_GETCURSEL, 0, 0);
    // The list box answers -1 when nothing is selected, and that must not go on as an index into
    // LB_GETTEXT.
    ASSERT_GE(selected, 0);
    char text[128] = {};
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, zun::mkbroadcast::kShippedLocation) << "the first location of the user's language by name";
    // SendMessage returns after the button's handler has run, so the lock time it set can be
    // checked at once while the scan is still going on.
    SendMessage(dialog.Handle(), WM_COMMAND, MAKEWPARAM(ch::kFirstRunScanButton, BN_CLICKED), 0);
    EXPECT_EQ(lock_time, ch::kFirstRunLockTimeMs);
    // The number of rounds is bounded, so a scan that does not end fails the next check instead of
    // holding up the test run. The message box is the sign that the scan is over.
    for (int step = 0; step < 12000 && boxes_.Shown().empty(); ++step) zun::ui::DispatchFor(10);
    ASSERT_EQ(boxes_.Shown().size(), 1u) << "the scan ends";
    EXPECT_EQ(boxes_.Shown().front().text, "Scanning finished!");
    SendMessage(dialog.Handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(dialog.FirstRunDone());
  }
  EXPECT_EQ(settings.FirstRun(zun::tvcore::FirstRunRead::kStartUp), '1');
  // Choosing the location also sets the video system, which must be the standard given by the
  // first entry of the shipped frequency plan.
  EXPECT_EQ(settings.VideoSystem(), zun::mkbroadcast::ShippedFrequencyPlan().front().video_standard);
  const FreqPage* page = tables.CurrentPageRecord();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(std::string(page->name, FreqNameLength(page->name)), zun::mkbroadcast::kShippedLocation);
  ExpectTheBroadcastsServices(*page, *tables.Groups(), GROUP_KIND_QUICK_SCAN, "Chanvault.tbl");
  manager.Stop();

  // The TV program started afresh: the ini, both tables and the groups read from what the
  // dialog saved, in the order of the program's start-up, fill the program panel's rows.
  std::vector<std::string> scanned;
  for (const FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
    const FreqProgram* program = channel->firstProgram;
    // Bounded by the count and not by a null pointer, since the programs of a location are chained
    // together and next may lead on into another channel.
    for (int i = 0; i < channel->programCount; ++i, program = program->next) {
      // Spells out the panel's row format by hand: program 3 named News gives "3:  News", with two
      // spaces after the colon.
      scanned.push_back(std::to_string(program->programNumber) + ":  " +
                        std::string(program->name, FreqNameLength(program->name)));
    }
  }
  // Two empty lists would be equal, so without this the comparison at the end could pass with
  // nothing scanned.
  ASSERT_FALSE(scanned.empty());
  // New settings and tables share no memory with those of the scan, so whatever they show must
  // have come from the saved files.
  const zun::tvcore::TvSettings fresh_settings;
  int fresh_lock_time = fresh_settings.LockTime();
  StartedPanel panel;
  ChannelTables fresh(fresh_settings, kFolder, fresh_lock_time, &panel);
  ASSERT_EQ(fresh.LoadChannelTables(), 1);
  fresh.LoadGroups();
  fresh.SelectStartPage();
  // The rebuild passes the programs to the panel, so the page must be selected and the groups
  // loaded before it.
  fresh.RebuildProgramList();
  ASSERT_NE(fresh.CurrentPageRecord(), nullptr) << "the scanned location is the page at start";
  EXPECT_EQ(fresh.PageId(), page->id);
  EXPECT_EQ(panel.Texts(), scanned) << "the program panel lists the scanned programs";
}

// Ends the test run when a step does not return in time: a wait that stops handling
// messages while the scan's worker needs them would hang instead of failing.
class Watchdog {
 public:
  Watchdog(const char* what, std::chrono::seconds limit)
      : thread_([this, what, limit] {
          std::unique_lock lock(mutex_);
          // wait_for returns the value of the predicate, so false means that the time ran out
          // while released_ was still unset. A wake-up without the release just goes on waiting.
          if (!changed_.wait_for(lock, limit, [this] { return released_; })) {
            std::fprintf(stderr, "watchdog: %s did not return within %lld s\n", what,
                         static_cast<long long>(limit.count()));
            // Ends the whole process, because the thread that is stuck in the step cannot be made
            // to return and report a failure.
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      // The flag changes under the mutex, so the notice cannot slip in between the thread's check
      // and its wait. The lock is given up before the notice and the join, since the thread needs
      // it to wake up and finish.
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // The thread uses this very object through its pointer, so a copy is ruled out.
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  // Declared last, so that the mutex, the condition and the flag exist before the constructor
  // starts the thread that uses them.
  std::thread thread_;
};

int SelectedRow(HWND list) {
  // A search from -1 begins ahead of the first row, so row 0 can be found too; the answer is -1
  // when no row is selected.
  return static_cast<int>(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int RowImage(HWND list, int row) {
  LVITEM item{};
  // The list fills in the fields that the mask names, so without LVIF_IMAGE the image would stay
  // at the 0 of the initialiser.
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
  return item.iImage;
}

// Presses the same button twice: the first press starts the scan, and the second, made while the
// scan runs, stops it.
TEST_F(QuickScanOnCard, AQuickScanStoppedHalfWayKeepsWhatItFound) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe (the oracle) is not installed";
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "card_tests";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  zun::ui::QtMessagePump ui_pump;
  zun::tvcore::TvSettings settings;
  int lock_time = kScanLockTimeMs;
  ChannelTables tables(settings, kFolder, lock_time, nullptr);
  LoadShippedTables(tables);
  tables.SelectPage(1);
  const FreqPage* location = tables.CurrentPageRecord();
  ASSERT_NE(location, nullptr);
  // Noted before the scan, to show afterwards that the stop neither dropped nor reordered the
  // location's channels.
  std::vector<int> planned;
  for (const FreqChannel* channel = location->firstChannel; channel != nullptr; channel = channel->next) {
    planned.push_back(channel->frequencyKHz);
  }
  // The first channel carries a multiplex, the second is empty and a later one carries the
  // other multiplex: the stop comes while the second is tuned.
  std::map<int, zun::mkbroadcast::MultiplexPlan> plans;
  for (const auto& plan : zun::mkbroadcast::ShippedPlans()) plans[plan.frequency_khz] = plan;
  ASSERT_GE(planned.size(), 3u);
  // The stop is timed by the first two rows, so the test rests on a found channel followed by an
  // empty one. A change of the shipped broadcast that breaks this is reported here, not as a
  // puzzling result later.
  ASSERT_EQ(plans.count(planned[0]), 1u);
  ASSERT_EQ(plans.count(planned[1]), 0u);

  zun::tvcore::CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager.StopTimeShift();
  ASSERT_EQ(manager.Run(), 1);
  zun::tvcore::TunelinkPort tuner;
  zun::tvcore::ThreadMessagePump pump;
  zun::tvcore::TvTuning tuning(tables, &manager, tuner, pump);
  ch::TvScanPort port(tuning, [&] { return &manager; });
  CardHost host(tables, settings, port, lock_time);
  ch::CDVBTSettingPage page(host);
  zun::ui::PropertySheet sheet("DVB-T Settings");
  sheet.AddPage(page);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  // The list can be looked up now because the page got its window when the sheet was created.
  const HWND list = GetDlgItem(page.Handle(), ch::kChannelList);
  SendMessage(page.Handle(), WM_COMMAND, MAKEWPARAM(ch::kQuickScanButton, BN_CLICKED), 0);
  ASSERT_TRUE(page.Scanning());
  // The first row is marked found and the second is being tuned.
  for (int step = 0; step < 6000 && !(RowImage(list, 0) == 1 && SelectedRow(list) == 1); ++step) {
    zun::ui::DispatchFor(10);
  }
  // The loop also ends when its rounds run out, so both conditions are checked again before the
  // stop.
  ASSERT_EQ(RowImage(list, 0), 1) << "the first channel is found";
  ASSERT_EQ(SelectedRow(list), 1) << "the second channel is tuned";
  {
    // The block limits the watchdog to this one press. The message is sent and not posted, so a
    // stop that waits for the worker without end would keep SendMessage from returning, and the
    // watchdog then aborts after 120 seconds.
    Watchdog watchdog("Stop", std::chrono::seconds(120));
    SendMessage(page.Handle(), WM_COMMAND, MAKEWPARAM(ch::kQuickScanButton, BN_CLICKED), 0);
  }
  EXPECT_FALSE(page.Scanning());
  char text[32] = {};
  // The caption may change back some time after the press has returned, so it is polled. The text
  // starts empty, which makes the loop read the caption at least once.
  for (int step = 0; step < 2000 && std::strcmp(text, "Quick Scan") != 0; ++step) {
    zun::ui::DispatchFor(10);
    GetDlgItemText(page.Handle(), ch::kQuickScanButton, text, sizeof text);
  }
  EXPECT_STREQ(text, "Quick Scan") << "the scan button is offered again";

  // The location keeps its channels; the first one holds the services of its stream,
  // numbered 1..n, and no later one holds any.
  const FreqPage* stopped = tables.CurrentPageRecord();
  // Compares addresses: a quick scan fills the channels of the page it was given, so the tables
  // must still show that same page.
  ASSERT_EQ(stopped, location);
  std::vector<int> frequencies;
  for (const FreqChannel* channel = stopped->firstChannel; channel != nullptr; channel = channel->next) {
    frequencies.push_back(channel->frequencyKHz);
  }
  EXPECT_EQ(frequencies, planned) << "the location's channels are intact";
  const FreqChannel* first = stopped->firstChannel;
  EXPECT_EQ(first->servicesFound, 1);
  const auto probed =
      FfprobePrograms(zun::testing::BinaryDir() / "broadcast" / zun::sim::ShippedStreamName(first->frequencyKHz));
  ASSERT_EQ(first->programCount, static_cast<int>(probed.size()));
  std::vector<int> numbers;
  const FreqProgram* program = first->firstProgram;
  for (std::size_t s = 0; s < probed.size(); ++s, program = program->next) {
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(std::string(program->name, FreqNameLength(program->name)), probed[s].name);
    EXPECT_EQ(program->videoPid, probed[s].video_pid) << probed[s].name;
    numbers.push_back(program->programNumber);
  }
  std::vector<int> all(probed.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i) + 1;
  EXPECT_EQ(numbers, all);
  // The channel being tuned at the stop must be empty too, since the worker leaves its loop before
  // it collects anything from it.
  for (const FreqChannel* channel = first->next; channel != nullptr; channel = channel->next) {
    EXPECT_EQ(channel->programCount, 0) << channel->name << " was not scanned to its end";
    EXPECT_EQ(channel->firstProgram, nullptr) << channel->name;
  }
  EXPECT_EQ(tables.FirstProgram(), first->firstProgram);

  // The scan's group holds what was found, and both files were written.
  const GroupEntry* group = tables.Groups()->currentGroup;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->kind, GROUP_KIND_QUICK_SCAN);
  std::vector<int> refs;
  for (const GroupProgramRef* ref = group->firstRef; ref != nullptr; ref = ref->next)
    refs.push_back(ref->programNumber);
  EXPECT_EQ(refs, all);
  FreqTable* saved = GetDataFromFile(zun::win::HostPath(std::string(kFolder) + "Chanvault.tbl").c_str());
  ASSERT_NE(saved, nullptr);
  ASSERT_NE(saved->firstPage, nullptr);
  std::vector<int> saved_counts;
  for (const FreqChannel* channel = saved->firstPage->firstChannel; channel != nullptr; channel = channel->next) {
    saved_counts.push_back(channel->programCount);
  }
  DeleTable(saved);
  // One count for each planned channel, zero except for the first, so a saved table with more or
  // fewer channels fails as well.
  std::vector<int> counts(planned.size(), 0);
  counts[0] = static_cast<int>(probed.size());
  EXPECT_EQ(saved_counts, counts);
  OpenGroupDataBaseFile(zun::win::HostPath(std::string(kFolder) + "GroupTable.lst").c_str());
  GroupIndex groups{};
  ASSERT_EQ(GetGroupInfo(&groups), 1);
  ASSERT_NE(groups.currentGroup, nullptr);
  std::vector<int> saved_refs;
  for (const GroupProgramRef* ref = groups.currentGroup->firstRef; ref != nullptr; ref = ref->next) {
    saved_refs.push_back(ref->programNumber);
  }
  FreeGroupIndex(&groups);
  EXPECT_EQ(saved_refs, all);
  manager.Stop();
}

using zun::channels::testing::PolledSteps;

// Goes through the settings page: its button opens the scan dialog, the dialog runs the scan, and
// after Exit the tables must show the result as the all-channel table.
TEST_F(QuickScanOnCard, TheAllChannelScanInExactitudeModeFindsTheMultiplexesToTheKilohertz) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe (the oracle) is not installed";
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "card_tests";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  zun::ui::QtMessagePump ui_pump;
  zun::tvcore::TvSettings settings;
  int lock_time = kScanLockTimeMs;
  ChannelTables tables(settings, kFolder, lock_time, nullptr);
  LoadShippedTables(tables);
  tables.SelectPage(1);
  FreqPage* location = tables.CurrentPageRecord();
  ASSERT_NE(location, nullptr);
  // The range around channels 21 and 27, so that 1000 kHz steps reach both in a minute.
  location->scanStartKHz = 472000;
  // The span of 51000 kHz makes 51 steps of 1000 by AllChannelProgressRange. The tries can be
  // fewer, because the scan moves on by more than one step after a hit.
  location->scanEndKHz = 523000;

  zun::tvcore::CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager.StopTimeShift();
  ASSERT_EQ(manager.Run(), 1);
  zun::tvcore::TunelinkPort tuner;
  zun::tvcore::ThreadMessagePump pump;
  zun::tvcore::TvTuning tuning(tables, &manager, tuner, pump);
  ch::TvScanPort port(tuning, [&] { return &manager; });
  CardHost host(tables, settings, port, lock_time);
  ch::CDVBTSettingPage page(host);
  zun::ui::PropertySheet sheet("DVB-T Settings");
  sheet.AddPage(page);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  // The range above is chosen for steps of 1000 kHz. In the other mode the step follows the
  // bandwidth, 6000, 7000 or 8000 kHz, and the frequencies tried would be different.
  ASSERT_EQ(page.ScanMode(), ch::kScanExactitude);
  HWND dialog = nullptr;
  std::vector<int> shown_frequencies;
  // A step that returns false is tried again later, and one that returns true hands over to the
  // next, so the list can follow a dialog that opens, works and closes at its own pace.
  PolledSteps steps({
      [&] {
        // Posted and not sent: SendMessage would return only after the handler, and a handler that
        // stays in the dialog it opens would hold up the steps after it.
        PostMessage(page.Handle(), WM_COMMAND, MAKEWPARAM(ch::kAllChannelScanButton, BN_CLICKED), 0);
        return true;
      },
      [&] {
        dialog = FindWindow(nullptr, "All Channel Scan");
        // The dialog appears once the posted click has been handled, so a missing window means
        // trying again, not a failure.
        if (dialog == nullptr) return false;
        PostMessage(dialog, WM_COMMAND, MAKEWPARAM(ch::kScanButton, BN_CLICKED), 0);
        return true;
      },
      [&] { return IsWindowEnabled(GetDlgItem(dialog, ch::kScanButton)) == FALSE; },
      // The scan has ended when its button is offered again.
      [&] {
        // The step before this one waited for the button to be disabled, so its enabled state from
        // before the scan cannot be mistaken for the end.
        char text[32] = {};
        GetDlgItemText(dialog, ch::kFrequencyText, text, sizeof text);
        const int mhz = std::atoi(text);
        // The text is read by polling, so repeats are dropped and a frequency shown briefly may be
        // missed. The checks below therefore look at the order and the last value, not at the full
        // list.
        if (shown_frequencies.empty() || shown_frequencies.back() != mhz) shown_frequencies.push_back(mhz);
        return IsWindowEnabled(GetDlgItem(dialog, ch::kScanButton)) != FALSE;
      },
      [&] {
        PostMessage(dialog, WM_COMMAND, MAKEWPARAM(ch::kExitButton, BN_CLICKED), 0);
        return true;
      },
      [&] { return !IsWindow(dialog); },
  });
  for (int step = 0; step < 60000 && !steps.Done(); ++step) zun::ui::DispatchFor(10);
  ASSERT_TRUE(steps.Done()) << "the scan and Exit ran";
  EXPECT_TRUE(std::is_sorted(shown_frequencies.begin(), shown_frequencies.end()));
  // After the hit at 522 MHz the next try is 4 MHz on: the first frequency above the end
  // is still tried.
  EXPECT_EQ(shown_frequencies.back(), 526) << "the dialog shows the last frequency tried, in MHz";
  EXPECT_EQ(tables.IsAllChannelScan(), 1);
  const FreqPage* adopted = tables.CurrentPageRecord();
  ASSERT_NE(adopted, nullptr);
  EXPECT_EQ(adopted, tables.AllChannelTable()->firstPage) << "the scanned copy is the all-channel table's page";
  EXPECT_EQ(std::string(adopted->name, FreqNameLength(adopted->name)), zun::mkbroadcast::kShippedLocation);
  std::vector<int> frequencies;
  for (const FreqChannel* channel = adopted->firstChannel; channel != nullptr; channel = channel->next) {
    frequencies.push_back(channel->frequencyKHz);
  }
  std::vector<int> shipped;
  for (const auto& plan : zun::mkbroadcast::ShippedPlans()) shipped.push_back(plan.frequency_khz);
  // The scan meets its frequencies in rising order, so the plans are sorted to compare without
  // relying on the order they come in.
  std::sort(shipped.begin(), shipped.end());
  EXPECT_EQ(frequencies, shipped) << "only the frequencies with services are kept, each once";
  // The same checks as after a quick scan, but with the other group kind and the file of the
  // all-channel table.
  ExpectTheBroadcastsServices(*adopted, *tables.Groups(), GROUP_KIND_OTHER, "AllCHChanvault.tbl");
  manager.Stop();
}

// The device host with a captured real multiplex on 474000 kHz in place of the shipped one.
class RealMultiplexOnCard : public zun::tvcore::testing::TunedCardTest {
 protected:
  std::vector<std::string> HostArguments() const override {
    // The frequency before the equals sign has to be that of the channel the test builds, 474000,
    // or the scan would not meet the capture.
    return {"--virtual-clock", "--stream", "474000=" + zun::testing::TestData("streams/sd-mpeg2-mp2.ts").string()};
  }
};

TEST_F(RealMultiplexOnCard, EveryScanListsItsProgramsAsTheStreamReaderDoes) {
  // The capture's programs as the suite's own stream reader lists them, in PAT order.
  const std::string listed =
      zun::testing::RunCommand("'" + zun::testing::ProgramPath("tsdemux").string() + "' --programs '" +
                               zun::testing::TestData("streams/sd-mpeg2-mp2.ts").string() + "' 2>&1");
  // "N program=.. name=\"..\" video=.. audio=.." per program.
  std::vector<std::string> expected;
  for (std::size_t at = listed.find("name=\""); at != std::string::npos; at = listed.find("name=\"", at)) {
    const std::size_t video = listed.find(" video=", at);
    const std::size_t teletext = listed.find(" teletext=", at);
    // Cut from the name up to the teletext field, which leaves the name, the video PID and the
    // audio PID in the form that the scanned programs are written in further down.
    expected.push_back(listed.substr(at, teletext - at));
    // Moves past this name, so that the next search finds the following program.
    at = video;
  }
  // With nothing expected, a scan that found nothing would pass. The tool's output, its errors
  // included, is printed to show why the list is empty.
  ASSERT_FALSE(expected.empty()) << listed;
  // A table with one page and one channel, built by hand because the test needs just the frequency
  // that carries the capture. The tables below get a copy, and the original is then released.
  FreqTable* table = NewTable();
  FreqPage* page = NewPage();
  page->id = 1;
  page->bandwidthMHz = 8;
  AddNewPage(table, page);
  FreqChannel* channel = NewChannel();
  channel->id = 1;
  channel->frequencyKHz = 474000;
  AddNewChannel(page, channel);
  zun::tvcore::TvSettings settings;
  int lock_time = kScanLockTimeMs;
  ChannelTables tables(settings, kFolder, lock_time, nullptr);
  tables.SetQuickScanTable(zun::tvcore::CopyChannelTable(table));
  DeleTable(table);
  tables.SetAllChannelTable(zun::tvcore::CopyChannelTable(nullptr));
  GroupIndex* empty = NewGroupIndex();
  tables.SetGroups(zun::tvcore::CopyGroupList(empty));
  FreeOneGroup(empty);
  tables.SetIsAllChannelScan(0);
  tables.SelectPage(1);
  // Fetched from the tables, because page belonged to the original table that was deleted after
  // the copy.
  FreqPage* scanned = tables.CurrentPageRecord();
  ASSERT_NE(scanned, nullptr);

  zun::tvcore::CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager.StopTimeShift();
  ASSERT_EQ(manager.Run(), 1);
  zun::tvcore::TunelinkPort tuner;
  zun::tvcore::ThreadMessagePump pump;
  zun::tvcore::TvTuning tuning(tables, &manager, tuner, pump);
  ch::TvScanPort port(tuning, [&] { return &manager; });
  Quiet events;
  ch::ScanWorker worker(port, events);
  constexpr int kScans = 20;
  // Twenty scans share one worker and one running graph, so a program list left over from an
  // earlier scan, or a start refused because the last scan had not ended, shows up here.
  for (int scan = 1; scan <= kScans; ++scan) {
    // The tables drop their pointer before the programs are released, and each scan then builds
    // its list from an empty channel.
    tables.SetFirstProgram(nullptr);
    ch::FreeChannelPrograms(scanned->firstChannel);
    ASSERT_TRUE(worker.StartQuickScan(scanned, tables.Groups(), false));
    while (!worker.Done()) zun::ui::DispatchFor(10);
    worker.Join();
    std::vector<std::string> names;
    // The page has a single channel, so the programs can be followed to the null at the end
    // without a count.
    for (const FreqProgram* program = scanned->firstChannel->firstProgram; program != nullptr;
         program = program->next) {
      names.push_back("name=\"" + std::string(program->name, FreqNameLength(program->name)) +
                      "\" video=" + std::to_string(program->videoPid) + " audio=" + std::to_string(program->audioPid));
    }
    // An EXPECT and not an ASSERT, so a scan that differs is named by its number and the later
    // ones still run.
    EXPECT_EQ(names, expected) << "scan " << scan;
  }
  manager.Stop();
}

}  // namespace
