/*
 * Turns stream files into timed source samples, runs them through a filter under test between a
 * source and a null sink, and records what comes out. The demultiplexing helpers cut a transport
 * or system stream into whole video packets and stamp them from their PTS. FilterGraph joins the
 * three filters, and its sink hook hashes each delivered sample into a list guarded by a mutex.
 * The same kind of MD5 sums can be taken from the external mpvdec program, giving reference values
 * per frame. A caller connects the graph, runs it, waits for the end and then reads the frames.
 */
#include "filter_support.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>

#include "media/graph.h"
#include "systems/pes_header.h"
#include "systems/program_stream.h"
#include "systems/ts_packet.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::videodec::testing {

namespace {

constexpr size_t kTsPacket = 188;
constexpr uint8_t kTsSync = 0x47;

using zun::systems::IsVideoStreamId;

// The PTS of a PES or MPEG-1 packet header, 90 kHz; -1 without one.
int64_t PacketPts(const std::vector<uint8_t>& packet) {
  const auto header = zun::systems::ParsePesHeader(packet);
  return header && header->pts ? static_cast<int64_t>(*header->pts) : -1;
}

// Start times count from the first PTS found, in 100 ns units: 3600 ticks of 90 kHz are 3600 *
// 1000 / 9 = 400000, or 40 ms. Multiplying before dividing keeps the precision. A packet without a
// PTS is no sync point and its start is left alone; a PTS below the first gives a negative start.
void StampFromPts(std::vector<SourceSample>& samples) {
  int64_t first = -1;
  for (SourceSample& sample : samples) {
    const int64_t pts = PacketPts(sample.bytes);
    sample.sync_point = pts >= 0;
    if (pts < 0) continue;
    if (first < 0) first = pts;
    sample.start = (pts - first) * 1000 / 9;
  }
}

}  // namespace

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string Md5Hex(const uint8_t* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 15]);
  }
  return hex;
}

std::vector<SourceSample> TransportStreamVideoPes(const std::vector<uint8_t>& ts) {
  std::vector<SourceSample> samples;
  int video_pid = -1;
  std::vector<uint8_t> pes;
  for (size_t at = 0; at + kTsPacket <= ts.size(); at += kTsPacket) {
    const uint8_t* packet = ts.data() + at;
    if (packet[0] != kTsSync) continue;
    const zun::systems::TsHeader header = zun::systems::ParseTsHeader(packet);
    const std::span<const uint8_t> payload = zun::systems::TsPayload(packet, header);
    if (payload.empty()) continue;
    // The first payload that opens with a video start code fixes the PID for the rest of the
    // stream. Packets before it are dropped, and so is any second video stream.
    if (video_pid < 0 && header.payload_unit_start && payload.size() >= 4 && payload[0] == 0 && payload[1] == 0 &&
        payload[2] == 1 && IsVideoStreamId(payload[3])) {
      video_pid = header.pid;
    }
    if (header.pid != video_pid) continue;
    // A PES packet is known to be complete only when the next one starts on the same PID. The
    // clear puts the moved-from vector back into a known empty state before it is filled again.
    if (header.payload_unit_start && !pes.empty()) {
      samples.push_back(SourceSample{std::move(pes), {}});
      pes.clear();
    }
    pes.insert(pes.end(), payload.begin(), payload.end());
  }
  // No further unit start follows the last packet, so it is handed over here.
  if (!pes.empty()) samples.push_back(SourceSample{std::move(pes), {}});
  StampFromPts(samples);
  return samples;
}

std::vector<SourceSample> SystemStreamVideoPackets(const std::vector<uint8_t>& stream) {
  std::vector<SourceSample> samples;
  size_t at = 0;
  while (at + 6 <= stream.size()) {
    if (stream[at] != 0 || stream[at + 1] != 0 || stream[at + 2] != 1) {
      ++at;
      continue;
    }
    const uint8_t code = stream[at + 3];
    if (code == zun::systems::kPackStartCode) {
      // The pack header's size by its form; a start code of neither form is passed over.
      const std::optional<size_t> size = zun::systems::PackHeaderSize(std::span(stream).subspan(at));
      // No size ends the walk; a size of zero steps over the four bytes of the start code, so the
      // loop still moves on.
      if (!size) break;
      at += *size != 0 ? *size : 4;
      continue;
    }
    if (code == zun::systems::kProgramEndCode) break;
    // Codes below the system header's carry no length field to jump by, so the search goes on byte
    // by byte.
    if (code < zun::systems::kSystemHeaderStartCode) {
      ++at;
      continue;
    }
    // The big-endian length counts the bytes after the six-byte header: 0x07 0xEC is 2028, so the
    // packet ends 2034 bytes on. A packet cut by the end of the stream is kept short.
    const size_t length = (size_t{stream[at + 4]} << 8) | stream[at + 5];
    const size_t end = std::min(stream.size(), at + 6 + length);
    if (IsVideoStreamId(code)) {
      samples.push_back(SourceSample{std::vector<uint8_t>(stream.begin() + static_cast<ptrdiff_t>(at),
                                                          stream.begin() + static_cast<ptrdiff_t>(end)),
                                     {}});
    }
    // Jumping over the whole packet keeps start codes inside its payload from being taken for
    // packets.
    at = end;
  }
  StampFromPts(samples);
  return samples;
}

// Ten bytes in pieces of four give 4, 4 and 2. The piece size must not be zero, or the loop would
// never advance. The pieces get no stamps.
std::vector<SourceSample> Pieces(const std::vector<uint8_t>& stream, size_t bytes) {
  std::vector<SourceSample> samples;
  for (size_t at = 0; at < stream.size(); at += bytes) {
    const size_t end = std::min(stream.size(), at + bytes);
    samples.push_back(SourceSample{
        std::vector<uint8_t>(stream.begin() + static_cast<ptrdiff_t>(at), stream.begin() + static_cast<ptrdiff_t>(end)),
        {}});
  }
  return samples;
}

// The options go in unquoted, so the shell splits them into separate arguments. The exit status is
// not looked at: a failed run shows as a short or empty list.
std::vector<std::string> MpvdecMd5(const std::filesystem::path& input, const std::string& options) {
  std::vector<std::string> sums;
  // Built with append: gcc 12 at -O3 warns falsely about a literal joined to a temporary.
  std::string command = "'";
  command.append(zun::testing::ProgramPath("mpvdec").string())
      .append("' --md5 ")
      .append(options)
      .append(" '")
      .append(input.string())
      .append("' 2>/dev/null");
  std::istringstream output(zun::testing::RunCommandStatus(command).output);
  for (std::string line; std::getline(output, line);) {
    int index = 0;
    char sum[64] = {};
    // Lines of another form are passed over; the width of 63 leaves room for the terminator.
    if (std::sscanf(line.c_str(), "frame %d %63s", &index, sum) == 2) sums.emplace_back(sum);
  }
  return sums;
}

bool Shell(const std::string& command) {
  return zun::testing::RunCommandStatus(command).status == 0;
}

// The caller has to remove the folder.
std::filesystem::path TestFolder() {
  std::random_device random;
  const auto folder = std::filesystem::temp_directory_path() / ("zun-vdec-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder;
}

zun::com::ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  zun::com::ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.Put());
  IPin* pin = nullptr;
  // Next hands over a reference with each pin; Adopt takes it, so pins of the wrong direction are
  // released as the loop goes on.
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    zun::com::ComPtr<IPin> held = zun::com::Adopt(pin);
    PIN_DIRECTION found;
    held->QueryDirection(&found);
    if (found == direction) return held;
  }
  return {};
}

FilterGraph::FilterGraph(IBaseFilter* source, IBaseFilter* filter, bool keep_bytes)
    : source_(source), filter_(filter), keep_bytes_(keep_bytes) {
  zun::media::CreateFilterGraph(graph_.Put());
  sink_ = new CNullVideoSink();
  sink_filter_ = static_cast<IBaseFilter*>(sink_);
  // The hook captures this, so the object must stay in place while samples flow. The caller's
  // hook_ sees the sample first, outside the lock.
  sink_->SetSampleHook([this](IMediaSample* sample) {
    if (hook_) hook_(sample);
    RecordedFrame frame;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    frame.length = sample->GetActualDataLength();
    frame.md5 = Md5Hex(data, static_cast<size_t>(frame.length));
    frame.timed = SUCCEEDED(sample->GetTime(&frame.start, &frame.stop));
    AM_MEDIA_TYPE* type = nullptr;
    // GetMediaType answers S_FALSE, also a success code, when the type is unchanged, hence the
    // exact comparison with S_OK.
    frame.type_changed = sample->GetMediaType(&type) == S_OK;
    DeleteMediaType(type);
    if (keep_bytes_) frame.bytes.assign(data, data + frame.length);
    std::lock_guard guard(mutex_);
    frames_.push_back(std::move(frame));
  });
  graph_->AddFilter(source_.Get(), L"Source");
  graph_->AddFilter(filter_.Get(), L"Filter");
  graph_->AddFilter(sink_filter_.Get(), L"Sink");
}

FilterGraph::~FilterGraph() {
  // Stopping first keeps the sink from calling the hook while the members it uses are destroyed.
  Stop();
  zun::com::ComPtr<IFilterGraph> graph = graph_;
  for (auto* filter : {source_.Get(), filter_.Get(), sink_filter_.Get()}) graph->RemoveFilter(filter);
}

// The input side is joined first, since the output types a decoder offers depend on its input
// type.
HRESULT FilterGraph::Connect() {
  HRESULT result = graph_->ConnectDirect(FirstPin(source_.Get(), PINDIR_OUTPUT).Get(),
                                         FirstPin(filter_.Get(), PINDIR_INPUT).Get(), nullptr);
  if (FAILED(result)) return result;
  return graph_->ConnectDirect(FirstPin(filter_.Get(), PINDIR_OUTPUT).Get(),
                               FirstPin(sink_filter_.Get(), PINDIR_INPUT).Get(), nullptr);
}

HRESULT FilterGraph::Run() {
  return graph_.As<IMediaControl>()->Run();
}
HRESULT FilterGraph::Pause() {
  return graph_.As<IMediaControl>()->Pause();
}
HRESULT FilterGraph::Stop() {
  return graph_.As<IMediaControl>()->Stop();
}
bool FilterGraph::WaitForEnd() {
  return sink_->WaitForEndOfStream(60000);
}

// Returns a copy made under the lock, so it may be called while the graph still runs.
std::vector<RecordedFrame> FilterGraph::Frames() {
  std::lock_guard guard(mutex_);
  return frames_;
}

}  // namespace zun::videodec::testing
