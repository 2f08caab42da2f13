// Decoding speed of mpvdec against ffmpeg, both single-threaded, in processor time (user and
// system) of whole processes. Each decodes the same stream the same number of times in one
// run, to nothing: `mpvdec --bench N` with one decoder, `ffmpeg -threads 1 -stream_loop N-1
// -i ... -threads 1 -f null -`. Every stream is decoded to planar frames, YUY2 and RGB24
// (ffmpeg converting with -pix_fmt).
//
// Start-up (loading, set-up and the first picture) is measured on its own, as a run of each
// decoder on the stream's first picture alone, and N is chosen per stream and output so that
// it stays a small share of either decoder's run: a calibration times a pass of each decoder
// (over a few passes, for a short stream), and N is the number of passes that brings both
// start-ups to about 1.25 % of the run (ffmpeg's start-up is 0.3-0.9 s of processor time
// here). The shares printed are measured, not assumed. ffmpeg's picture count must be N times
// the pictures in the stream, so every loop was decoded and reported.
//
// In each round both decoders run back to back (taking turns to go first), so load from other
// work on the machine falls on both alike; the ratio is the median of the rounds' ratios.
//
// `--kernels K` (avx2, sse2, scalar; widest by default) runs mpvdec with the widest kernels
// up to K, as on a processor without the wider ones: `--kernels avx2` measures, on a
// processor with AVX-512, what one without it gets. The table names the kernels mpvdec ran.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench/process.h"

namespace {

namespace fs = std::filesystem;
using zun::bench::NumberAfter;
using zun::bench::Quote;

// A long stream made by ffmpeg (interlaced 4:2:0 MPEG-2 with B pictures at a constant
// bit rate; noise keeps the rate up) or, without a size, the shipped capture's video
// repeated.
struct Stream {
  const char* name;
  const char* size;
  int megabits;
};
constexpr Stream kStreams[] = {{"720x576_4M", "720x576", 4},
                               {"720x576_8M", "720x576", 8},
                               {"720x576_15M", "720x576", 15},
                               {"1920x1080_20M", "1920x1080", 20},
                               {"capture_x10", nullptr, 0}};

struct Output {
  const char* name;
  const char* mpvdec_format;
  const char* ffmpeg_format;  // -pix_fmt; empty for the decoder's own planes
  double goal;                // the speed mpvdec should reach, as a ratio to ffmpeg's
};
// mpvdec's RGB24 is blue, green, red per pixel: ffmpeg's bgr24.
constexpr Output kOutputs[] = {
    {"planar", "planar", "", 1.5}, {"yuy2", "yuy2", "yuyv422", 1.5}, {"rgb24", "rgb24", "bgr24", 1.0}};

// The share of a run that start-up is aimed at when the passes are chosen; what must hold is
// below kStartupLimit, and the margin absorbs the noise of a shared machine.
constexpr double kStartupAim = 0.0125;
constexpr double kStartupLimit = 0.02;
constexpr int kMaxPasses = 1000;
constexpr int kCalibrationStartups = 3;      // start-up runs of each decoder before the rounds
constexpr double kCalibrationSeconds = 2.5;  // the length of a run that times a pass
constexpr int kFullRounds = 2;

// ISO/IEC 13818-2, 6.2.3: a picture header starts with 00 00 01 00.
constexpr char kPictureStartCode[] = {0, 0, 1, 0};

bool Smoke() {
  return zun::bench::SmokeRun();
}
int LongFrames() {
  return Smoke() ? 25 : 750;
}  // 30 s at 25 frames per second
int CaptureRepeats() {
  return Smoke() ? 1 : 10;
}
int Rounds() {
  return Smoke() ? 1 : kFullRounds;
}

fs::path Dir() {
  return fs::path(ZUN_BENCH_DIR) / "streams";
}
std::string Mode() {
  return Smoke() ? "1" : "0";
}
fs::path LongPath(const Stream& stream) {
  return Dir() / (std::string(stream.name) + "_" + Mode() + ".m2v");
}
fs::path FirstPicturePath(const Stream& stream) {
  return Dir() / (std::string(stream.name) + "_" + Mode() + "_first.m2v");
}

bool Commit(const fs::path& partial, const fs::path& path) {
  std::error_code error;
  fs::rename(partial, path, error);
  return !error;
}

// The streams are made once and kept in the build tree.
bool MakeLong(const Stream& stream) {
  const fs::path path = LongPath(stream);
  if (fs::exists(path)) return true;
  const fs::path partial = fs::path(path).concat(".part");
  if (stream.size == nullptr) {
    const fs::path capture = Dir() / "capture.m2v";
    if (!fs::exists(capture) && !zun::bench::Run("ffmpeg -v error -nostdin -i " +
                                                 Quote(fs::path(ZUN_TESTDATA_DIR) / "streams/sd-mpeg2-mp2.ts") +
                                                 " -map 0:v -c copy -f mpeg2video -y " + Quote(capture)))
      return false;
    std::string command = "cat";
    for (int i = 0; i < CaptureRepeats(); ++i) command.append(" ").append(Quote(capture));
    if (!zun::bench::Run(command + " > " + Quote(partial))) return false;
  } else {
    const std::string rate = std::to_string(stream.megabits) + "M";
    const std::string buffer = std::to_string(stream.megabits > 15 ? 9781 : 1835) + "k";
    std::string command = "ffmpeg -v error -nostdin -f lavfi -i 'testsrc2=size=";
    command.append(stream.size)
        .append(":rate=25,noise=alls=8:allf=t' -frames:v ")
        .append(std::to_string(LongFrames()))
        .append(" -c:v mpeg2video -flags +ildct+ilme -g 12 -bf 2 -b:v ")
        .append(rate)
        .append(" -minrate ")
        .append(rate)
        .append(" -maxrate ")
        .append(rate)
        .append(" -bufsize ")
        .append(buffer)
        .append(" -f mpeg2video -y ")
        .append(Quote(partial));
    if (!zun::bench::Run(command)) return false;
  }
  return Commit(partial, path);
}

// The long stream's first picture alone, for the start-up of each decoder.
bool MakeFirstPicture(const Stream& stream) {
  const fs::path path = FirstPicturePath(stream);
  if (fs::exists(path)) return true;
  const fs::path partial = fs::path(path).concat(".part");
  return zun::bench::Run("ffmpeg -v error -nostdin -i " + Quote(LongPath(stream)) +
                         " -frames:v 1 -c copy -f mpeg2video -y " + Quote(partial)) &&
         Commit(partial, path);
}

// The picture headers in an elementary stream: the pictures one pass holds.
long CountPictures(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string_view code(kPictureStartCode, sizeof kPictureStartCode);
  long pictures = 0;
  for (size_t at = bytes.find(code); at != std::string::npos; at = bytes.find(code, at + code.size())) ++pictures;
  return pictures;
}

// mpvdec's --kernels, and the name of the kernels it reported running.
std::string g_kernels = "widest";
std::string g_kernels_run;

// The word after the last `key` in `text`; empty when `key` is not there.
std::string WordAfter(const std::string& text, const std::string& key) {
  const size_t at = text.rfind(key);
  if (at == std::string::npos) return {};
  const size_t start = at + key.size();
  return text.substr(start, text.find_first_of(" \n", start) - start);
}

// One whole-process run: processor seconds and the pictures decoded (none when it failed).
struct Run {
  double cpu = 0;
  long frames = 0;
};

Run RunMpvdec(const fs::path& stream, const Output& output, int passes) {
  std::string command = Quote(zun::bench::SiblingProgram("mpvdec"));
  command.append(" --bench ")
      .append(std::to_string(passes))
      .append(" --format ")
      .append(output.mpvdec_format)
      .append(" --kernels ")
      .append(g_kernels)
      .append(" ")
      .append(Quote(stream));
  std::string out;
  Run run;
  run.cpu = zun::bench::CpuTimedCapture(command, out);
  run.frames = std::lround(NumberAfter(out, "frames "));
  if (const std::string kernels = WordAfter(out, "kernels "); !kernels.empty()) g_kernels_run = kernels;
  return run;
}

Run RunFfmpeg(const fs::path& stream, const Output& output, int passes) {
  std::string command = "ffmpeg -nostdin -v error -stats -threads 1 -stream_loop ";
  command.append(std::to_string(passes - 1))
      .append(" -i ")
      .append(Quote(stream))
      .append(" -threads 1 -filter_threads 1 ");
  if (output.ffmpeg_format[0] != '\0') command.append("-pix_fmt ").append(output.ffmpeg_format).append(" ");
  command.append("-f null -");
  std::string out;
  Run run;
  run.cpu = zun::bench::CpuTimedCapture(command, out);
  run.frames = std::lround(NumberAfter(out, "frame="));
  return run;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What one decoder did over the rounds.
struct Tally {
  std::vector<double> run_cpu, startup_cpu;
  long frames = 0;  // a run's
  double Rate() const {
    const double cpu = Median(run_cpu);
    return cpu > 0 ? static_cast<double>(frames) / cpu : 0;
  }
  double StartupShare() const {
    const double cpu = Median(run_cpu);
    return cpu > 0 ? Median(startup_cpu) / cpu : 0;
  }
};

struct Result {
  const Stream* stream = nullptr;
  const Output* output = nullptr;
  int passes = 0;
  Tally ours, theirs;
  std::vector<double> ratios;  // per round
};
std::vector<Result> g_results;

// Passes that bring a start-up of `startup` seconds to about kStartupAim of a run whose
// passes take `pass` seconds each.
int PassesFor(double startup, double pass) {
  if (pass <= 0) return kMaxPasses;
  return std::clamp(static_cast<int>(std::ceil(startup / (kStartupAim * pass))), 1, kMaxPasses);
}

// A pass's processor time: from a run of as many passes as take about kCalibrationSeconds,
// less the start-up. A single pass of an SD stream takes little more than ffmpeg's start-up,
// so the difference of the two alone would be too noisy.
template <typename RunPasses>
double PassSeconds(RunPasses run, const Run& one_pass, double startup) {
  const int passes =
      one_pass.cpu > 0 ? std::clamp(static_cast<int>(std::ceil(kCalibrationSeconds / one_pass.cpu)), 1, kMaxPasses) : 1;
  const Run measured = passes > 1 ? run(passes) : one_pass;
  return (measured.cpu - startup) / passes;
}

void BM_Pair(benchmark::State& state, const Stream* stream, const Output* output) {
  Result result;
  result.stream = stream;
  result.output = output;
  const fs::path long_path = LongPath(*stream), first_path = FirstPicturePath(*stream);
  const long pictures = CountPictures(long_path);
  auto fail = [&](const std::string& what) { state.SkipWithError(what.c_str()); };

  // Calibration: start-ups and the time of a pass of each decoder. A smoke run decodes one
  // pass and leaves this out.
  int passes = 1;
  long our_pass_frames = 0;
  if (!Smoke()) {
    for (int i = 0; i < kCalibrationStartups; ++i) {
      result.ours.startup_cpu.push_back(RunMpvdec(first_path, *output, 1).cpu);
      result.theirs.startup_cpu.push_back(RunFfmpeg(first_path, *output, 1).cpu);
    }
    const Run ours = RunMpvdec(long_path, *output, 1);
    const Run theirs = RunFfmpeg(long_path, *output, 1);
    if (ours.frames <= 0) return fail("mpvdec --bench failed");
    if (theirs.frames != pictures) {
      return fail("ffmpeg decoded " + std::to_string(theirs.frames) + " of " + std::to_string(pictures) + " pictures");
    }
    our_pass_frames = ours.frames;
    const double our_startup = Median(result.ours.startup_cpu), their_startup = Median(result.theirs.startup_cpu);
    const double our_pass = PassSeconds([&](int n) { return RunMpvdec(long_path, *output, n); }, ours, our_startup);
    const double their_pass =
        PassSeconds([&](int n) { return RunFfmpeg(long_path, *output, n); }, theirs, their_startup);
    passes = std::max(PassesFor(our_startup, our_pass), PassesFor(their_startup, their_pass));
  }
  result.passes = passes;

  int round = 0;
  for (auto _ : state) {
    Run ours, theirs;
    if (round++ % 2 == 0) {
      ours = RunMpvdec(long_path, *output, passes);
      theirs = RunFfmpeg(long_path, *output, passes);
    } else {
      theirs = RunFfmpeg(long_path, *output, passes);
      ours = RunMpvdec(long_path, *output, passes);
    }
    const Run our_startup = RunMpvdec(first_path, *output, 1);
    const Run their_startup = RunFfmpeg(first_path, *output, 1);
    if (ours.frames <= 0 || our_startup.frames != 1 ||
        (our_pass_frames > 0 && ours.frames != our_pass_frames * passes)) {
      return fail("mpvdec --bench decoded " + std::to_string(ours.frames) + " pictures in " + std::to_string(passes) +
                  " passes");
    }
    // Every loop decoded and every picture reported.
    if (theirs.frames != pictures * passes || their_startup.frames != 1) {
      return fail("ffmpeg -stream_loop decoded " + std::to_string(theirs.frames) + " of " +
                  std::to_string(pictures * passes) + " pictures");
    }
    result.ours.run_cpu.push_back(ours.cpu);
    result.theirs.run_cpu.push_back(theirs.cpu);
    result.ours.startup_cpu.push_back(our_startup.cpu);
    result.theirs.startup_cpu.push_back(their_startup.cpu);
    result.ours.frames = ours.frames;
    result.theirs.frames = theirs.frames;
    result.ratios.push_back((static_cast<double>(ours.frames) / ours.cpu) /
                            (static_cast<double>(theirs.frames) / theirs.cpu));
    state.SetIterationTime(ours.cpu);
  }
  state.counters["passes"] = passes;
  state.counters["mpvdec_fps"] = result.ours.Rate();
  state.counters["ffmpeg_fps"] = result.theirs.Rate();
  state.counters["ratio"] = Median(result.ratios);
  g_results.push_back(std::move(result));
}

// Prints the table; false when a ratio is below its goal.
bool PrintResults(double minutes) {
  std::printf(
      "\nProcessor time of whole processes: mpvdec --bench N against ffmpeg -threads 1 -stream_loop N-1 -i ... "
      "-threads 1,\nmedian of %d paired rounds; ratio = mpvdec's pictures per processor second over ffmpeg's "
      "(goal %.1f planar and YUY2, %.1f RGB24);\nstart-up = a run on the first picture alone, as a share of the "
      "run%s\n",
      Rounds(), kOutputs[0].goal, kOutputs[2].goal, Smoke() ? " (smoke run: the figures mean nothing)" : "");
  std::printf("mpvdec ran its %s kernels (--kernels %s)\n", g_kernels_run.empty() ? "?" : g_kernels_run.c_str(),
              g_kernels.c_str());
  std::printf("%-14s %-6s %6s %9s %11s %11s %6s %11s %8s %8s\n", "stream", "output", "passes", "pictures", "mpvdec fps",
              "ffmpeg fps", "ratio", "rounds", "start-up", "start-up");
  std::printf("%-14s %-6s %6s %9s %11s %11s %6s %11s %8s %8s\n", "", "", "", "", "", "", "", "", "mpvdec", "ffmpeg");
  bool startup_over = false, below = false;
  for (const Result& r : g_results) {
    if (r.ratios.empty()) continue;
    const double ratio = Median(r.ratios);
    const auto [low, high] = std::minmax_element(r.ratios.begin(), r.ratios.end());
    char range[32];
    std::snprintf(range, sizeof range, "%.2f-%.2f", *low, *high);
    const double our_share = r.ours.StartupShare(), their_share = r.theirs.StartupShare();
    const bool over = !Smoke() && (our_share >= kStartupLimit || their_share >= kStartupLimit);
    startup_over = startup_over || over;
    below = below || (!Smoke() && ratio < r.output->goal);
    std::printf("%-14s %-6s %6d %9ld %11.1f %11.1f %6.2f %11s %7.2f%% %7.2f%%%s%s\n", r.stream->name, r.output->name,
                r.passes, r.theirs.frames, r.ours.Rate(), r.theirs.Rate(), ratio, range, 100 * our_share,
                100 * their_share, !Smoke() && ratio < r.output->goal ? "  below the goal" : "",
                over ? "  start-up not below 2 %" : "");
  }
  if (startup_over) std::printf("Some runs were too short: start-up reached 2 %% of them.\n");
  std::printf("The benchmark took %.1f minutes.\n", minutes);
  if (below) std::printf("Some ratios are below their goal.\n");
  return !below;
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  // --kernels K is ours; the rest goes to the benchmark library.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--kernels" && i + 1 < argc) {
      g_kernels = argv[++i];
      if (g_kernels != "widest" && g_kernels != "avx2" && g_kernels != "sse2" && g_kernels != "scalar") {
        std::fprintf(stderr, "bench_videodec: --kernels takes widest, avx2, sse2 or scalar\n");
        return 2;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (!zun::bench::HaveFfmpeg()) {
    std::printf("bench_videodec: ffmpeg is not installed; nothing to compare with\n");
    return 0;
  }
  fs::create_directories(Dir());
  for (const Stream& stream : kStreams) {
    if (!MakeLong(stream) || !MakeFirstPicture(stream)) {
      std::fprintf(stderr, "bench_videodec: cannot make %s\n", stream.name);
      return 1;
    }
    for (const Output& output : kOutputs) {
      benchmark::RegisterBenchmark((std::string(stream.name) + "/" + output.name).c_str(), BM_Pair, &stream, &output)
          ->UseManualTime()
          ->Iterations(Rounds())
          ->Unit(benchmark::kSecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const bool at_goal =
      PrintResults(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60);
  return at_goal ? 0 : 1;
}
