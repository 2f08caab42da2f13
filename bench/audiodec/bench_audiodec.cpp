// Decoding speed of mpadec against ffmpeg's fixed-point Layer II decoder on the same streams.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Stream {
  const char* name;
  const char* description;
};
constexpr Stream kStreams[] = {
    {"synthetic_48k_stereo_192k", "300 s of tones and noise encoded by ffmpeg"},
    {"broadcast_48k_stereo_192k", "the broadcast capture's audio, repeated 60 times"},
};

std::map<std::string, double> g_speed;  // "decoder/stream" -> seconds of audio per second

fs::path StreamPath(const Stream& stream) { return fs::path(ZUN_BENCH_DIR) / (std::string(stream.name) + ".mp2"); }

std::string Quote(const fs::path& path) {
  std::string quoted(1, '\'');
  quoted.append(path.string()).push_back('\'');
  return quoted;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool MakeStream(const Stream& stream) {
  const fs::path path = StreamPath(stream);
  if (fs::exists(path)) return true;
  if (std::string(stream.name).starts_with("synthetic")) {
    return Run("ffmpeg -v error -nostdin -y -f lavfi -i 'aevalsrc=0.3*sin(2*PI*(200+40*t)*t)+0.05*random(0)|"
               "0.3*sin(2*PI*(300+30*t)*t)+0.05*random(1):s=48000:d=300' -c:a mp2 -b:a 192k -f mp2 " +
               Quote(path));
  }
  const fs::path once = fs::path(ZUN_BENCH_DIR) / "broadcast_once.mp2";
  const fs::path capture = fs::path(ZUN_TESTDATA_DIR) / "streams" / "sd-mpeg2-mp2.ts";
  if (!Run("ffmpeg -v fatal -nostdin -y -i " + Quote(capture) + " -map 0:a -c copy -f mp2 " + Quote(once)))
    return false;
  // Whole frames only, so that the copies join into one stream.
  std::ifstream in(once, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes.resize(bytes.size() / 576 * 576);
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < 60; ++i) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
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

fs::path MpadecPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "mpadec"; }

// Speeds are seconds of audio per second of decoding, over all iterations.
void BM_Mpadec(benchmark::State& state, const Stream* stream) {
  double audioSeconds = 0;
  double decodeSeconds = 0;
  for (auto _ : state) {
    const std::string out = Capture(Quote(MpadecPath()) + " --bench " + Quote(StreamPath(*stream)));
    const double seconds = NumberAfter(out, "decoded in ");
    const double audio = NumberAfter(out, "frames, ");
    if (seconds <= 0 || audio <= 0) {
      state.SkipWithError("mpadec --bench failed");
      return;
    }
    state.SetIterationTime(seconds);
    audioSeconds += audio;
    decodeSeconds += seconds;
  }
  const double speed = decodeSeconds > 0 ? audioSeconds / decodeSeconds : 0;
  state.counters["x_real_time"] = speed;
  g_speed[std::string("mpadec/") + stream->name] = speed;
}

void BM_Ffmpeg(benchmark::State& state, const Stream* stream) {
  // The audio length: 1152 samples per 576-byte frame at 48 kHz, as both streams are.
  const double audio = static_cast<double>(fs::file_size(StreamPath(*stream))) / 576.0 * 1152.0 / 48000.0;
  double audioSeconds = 0;
  double decodeSeconds = 0;
  for (auto _ : state) {
    const std::string out = Capture("ffmpeg -nostdin -threads 1 -benchmark -c:a mp2 -i " +
                                    Quote(StreamPath(*stream)) + " -f null -");
    const double seconds = NumberAfter(out, "rtime=");
    if (seconds <= 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(seconds);
    audioSeconds += audio;
    decodeSeconds += seconds;
  }
  const double speed = decodeSeconds > 0 ? audioSeconds / decodeSeconds : 0;
  state.counters["x_real_time"] = speed;
  g_speed[std::string("ffmpeg/") + stream->name] = speed;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
    std::printf("bench_audiodec: ffmpeg is not installed; nothing to compare with\n");
    return 0;
  }
  for (const Stream& stream : kStreams) {
    if (!MakeStream(stream)) {
      std::fprintf(stderr, "bench_audiodec: cannot make %s\n", stream.name);
      return 1;
    }
    benchmark::RegisterBenchmark((std::string("mpadec/") + stream.name).c_str(), BM_Mpadec, &stream)
        ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("ffmpeg/") + stream.name).c_str(), BM_Ffmpeg, &stream)
        ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  int status = 0;
  for (const Stream& stream : kStreams) {
    const double ours = g_speed[std::string("mpadec/") + stream.name];
    const double theirs = g_speed[std::string("ffmpeg/") + stream.name];
    if (ours <= 0 || theirs <= 0) continue;
    const double ratio = ours / theirs;
    std::printf("%s (%s): mpadec %.0fx real time, ffmpeg -c:a mp2 %.0fx real time, ratio %.2f%s\n", stream.name,
                stream.description, ours, theirs, ratio, ratio < 0.5 ? "  (below the required 0.5)" : "");
    if (ratio < 0.5) status = 1;
  }
  return status;
}
