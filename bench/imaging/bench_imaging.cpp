// The imaging library against ImageMagick on a 12-megapixel JPEG: load and save, and load,
// scale to 160x120 and save.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/process.h"
#include "imaging/imaging.h"

namespace {

namespace fs = std::filesystem;
using zun::bench::Quote;

// Times the same two JPEG jobs in this process and through ImageMagick's convert, then prints how
// they compare. Ours and Theirs share one signature, a scale flag in and seconds or -1 out, so
// BM_Run can drive either through a function pointer. BM_Run leaves its mean time in g_seconds
// under the benchmark's name, and main reads the map back once the benchmarks have run. The source
// picture must exist before that, which is why main makes it first.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kQuality = 90;
constexpr int kIterations = 3;

fs::path Picture() {
  return fs::path(ZUN_BENCH_DIR) / "picture_12mp.jpg";
}
fs::path Output(const std::string& name) {
  return fs::path(ZUN_BENCH_DIR) / name;
}

bool MakePicture() {
  // A picture from an earlier run is reused, so a change to the size constants takes effect only
  // after the old file is deleted.
  if (fs::exists(Picture())) return true;
  return zun::bench::Run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=" + std::to_string(kWidth) + "x" +
                         std::to_string(kHeight) + " -frames:v 1 -q:v 2 " + Quote(Picture()));
}

// Mean seconds by full benchmark name; a run that failed or was filtered out leaves no entry.
std::map<std::string, double> g_seconds;

// Ours: load, optionally scale to 160x120, save; -1 on failure.
double Ours(bool scale) {
  const auto start = std::chrono::steady_clock::now();
  ImageFileInfo info{};
  // The header is read first because the pixel buffer must be allocated to the picture's own size
  // and depth before loadjpg fills it. This extra pass is part of the measured time.
  if (jpeginfo(Picture().c_str(), &info) != IMAGE_OK) return -1;
  ImageDescriptor image{};
  if (allocimage(&image, info.width, info.length, info.bits_per_pixel) != IMAGE_OK) return -1;
  int result = loadjpg(Picture().c_str(), &image);
  if (result == IMAGE_OK && scale) {
    // From here on a failure is kept in result rather than returned at once, so that both images
    // are freed on the way out.
    ImageDescriptor small{};
    result = allocimage(&small, 160, 120, 24);
    if (result == IMAGE_OK) result = resize(&image, &small);
    if (result == IMAGE_OK) result = savejpg(Output("ours_small.jpg").c_str(), &small, kQuality);
    freeimage(&small);
  } else if (result == IMAGE_OK) {
    result = savejpg(Output("ours_full.jpg").c_str(), &image, kQuality);
  }
  freeimage(&image);
  if (result != IMAGE_OK) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The thread limit is set for this one command and holds ImageMagick to one thread. The
// exclamation mark forces exactly 160x120 whatever the aspect ratio; 4000x3000 has the same 4:3
// shape, so nothing is distorted.
double Theirs(bool scale) {
  std::string output;
  const std::string command = "MAGICK_THREAD_LIMIT=1 /usr/bin/convert " + Quote(Picture()) +
                              (scale ? " -resize 160x120!" : "") + " -quality " + std::to_string(kQuality) + " " +
                              Quote(Output(scale ? "theirs_small.jpg" : "theirs_full.jpg"));
  const double seconds = zun::bench::TimedCapture(command, output);
  return fs::exists(Output(scale ? "theirs_small.jpg" : "theirs_full.jpg")) ? seconds : -1;
}

void BM_Run(benchmark::State& state, const char* name, double (*run)(bool), bool scale) {
  double total = 0;
  for (auto _ : state) {
    const double seconds = run(scale);
    // Covers the -1 both functions return on failure. Leaving here skips the store into g_seconds,
    // so main prints no ratio for the task.
    if (seconds <= 0) {
      state.SkipWithError("the run failed");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  g_seconds[name] = total / static_cast<double>(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  if (!fs::exists("/usr/bin/convert") || !zun::bench::HaveFfmpeg()) {
    std::printf("bench_imaging: ImageMagick and ffmpeg are needed\n");
    return 0;
  }
  if (!MakePicture()) {
    std::fprintf(stderr, "bench_imaging: cannot make the picture\n");
    return 1;
  }
  struct Entry {
    const char* name;
    double (*run)(bool);
    bool scale;
  };
  static const Entry kEntries[] = {{"ours/load_save_12mp", Ours, false},
                                   {"imagemagick/load_save_12mp", Theirs, false},
                                   {"ours/load_scale_160x120_save", Ours, true},
                                   {"imagemagick/load_scale_160x120_save", Theirs, true}};
  for (const Entry& entry : kEntries) {
    // The name is passed twice: once to label the benchmark and once as the key BM_Run stores
    // under.
    benchmark::RegisterBenchmark(entry.name, BM_Run, entry.name, entry.run, entry.scale)
        ->UseManualTime()
        ->Iterations(kIterations)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* task : {"load_save_12mp", "load_scale_160x120_save"}) {
    // The prefix and task must spell a name from kEntries. Looking up an absent key yields 0,
    // which the test below turns into a skipped line.
    const double ours = g_seconds[std::string("ours/") + task];
    const double theirs = g_seconds[std::string("imagemagick/") + task];
    if (ours <= 0 || theirs <= 0) continue;
    // A ratio above 1 means ours is faster: 200 ms against 500 ms prints 2.50.
    std::printf("%s: ours %.0f ms, ImageMagick %.0f ms, ratio (ImageMagick / ours) %.2f\n", task, ours * 1000,
                theirs * 1000, theirs / ours);
  }
  return 0;
}
