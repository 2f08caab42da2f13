// A capture of one's own in the TV program, as a whole process: ZunTVDVBT as
// `./zun run --fresh --stream 474000=FILE` starts it (device host playing the capture on
// 474 MHz, the shipped broadcast on 522 MHz, tray program) on a virtual X server of
// 1024 x 768, on a fresh install: its first run opens the Scan dialog, which this benchmark
// drives as a person does (xdotool: Scan clicked, the "finished" notice answered with
// Enter, Exit clicked). The captures are the files named on the command line, or else those
// testdata/captures/make-captures.sh makes (a multiplex of three programs made by ffmpeg from
// the real capture, each with a picture and a sound of its own, cut at a random byte) and
// the shipped broadcast, run the same way for comparison.
//
//   bench_own_capture [benchmark options] [CAPTURE.ts...]
//
// Figures, per capture: the time from Exit to the first picture in the TV window (read
// from screenshots of its picture area: the first one that is not flat); the program
// changes the TV program measured (committed number to the new program's first picture,
// printed as it ends), within the multiplex (the next program and back) and across
// multiplexes (up from the first row wraps to the last program, on 522 MHz, and down from
// there to the first); and its lip-sync offsets (picture minus sound clock) over the run:
// mean, latest and earliest, over every picture drawn a second after a change, those
// just after a seam of the loop included. The aims: the first picture within a group of
// pictures plus the chain's fixed delays, lip-sync within +40/-20 ms; a run outside them
// fails. A smoke run ($ZUN_BENCH_SMOKE) plays the 1.3 s capture with one round of changes
// and only prints what falls outside: its figures mean nothing on a loaded machine. With
// ZUN_OWN_CAPTURE_MINUTES=N each capture plays N minutes with a change every 10 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process.h"
#include "bench/tv_run.h"
#include "ui/program_messages.h"
#include "ui/window.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTvTitle = "ZunTV DVB-T";
// The notice that the machine has no sound card, shown before the TV window.
constexpr const char* kNoSoundCardBox = "ZunDTV DVB-T";
constexpr auto kDialogTime = 90s;
constexpr auto kScanTime = 180s;
constexpr auto kPictureTime = 60s;
// A change tunes (about two seconds across multiplexes), waits for the next group of
// pictures and then plays long enough for lip-sync to be measured.
constexpr auto kChangeTime = 6s;
// One round: the next program and back (within the multiplex), up from the first row to
// the last program and down again (across). WM_ZUN_PROGRAM_STEP: 1 up, 0 down.
constexpr int kRound[] = {0, 1, 1, 0};
constexpr int kRounds = 3;
// A long run (ZUN_OWN_CAPTURE_MINUTES=30 in the environment): the capture plays that many
// minutes, looped seam after seam, the same round of changes going on with a change every
// 10 s, so the lip-sync figures cover every seam and change of half an hour.
constexpr const char* kLongRunVariable = "ZUN_OWN_CAPTURE_MINUTES";
constexpr auto kLongRunChangeTime = 10s;
constexpr int kSmokeRounds = 1;
// A picture area whose grey levels spread less than this is flat (black, or one colour).
constexpr double kFlatDeviation = 0.02;
constexpr double kAimLatestMs = 40;
constexpr double kAimEarliestMs = -20;
// A group of pictures (0.5 s), the demultiplexer's 450 ms and the pass-through's 400 ms
// of buffering, and the TV window's own start after the scan dialog closes.
constexpr double kAimFirstPictureS = 2.0;

bool g_failed = false;

// The minutes of a long run, or none.
std::optional<std::chrono::minutes> LongRun() {
  const char* minutes = std::getenv(kLongRunVariable);
  if (minutes == nullptr || std::atoi(minutes) <= 0) return std::nullopt;
  return std::chrono::minutes(std::atoi(minutes));
}

struct Place {
  int left = 0, top = 0, width = 0, height = 0;
};

// The visible windows titled `title`, where they are on the screen.
std::vector<Place> Places(const std::string& title) {
  std::vector<Place> places;
  std::istringstream ids(zun::bench::Capture("xdotool search --onlyvisible --name '^" + title + "$'"));
  for (std::string id; ids >> id;) {
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string shell = zun::bench::Capture("xdotool getwindowgeometry --shell " + id);
    Place place;
    place.left = static_cast<int>(zun::bench::NumberAfter(shell, "X="));
    place.top = static_cast<int>(zun::bench::NumberAfter(shell, "Y="));
    place.width = static_cast<int>(zun::bench::NumberAfter(shell, "WIDTH="));
    place.height = static_cast<int>(zun::bench::NumberAfter(shell, "HEIGHT="));
    if (place.width > 0 && place.height > 0) places.push_back(place);
  }
  return places;
}

// The first window titled `title` that `fits`, waiting until `limit`; the notice that the
// machine has no sound card is answered with Enter meanwhile.
template <typename Fits>
std::optional<Place> WaitFor(const std::string& title, std::chrono::seconds limit, Fits fits) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    for (const Place& place : Places(title))
      if (fits(place)) return place;
    if (!Places(kNoSoundCardBox).empty()) zun::bench::Run("xdotool key Return");
    std::this_thread::sleep_for(200ms);
  }
  return std::nullopt;
}

void Click(int x, int y) {
  zun::bench::Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// How widely the grey levels of the screen's area spread (0 flat, 0.5 at most).
double Deviation(int left, int top, int width, int height) {
  const std::string crop =
      std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) + "+" + std::to_string(top);
  return zun::bench::NumberAfter(
      "d=" + zun::bench::Capture("import -window root -crop " + crop +
                                 " -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null"),
      "d=");
}

bool IsTvWindow(const Place& place) {
  return place.width >= 300;
}

// The first-run scan, driven as a person does; false when a step did not come.
bool ScanAsAPersonDoes(benchmark::State& state) {
  const auto scan = WaitFor("Scan", kDialogTime, [](const Place&) { return true; });
  if (!scan) {
    state.SkipWithError("the first-run Scan dialog did not open");
    return false;
  }
  std::this_thread::sleep_for(2s);  // the locations fill in
  Click(scan->left + scan->width * 33 / 100, scan->top + scan->height * 90 / 100);
  const auto notice = WaitFor(kTvTitle, kScanTime, [](const Place& p) { return !IsTvWindow(p); });
  if (!notice) {
    state.SkipWithError("the scan did not finish");
    return false;
  }
  for (int tries = 0; tries < 20; ++tries) {
    const auto still = WaitFor(kTvTitle, 1s, [](const Place& p) { return !IsTvWindow(p); });
    if (!still) break;
    Click(still->left + still->width / 2, still->top + still->height / 3);
    zun::bench::Run("xdotool key Return");
    std::this_thread::sleep_for(500ms);
  }
  Click(scan->left + scan->width * 66 / 100, scan->top + scan->height * 90 / 100);
  return true;
}

// The program changes the TV program measured, from what it printed as it ended: the time
// from each committed number to its first picture (to its first sound for a radio
// program, "s(sound)"), in seconds.
std::vector<double> ReportedChanges(const std::string& log) {
  const std::string key = "program changes (committed number to first picture):";
  std::vector<double> changes;
  const std::size_t at = log.find(key);
  if (at == std::string::npos) return changes;
  std::istringstream figures(log.substr(at + key.size(), log.find('\n', at) - at - key.size()));
  for (std::string number, unit; figures >> number >> unit && unit.rfind('s', 0) == 0;)
    changes.push_back(std::atof(number.c_str()));
  return changes;
}

double Mean(const std::vector<double>& values) {
  return values.empty() ? -1 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double Max(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

std::string Seconds(const std::vector<double>& values) {
  std::string text;
  char figure[32];
  for (double value : values) {
    std::snprintf(figure, sizeof(figure), "%s%.2f", text.empty() ? "" : " ", value);
    text += figure;
  }
  return text.empty() ? "none" : text;
}

// The captures, made once for the whole run.
class Captures {
 public:
  Captures() : folder_(fs::temp_directory_path() / ("zun-bench-made-captures-" + std::to_string(getpid()))) {
    const fs::path script = fs::path(ZUN_TESTDATA_DIR) / "captures" / "make-captures.sh";
    made_ = zun::bench::Run("sh " + zun::bench::Quote(script) + " " + zun::bench::Quote(folder_) + " >/dev/null 2>&1");
  }
  ~Captures() { fs::remove_all(folder_); }
  Captures(const Captures&) = delete;
  Captures& operator=(const Captures&) = delete;
  std::optional<fs::path> Path(const std::string& name) const {
    if (!made_) return std::nullopt;
    return folder_ / name;
  }

 private:
  fs::path folder_;
  bool made_ = false;
};

const Captures& MadeCaptures() {
  static const Captures captures;
  return captures;
}

// What a run plays: a capture the script makes (`made`), a capture file of the user's
// (`file`), or, both empty, the shipped broadcast.
struct Played {
  std::string made;
  fs::path file;
  std::string Name() const { return !file.empty() ? file.string() : made.empty() ? "shipped broadcast" : made; }
};

void BM_OwnCapture(benchmark::State& state, const Played& played) {
  std::vector<std::string> options{"--fresh"};
  std::optional<fs::path> path;
  if (!played.made.empty()) {
    path = MadeCaptures().Path(played.made);
    if (!path) return state.SkipWithError("the captures could not be made (ffmpeg?)");
  } else if (!played.file.empty()) {
    path = fs::absolute(played.file);
  }
  if (path) options.insert(options.end(), {"--stream", "474000=" + path->string()});
  const int rounds = zun::bench::SmokeRun() ? kSmokeRounds : kRounds;
  const std::string name = played.Name();
  for (auto _ : state) {
    zun::bench::VirtualScreen screen;
    if (!screen.ready()) return state.SkipWithError("no virtual X server");
    zun::bench::TvRun run("own-capture", options);
    if (!ScanAsAPersonDoes(state)) {
      g_failed = true;
      return;
    }
    const auto exit_clicked = Clock::now();
    std::optional<double> first_picture;
    const auto tv = WaitFor(kTvTitle, kPictureTime, IsTvWindow);
    while (tv && Clock::now() < exit_clicked + kPictureTime) {
      // The middle of the picture, away from the window's frame.
      if (Deviation(tv->left + tv->width / 4, tv->top + tv->height / 4, tv->width / 2, tv->height / 2) >
          kFlatDeviation) {
        first_picture = std::chrono::duration<double>(Clock::now() - exit_clicked).count();
        break;
      }
    }
    const HWND window = FindWindow(nullptr, kTvTitle);
    if (!first_picture || window == nullptr) {
      g_failed = true;
      return state.SkipWithError("no picture after the scan");
    }
    std::this_thread::sleep_for(kChangeTime);
    const std::optional<std::chrono::minutes> long_run = LongRun();
    const auto change_time = long_run ? std::chrono::duration_cast<Clock::duration>(kLongRunChangeTime)
                                      : std::chrono::duration_cast<Clock::duration>(kChangeTime);
    const auto played_until = Clock::now() + long_run.value_or(std::chrono::minutes(0));
    for (int round = 0; round < rounds || (long_run && Clock::now() < played_until); ++round) {
      for (const int step : kRound) {
        PostMessage(window, WM_ZUN_PROGRAM_STEP, step, 0);
        std::this_thread::sleep_for(change_time);
      }
    }
    run.Close();
    std::ifstream log_file(run.log());
    const std::string log{std::istreambuf_iterator<char>(log_file), std::istreambuf_iterator<char>()};
    const std::vector<double> changes = ReportedChanges(log);
    std::vector<double> within, across;
    for (std::size_t i = 0; i < changes.size(); ++i) (i % 4 < 2 ? within : across).push_back(changes[i]);
    const double mean_ms = zun::bench::NumberAfter(log, "mean ");
    const double latest_ms = zun::bench::NumberAfter(log, "latest ");
    const double earliest_ms = zun::bench::NumberAfter(log, "earliest ");
    state.counters["first_picture_after_scan_s"] = *first_picture;
    state.counters["changes_measured"] = static_cast<double>(changes.size());
    state.counters["change_within_mean_s"] = Mean(within);
    state.counters["change_within_worst_s"] = Max(within);
    state.counters["change_across_mean_s"] = Mean(across);
    state.counters["change_across_worst_s"] = Max(across);
    state.counters["lipsync_mean_ms"] = mean_ms;
    state.counters["lipsync_latest_ms"] = latest_ms;
    state.counters["lipsync_earliest_ms"] = earliest_ms;
    const bool lip_sync_outside = latest_ms > kAimLatestMs || earliest_ms < kAimEarliestMs;
    const bool picture_late = *first_picture > kAimFirstPictureS;
    std::printf(
        "%s: first picture %.2f s after the scan%s; changes within the multiplex %s s, across %s s; lip-sync mean "
        "%+.1f ms, latest %+.1f ms, earliest %+.1f ms%s\n",
        name.c_str(), *first_picture, picture_late ? " (later than 2 s)" : "", Seconds(within).c_str(),
        Seconds(across).c_str(), mean_ms, latest_ms, earliest_ms,
        lip_sync_outside ? " (lip-sync outside +40/-20 ms)" : "");
    if ((lip_sync_outside || picture_late) && !zun::bench::SmokeRun()) g_failed = true;
    if (changes.size() < static_cast<std::size_t>(rounds) * std::size(kRound) / 2) {
      std::fprintf(stderr, "bench_own_capture: %s: the TV program measured %zu of the %zu changes\n", name.c_str(),
                   changes.size(), static_cast<std::size_t>(rounds) * std::size(kRound));
      g_failed = true;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!zun::bench::VirtualScreenInstalled("bench_own_capture")) return 0;
  benchmark::Initialize(&argc, argv);
  // What benchmark's own options leave are the user's captures.
  std::vector<Played> played;
  for (int i = 1; i < argc; ++i) {
    if (!fs::is_regular_file(argv[i])) {
      std::fprintf(stderr, "bench_own_capture: %s is not a capture file\n", argv[i]);
      return 2;
    }
    played.push_back({"", argv[i]});
  }
  if (played.empty()) {
    played = {{"cut-1.3s-byte.ts", {}}};
    if (!zun::bench::SmokeRun()) {
      played = {
          {}, {"cut-0.5s-byte.ts", {}}, {"cut-1.3s-byte.ts", {}}, {"cut-5s-byte.ts", {}}, {"cut-30s-byte.ts", {}}};
    }
  }
  for (const Played& one : played) {
    const std::string name = one.made.empty() && one.file.empty() ? "shipped" : one.Name();
    benchmark::RegisterBenchmark(("tv_program/own_capture/" + name).c_str(), BM_OwnCapture, one)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
