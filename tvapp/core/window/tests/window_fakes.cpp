/*
 * Stands in for the window logic's surroundings in tests: many of the fakes here write a line of
 * text to log_ when called and answer from plain fields a test sets beforehand. Hooks such as
 * during, on_start and on_destroy let a test act in the middle of a call. SampleTable and
 * SampleGroups build channel data whose program numbers match, and WindowHarness hands copies of
 * both to its tables and wires the fakes into a window. Tests then drive the window and compare
 * log lines, so the wording and order of those lines are part of what they check.
 */
#include "window_fakes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "ui/messages.h"

namespace zun::tvcore::testing {
namespace {

std::string Number(LONG_PTR value) {
  return std::to_string(value);
}

// Both PIDs derive from the id: id 3 gives 0x103 and 0x203. Ids restart in each channel of the
// sample table, so PIDs repeat across channels. The returned program is already linked into the
// channel, and callers go on to change its fields in place.
FreqProgram* AddProgram(FreqChannel* channel, int id, const std::string& name) {
  FreqProgram* program = NewProgram();
  program->id = id;
  std::snprintf(program->name, FREQ_NAME_BYTES, "%s", name.c_str());
  program->channelId = channel->id;
  program->videoPid = 0x100 + id;
  program->audioPid = 0x200 + id;
  AddNewProgram(channel, program);
  return program;
}

FreqPage* AddPage(FreqTable* table, int id, int bandwidth_mhz) {
  FreqPage* page = NewPage();
  page->id = id;
  page->bandwidthMHz = bandwidth_mhz;
  AddNewPage(table, page);
  return page;
}

FreqChannel* AddChannel(FreqPage* page, int id, int frequency_khz) {
  FreqChannel* channel = NewChannel();
  channel->id = id;
  channel->frequencyKHz = frequency_khz;
  AddNewChannel(page, channel);
  return channel;
}

constexpr const char* kProgramFolder = "C:\\ZunTV\\";

}  // namespace

void FakeSystem::SetSwitch(SystemSwitch which, bool value) {
  on[static_cast<int>(which)] = value;
  // Indexed by the enum's value, so a new SystemSwitch needs its name here at the same index.
  static const char* const kNames[] = {"low-power", "power-off", "screen-saver"};
  log_.push_back(std::string("system ") + kNames[static_cast<int>(which)] + (value ? " on" : " off"));
}

void FakeSystem::Beep(DWORD frequency_hz, DWORD duration_ms) {
  ++beeps;
  log_.push_back("system Beep " + std::to_string(frequency_hz) + " " + std::to_string(duration_ms));
}

// The line is logged before on_start runs, so whatever the hook causes appears after it.
bool FakePrograms::Start(const std::string& path, const std::vector<std::string>& arguments) {
  std::string line = "start " + path;
  for (const std::string& argument : arguments) line += " " + argument;
  log_.push_back(line);
  if (on_start) on_start(path);
  return true;
}

// Nothing is waited for: the timeout only goes into the log, and can_run decides the answer.
bool FakePrograms::RunAndWait(const std::string& path, const std::vector<std::string>& arguments, DWORD timeout_ms) {
  std::string line = "run " + path;
  for (const std::string& argument : arguments) line += " " + argument;
  log_.push_back(line + " (" + std::to_string(timeout_ms) + " ms)");
  return can_run;
}

// The cast makes wparam signed, so a WPARAM holding -1 is logged as "-1" and not as a huge number.
void FakePeers::Post(const std::string& title, UINT message, WPARAM wparam, LPARAM lparam) {
  log_.push_back("post " + title + " " + std::to_string(message) + " " + Number(static_cast<LONG_PTR>(wparam)) + " " +
                 Number(lparam));
}

void FakePeers::Send(const std::string& title, UINT message, WPARAM wparam, LPARAM lparam) {
  log_.push_back("send " + title + " " + std::to_string(message) + " " + Number(static_cast<LONG_PTR>(wparam)) + " " +
                 Number(lparam));
}

// Setting an id that is already active replaces its period, yet still adds a log line.
void FakeTimers::SetTimer(UINT id, UINT period_ms) {
  active[id] = period_ms;
  log_.push_back("timer set " + std::to_string(id) + " " + std::to_string(period_ms));
}

void FakeTimers::KillTimer(UINT id) {
  active.erase(id);
  log_.push_back("timer kill " + std::to_string(id));
}

int FakeTunelink::InitIo() {
  log_.push_back("tunelink InitIo");
  return init_io;
}

// refuse_ is matched against the whole text, arguments included: an entry "SelectDemuxProgram 2"
// makes only index 2 fail. The "graph " prefix is not part of the entry.
int FakeGraph::Call(const std::string& what) {
  log_.push_back("graph " + what);
  return refuse_.count(what) != 0 ? 0 : 1;
}

// A refused build leaves no mode behind, even if an earlier build had succeeded.
int FakeGraph::Build(const std::string& what, GraphMode shape) {
  if (Call(what) == 0) {
    mode = GraphMode::kNone;
    return 0;
  }
  mode = shape;
  return 1;
}

// The two outputs are optional and are filled in even when the build is refused. The mode is
// settled by Build before playback_kind is looked at, so an unreadable file gives 0 although the
// call was logged like any other.
int FakeGraph::BuildPlaybackGraph(const char* path, int* kind, int* duration_seconds) {
  const int built = Build(std::string("BuildPlaybackGraph ") + path, GraphMode::kFilePlayback);
  if (kind != nullptr) *kind = playback_kind;
  if (duration_seconds != nullptr) *duration_seconds = playback_seconds;
  return playback_kind == kPlaybackNothing || playback_kind == kPlaybackUnreadable ? 0 : built;
}

int FakeGraph::BuildAnalogRecord(const AnalogRecordingParams& p) {
  return Build(
      "BuildAnalogRecord " + std::to_string(p.width) + "x" + std::to_string(p.height) + " " + std::to_string(p.bitRate),
      GraphMode::kAnalogRecording);
}

int FakeGraph::BuildAnalogTimeShift(const char* path, int extra) {
  return Build(std::string("BuildAnalogTimeShift ") + path + " " + std::to_string(extra), GraphMode::kAnalogTimeShift);
}

// Answers with the handle's value plus one, so a test can tell the result from the window passed
// in.
HWND FakeGraph::SetVideoOwner(HWND window) {
  Call("SetVideoOwner");
  return reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(window) + 1);
}

void FakeGraph::SetVideoPosition(int x, int y, int width, int height) {
  Call("SetVideoPosition " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
       std::to_string(height));
}

int FakeGraph::SetAspectCallback(AspectRatioCallback callback) {
  callback_set = callback != nullptr;
  return Call(callback != nullptr ? "SetAspectCallback on" : "SetAspectCallback off");
}

// Leaves no log line and cannot be refused; both pointers must be valid.
int FakeGraph::GetAspectRatio(int* x, int* y) {
  *x = aspect_x;
  *y = aspect_y;
  return 1;
}

// The names come from walking the chain, while the logged number is the list's own count field.
// The list itself must not be null.
void FakeGraph::SetDemuxProgramList(const DemuxProgramList* list) {
  demux_names.clear();
  for (const DemuxProgram* node = list->head; node != nullptr; node = node->next) demux_names.emplace_back(node->name);
  Call("SetDemuxProgramList " + std::to_string(list->count));
}

// The index is stored even when the call is refused.
int FakeGraph::SelectDemuxProgram(int index) {
  selected = index;
  return Call("SelectDemuxProgram " + std::to_string(index));
}

int FakeGraph::SaveSnapshot(const char* path, int save, BYTE** picture, int from_decoder, const int*) {
  if (picture != nullptr) *picture = nullptr;
  return Call(std::string("SaveSnapshot ") + path + " " + std::to_string(save) + " " + std::to_string(from_decoder));
}

// The aspect ratio is handed over here, so it must be set on the factory before the window builds
// its graph. The caller owns the result; last is only a plain pointer to it and is valid no longer
// than that graph lives.
std::unique_ptr<TvGraph> FakeGraphFactory::Create(const std::string& sound_card_name) {
  log_.push_back("graph made for " + sound_card_name);
  auto graph = std::make_unique<FakeGraph>(log_, refuse);
  graph->aspect_x = aspect_x;
  graph->aspect_y = aspect_y;
  last = graph.get();
  return graph;
}

int FakeMixer::Open(HWND) {
  log_.push_back("mixer Open");
  return 1;
}

void FakeMixer::SetChannelMode(int state) {
  log_.push_back("mixer SetChannelMode " + std::to_string(state));
}

int FakeMixer::SetVolume(LONG l, LONG r) {
  left = l;
  right = r;
  log_.push_back("mixer SetVolume " + std::to_string(l) + " " + std::to_string(r));
  return 1;
}

// Returns the earlier state so that a caller can put it back. SetSourceLineState below does not
// touch line_mute.
LONG FakeMixer::SelectSourceLine(int mute) {
  log_.push_back("mixer SelectSourceLine " + std::to_string(mute));
  const LONG previous = line_mute;
  line_mute = mute;
  return previous;
}

int FakeMixer::SetSourceLineState(int mute) {
  log_.push_back("mixer SetSourceLineState " + std::to_string(mute));
  return 1;
}

// Completes within the call, unlike StartTune. While the hook runs, tuning_ is set, so a tune
// begun from inside it is logged as nested and gets kTuneNested.
int FakeTuning::TuneChannel(const FreqChannel& channel) {
  if (tuning_) {
    log_.push_back("tune " + std::to_string(channel.frequencyKHz) + " nested");
    return kTuneNested;
  }
  log_.push_back("tune " + std::to_string(channel.frequencyKHz));
  tuning_ = true;
  // The hook is taken out before it is called, so it runs once and may install a new one for a
  // later tune.
  if (during) std::exchange(during, nullptr)();
  tuning_ = false;
  return LockOf(channel.frequencyKHz);
}

// Only begins the tune: tuning_ stays set until FinishTune, and further attempts are turned away
// meanwhile. With elsewhere set, the log says "refused" even if a tune is also running here.
int FakeTuning::StartTune(const FreqChannel& channel, HWND window) {
  if (tuning_ || elsewhere) {
    log_.push_back("tune " + std::to_string(channel.frequencyKHz) + (elsewhere ? " refused" : " nested"));
    return kTuneNested;
  }
  log_.push_back("tune " + std::to_string(channel.frequencyKHz));
  tuning_ = true;
  started = channel.frequencyKHz;
  told = window;
  return 1;
}

int FakeTuning::FinishTune() {
  if (!started) return 0;
  log_.push_back("tune ended " + std::to_string(*started));
  tuning_ = false;
  // Clearing started here makes a second FinishTune return 0 without logging.
  return LockOf(*std::exchange(started, std::nullopt));
}

// A frequency missing from lock counts as locked, so tests list only the exceptions.
int FakeTuning::LockOf(int frequency_khz) const {
  const auto found = lock.find(frequency_khz);
  return found == lock.end() ? 1 : found->second;
}

// Turns a size into edges: x 10 with width 100 gives a right edge of 110. The hook sees the
// rectangle already stored.
void FakeFrame::MoveWindow(int x, int y, int width, int height) {
  window = {x, y, x + width, y + height};
  if (on_moved) on_moved(window);
}

void FakeFrame::SetFramed(bool framed_now) {
  framed = framed_now;
  if (on_framed) on_framed(framed_now);
}

// A null ellipse removes any earlier cut.
void FakeFrame::SetRegion(int, int, const RECT* cut_ellipse) {
  cut.reset();
  if (cut_ellipse != nullptr) cut = *cut_ellipse;
}

namespace {

std::string ZPlaceName(ZPlace place) {
  switch (place) {
    case ZPlace::kTop:
      return "top";
    case ZPlace::kTopmost:
      return "topmost";
    case ZPlace::kNotTopmost:
      return "not topmost";
  }
  return "?";
}

}  // namespace

void FakeFrame::SetTopmost(bool value) {
  topmost = value;
  log_.push_back(std::string("frame ") + (value ? "topmost" : "not topmost"));
}

// Logs only a change, so repeated calls with the same value add nothing.
void FakeFrame::ShowCursor(bool value) {
  if (value != cursor_shown) log_.push_back(value ? "cursor shown" : "cursor hidden");
  cursor_shown = value;
}

void FakeFrame::Destroy() {
  log_.push_back("frame Destroy");
  destroyed = true;
  if (on_destroy) on_destroy();
}

void FakePanel::Run(PanelCommand command) {
  log_.push_back("panel Run " + std::to_string(static_cast<int>(command)));
}

void FakePanel::Enable(bool enabled) {
  log_.push_back(enabled ? "panel Enable" : "panel Disable");
}

void FakePanel::MoveTo(int x, int y, int, int) {
  position = {x, y};
  log_.push_back("panel MoveTo " + std::to_string(x) + "," + std::to_string(y));
}

// Empty unless docked and visible. For a window whose right edge is 1000 and bottom 700, the
// result runs from 374,668 to 1094,844, or to 1296,844 with the program panel docked and shown.
RECT FakePanel::DockedPanels(const RECT& tv_window) {
  if (!docked || !visible) return RECT{};
  return RECT{tv_window.right - 626, tv_window.bottom - 32, tv_window.right + (program_panel_docked_shown ? 296 : 94),
              tv_window.bottom + 144};
}

void FakePanel::PlaceInZOrder(ZPlace place) {
  log_.push_back("panel z-order " + ZPlaceName(place));
}

void FakeProgramPanel::PlaceInZOrder(ZPlace place, bool hide) {
  log_.push_back("program panel z-order " + ZPlaceName(place) + (hide ? " hidden" : ""));
}

// Positions count from 1, which leaves 0 to mean the number is not in the list.
int FakeProgramPanel::PositionOfProgram(int number) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == number) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Goes the other way, from a row counted from 1 to the number in it, with -1 for a row outside the
// list.
int FakeProgramPanel::PositionOf(int row) {
  if (row < 1 || row > static_cast<int>(rows.size())) return -1;
  return rows[static_cast<std::size_t>(row - 1)];
}

void FakeProgramPanel::Step(int direction) {
  log_.push_back(direction < 0 ? "panel ProgramUp" : "panel ProgramDown");
  if (rows.empty() || window == nullptr) return;
  const int count = static_cast<int>(rows.size());
  const int position = PositionOfProgram(current);
  // Wraps at both ends. With five rows, stepping -1 from position 1 gives (0 - 1 + 5) % 5 + 1 = 5,
  // and +1 from position 5 gives 1. Adding count keeps the left side of % from going negative. If
  // current is not listed, either direction lands on row 1.
  const int next = position == 0 ? 1 : (position - 1 + direction + count) % count + 1;
  const int number = rows[static_cast<std::size_t>(next - 1)];
  // A program whose lock is not passed ends the step before the numbers change.
  if (window->selector.CheckProgramLock(FindProgram(window->tables.ProgramList(), number), true) == 0) return;
  SetNumbers(current, number);
  window->selector.SelectProgram(number);
}

void FakeProgramPanel::ActivateSelected() {
  log_.push_back("panel ActivateSelected");
}

// Takes a program number, not a row, and unlike Step makes no lock check of its own.
void FakeProgramPanel::SelectByPosition(int number) {
  log_.push_back("panel SelectByPosition " + std::to_string(number));
  if (window == nullptr) return;
  SetNumbers(current, number);
  window->selector.SelectProgram(number);
}

void FakeProgramPanel::Enable(bool enabled) {
  log_.push_back(enabled ? "programs Enable" : "programs Disable");
}

void FakeTeletext::Forward(UINT message, WPARAM wparam, LPARAM) {
  log_.push_back("teletext Forward " + std::to_string(message) + " " + std::to_string(wparam));
}

int FakePassword::RunModal() {
  log_.push_back("password RunModal");
  open_ = true;
  end_ = 0;
  text.clear();
  // The hook plays the user, and runs after end_ and text are reset so that what it enters
  // survives. Without a hook, end_ stays 0 and the result is IDCANCEL.
  if (during) during();
  open_ = false;
  log_.push_back("password ended");
  return end_ == IDOK ? IDOK : IDCANCEL;
}

void FakeOsd::Create(int kind_value, const std::string& text_value) {
  exists = true;
  kind = kind_value;
  text = text_value;
  log_.push_back("osd Create " + std::to_string(kind_value) + " " + text_value);
}

void FakeOsd::Destroy() {
  exists = false;
  log_.push_back("osd Destroy " + std::to_string(kind));
  // Reset after logging, so the line names the kind that was removed.
  kind = -1;
}

// The first channel holds programs 1 to 3 and the second starts with number 4, the scrambled one.
// Those four and "Far" on page 2 exist however small the argument is. The caller owns the table
// and releases it with DeleteTable.
FreqTable* SampleTable(int programs) {
  FreqTable* table = NewTable();
  FreqPage* page = AddPage(table, 1, 8);
  FreqChannel* first = AddChannel(page, 1, 474000);
  AddProgram(first, 1, "Alpha");
  FreqProgram* radio = AddProgram(first, 2, "Radio");
  // Undoes the video PID that AddProgram gave, leaving sound only.
  radio->videoPid = 0;
  FreqProgram* locked = AddProgram(first, 3, "Locked");
  locked->lockMode = FREQ_LOCK_ALWAYS;
  std::snprintf(locked->password, sizeof(locked->password), "%s", "1234");
  locked->extraInfo = static_cast<ProgramExtraInfo*>(std::calloc(1, sizeof(ProgramExtraInfo)));
  locked->extraInfo->teletextPid = 0x333;
  locked->extraInfo->teletextLanguage = 0x646575;  // "deu"
  FreqChannel* second = AddChannel(page, 2, 522166);
  FreqProgram* scrambled = AddProgram(second, 1, "Scrambled");
  scrambled->scrambled = 1;
  // Ids restart in this channel, so the name carries id + 3, the number counted over the page.
  // With programs at 6, ids 2 and 3 become "Extra 5" and "Extra 6".
  for (int id = 2; id + 3 <= programs; ++id) AddProgram(second, id, "Extra " + std::to_string(id + 3));
  AddProgram(AddChannel(AddPage(table, 2, 7), 1, 177500), 1, "Far");
  return table;
}

// One group on page 1 referring to numbers 1 to programs; zero gives a group with no references.
// Pass the same count as to SampleTable, and at least 4, for the two to agree.
GroupIndex* SampleGroups(int programs) {
  GroupIndex* index = NewGroupIndex();
  GroupEntry* group = NewOneGroup();
  group->id = 1;
  group->pageId = 1;
  std::snprintf(group->name, GROUP_NAME_BYTES, "%s", "All");
  for (int number = 1; number <= programs; ++number) {
    // Appended at the tail to keep the numbers ascending: the first goes into firstRef, each later
    // one into the next of the last.
    GroupProgramRef* ref = NewOneGProgram();
    ref->programNumber = static_cast<uint16_t>(number);
    (group->lastRef != nullptr ? group->lastRef->next : group->firstRef) = ref;
    group->lastRef = ref;
    ++group->refCount;
  }
  index->firstGroup = index->lastGroup = group;
  index->groupCount = 1;
  index->currentGroupId = 1;
  index->currentGroup = group;
  return index;
}

WindowHarness::WindowHarness(int programs)
    : tables_(settings_, kProgramFolder, lock_time_, &program_panel_),
      window_(WindowPorts{system_, programs_, peers_, timers_, tunelink_, graph_factory_, mixer_, tuning_, frame_,
                          panel_, program_panel_, teletext_, password_, osd_, preview_, scan_},
              settings_, tables_) {
  // Step and SelectByPosition do nothing beyond logging until this is set.
  program_panel_.window = &window_;
  FreqTable* table = SampleTable(programs);
  // The tables get a copy, so the local one is deleted here; the groups below are handled the same
  // way.
  tables_.SetQuickScanTable(CopyChannelTable(table));
  DeleTable(table);
  tables_.SetAllChannelTable(CopyChannelTable(nullptr));
  GroupIndex* groups = SampleGroups(programs);
  tables_.SetGroups(CopyGroupList(groups));
  FreeGroupList(groups);
  tables_.SelectStartPage();
  // Comes last, once the tables, groups and start page are in place.
  tables_.RebuildProgramList();
}

WindowHarness::~WindowHarness() = default;

// Brings the window to program 1 with a graph built and no tune pending. The log is cleared at the
// end, so a test sees only the lines it causes itself.
void WindowHarness::StartedWithGraph() {
  ASSERT_EQ(window_.modes.BuildGraph(), 1);
  window_.state.initialised = true;
  ASSERT_EQ(window_.selector.SelectProgram(1), 1);
  EndTunes();
  program_panel_.SetNumbers(1, 1);
  log_.clear();
}

// Sends the window the message that a tune has ended, and repeats because handling it may start
// another.
void WindowHarness::EndTunes(TvWindowLogic& window) {
  // A bound that three tries of each of a few changes stay well within.
  for (int ends = 0; tuning_.started && ends < 32; ++ends) {
    // Runs while the tune is still pending, and is emptied first so that it fires once.
    if (tuning_.during) std::exchange(tuning_.during, nullptr)();
    window.router.Handle(kTuneEnded, 0, 0);
  }
  ASSERT_FALSE(tuning_.started) << "a tune that does not end";
}

std::vector<std::string> WindowHarness::Boxes() const {
  std::vector<std::string> texts;
  for (const auto& box : boxes_.Shown()) texts.push_back(box.text);
  return texts;
}

Log WindowHarness::Entries(const std::string& prefix) const {
  Log found;
  for (const std::string& entry : log_) {
    // Searching backwards from position 0 can match only at the start of the entry. A short prefix
    // catches more than it seems: "tune" also finds "tunelink InitIo".
    if (entry.rfind(prefix, 0) == 0) found.push_back(entry);
  }
  return found;
}

}  // namespace zun::tvcore::testing
