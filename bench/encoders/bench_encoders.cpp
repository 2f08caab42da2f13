// Coding speed of the outside encoders. The video encoder codes a moving 720x576 test
// picture at 6 Mbit/s in groups of 15; ffmpeg (single-threaded, CPU time of the whole
// process) codes the same frames from a raw file with its MPEG-2 encoder, also without B
// pictures, and the run prints both frame rates. The Layer II encoder codes 48 kHz stereo
// at 224 kbit/s; its rate is given as times real time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process.h"
#include "encoders/layer2_encoder.h"
#include "encoders/mpeg_video_encoder.h"

namespace {

namespace fs = std::filesystem;
using zun::encoders::Picture420;

// Builds synthetic pictures and synthetic sound in memory and times how fast they are coded.
// Frames720 makes the pictures once and keeps them for the whole process; CodeVideo feeds them to
// a new encoder in every iteration, and BM_FfmpegMpeg2Video writes the same pictures to a raw file
// for an ffmpeg child process. The in-process runs leave the timing to the benchmark library,
// while the ffmpeg run hands it the child's CPU time. BM_Layer2Encoder stands apart and makes its
// own samples.
constexpr int kWidth = 720, kHeight = 576;
int Frames() {
  return zun::bench::SmokeRun() ? 5 : 100;
}

// Bars, a moving ramp and square, texture and noise that changes every frame.
std::vector<Picture420> MovingFrames(int count) {
  std::vector<Picture420> frames;
  for (int index = 0; index < count; ++index) {
    Picture420 picture;
    picture.Allocate(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        int luma = 16 + (x * 8 / kWidth) * 27;
        // Rows 385 to 575 hold a ramp that shifts by four pixels a frame; the remainder keeps it
        // within 16 to 235. At x = 719 and index 99 the step is 1115 * 219 / 720 = 339, which
        // wraps to 119 and gives luma 135.
        if (y > kHeight * 2 / 3) luma = 16 + ((x + 4 * index) * 219 / kWidth) % 220;
        // The square moves six pixels a frame and starts over at 600, so its right edge, at most
        // 594 + 90 = 684, stays inside the picture.
        if (x >= index * 6 % 600 && x < index * 6 % 600 + 90 && y >= 100 && y < 190) luma = 200;
        // The index enters this hash but not the texture term below, so the noise of -2 to 2
        // differs between frames while the texture of -8 to 7 stands still. The unsigned factors
        // make the products wrap instead of overflowing as int.
        const unsigned hash = (x * 2654435761u) ^ (y * 2246822519u) ^ (index * 3266489917u);
        luma += static_cast<int>((hash >> 13) % 5u) - 2 +
                static_cast<int>(((x * 73856093u) ^ (y * 19349663u)) >> 7 & 15u) - 8;
        picture.y[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(luma, 0, 255));
      }
    for (size_t i = 0; i < picture.cb.size(); ++i) {
      // The ramps repeat every 360 bytes, one chroma row at half of 720, so the columns line up:
      // Cb rises from 64 to 183 while Cr falls from 192 to 73.
      picture.cb[i] = static_cast<uint8_t>(64 + (i % 360) / 3);
      picture.cr[i] = static_cast<uint8_t>(192 - (i % 360) / 3);
    }
    frames.push_back(std::move(picture));
  }
  return frames;
}

const std::vector<Picture420>& Frames720() {
  // Built on the first call, which comes before the timed loop in every caller.
  static const std::vector<Picture420> frames = MovingFrames(Frames());
  return frames;
}

void CodeVideo(benchmark::State& state, bool predicted) {
  const std::vector<Picture420>& frames = Frames720();
  zun::encoders::VideoEncoderConfig config;
  config.bit_rate_kbps = 6000;
  config.interlaced = true;
  config.predicted_pictures = predicted;
  size_t bytes = 0;
  for (auto _ : state) {
    // A fresh encoder and an empty output let no state pass from one iteration to the next.
    zun::encoders::MpegVideoEncoder encoder(config);
    std::vector<uint8_t> out;
    for (const Picture420& frame : frames) encoder.Encode(frame, out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames.size()) * state.iterations(), benchmark::Counter::kIsRate);
  // Turns the last iteration's stream size into a bit rate: 3,000,000 bytes for 100 frames give
  // 3,000,000 * 8 * 25 / 100 / 1000 = 6000.
  state.counters["kbit_per_s_at_25"] = static_cast<double>(bytes) * 8 * 25 / frames.size() / 1000;
}

void BM_VideoEncoderIAndP(benchmark::State& state) {
  CodeVideo(state, true);
}
void BM_VideoEncoderIOnly(benchmark::State& state) {
  CodeVideo(state, false);
}
BENCHMARK(BM_VideoEncoderIAndP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoEncoderIOnly)->Unit(benchmark::kMillisecond);

// ffmpeg's MPEG-2 encoder on the same frames, one thread, no B pictures.
void BM_FfmpegMpeg2Video(benchmark::State& state) {
  if (!zun::bench::HaveFfmpeg()) {
    state.SkipWithError("ffmpeg is the reference");
    return;
  }
  const fs::path raw = fs::path(ZUN_BENCH_DIR) / "moving_720x576.yuv";
  {
    // The enclosing block closes and flushes the file before ffmpeg reads it. The planes go out
    // without headers in the order yuv420p expects.
    std::ofstream out(raw, std::ios::binary);
    for (const Picture420& frame : Frames720()) {
      out.write(reinterpret_cast<const char*>(frame.y.data()), static_cast<std::streamsize>(frame.y.size()));
      out.write(reinterpret_cast<const char*>(frame.cb.data()), static_cast<std::streamsize>(frame.cb.size()));
      out.write(reinterpret_cast<const char*>(frame.cr.data()), static_cast<std::streamsize>(frame.cr.size()));
    }
  }
  const std::string command = "ffmpeg -v error -nostdin -threads 1 -f rawvideo -pix_fmt yuv420p -s 720x576 -r 25 -i " +
                              zun::bench::Quote(raw) + " -threads 1 -c:v mpeg2video -b:v 6M -g 15 -bf 0 -f null - 2>&1";
  double seconds = 0;
  for (auto _ : state) {
    std::string output;
    const double cpu = zun::bench::CpuTimedCapture(command, output);
    state.SetIterationTime(cpu);
    seconds += cpu;
  }
  state.counters["frames_per_s"] = static_cast<double>(Frames()) * state.iterations() / seconds;
}
BENCHMARK(BM_FfmpegMpeg2Video)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Layer2Encoder(benchmark::State& state) {
  constexpr int kRate = 48000;
  const int seconds = zun::bench::SmokeRun() ? 1 : 10;
  std::vector<int16_t> pcm(static_cast<size_t>(kRate) * seconds * 2);
  for (size_t i = 0; i < pcm.size(); i += 2) {
    const double t = static_cast<double>(i / 2) / kRate;
    pcm[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * t));
    // The phase grows with t squared, so the pitch rises twice as fast as the factor suggests:
    // from 300 Hz to 4300 Hz at the end.
    pcm[i + 1] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * (300 + 2000 * t / seconds) * t));
  }
  zun::encoders::Layer2Config config;
  config.sample_rate = kRate;
  for (auto _ : state) {
    zun::encoders::Layer2Encoder encoder(config);
    std::vector<uint8_t> out;
    encoder.Encode(pcm, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Audio seconds coded over time spent: 10 s coded in 20 ms counts as 500.
  state.counters["times_real_time"] =
      benchmark::Counter(static_cast<double>(seconds) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Layer2Encoder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
