// Decoding speed of mpvdec against ffmpeg, both single-threaded, in CPU time of whole
// processes. Every stream is decoded to planar frames, YUY2 and RGB24 (ffmpeg converts
// with -pix_fmt); nothing is written. Each round runs both decoders on the long stream and
// on a short one made of its first pictures; the short run's time is the start-up (ffmpeg
// loads its libraries for about half a second of CPU time), so the rates are of the
// pictures beyond the short stream over the CPU time beyond the short run. The medians of
// the rounds give the rates, the ratio and the share start-up took of the long run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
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
  const char* mpvdecFormat;
  const char* ffmpegFormat;  // -pix_fmt; empty for the decoder's own planes
};
// mpvdec's RGB24 is blue, green, red per pixel: ffmpeg's bgr24.
constexpr Output kOutputs[] = {{"planar", "planar", ""}, {"yuy2", "yuy2", "yuyv422"}, {"rgb24", "rgb24", "bgr24"}};

bool Smoke() { return zun::bench::SmokeRun(); }
int LongFrames() { return Smoke() ? 25 : 750; }  // 30 s at 25 frames per second
constexpr int kShortFrames = 13;                 // a GOP and the picture after it
int CaptureRepeats() { return Smoke() ? 1 : 10; }
int Rounds() { return Smoke() ? 1 : 7; }

fs::path Dir() { return fs::path(ZUN_BENCH_DIR) / "streams"; }
fs::path LongPath(const Stream& stream) {
  return Dir() / (std::string(stream.name) + "_" + std::to_string(Smoke() ? 1 : 0) + ".m2v");
}
fs::path ShortPath(const Stream& stream) { return Dir() / (std::string(stream.name) + "_start.m2v"); }

bool MakeLong(const Stream& stream) {
  const fs::path path = LongPath(stream);
  if (fs::exists(path)) return true;
  const fs::path partial = fs::path(path).concat(".part");
  if (stream.size == nullptr) {
    const fs::path capture = Dir() / "capture.m2v";
    if (!fs::exists(capture) &&
        !zun::bench::Run("ffmpeg -v error -nostdin -i " + Quote(fs::path(ZUN_TESTDATA_DIR) / "streams/sd-mpeg2-mp2.ts") +
                         " -map 0:v -c copy -f mpeg2video -y " + Quote(capture)))
      return false;
    std::string command = "cat";
    for (int i = 0; i < CaptureRepeats(); ++i) command.append(" ").append(Quote(capture));
    if (!zun::bench::Run(command + " > " + Quote(partial))) return false;
  } else {
    const std::string rate = std::to_string(stream.megabits) + "M";
    const std::string buffer = std::to_string(stream.megabits > 15 ? 9781 : 1835) + "k";
    if (!zun::bench::Run("ffmpeg -v error -nostdin -f lavfi -i 'testsrc2=size=" + std::string(stream.size) +
                         ":rate=25,noise=alls=8:allf=t' -frames:v " + std::to_string(LongFrames()) +
                         " -c:v mpeg2video -flags +ildct+ilme -g 12 -bf 2 -b:v " + rate + " -minrate " + rate +
                         " -maxrate " + rate + " -bufsize " + buffer + " -f mpeg2video -y " + Quote(partial)))
      return false;
  }
  std::error_code error;
  fs::rename(partial, path, error);
  return !error;
}

// The first pictures of the long stream, for the start-up time.
bool MakeShort(const Stream& stream) {
  const fs::path path = ShortPath(stream);
  if (fs::exists(path)) return true;
  const fs::path partial = fs::path(path).concat(".part");
  if (!zun::bench::Run("ffmpeg -v error -nostdin -i " + Quote(LongPath(stream)) + " -frames:v " +
                       std::to_string(kShortFrames) + " -c copy -f mpeg2video -y " + Quote(partial)))
    return false;
  std::error_code error;
  fs::rename(partial, path, error);
  return !error;
}

// One whole-process run: CPU seconds and the pictures decoded (none when it failed).
struct Run {
  double cpu = 0;
  double frames = 0;
};

Run RunMpvdec(const fs::path& stream, const Output& output) {
  std::string out;
  Run run;
  run.cpu = zun::bench::CpuTimedCapture(Quote(zun::bench::SiblingProgram("mpvdec")) + " --bench 1 --format " +
                                            output.mpvdecFormat + " " + Quote(stream),
                                        out);
  run.frames = NumberAfter(out, "frames ");
  return run;
}

Run RunFfmpeg(const fs::path& stream, const Output& output) {
  std::string out;
  std::string command = "ffmpeg -nostdin -threads 1 -i " + Quote(stream) + " -threads 1 -filter_threads 1 ";
  if (output.ffmpegFormat[0] != '\0') command += std::string("-pix_fmt ") + output.ffmpegFormat + " ";
  Run run;
  run.cpu = zun::bench::CpuTimedCapture(command + "-f null -", out);
  run.frames = NumberAfter(out, "frame=");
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
  std::vector<double> decodeCpu, startupCpu;
  double frames = 0, startupFrames = 0;
  double Rate() const {
    const double cpu = Median(decodeCpu) - Median(startupCpu);
    return cpu > 0 ? (frames - startupFrames) / cpu : 0;
  }
  double StartupShare() const {
    const double whole = Median(decodeCpu);
    return whole > 0 ? Median(startupCpu) / whole : 0;
  }
};

struct Result {
  std::string name;
  double ours = 0, theirs = 0, oursStartup = 0, theirsStartup = 0, wholeRatio = 0;
};
std::vector<Result> g_results;

void BM_Pair(benchmark::State& state, const Stream* stream, const Output* output) {
  Tally ours, theirs;
  for (auto _ : state) {
    // Paired: both decoders run back to back on each stream, so load from other work on
    // the machine falls on both alike.
    // A smoke run only shows that both decoders run: it skips the start-up runs.
    const Run a = RunMpvdec(LongPath(*stream), *output);
    const Run b = RunFfmpeg(LongPath(*stream), *output);
    const Run c = Smoke() ? Run{0, 1} : RunMpvdec(ShortPath(*stream), *output);
    const Run d = Smoke() ? Run{0, 1} : RunFfmpeg(ShortPath(*stream), *output);
    if (a.frames <= 0 || c.frames <= 0) {
      state.SkipWithError("mpvdec --bench failed");
      return;
    }
    if (b.frames <= 0 || d.frames <= 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    ours.decodeCpu.push_back(a.cpu);
    theirs.decodeCpu.push_back(b.cpu);
    ours.startupCpu.push_back(c.cpu);
    theirs.startupCpu.push_back(d.cpu);
    ours.frames = a.frames;
    theirs.frames = b.frames;
    ours.startupFrames = c.frames;
    theirs.startupFrames = d.frames;
    state.SetIterationTime(a.cpu);
  }
  Result result;
  result.name = std::string(stream->name) + " " + output->name;
  result.ours = ours.Rate();
  result.theirs = theirs.Rate();
  result.oursStartup = ours.StartupShare();
  result.theirsStartup = theirs.StartupShare();
  const double oursWhole = Median(ours.decodeCpu), theirsWhole = Median(theirs.decodeCpu);
  result.wholeRatio = oursWhole > 0 ? (ours.frames / oursWhole) / (theirs.frames / theirsWhole) : 0;
  state.counters["mpvdec_fps"] = result.ours;
  state.counters["ffmpeg_fps"] = result.theirs;
  state.counters["ratio"] = result.theirs > 0 ? result.ours / result.theirs : 0;
  g_results.push_back(result);
}

}  // namespace

int main(int argc, char** argv) {
  if (!zun::bench::HaveFfmpeg()) {
    std::printf("bench_videodec: ffmpeg is not installed; nothing to compare with\n");
    return 0;
  }
  fs::create_directories(Dir());
  for (const Stream& stream : kStreams) {
    if (!MakeLong(stream) || (!Smoke() && !MakeShort(stream))) {
      std::fprintf(stderr, "bench_videodec: cannot make %s\n", stream.name);
      return 1;
    }
    for (const Output& output : kOutputs) {
      benchmark::RegisterBenchmark((std::string(stream.name) + "/" + output.name).c_str(), BM_Pair, &stream, &output)
          ->UseManualTime()
          ->Iterations(Rounds())
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("CPU time of the decoding (start-up taken off), medians of %d paired rounds%s:\n", Rounds(),
              Smoke() ? " (smoke run: the figures mean nothing)" : "");
  for (const Result& r : g_results) {
    std::printf("%-22s mpvdec %7.1f fps, ffmpeg -threads 1 %7.1f fps, ratio %.2f (whole processes %.2f; "
                "start-up %.1f%% of mpvdec, %.1f%% of ffmpeg)\n",
                r.name.c_str(), r.ours, r.theirs, r.theirs > 0 ? r.ours / r.theirs : 0.0, r.wholeRatio,
                100 * r.oursStartup, 100 * r.theirsStartup);
  }
  return 0;
}
