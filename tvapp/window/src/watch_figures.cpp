/*
 * Measures how long program changes take and gathers playing figures for a report. OnCommitted
 * notes the time and the renderers' flush counts, then starts a timer; Poll looks until the new
 * program's first picture or sound has appeared and stores the elapsed seconds. Report reads the
 * renderers' totals at the moment it is called and adds the stored changes. The renderers are
 * looked up in the current graph each time, so no pointer to them is kept between calls.
 */
#include "watch_figures.h"

#include <cstdio>

#include "av/sound_output.h"
#include "av/sound_renderer.h"
#include "av/video_renderer.h"
#include "chanvault/records.h"
#include "com/ptr.h"
#include "com/unknown.h"
#include "demux/demux.h"
#include "guide_wiring.h"

namespace zun::tvwindow {
namespace {

// The interval only sets how soon a result is noticed: the measured moment is the renderer's own
// time stamp, so polling adds nothing to the figure.
constexpr int kPollMs = 2;
// Played time counts in units of 100 ns, so 25,000,000 units are 2.5 s.
constexpr double kUnitsPerSecond = 1e7;

// The filter of the graph that is a `T`, or null.
template <typename T>
T* FindInGraph(IGraphBuilder* graph) {
  if (graph == nullptr) return nullptr;
  zun::com::ComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Put()))) return nullptr;
  zun::com::ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
    // The cast finds a filter by its C++ class, which works only for filters implemented in this
    // program. The pointer returned carries no reference of its own and is good only while the
    // filter stays in the graph.
    if (auto* found = dynamic_cast<T*>(filter.Get())) return found;
  }
  return nullptr;
}

IGraphBuilder* GraphOf(zun::tvcore::TvWindowLogic& logic) {
  zun::tvcore::CGraphManager* manager = ManagerOf(logic);
  return manager != nullptr ? manager->Graph() : nullptr;
}

}  // namespace

// Builds the text from a fixed part and one entry per change, such as " 0.850 s(sound)". snprintf
// cuts the fixed part at 767 characters, so very long names shorten the text but can't overrun the
// buffer.
std::string FormatReport(const WatchReport& report) {
  char line[768];
  std::snprintf(line, sizeof(line),
                "ZunTVDVBT: program \"%s\": %ld pictures shown, %.2f s of sound played on \"%s\"\n"
                "ZunTVDVBT: lip-sync offset (picture minus sound clock) over %ld pictures: mean %+.1f ms, latest "
                "%+.1f ms, earliest %+.1f ms; %ld late pictures left out\n"
                "ZunTVDVBT: lip-sync as heard (picture minus sound at the output) over %ld pictures: mean %+.1f ms, "
                "latest %+.1f ms, earliest %+.1f ms\n",
                report.program.c_str(), report.pictures, report.sound_seconds, report.sound_device.c_str(),
                report.measured_pictures, report.mean_offset_ms, report.latest_ms, report.earliest_ms,
                report.left_out_late, report.heard_pictures, report.heard_mean_ms, report.heard_latest_ms,
                report.heard_earliest_ms);
  std::string text = line;
  // A radio program's figure is to its first sound: "s(sound)".
  text += "ZunTVDVBT: program changes (committed number to first picture):";
  if (report.changes.empty()) text += " none";
  for (const ChangeFigure& change : report.changes) {
    std::snprintf(line, sizeof(line), " %.3f s%s", change.seconds, change.to_sound ? "(sound)" : "");
    text += line;
  }
  return text + "\n";
}

// The timer is only set up here and doesn't run until a program is committed. The connection ends
// with poll_, a member, so the lambda can't outlive this object.
WatchFigures::WatchFigures(zun::tvcore::TvWindowLogic& logic) : logic_(logic) {
  poll_.setInterval(kPollMs);
  QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
}

void WatchFigures::OnCommitted() {
  // The start-up's own selection is not a change.
  if (!logic_.state.initialised) return;
  // A second commit before the first has finished replaces its start time and counts, so only the
  // later change is recorded.
  committed_ = std::chrono::steady_clock::now();
  auto* video = FindInGraph<zun::av::CVideoRenderer>(GraphOf(logic_));
  // The count is a baseline: if it is 3 at the commit, Poll accepts a picture only after flush 4,
  // and pictures of the old program don't count.
  flushes_at_commit_ = video != nullptr ? video->SinceLastFlush().flushes : 0;
  auto* sound = FindInGraph<CSoundRenderer>(GraphOf(logic_));
  sound_flushes_at_commit_ = sound != nullptr ? sound->SinceLastFlush().flushes : 0;
  poll_.start();
}

// Each early return leaves the timer running, so the check is repeated at the next tick; only a
// recorded change stops it.
void WatchFigures::Poll() {
  // The change runs until the program is selected (a tune on another channel pumps
  // messages meanwhile). The selection flushes the old program's pictures out of the
  // chain; the new program's first picture is the first drawn after that flush once the
  // demultiplexer has read the new program's video (its PID) from its sequence header.
  if (logic_.state.program_change) return;
  zun::tvcore::CGraphManager* manager = ManagerOf(logic_);
  if (manager == nullptr) return;
  // A radio program's change ends with its first sound after the flush of its selection.
  const FreqProgram* program = logic_.tables.CurrentProgram();
  // No video PID but an audio PID marks a program with sound only, for which waiting for a picture
  // would never end.
  if (program != nullptr && program->videoPid == 0 && program->audioPid != 0) {
    auto* sound = FindInGraph<CSoundRenderer>(GraphOf(logic_));
    if (sound == nullptr) return;
    const CSoundRenderer::AfterFlush after = sound->SinceLastFlush();
    if (after.flushes <= sound_flushes_at_commit_ || !after.first_sound) return;
    poll_.stop();
    // A commit at 10.000 s and a first sound at 10.850 s are stored as 0.850 with the sound mark.
    changes_.push_back({std::chrono::duration<double>(*after.first_sound - committed_).count(), true});
    return;
  }
  auto* video = FindInGraph<zun::av::CVideoRenderer>(GraphOf(logic_));
  if (video == nullptr) return;
  const zun::av::CVideoRenderer::AfterFlush after = video->SinceLastFlush();
  if (after.flushes <= flushes_at_commit_ || !after.first_picture) return;
  zun::com::ComPtr<IZunDemux> demux;
  if (FAILED(zun::com::QueryInterfaceAs(manager->Demux(), demux.Put()))) return;
  int video_pid = 0;
  demux->GetPids(&video_pid, nullptr);
  const DemuxVideoInfo* info = demux->GetVideoInfo();
  // Until the demultiplexer has read the new program's sequence header, its video information is
  // absent or carries another PID. Waiting for it doesn't lengthen the result, which uses the time
  // of the first picture.
  if (info == nullptr || info->videoPid != video_pid) return;
  poll_.stop();
  changes_.push_back({std::chrono::duration<double>(*after.first_picture - committed_).count(), false});
}

// Can be called at any time: where the program, a renderer or the sound output is absent, the
// fields concerned keep their initial values.
WatchReport WatchFigures::Report() const {
  WatchReport report;
  if (const FreqProgram* program = logic_.tables.CurrentProgram()) {
    report.program.assign(program->name, static_cast<std::size_t>(FreqNameLength(program->name)));
  }
  IGraphBuilder* graph = GraphOf(logic_);
  if (auto* video = FindInGraph<zun::av::CVideoRenderer>(graph)) {
    report.pictures = video->FramesRendered();
    const zun::av::PresentationOffsets offsets = video->Offsets();
    report.measured_pictures = offsets.pictures;
    report.mean_offset_ms = offsets.MeanMs();
    report.latest_ms = offsets.latest_ms;
    report.earliest_ms = offsets.earliest_ms;
    report.left_out_late = offsets.left_out_late;
    const zun::av::HeardOffsets heard = video->OffsetsAsHeard();
    report.heard_pictures = heard.pictures;
    report.heard_mean_ms = heard.MeanMs();
    report.heard_latest_ms = heard.latest_ms;
    report.heard_earliest_ms = heard.earliest_ms;
  }
  if (auto* sound = FindInGraph<CSoundRenderer>(graph)) {
    report.sound_device = sound->DeviceName();
    if (sound->Output() != nullptr) {
      report.sound_seconds = static_cast<double>(sound->Output()->PlayedTime()) / kUnitsPerSecond;
    }
  }
  report.changes = changes_;
  return report;
}

}  // namespace zun::tvwindow
