// Decoding speed of mpadec against ffmpeg's fixed-point Layer II decoder on the same streams.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/process.h"

namespace {

namespace fs = std::filesystem;
using zun::bench::Capture;
using zun::bench::NumberAfter;
using zun::bench::Quote;
using zun::bench::Run;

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

// One decoding run: seconds spent decoding and seconds of audio decoded; a run that failed
// has one of them not above 0.
struct Measurement {
  double seconds;
  double audio;
};

Measurement MeasureMpadec(const Stream& stream) {
  const std::string out =
      Capture(Quote(zun::bench::SiblingProgram("mpadec")) + " --bench " + Quote(StreamPath(stream)));
  return {NumberAfter(out, "decoded in "), NumberAfter(out, "frames, ")};
}

Measurement MeasureFfmpeg(const Stream& stream) {
  const std::string out =
      Capture("ffmpeg -nostdin -threads 1 -benchmark -c:a mp2 -i " + Quote(StreamPath(stream)) + " -f null -");
  // The audio length: 1152 samples per 576-byte frame at 48 kHz, as both streams are.
  return {NumberAfter(out, "rtime="),
          static_cast<double>(fs::file_size(StreamPath(stream))) / 576.0 * 1152.0 / 48000.0};
}

struct Decoder {
  const char* name;
  const char* failure;
  Measurement (*measure)(const Stream&);
};
constexpr Decoder kDecoders[] = {{"mpadec", "mpadec --bench failed", MeasureMpadec},
                                 {"ffmpeg", "ffmpeg failed", MeasureFfmpeg}};

// Speeds are seconds of audio per second of decoding, over all iterations.
void BM_Decode(benchmark::State& state, const Decoder* decoder, const Stream* stream) {
  double audioSeconds = 0;
  double decodeSeconds = 0;
  for (auto _ : state) {
    const Measurement run = decoder->measure(*stream);
    if (run.seconds <= 0 || run.audio <= 0) {
      state.SkipWithError(decoder->failure);
      return;
    }
    state.SetIterationTime(run.seconds);
    audioSeconds += run.audio;
    decodeSeconds += run.seconds;
  }
  const double speed = decodeSeconds > 0 ? audioSeconds / decodeSeconds : 0;
  state.counters["x_real_time"] = speed;
  g_speed[std::string(decoder->name) + "/" + stream->name] = speed;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zun::bench::HaveFfmpeg()) {
    std::printf("bench_audiodec: ffmpeg is not installed; nothing to compare with\n");
    return 0;
  }
  for (const Stream& stream : kStreams) {
    if (!MakeStream(stream)) {
      std::fprintf(stderr, "bench_audiodec: cannot make %s\n", stream.name);
      return 1;
    }
    for (const Decoder& decoder : kDecoders) {
      benchmark::RegisterBenchmark((std::string(decoder.name) + "/" + stream.name).c_str(), BM_Decode, &decoder,
                                   &stream)
          ->UseManualTime()->Iterations(zun::bench::SmokeRun() ? 1 : 5)->Unit(benchmark::kMillisecond);
    }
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
    if (ratio < 0.5 && !zun::bench::SmokeRun()) status = 1;
  }
  return status;
}
