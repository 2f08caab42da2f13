// The cost of the qeladec filter around the decoding core: a graph that pushes a whole
// Layer II stream through the filter into a null audio sink, against mpadec --bench (the
// core alone) on the same stream.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/process.h"
#include "com/ptr.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "media/push_source.h"
#include "qeladec/audio_decoder_filter.h"

namespace {

namespace fs = std::filesystem;
using zun::com::ComPtr;

// Decodes one generated audio stream in two ways and prints the difference as the filter's
// overhead. RunGraph builds a source, decoder and sink graph for one pass over a stream already in
// memory and returns the seconds it took; BM_Mpadec starts a separate program and reads the time
// from its output. Both benchmarks store their mean in a global, and main needs the two of them
// for the final percentage. The stream file has to exist before either runs.
constexpr LONG kInputSampleBytes = 4096;
constexpr int kIterations = 5;

fs::path StreamPath() {
  return fs::path(ZUN_BENCH_DIR) / "synthetic_48k_stereo_192k_120s.mp2";
}

bool MakeStream() {
  if (fs::exists(StreamPath())) return true;
  // The single quotes keep the shell from taking the bar between the two channel expressions as a
  // pipe. The phases are quadratic in t, so the pitch climbs from 200 to 9800 Hz in one channel
  // and from 300 to 7500 Hz in the other, with noise added to both.
  return zun::bench::Run(
      "ffmpeg -v error -nostdin -y -f lavfi -i 'aevalsrc=0.3*sin(2*PI*(200+40*t)*t)+0.05*random(0)|"
      "0.3*sin(2*PI*(300+30*t)*t)+0.05*random(1):s=48000:d=120' -c:a mp2 -b:a 192k -f mp2 " +
      zun::bench::Quote(StreamPath()));
}

std::vector<BYTE> ReadStream() {
  // A file that cannot be opened yields an empty vector, not an error.
  std::ifstream in(StreamPath(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double g_filter_seconds = 0;
double g_mpadec_seconds = 0;

// Seconds from Run to the sink's end of stream.
double RunGraph(const std::vector<BYTE>& stream) {
  ComPtr<IGraphBuilder> graph;
  if (zun::media::CreateFilterGraph(graph.Put()) != S_OK) return -1;
  CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload);
  // At 192 kbit/s, 120 s come to about 2,880,000 bytes, so the source has about 704 samples of up
  // to 4096 bytes to push.
  ComPtr<CFilePushSource> source(new CFilePushSource(stream, CFilePushSource::Options{type, kInputSampleBytes, 0, 8}));
  ComPtr<zun::audiodec::CMpegAudioDecoderFilter> filter(new zun::audiodec::CMpegAudioDecoderFilter(nullptr));
  ComPtr<CNullAudioSink> sink(new CNullAudioSink(nullptr));
  // The filters have to be in the graph before ConnectDirect can join their pins.
  graph->AddFilter(source.Get(), L"Source");
  graph->AddFilter(filter.Get(), nullptr);
  graph->AddFilter(sink.Get(), L"Sink");
  ComPtr<IPin> in;
  ComPtr<IPin> out;
  ComPtr<IPin> sink_in;
  filter->FindPin(L"XForm In", in.Put());
  filter->FindPin(L"XForm Out", out.Put());
  sink->FindPin(L"In", sink_in.Put());
  // The decoder's input is connected before its output, and the second connection is not tried if
  // the first fails. ConnectDirect puts no other filter in between, so only the decoder is
  // measured.
  if (graph->ConnectDirect(source->OutputPin(), in.Get(), nullptr) != S_OK ||
      graph->ConnectDirect(out.Get(), sink_in.Get(), nullptr) != S_OK) {
    return -1;
  }
  graph->SetDefaultSyncSource();
  // Starts after the graph is built and connected, so that setting it up is not counted.
  const auto start = std::chrono::steady_clock::now();
  if (graph.As<IMediaControl>()->Run() != S_OK) return -1;
  const bool ended = sink->WaitForEndOfStream(600000);
  // Taken before Stop to leave the shutdown out of the figure. Stop runs even when the wait gave
  // up, and that case then returns -1.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  graph.As<IMediaControl>()->Stop();
  return ended ? seconds : -1;
}

void BM_FilterGraph(benchmark::State& state) {
  // Read once ahead of the loop, which keeps the disk out of the timing.
  const std::vector<BYTE> stream = ReadStream();
  double total = 0;
  for (auto _ : state) {
    const double seconds = RunGraph(stream);
    if (seconds <= 0) {
      state.SkipWithError("the graph did not play the stream");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  g_filter_seconds = total / static_cast<double>(state.iterations());
}

void BM_Mpadec(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const std::string out = zun::bench::Capture(zun::bench::Quote(zun::bench::SiblingProgram("mpadec")) +
                                                " --bench 1 " + zun::bench::Quote(StreamPath()));
    // The figure is the one mpadec prints about itself, not the life of the process. The search
    // text has to match that program's wording.
    const double seconds = zun::bench::NumberAfter(out, "decoded in ");
    if (seconds <= 0) {
      state.SkipWithError("mpadec --bench failed");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  g_mpadec_seconds = total / static_cast<double>(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  if (!zun::bench::HaveFfmpeg()) {
    std::printf("bench_qeladec: ffmpeg is not installed; no stream to decode\n");
    return 0;
  }
  if (!MakeStream()) {
    std::fprintf(stderr, "bench_qeladec: cannot make the stream\n");
    return 1;
  }
  benchmark::RegisterBenchmark("qeladec_graph/120s_48k_stereo_192k", BM_FilterGraph)
      ->UseManualTime()
      ->Iterations(kIterations)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mpadec_bench/120s_48k_stereo_192k", BM_Mpadec)
      ->UseManualTime()
      ->Iterations(kIterations)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Unless both means are present there is no overhead to report and the program fails; a
  // benchmark filter that leaves one of them out has the same effect.
  if (g_filter_seconds <= 0 || g_mpadec_seconds <= 0) return 1;
  // Relative to the core alone: 66 ms in the graph against 60 ms gives (66 - 60) / 60 * 100 =
  // +10.0%. A negative value means the graph was quicker.
  const double overhead = (g_filter_seconds - g_mpadec_seconds) / g_mpadec_seconds * 100.0;
  std::printf(
      "120 s of 48 kHz stereo Layer II at 192 kbit/s: qeladec in a graph %.1f ms, mpadec --bench %.1f ms, "
      "filter overhead %+.1f%%\n",
      g_filter_seconds * 1000, g_mpadec_seconds * 1000, overhead);
  return 0;
}
