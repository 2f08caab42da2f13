// Decoding speed of mpvdec against ffmpeg, single-threaded, on the same streams.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/process.h"

namespace {

namespace fs = std::filesystem;
using zun::bench::NumberAfter;
using zun::bench::Quote;
using zun::bench::TimedCapture;

struct Stream {
  const char* name;
  int megabits;
};
constexpr Stream kStreams[] = {{"720x576_6M", 6}, {"720x576_15M", 15}};
int Frames() { return zun::bench::SmokeRun() ? 25 : 250; }

std::map<std::string, double> g_fps;  // "decoder/stream" -> frames per second

fs::path StreamPath(const Stream& stream) {
  return fs::path(ZUN_BENCH_DIR) / (std::string(stream.name) + "_" + std::to_string(Frames()) + ".m2v");
}

// Interlaced 4:2:0 MPEG-2 with B pictures at a constant bit rate; noise keeps the rate up.
bool MakeStream(const Stream& stream) {
  const fs::path path = StreamPath(stream);
  if (fs::exists(path)) return true;
  const std::string rate = std::to_string(stream.megabits) + "M";
  return zun::bench::Run(
      "ffmpeg -v error -nostdin -f lavfi -i 'testsrc2=size=720x576:rate=25,noise=alls=8:allf=t' -frames:v " +
      std::to_string(Frames()) + " -c:v mpeg2video -flags +ildct+ilme -g 12 -bf 2 -b:v " + rate + " -minrate " +
      rate + " -maxrate " + rate + " -bufsize 1835k -y " + Quote(path));
}

// One decoding run: the wall time of the whole process, from start to exit, and the
// pictures it decoded; a run that failed decoded none.
struct Measurement {
  double seconds;
  double frames;
};

Measurement MeasureMpvdec(const Stream& stream) {
  std::string out;
  const double seconds =
      TimedCapture(Quote(zun::bench::SiblingProgram("mpvdec")) + " --bench 1 " + Quote(StreamPath(stream)), out);
  return {seconds, NumberAfter(out, "frames ")};
}

Measurement MeasureFfmpeg(const Stream& stream) {
  std::string out;
  const double seconds = TimedCapture("ffmpeg -nostdin -threads 1 -i " + Quote(StreamPath(stream)) + " -f null -", out);
  return {seconds, NumberAfter(out, "frame=")};
}

// Both decoders are timed the same way: reading the stream and decoding every picture
// without writing it.
struct Decoder {
  const char* name;
  const char* failure;
  Measurement (*measure)(const Stream&);
};
constexpr Decoder kDecoders[] = {{"mpvdec", "mpvdec --bench failed", MeasureMpvdec},
                                 {"ffmpeg", "ffmpeg failed", MeasureFfmpeg}};

void BM_Decode(benchmark::State& state, const Decoder* decoder, const Stream* stream) {
  double fps = 0;
  for (auto _ : state) {
    const Measurement run = decoder->measure(*stream);
    if (run.frames <= 0) {
      state.SkipWithError(decoder->failure);
      return;
    }
    state.SetIterationTime(run.seconds);
    fps = std::max(fps, run.frames / run.seconds);  // the best run: the least disturbed by other load
  }
  state.counters["fps"] = fps;
  g_fps[std::string(decoder->name) + "/" + stream->name] = fps;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zun::bench::HaveFfmpeg()) {
    std::printf("bench_videodec: ffmpeg is not installed; nothing to compare with\n");
    return 0;
  }
  for (const Stream& stream : kStreams) {
    if (!MakeStream(stream)) {
      std::fprintf(stderr, "bench_videodec: cannot make %s\n", stream.name);
      return 1;
    }
    for (const Decoder& decoder : kDecoders) {
      benchmark::RegisterBenchmark((std::string(decoder.name) + "/" + stream.name).c_str(), BM_Decode, &decoder,
                                   &stream)
          ->UseManualTime()->Iterations(zun::bench::SmokeRun() ? 1 : 7)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  int status = 0;
  for (const Stream& stream : kStreams) {
    const double ours = g_fps[std::string("mpvdec/") + stream.name];
    const double theirs = g_fps[std::string("ffmpeg/") + stream.name];
    if (ours <= 0 || theirs <= 0) continue;
    const double ratio = ours / theirs;
    std::printf("%s: mpvdec %.1f fps, ffmpeg -threads 1 %.1f fps, ratio %.2f%s\n", stream.name, ours, theirs, ratio,
                ratio < 0.5 ? "  (below the required 0.5)" : "");
    if (ratio < 0.5 && !zun::bench::SmokeRun()) status = 1;
  }
  return status;
}
