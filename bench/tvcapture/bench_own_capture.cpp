// A capture of one's own in the TV program, as a whole process: ZunTVDVBT as
// `./zun run --fresh --stream 474000=FILE` starts it (device host playing the capture on
// 474 MHz, the shipped broadcast on 522 MHz, tray program) on a virtual X server of
// 1024 x 768, on a fresh install: its first run opens the Scan dialog, which this benchmark
// drives as a person does (xdotool: Scan clicked, the "finished" notice answered with
// Enter; Exit clicked through the X test extension). The captures are the files named on the
// command line, or else those testdata/captures/make-captures.sh makes (zun::testing::
// MadeCapture: a multiplex of three programs made by ffmpeg from the real capture, each with
// a picture and a sound of its own, cut at a random byte) and the shipped broadcast, run the
// same way for comparison.
//
//   bench_own_capture [benchmark options] [CAPTURE.ts...]
//
// Figures, per capture: the time from Exit to the first program's own picture in the TV
// window, read from screenshots of its picture area (zun::testing::ReadPictureArea: on the
// made captures the first program's mark, on other captures the first picture after the
// area was black); the program changes the TV program measured (committed number to the
// new program's first picture, printed as it ends), within the multiplex (the next program
// and back) and across multiplexes (up from the first row wraps to the last program, on
// 522 MHz, and down from there to the first); the screenshots after a commit (Exit, or a
// change's black) that show a picture of another program than the new one, where the
// captures' programs can be told apart (0 is right); and its lip-sync offsets (picture
// minus sound clock) over the run: mean, latest and earliest, over every picture drawn a
// second after a change, those just after a seam of the loop included; and its lip-sync as
// heard (each picture, the late ones left out too, against the sound the output played with
// it, from half a second after a change), printed beside it. The aims: the first
// own picture within 2 s of Exit, no picture of another program, lip-sync within +40/-20
// ms; a run outside them fails. A smoke run ($ZUN_BENCH_SMOKE) plays the 1.3 s capture with
// one round of changes and only prints what falls outside: its figures mean nothing on a
// loaded machine. With ZUN_OWN_CAPTURE_MINUTES=N each capture plays N minutes with a change
// every 10 s. With ZUN_OWN_CAPTURE_STEADY=1 the first program plays on without a change (as
// long as the rounds of changes would take, or the N minutes), so its lip-sync figures cover
// the seams of the loop alone: beside a run with changes, they tell whether late pictures
// come with the changes or with the seams. The TV program's own report is printed after the
// figures.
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
#include "ui/testing/user_input.h"
#include "ui/window.h"
#include "x_cursor.h"
#include "zun/testing/made_captures.h"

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
// Steady play (ZUN_OWN_CAPTURE_STEADY=1 in the environment): no program changes.
constexpr const char* kSteadyVariable = "ZUN_OWN_CAPTURE_STEADY";
constexpr int kSmokeRounds = 1;
// The picture of the made programs' first program, the first the scan lists.
constexpr int kFirstMadeProgram = 1;
// A picture holds once this many screenshots running show it.
constexpr int kHeldReadings = 3;
// What a screenshot shows besides a picture (zun::testing::ReadPictureArea's readings):
// no TV window yet.
constexpr int kNoWindow = -2;
constexpr double kAimLatestMs = 40;
constexpr double kAimEarliestMs = -20;
// After Exit the program is tuned (500 ms of settling), its sound sets the time base and its
// video starts at the next sequence header (a group of pictures, 0.5 s on the made
// captures); its first picture is drawn as it is decoded.
constexpr double kAimFirstPictureS = 2.0;

bool g_failed = false;

// The minutes of a long run, or none.
std::optional<std::chrono::minutes> LongRun() {
  const char* minutes = std::getenv(kLongRunVariable);
  if (minutes == nullptr || std::atoi(minutes) <= 0) return std::nullopt;
  return std::chrono::minutes(std::atoi(minutes));
}

bool Steady() {
  const char* steady = std::getenv(kSteadyVariable);
  return steady != nullptr && std::atoi(steady) > 0;
}

// The first window titled `title` that `fits`, waiting until `limit`; the notice that the
// machine has no sound card is answered with Enter meanwhile.
template <typename Fits>
std::optional<XPlace> WaitFor(const std::string& title, std::chrono::seconds limit, Fits fits) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    for (const XPlace& place : XWindowPlaces(title))
      if (fits(place)) return place;
    if (!XWindowPlaces(kNoSoundCardBox).empty()) zun::bench::Run("xdotool key Return");
    std::this_thread::sleep_for(200ms);
  }
  return std::nullopt;
}

void Click(int x, int y) {
  zun::bench::Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

bool IsTvWindow(const XPlace& place) {
  return place.width >= 300;
}

// The layer draws a 3-pixel sizing border around the TV window's client area, whose video
// rectangle is (6, 6, W - 12, H - 42).
constexpr int kBorder = 3;

// The virtual screen as a person at it: clicks through the X test extension, and what the
// TV window's picture area shows, read from screenshots.
class TvScreen {
 public:
  // Clicks at `point`; the moment the button goes up, when a button acts.
  Clock::time_point Click(POINT point) {
    input_.MoveTo(point);
    input_.Press();
    const auto released = Clock::now();
    input_.Release();
    return released;
  }

  // A reading of the picture area: a made program (1 to 3), zun::testing::kFlatPicture
  // (black), 0 (another picture), or kNoWindow; and when the screenshot was taken. The
  // window is found again for each reading, as the picture's shape resizes it.
  std::pair<int, Clock::time_point> Read() {
    std::optional<XPlace> tv;
    for (const XPlace& place : XWindowPlaces(kTvTitle))
      if (IsTvWindow(place)) tv = place;
    const auto taken = Clock::now();
    if (!tv || !input_.Ready()) return {kNoWindow, taken};
    const QImage shot = input_.Screenshot();
    const int left = tv->left + kBorder + 6;
    const int top = tv->top + kBorder + 6;
    const int width = std::min(tv->width - 2 * kBorder - 12, shot.width() - left);
    const int height = std::min(tv->height - 2 * kBorder - 42, shot.height() - top);
    const int reading = zun::testing::ReadPictureArea(width, height, [&](int x, int y) {
      return static_cast<std::uint32_t>(shot.pixel(left + x, top + y)) & 0xFFFFFF;
    });
    return {reading, taken};
  }

 private:
  zun::ui::testing::UserInput input_;
};

std::string NameOf(int reading) {
  if (reading == kNoWindow) return "no window";
  if (reading == zun::testing::kFlatPicture) return "black";
  if (reading == 0) return "a picture";
  return "program " + std::to_string(reading);
}

// What the picture area showed from a commit (Exit, or a program change posted) on.
struct Watched {
  // From the commit to the first screenshot of the new program's picture.
  std::optional<double> first_picture_s;
  // Screenshots showing another program's picture once the commit had taken the picture
  // away (or, after Exit, at all).
  int other_pictures = 0;
  // Each change of what the screenshots showed: when, and what.
  std::string timeline;
};

// Reads the picture area from `commit` until the picture `wanted` holds (made captures: that
// program's mark; other captures, 0: a picture after black) or `limit` passes. `before` is
// the picture shown before the commit, which may show until the area first goes black;
// `tellable`: the capture's programs can be told apart.
Watched Watch(TvScreen& screen, Clock::time_point commit, int before, int wanted, bool tellable,
              Clock::duration limit) {
  Watched watched;
  bool black_seen = false;
  int held = 0;
  int last = kNoWindow - 1;
  char figure[64];
  while (Clock::now() < commit + limit) {
    const auto [reading, taken] = screen.Read();
    const double at = std::chrono::duration<double>(taken - commit).count();
    if (reading != last) {
      std::snprintf(figure, sizeof(figure), "%s%s %.2f", watched.timeline.empty() ? "" : ", ", NameOf(reading).c_str(),
                    at);
      watched.timeline += figure;
      last = reading;
    }
    if (reading == zun::testing::kFlatPicture) black_seen = true;
    const bool picture = reading != zun::testing::kFlatPicture && reading != kNoWindow;
    const bool new_picture = reading == wanted && (wanted > 0 || black_seen);
    if (new_picture) {
      if (!watched.first_picture_s) watched.first_picture_s = at;
      if (++held >= kHeldReadings) break;
      continue;
    }
    held = 0;
    if (tellable && picture && (black_seen || reading != before)) ++watched.other_pictures;
  }
  return watched;
}

// The first-run scan, driven as a person does up to its Exit, whose place on the screen it
// gives; none when a step did not come.
std::optional<POINT> ScanAsAPersonDoes(benchmark::State& state) {
  const auto scan = WaitFor("Scan", kDialogTime, [](const XPlace&) { return true; });
  if (!scan) {
    state.SkipWithError("the first-run Scan dialog did not open");
    return std::nullopt;
  }
  std::this_thread::sleep_for(2s);  // the locations fill in
  Click(scan->left + scan->width * 33 / 100, scan->top + scan->height * 90 / 100);
  const auto notice = WaitFor(kTvTitle, kScanTime, [](const XPlace& p) { return !IsTvWindow(p); });
  if (!notice) {
    state.SkipWithError("the scan did not finish");
    return std::nullopt;
  }
  for (int tries = 0; tries < 20; ++tries) {
    const auto still = WaitFor(kTvTitle, 1s, [](const XPlace& p) { return !IsTvWindow(p); });
    if (!still) break;
    Click(still->left + still->width / 2, still->top + still->height / 3);
    zun::bench::Run("xdotool key Return");
    std::this_thread::sleep_for(500ms);
  }
  return POINT{scan->left + scan->width * 66 / 100, scan->top + scan->height * 90 / 100};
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

// What a run plays: a capture the script makes (`made`), a capture file of the user's
// (`file`), or, both empty, the shipped broadcast.
struct Played {
  std::string made;
  fs::path file;
  std::string Name() const { return !file.empty() ? file.string() : made.empty() ? "shipped broadcast" : made; }
};

// The picture each change of a round brings on a made capture, whose scan lists its three
// programs first and the shipped broadcast's after them: the second program, the first, the
// last of the shipped broadcast (another picture), the first.
constexpr int kRoundPictures[] = {2, 1, 0, 1};

void BM_OwnCapture(benchmark::State& state, const Played& played) {
  std::vector<std::string> options{"--fresh"};
  std::optional<fs::path> path;
  if (!played.made.empty()) {
    path = zun::testing::MadeCapture(played.made);
    if (path->empty()) return state.SkipWithError("the captures could not be made (ffmpeg?)");
  } else if (!played.file.empty()) {
    path = fs::absolute(played.file);
  }
  if (path) options.insert(options.end(), {"--stream", "474000=" + path->string()});
  // Only the made captures' programs show pictures that tell them apart.
  const bool tellable = !played.made.empty();
  const int rounds = zun::bench::SmokeRun() ? kSmokeRounds : kRounds;
  const std::string name = played.Name();
  for (auto _ : state) {
    zun::bench::VirtualScreen screen;
    if (!screen.ready()) return state.SkipWithError("no virtual X server");
    zun::bench::TvRun run("own-capture", options);
    const std::optional<POINT> exit = ScanAsAPersonDoes(state);
    if (!exit) {
      g_failed = true;
      return;
    }
    TvScreen tv_screen;
    const auto exit_clicked = tv_screen.Click(*exit);
    const Watched after_scan =
        Watch(tv_screen, exit_clicked, kNoWindow, tellable ? kFirstMadeProgram : 0, tellable, kPictureTime);
    const HWND window = FindWindow(nullptr, kTvTitle);
    if (!after_scan.first_picture_s || window == nullptr) {
      std::fprintf(stderr, "bench_own_capture: %s: after Exit: %s\n", name.c_str(), after_scan.timeline.c_str());
      g_failed = true;
      return state.SkipWithError("no picture of the first program after the scan");
    }
    const double first_picture = *after_scan.first_picture_s;
    int other_pictures = after_scan.other_pictures;
    std::this_thread::sleep_for(kChangeTime);
    const std::optional<std::chrono::minutes> long_run = LongRun();
    const auto change_time = long_run ? std::chrono::duration_cast<Clock::duration>(kLongRunChangeTime)
                                      : std::chrono::duration_cast<Clock::duration>(kChangeTime);
    const auto played_until = Clock::now() + long_run.value_or(std::chrono::minutes(0));
    const bool steady = Steady();
    if (steady) {
      // What the rounds of changes would last, or the long run's minutes.
      std::this_thread::sleep_until(
          std::max(played_until, Clock::now() + rounds * static_cast<int>(std::size(kRound)) * change_time));
    }
    int shown = tellable ? kFirstMadeProgram : 0;
    std::size_t posted_changes = 0;
    for (int round = 0; !steady && (round < rounds || (long_run && Clock::now() < played_until)); ++round) {
      for (std::size_t step = 0; step < std::size(kRound); ++step) {
        const int wanted = tellable ? kRoundPictures[step] : 0;
        const auto posted = Clock::now();
        PostMessage(window, WM_ZUN_PROGRAM_STEP, kRound[step], 0);
        ++posted_changes;
        const Watched change = Watch(tv_screen, posted, shown, wanted, tellable, change_time);
        other_pictures += change.other_pictures;
        if (change.other_pictures > 0) {
          std::fprintf(stderr, "bench_own_capture: %s: another program's picture after a change: %s\n", name.c_str(),
                       change.timeline.c_str());
        }
        shown = wanted;
        std::this_thread::sleep_until(posted + change_time);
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
    // Lip-sync as heard: each picture against the sound the output played with it.
    const std::size_t heard_at = log.find("lip-sync as heard");
    const std::string heard_line =
        heard_at == std::string::npos ? std::string() : log.substr(heard_at, log.find('\n', heard_at) - heard_at);
    const double heard_mean_ms = zun::bench::NumberAfter(heard_line, "mean ");
    const double heard_latest_ms = zun::bench::NumberAfter(heard_line, "latest ");
    const double heard_earliest_ms = zun::bench::NumberAfter(heard_line, "earliest ");
    state.counters["first_picture_after_scan_s"] = first_picture;
    state.counters["other_program_pictures"] = tellable ? other_pictures : -1;
    state.counters["changes_posted"] = static_cast<double>(posted_changes);
    state.counters["changes_measured"] = static_cast<double>(changes.size());
    state.counters["change_within_mean_s"] = Mean(within);
    state.counters["change_within_worst_s"] = Max(within);
    state.counters["change_across_mean_s"] = Mean(across);
    state.counters["change_across_worst_s"] = Max(across);
    state.counters["lipsync_mean_ms"] = mean_ms;
    state.counters["lipsync_latest_ms"] = latest_ms;
    state.counters["lipsync_earliest_ms"] = earliest_ms;
    state.counters["lipsync_heard_mean_ms"] = heard_mean_ms;
    state.counters["lipsync_heard_latest_ms"] = heard_latest_ms;
    state.counters["lipsync_heard_earliest_ms"] = heard_earliest_ms;
    const bool lip_sync_outside = latest_ms > kAimLatestMs || earliest_ms < kAimEarliestMs;
    const bool heard_outside = heard_latest_ms > kAimLatestMs || heard_earliest_ms < kAimEarliestMs;
    const bool picture_late = first_picture > kAimFirstPictureS;
    const std::string others = tellable ? std::to_string(other_pictures) : "not told apart";
    std::printf(
        "%s: first own picture %.2f s after the scan's Exit%s (%s); pictures of another program after a commit: %s; "
        "changes within the multiplex %s s, across %s s; lip-sync against the sound clock mean %+.1f ms, latest "
        "%+.1f ms, earliest %+.1f ms%s; lip-sync as heard mean %+.1f ms, latest %+.1f ms, earliest %+.1f ms%s\n",
        name.c_str(), first_picture, picture_late ? " (later than 2 s)" : "", after_scan.timeline.c_str(),
        others.c_str(), Seconds(within).c_str(), Seconds(across).c_str(), mean_ms, latest_ms, earliest_ms,
        lip_sync_outside ? " (outside +40/-20 ms)" : "", heard_mean_ms, heard_latest_ms, heard_earliest_ms,
        heard_outside ? " (outside +40/-20 ms)" : "");
    if ((lip_sync_outside || picture_late) && !zun::bench::SmokeRun()) g_failed = true;
    if (tellable && other_pictures > 0 && !zun::bench::SmokeRun()) g_failed = true;
    // The TV program's own report: the pictures its lip-sync figures cover, each change.
    for (std::size_t line = log.find("ZunTVDVBT: "); line != std::string::npos;
         line = log.find("ZunTVDVBT: ", line + 1))
      std::printf("  %s\n", log.substr(line, log.find('\n', line) - line).c_str());
    // The figures are split within / across by their place in the round: a change without a
    // figure shifts the split.
    if (changes.size() != posted_changes) {
      std::fprintf(stderr, "bench_own_capture: %s: %zu changes posted, %zu measured\n", name.c_str(), posted_changes,
                   changes.size());
    }
    if (!steady && changes.size() < static_cast<std::size_t>(rounds) * std::size(kRound) / 2) {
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
