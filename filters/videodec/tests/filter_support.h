// What the decoder filters' tests share: streams cut into samples as a demultiplexer or a
// splitter delivers them, the mpvdec oracle, and a graph of source, filter and recording
// sink.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "com/ptr.h"
#include "list_source.h"
#include "media/interfaces.h"
#include "media/null_sinks.h"

namespace zun::videodec::testing {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
std::string Md5Hex(const uint8_t* data, size_t size);

// The PES packets of the first video stream of a transport stream, one sample each,
// stamped from their PTS (counted from the first).
std::vector<SourceSample> TransportStreamVideoPes(const std::vector<uint8_t>& ts);
// The packets of the first video stream of an MPEG-1 or MPEG-2 system stream, one sample
// each (start code to the end of the packet), stamped from their PTS.
std::vector<SourceSample> SystemStreamVideoPackets(const std::vector<uint8_t>& stream);
// An elementary stream cut into samples of `bytes`, without times.
std::vector<SourceSample> Pieces(const std::vector<uint8_t>& stream, size_t bytes);

// The per-frame MD5 sums that mpvdec prints for `input` with the given options.
std::vector<std::string> MpvdecMd5(const std::filesystem::path& input, const std::string& options);
// Runs a command line through the shell; true on exit status 0.
bool Shell(const std::string& command);
// A fresh folder for the test's files.
std::filesystem::path TestFolder();

// One frame as the recording sink saw it.
struct RecordedFrame {
  std::string md5;
  REFERENCE_TIME start = 0, stop = 0;
  bool timed = false;
  long length = 0;
  bool type_changed = false;
  std::vector<uint8_t> bytes;  // kept when asked
};

// Source -> filter -> recording sink in one graph.
class FilterGraph {
 public:
  // `filter` is the filter under test; the source is any filter with one output pin.
  FilterGraph(IBaseFilter* source, IBaseFilter* filter, bool keep_bytes = false);
  ~FilterGraph();

  HRESULT Connect();
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  // Waits for end of stream at the sink (real time, generous).
  bool WaitForEnd();
  std::vector<RecordedFrame> Frames();
  CNullVideoSink* Sink() { return sink_; }
  IGraphBuilder* Graph() { return graph_.Get(); }
  // Called for every frame on the delivering thread, before it is recorded.
  void SetFrameHook(std::function<void(IMediaSample*)> hook) { hook_ = std::move(hook); }

 private:
  zun::com::ComPtr<IGraphBuilder> graph_;
  zun::com::ComPtr<IBaseFilter> source_, filter_, sink_filter_;
  CNullVideoSink* sink_ = nullptr;
  bool keep_bytes_;
  std::function<void(IMediaSample*)> hook_;
  std::mutex mutex_;
  std::vector<RecordedFrame> frames_;
};

// The first pin of `filter` in `direction`, with a reference.
zun::com::ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction);

}  // namespace zun::videodec::testing
