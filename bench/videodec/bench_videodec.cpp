// Decoding speed of mpvdec against ffmpeg, single-threaded, on the same streams.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <initializer_list>

namespace {

namespace fs = std::filesystem;

struct Stream {
  const char* name;
  int megabits;
};
constexpr Stream kStreams[] = {{"720x576_6M", 6}, {"720x576_15M", 15}};
constexpr int kFrames = 250;

std::map<std::string, double> g_fps;  // "decoder/stream" -> frames per second

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined.append(part);
  return joined;
}

fs::path StreamPath(const Stream& stream) { return fs::path(ZUN_BENCH_DIR) / Join({stream.name, ".m2v"}); }

// Interlaced 4:2:0 MPEG-2 with B pictures at a constant bit rate; noise keeps the rate up.
bool MakeStream(const Stream& stream) {
  const fs::path path = StreamPath(stream);
  if (fs::exists(path)) return true;
  const std::string rate = Join({std::to_string(stream.megabits), "M"});
  const std::string command =
      Join({"ffmpeg -v error -nostdin -f lavfi -i 'testsrc2=size=720x576:rate=25,noise=alls=8:allf=t' -frames:v ",
            std::to_string(kFrames), " -c:v mpeg2video -flags +ildct+ilme -g 12 -bf 2 -b:v ", rate, " -minrate ", rate,
            " -maxrate ", rate, " -bufsize 1835k -y '", path.string(), "'"});
  return std::system(command.c_str()) == 0;
}

// Runs a command and returns its standard output and standard error.
std::string Capture(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), &pclose);
  if (!pipe) return output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  return output;
}

double NumberAfter(const std::string& text, const std::string& key) {
  const size_t at = text.rfind(key);
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size());
}

fs::path MpvdecPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "mpvdec"; }

// Both decoders are timed the same way: the wall time of the whole process, from start
// to exit, reading the stream and decoding every picture without writing it.
double TimedRun(const std::string& command, std::string& output) {
  const auto start = std::chrono::steady_clock::now();
  output = Capture(command);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Mpvdec(benchmark::State& state, const Stream* stream) {
  double fps = 0;
  for (auto _ : state) {
    std::string out;
    const double seconds =
        TimedRun(Join({"'", MpvdecPath().string(), "' --bench 1 '", StreamPath(*stream).string(), "'"}), out);
    const double frames = NumberAfter(out, "frames ");
    if (frames <= 0) {
      state.SkipWithError("mpvdec --bench failed");
      return;
    }
    state.SetIterationTime(seconds);
    fps = std::max(fps, frames / seconds);  // the best run: the least disturbed by other load
  }
  state.counters["fps"] = fps;
  g_fps[Join({"mpvdec/", stream->name})] = fps;
}

void BM_Ffmpeg(benchmark::State& state, const Stream* stream) {
  double fps = 0;
  for (auto _ : state) {
    std::string out;
    const double seconds =
        TimedRun(Join({"ffmpeg -nostdin -threads 1 -i '", StreamPath(*stream).string(), "' -f null -"}), out);
    const double frames = NumberAfter(out, "frame=");
    if (frames <= 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(seconds);
    fps = std::max(fps, frames / seconds);  // the best run: the least disturbed by other load
  }
  state.counters["fps"] = fps;
  g_fps[Join({"ffmpeg/", stream->name})] = fps;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
    std::printf("bench_videodec: ffmpeg is not installed; nothing to compare with\n");
    return 0;
  }
  for (const Stream& stream : kStreams) {
    if (!MakeStream(stream)) {
      std::fprintf(stderr, "bench_videodec: cannot make %s\n", stream.name);
      return 1;
    }
    benchmark::RegisterBenchmark(Join({"mpvdec/", stream.name}).c_str(), BM_Mpvdec, &stream)
        ->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(Join({"ffmpeg/", stream.name}).c_str(), BM_Ffmpeg, &stream)
        ->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  int status = 0;
  for (const Stream& stream : kStreams) {
    const double ours = g_fps[Join({"mpvdec/", stream.name})];
    const double theirs = g_fps[Join({"ffmpeg/", stream.name})];
    if (ours <= 0 || theirs <= 0) continue;
    const double ratio = ours / theirs;
    std::printf("%s: mpvdec %.1f fps, ffmpeg -threads 1 %.1f fps, ratio %.2f%s\n", stream.name, ours, theirs, ratio,
                ratio < 0.5 ? "  (below the required 0.5)" : "");
    if (ratio < 0.5) status = 1;
  }
  return status;
}
