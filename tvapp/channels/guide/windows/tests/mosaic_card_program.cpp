// The preview mosaic on the simulated card, on the display it is given (a virtual X server
// in the tests), screenshots kept in the folder given:
//   guide_mosaic_card_program <output folder> <program folder> <broadcast folder>
// The device host plays the shipped broadcast; the graph manager's DVB-T graph shows its
// video in the mosaic's live cell. The mosaic walks the shipped channel table's programs
// (with one more program on a channel no multiplex is sent on, whose tune fails), tuning
// the card and selecting the service for each. Its waits (5 s a cell, 1 s for the video to
// settle, 2 s before a failed tune is retried) run on a clock the program moves forward
// once the live program plays, so a cycle takes no more real time than its tunes.
// After a cycle every cell holds a decoded still with its program's name and its label with
// the program's row, a failed tune's cell says so until the retry, the cells hold the
// programs in the walk's order as it wraps, the 17th program is live in cell 0 and the video window is a child of
// the mosaic inside that cell; keys and the remote's digits move the selection, Enter tunes
// the selected cell's program and Esc (in a second mosaic) returns to the start program.
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chanvault/chanvault.h"
#include "com/factory.h"
#include "com/task_memory.h"
#include "devicehost/testing/host_process.h"
#include "guide/preview_frame.h"
#include "guide/program_rows.h"
#include "guide_programs.h"
#include "text_probe.h"
#include "tunelink/tunelink.h"
#include "tvcore/graph_manager.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "win/clock.h"
#include "win/msgbox.h"

namespace {

namespace fs = std::filesystem;
using namespace zun::guide;
using zun::guide::testing::Check;
using zun::guide::testing::TextShown;
using zun::ui::testing::UserInput;

// A frequency the simulated card receives nothing on.
constexpr int kEmptyChannelKhz = 490000;
// The live program plays this long (real time) before the mosaic's clock may move on.
constexpr auto kPlayBeforeSkipping = std::chrono::milliseconds(1500);
constexpr auto kSkipStep = std::chrono::milliseconds(500);

// The system's clock, moved forward by the program when it skips the mosaic's waits, and
// held still while the program looks at the screen.
class SkippingClock final : public zun::win::Clock {
 public:
  std::chrono::system_clock::time_point Now() override {
    return real_.Now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(Offset());
  }
  std::chrono::nanoseconds Elapsed() override { return real_.Elapsed() + Offset(); }
  void SleepFor(std::chrono::nanoseconds duration) override { real_.SleepFor(duration); }
  bool WaitFor(std::optional<std::chrono::nanoseconds> timeout, const zun::win::BlockingProbe& probe) override {
    return real_.WaitFor(timeout, probe);
  }
  void Skip(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    skipped_ += duration;
  }
  // Stops the clock (the mosaic's timers wait), and lets it go on from where it stood.
  void Hold() {
    std::lock_guard lock(mutex_);
    held_at_ = real_.Elapsed();
  }
  void Release() {
    std::lock_guard lock(mutex_);
    if (held_at_) skipped_ -= real_.Elapsed() - *held_at_;
    held_at_.reset();
  }

 private:
  std::chrono::nanoseconds Offset() {
    std::lock_guard lock(mutex_);
    return held_at_ ? skipped_ - (real_.Elapsed() - *held_at_) : skipped_;
  }
  zun::win::SystemClock real_;
  std::mutex mutex_;
  std::chrono::nanoseconds skipped_{0};
  std::optional<std::chrono::nanoseconds> held_at_;
};

struct Program {
  std::string name;
  int frequency_khz = 0;
  int service_id = 0;
  int row = 0;  // its row in the program list; 0 for the one on the empty channel
  bool radio = false;
};

// The shipped table's first page, in order, with the program on the empty channel after
// the fourth.
std::vector<Program> ShippedPrograms(const fs::path& table_file) {
  std::vector<Program> programs;
  FreqTable* table = GetDataFromFile(table_file.c_str());
  if (table == nullptr || table->firstPage == nullptr) return programs;
  int row = 0;
  for (const FreqChannel* channel = table->firstPage->firstChannel; channel != nullptr; channel = channel->next) {
    const FreqProgram* program = channel->firstProgram;
    for (int i = 0; i < channel->programCount && program != nullptr; ++i, program = program->next) {
      programs.push_back({ProgramName(*program), channel->frequencyKHz,
                          program->serviceInfo != nullptr ? program->serviceInfo->serviceId : 0, ++row,
                          program->videoPid == 0});
    }
  }
  DeleTable(table);
  if (programs.size() >= 4) programs.insert(programs.begin() + 4, Program{"Nowhere", kEmptyChannelKhz, 0, 0});
  return programs;
}

bool Tune(int frequency_khz) {
  DVBT_ResetTuner();
  DVBT_SetChannelParams(0, 0, 0, 9);
  if (DVBT_SetTuningValue(static_cast<ULONG>(frequency_khz)) == 0) return false;
  for (int poll = 0; poll < 200; ++poll) {
    if (DVBT_AcquisitionTask() == 1) return true;
    Sleep(10);
  }
  return false;
}

// The TV window's side of the mosaic over the card: its walk through the programs, the
// graph's stills and video window, and the pick.
class CardHost final : public PreviewHost {
 public:
  CardHost(zun::tvcore::CGraphManager& manager, std::vector<Program> programs)
      : manager_(manager), programs_(std::move(programs)) {}

  // Tunes and selects a program as the TV window does (the channel only when it changes).
  bool Watch(const Program& program) {
    ready_ = pictured_ = false;
    if (program.frequency_khz != tuned_khz_) {
      manager_.Stop();
      tuned_khz_ = Tune(program.frequency_khz) ? program.frequency_khz : 0;
      manager_.ResetDemux();
      manager_.Run();
      if (tuned_khz_ == 0) {
        ++failed;
        failed_ = true;
        return false;
      }
    }
    failed_ = false;
    if (manager_.WaitForProgramList() != 1) return false;
    const DemuxProgramList* list = manager_.GetDemuxProgramList();
    for (const DemuxProgram* p = list != nullptr ? list->head : nullptr; p != nullptr; p = p->next) {
      if (p->serviceId != program.service_id) continue;
      if (manager_.SelectDemuxProgram(p->index) != 1) return false;
      selected_service = p->serviceId;
      watching_ = program.row;
      since_.start();
      ready_ = true;
      return true;
    }
    return false;
  }
  // The live program has played for a while and the decoder has a picture, or its tune
  // failed: the mosaic may move on.
  bool Settled() {
    if (failed_) return true;
    if (!ready_ || since_.elapsed() < kPlayBeforeSkipping.count()) return false;
    if (radio_) return true;
    if (!pictured_) {
      BYTE* image = nullptr;
      pictured_ = manager_.SaveSnapshot(nullptr, 0, &image, 1, nullptr) != 0 && image != nullptr;
      CoTaskMemFree(image);
    }
    return pictured_;
  }
  const Program* ProgramOfRow(int row) const {
    for (const Program& program : programs_)
      if (program.row == row && row != 0) return &program;
    return nullptr;
  }
  int Watching() const { return watching_; }

  int NextPreviewProgram(bool* audio_only, std::string* name) override {
    const Program& program = programs_[next_];
    next_ = (next_ + 1) % programs_.size();
    *audio_only = radio_ = program.radio;
    if (!Watch(program)) return 0;
    *name = program.name;
    return program.row;
  }
  bool SaveSnapshot(std::vector<BYTE>* picture) override {
    BYTE* image = nullptr;
    if (manager_.SaveSnapshot(nullptr, 0, &image, 1, nullptr) == 0 || image == nullptr) return false;
    DWORD offset = 0;
    BITMAPINFOHEADER header{};
    std::memcpy(&offset, image + 10, sizeof offset);
    std::memcpy(&header, image + 14, sizeof header);
    const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * 3 + 3) & ~std::size_t{3};
    const std::size_t rows = static_cast<std::size_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    const bool made = header.biBitCount == 24 && header.biWidth > 0 && rows > 0;
    if (made) picture->assign(image, image + offset + stride * rows);
    CoTaskMemFree(image);
    if (made) ++stills;
    return made;
  }
  void PlaceVideo(HWND owner, const RECT& rect) override {
    video = manager_.SetVideoOwner(owner);
    manager_.SetVideoPosition(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    manager_.ShowVideo(1);
  }
  void EndPreview(int row) override {
    ended = true;
    picked = row;
    // The pick, or without one the program current when the mosaic started.
    const Program* program = ProgramOfRow(row != 0 ? row : start_row);
    if (program != nullptr) Watch(*program);
  }

  int start_row = 1;
  int failed = 0, stills = 0, picked = -1, selected_service = 0;
  bool ended = false;
  HWND video = nullptr;

 private:
  zun::tvcore::CGraphManager& manager_;
  std::vector<Program> programs_;
  std::size_t next_ = 0;
  int tuned_khz_ = 0;
  int watching_ = 0;
  bool ready_ = false;
  bool pictured_ = false;
  bool failed_ = false;
  bool radio_ = false;
  QElapsedTimer since_;
};

// Serves the windows until `done`, moving the clock on while the live program plays (or its
// tune failed), at most `limit_ms` of real time. `on_failed` runs once, with the clock held,
// after the first failed tune.
bool RunUntil(SkippingClock& clock, CardHost& host, HWND mosaic, const std::function<bool()>& done, int limit_ms,
              const std::function<void()>& on_failed = {}) {
  QElapsedTimer timer;
  timer.start();
  bool failure_seen = false;
  while (!done()) {
    if (timer.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (on_failed && host.failed > 0 && !failure_seen) {
      failure_seen = true;
      clock.Hold();
      on_failed();
      clock.Release();
    }
    if (host.Settled()) {
      clock.Skip(kSkipStep);
      PostMessage(mosaic, WM_NULL, 0, 0);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string folder = argv[1];
  const fs::path program_folder = argv[2];
  const fs::path broadcast = argv[3];
  zun::devicehost::testing::HostProcess device_host(program_folder / "devicehost", {"--virtual-clock"});
  if (!Check(device_host.started(), "the simulated card's device host runs")) return 3;
  zun::com::RegisterPlugins(program_folder.c_str());
  SkippingClock clock;
  zun::win::ScopedClock use_clock(clock);
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  UserInput user;
  if (!user.Ready()) return 4;
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter box_presenter(boxes);

  const std::vector<Program> programs = ShippedPrograms(broadcast / "Chanvault.tbl");
  if (!Check(programs.size() == 9, "the shipped table's eight programs and one on an empty channel")) return 3;
  if (DVBT_InitialTunelink() != 1 || DVBT_INIT_IO() != 1) return 3;
  bool good = true;
  {
    zun::tvcore::CGraphManager manager("");
    if (!Check(Tune(programs[0].frequency_khz) && manager.BuildDVBTGraph() == 1,
               "the DVB-T graph is built on the card")) {
      for (const auto& box : boxes.Shown()) std::printf("  it said: %s\n", box.text.c_str());
      return 3;
    }
    manager.StopTimeShift();
    CardHost host(manager, programs);
    if (!Check(host.Watch(programs[0]), "the first program plays")) return 3;

    int highlighted = 0;
    {
      CPreviewFrame mosaic(host, highlighted);
      if (!mosaic.Create("Preview", 800, 600)) return 1;
      const HWND frame = mosaic.Handle();
      const MosaicLayout& layout = mosaic.Layout();
      // The failed tune's cell, looked at before the retry.
      const auto failed_cell = [&] {
        const int cell = mosaic.Cycle().NextCell();
        good &=
            Check(user.WaitFor(
                      [&] {
                        const QImage shot = user.Screenshot();
                        return zun::guide::testing::TextThere(shot, zun::guide::testing::MosaicTuning(layout, cell)) &&
                               zun::guide::testing::TextThere(shot, zun::guide::testing::MosaicFailed(layout, cell));
                      },
                      20000),
                  "the failed tune's cell shows Tuning... and Fail, Try  next until the retry");
        zun::ui::testing::Screenshot(folder, "xvfb_mosaic_card_retry.png");
      };
      // A cycle: sixteen cell changes, the failed tune retried, until the 17th program is
      // live in cell 0.
      good &= Check(RunUntil(
                        clock, host, frame,
                        [&] { return mosaic.Cycle().CycleDone() && mosaic.Cycle().Live() == 0 && !mosaic.Busy(); },
                        240000, failed_cell),
                    "after sixteen cells the 17th program is live in cell 0");
      std::printf("  %d stills taken, %d failed tune(s)\n", host.stills, host.failed);
      // The walk's rows: 1..4, the empty channel's program skipped after its retry, 5..8,
      // then 1.. again.
      bool in_order = true;
      for (int cell = 0; cell < kMosaicCells; ++cell) {
        const int expected = (cell == 0 ? 16 : cell) % 8 + 1;
        if (mosaic.Cycle().RowOfCell(cell) != expected) {
          std::printf("  cell %d holds row %d, not %d\n", cell, mosaic.Cycle().RowOfCell(cell), expected);
          in_order = false;
        }
      }
      good &= Check(in_order, "the cells hold the programs in order as the walk wraps");
      good &= Check(host.failed == 2, "each pass's tune of the empty channel failed and was retried");
      const RECT live = layout.VideoRect(0);
      RECT video{};
      GetWindowRect(host.video, &video);
      good &=
          Check(host.video != nullptr && GetParent(host.video) == frame, "the video window is a child of the mosaic");
      good &= Check(video.left >= live.left && video.top >= live.top && video.right <= live.right &&
                        video.bottom <= live.bottom && video.right > video.left,
                    "the video window lies in the live cell");
      user.MoveTo({799, 599});
      user.Pause();
      const QImage shot = zun::ui::testing::Screenshot(folder, "xvfb_mosaic_card.png");
      int drawn = 0;
      for (int cell = 1; cell < kMosaicCells; ++cell)
        drawn += zun::ui::testing::AreaDrawn(shot, layout.VideoRect(cell));
      good &= Check(drawn == kMosaicCells - 1, "every other cell holds a decoded still");
      // Each still cell's program name as the channel table gives it, and every cell's label
      // with its program's row.
      std::vector<std::string> names;
      for (const Program& program : programs) names.push_back(program.name);
      bool named = true, labelled = true;
      for (int cell = 0; cell < kMosaicCells; ++cell) {
        const Program* shown = host.ProgramOfRow(mosaic.Cycle().RowOfCell(cell));
        if (cell != 0) {
          named &=
              shown != nullptr && TextShown(shot, zun::guide::testing::MosaicName(layout, cell, shown->name), names);
          if (shown != nullptr && shown->radio)
            named &= TextShown(shot, zun::guide::testing::MosaicNoPicture(layout, cell, "RADIO"));
        }
        labelled &= zun::guide::testing::AreaShowsText(
            shot, zun::guide::testing::MosaicLabel(layout, cell, mosaic.Cycle().RowOfCell(cell)),
            zun::guide::testing::kMosaicLabelBackground);
      }
      good &= Check(named, "every still cell shows its program's name");
      // The program before the empty channel too: its still, taken before the failed tune,
      // stays through the retry.
      bool pictured = true;
      for (int cell = 1; cell < kMosaicCells; ++cell) {
        if (zun::guide::testing::TextThere(shot, zun::guide::testing::MosaicNoPicture(layout, cell, "NO SIGNAL"))) {
          std::printf("  cell %d says NO SIGNAL\n", cell);
          pictured = false;
        }
      }
      good &= Check(pictured, "no cell says NO SIGNAL");
      good &= Check(labelled, "every cell's label shows its program's row");
      good &= Check(host.stills >= kMosaicCells, "each cell's still came from the decoder");

      // The selection by the mouse, keys and the remote's digits (6 right, 8 down, 4 left, 2
      // up).
      const POINT cell5 = layout.Origin(5);
      user.MoveTo({cell5.x + 30, cell5.y + 30});
      good &=
          Check(user.WaitFor([&] { return mosaic.Selection() == 5; }, 20000), "the mouse selects the cell under it");
      user.Key("Right");
      good &= Check(user.WaitFor([&] { return mosaic.Selection() == 6; }, 20000), "Right moves the selection");
      mosaic.HandleNavKey(8);
      good &= Check(mosaic.Selection() == 10, "the remote's 8 moves it down");
      for (int i = 0; i < 4; ++i) mosaic.HandleNavKey(2);
      good &= Check(mosaic.Selection() == 2, "the remote's 2 stops at the top row");
      mosaic.HandleNavKey(4);
      good &= Check(mosaic.Selection() == 1, "the remote's 4 moves it left");
      const int chosen = mosaic.Selection();
      const int chosen_row = mosaic.Cycle().RowOfCell(chosen);
      user.Key("Return");
      good &= Check(user.WaitFor([&] { return host.ended; }, 20000) && host.picked == chosen_row,
                    "Enter ends the mosaic with the selected cell's program");
      const Program* picked = host.ProgramOfRow(chosen_row);
      good &= Check(picked != nullptr && host.Watching() == chosen_row && host.selected_service == picked->service_id,
                    "the demultiplexer selects the picked program's service");
    }

    // A second mosaic, left with Esc after its first cell: back to the start program.
    host.ended = false;
    host.start_row = host.Watching();
    {
      CPreviewFrame mosaic(host, highlighted);
      if (!mosaic.Create("Preview", 800, 600)) return 1;
      good &=
          Check(RunUntil(
                    clock, host, mosaic.Handle(), [&] { return mosaic.Cycle().Live() == 1 && !mosaic.Busy(); }, 60000),
                "the second mosaic moves on to its next cell");
      good &= Check(host.Watching() != host.start_row, "the mosaic tuned another program");
      user.Key("Escape");
      const Program* start = host.ProgramOfRow(host.start_row);
      good &= Check(user.WaitFor([&] { return host.ended; }, 20000) && host.picked == 0 && start != nullptr &&
                        host.Watching() == host.start_row && host.selected_service == start->service_id,
                    "Esc returns to the start program");
    }
    manager.Stop();
  }
  DVBT_FREE_IO();
  DVBT_FreeLibrary(0);
  DVBT_FreeLibrary(1);
  return good ? 0 : 3;
}
