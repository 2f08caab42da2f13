// The program-stream and MPEG-1 system-stream path of DemuxCore: packs gathered across
// samples, PES packets cut from the packs, video and audio delivered with their own times.
#include <algorithm>

#include "demux_core.h"
#include "systems/pes_header.h"
#include "systems/program_stream.h"

namespace zun::demux {
namespace {

using systems::IsAudioStreamId;
using systems::IsStartCodeAt;
using systems::IsVideoStreamId;
using systems::kFirstStreamId;
using systems::kPackStartCode;
using systems::kPesPrefixSize;

// ISO/IEC 13818-1 2.5.3 and ISO/IEC 11172-1 2.4.3.
constexpr std::size_t kGatherBytes = 196608;
// FindPackStart wants this many bytes from a start code onward, which also keeps its four-byte
// comparison inside the span.
constexpr std::size_t kPackSearchMinimum = 13;              // more than 12 bytes from the start code
constexpr std::int64_t kProgramStreamDelayUnits = 7000000;  // 700 ms
constexpr std::int64_t kAudioJumpUnits = 6000000;           // 600 ms

enum class PesResult { kOk, kFailed, kAbort };

// Bytes that no longer fit under kGatherBytes are dropped: with 196600 bytes held and 100 offered,
// room is 8 and only 8 are appended. The inner min keeps the unsigned subtraction from wrapping.
void AppendCapped(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> bytes) {
  const std::size_t room = kGatherBytes - std::min(kGatherBytes, buffer.size());
  const std::size_t take = std::min(room, bytes.size());
  buffer.insert(buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
}

}  // namespace

std::optional<std::size_t> DemuxCore::FindPackStart(std::span<const std::uint8_t> bytes, std::size_t from) const {
  for (std::size_t i = from; i + kPackSearchMinimum <= bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != kPackStartCode) continue;
    // In MPEG-2 mode the four start code bytes are not enough; the marker bits must be set too, so
    // a chance match in the payload is less likely to split a pack.
    if (input_mode_ == kInputMpeg1System || systems::Mpeg2PackMarkersSet(&bytes[i])) return i;
  }
  return std::nullopt;
}

// A pack's end is known only when the next one starts, so the last pack of a sample waits in
// gather_. With starts at 200 and 700 in a 1000-byte sample, bytes 0 to 199 finish the gathered
// pack, 200 to 699 are read in place and 700 to 999 are kept.
void DemuxCore::GatherProgramStream(std::span<const std::uint8_t> sample) {
  const auto first = FindPackStart(sample, 0);
  if (!gather_started_) {
    gather_.clear();
    gather_started_ = true;
    if (!first) {
      AppendCapped(gather_, sample);
      return;
    }
  } else {
    if (!first) {
      AppendCapped(gather_, sample);
      return;
    }
    AppendCapped(gather_, sample.first(*first));
    // The pack moves into a local so that the span ReadPack works on does not depend on gather_,
    // and the clear leaves the member empty and ready for use.
    std::vector<std::uint8_t> pack = std::move(gather_);
    gather_.clear();
    if (!ReadPack(pack)) return;
  }
  std::size_t current = *first;
  for (;;) {
    // The search resumes behind the current start code; from `current` itself it would find the
    // same pack again and never advance.
    const auto next = FindPackStart(sample, current + 4);
    if (!next) break;
    if (!ReadPack(sample.subspan(current, *next - current))) return;
    current = *next;
  }
  gather_.clear();
  AppendCapped(gather_, sample.subspan(current));
  gather_started_ = true;
}

bool DemuxCore::ReadPack(std::span<const std::uint8_t> pack) {
  return input_mode_ == kInputMpeg1System ? ReadMpeg1Pack(pack) : ReadMpeg2Pack(pack);
}

bool DemuxCore::ReadMpeg1Pack(std::span<const std::uint8_t> pack) {
  // A gather that began in the middle of a pack is passed over here with true, so the rest of the
  // sample is still read.
  if (pack.size() < systems::kMpeg1PackHeaderSize || !IsStartCodeAt(pack, 0) || pack[3] != kPackStartCode) return true;
  std::size_t pos = systems::kMpeg1PackHeaderSize;
  pos += systems::SystemHeaderSize(pack.subspan(pos));
  while (pos + kPesPrefixSize <= pack.size()) {
    const auto prefix = systems::ReadPesPrefix(pack.subspan(pos));
    // Without a usable prefix the search moves on one byte at a time until a packet lines up
    // again.
    if (!prefix || prefix->stream_id < kFirstStreamId) {
      ++pos;
      continue;
    }
    const std::size_t length = kPesPrefixSize + prefix->packet_length;
    // A packet running past the pack's end drops the remainder of this pack only; the caller goes
    // on with the next.
    if (pos + length > pack.size()) break;
    const std::span<const std::uint8_t> packet = pack.subspan(pos, length);
    pos += length;
    const std::uint8_t id = packet[3];
    if (!IsVideoStreamId(id) && !IsAudioStreamId(id)) continue;
    // ISO/IEC 11172-1 2.4.3.3: stuffing, STD buffer, then the time stamps.
    const auto header = systems::ParsePesHeader(packet);
    if (!header) continue;
    const PinKind kind = IsVideoStreamId(id) ? PinKind::kVideo : PinKind::kAudio;
    if (!DeliverProgramStream(kind, packet.subspan(header->payload_offset), header->pts.value_or(0),
                              header->pts.has_value()))
      return false;
  }
  return true;
}

bool DemuxCore::ReadMpeg2Pack(std::span<const std::uint8_t> pack) {
  const auto header = systems::PackHeader::Parse(pack);
  if (!header || !header->mpeg2) {
    DiscontinuityReset();
    return false;
  }
  std::size_t pos = header->Size();
  // subspan needs an offset within the span, hence the check for a header that fills or exceeds
  // the pack.
  if (pos < pack.size()) pos += systems::SystemHeaderSize(pack.subspan(pos));
  while (pos + kPesPrefixSize <= pack.size()) {
    const auto prefix = systems::ReadPesPrefix(pack.subspan(pos));
    if (!prefix || prefix->stream_id < kFirstStreamId) {
      ++pos;
      continue;
    }
    const std::size_t length = kPesPrefixSize + prefix->packet_length;
    if (pos + length > pack.size()) {
      DiscontinuityReset();
      return true;
    }
    const std::span<const std::uint8_t> packet = pack.subspan(pos, length);
    pos += length;

    // ISO/IEC 13818-1 2.4.3.6: the streams without a header are passed over; a packet whose
    // header does not read ends the pack.
    const std::uint8_t id = packet[3];
    if (systems::IsHeaderlessStreamId(id)) continue;
    const auto header = systems::ParsePesHeader(packet);
    if (!header || header->form != systems::PesForm::kMpeg2) return true;
    if (!IsVideoStreamId(id) && !IsAudioStreamId(id)) return true;
    const PinKind kind = IsVideoStreamId(id) ? PinKind::kVideo : PinKind::kAudio;
    // Without audio_payload_ the whole PES packet goes out, header included, and skips the time
    // and jump handling of DeliverProgramStream.
    if (kind == PinKind::kAudio && !audio_payload_) {
      if (sink_.PinConnected(kind)) sink_.Deliver(kind, OutputSample{packet});
      continue;
    }
    const std::span<const std::uint8_t> payload = packet.subspan(header->payload_offset);
    // This comes before the connection check in DeliverProgramStream, so the video information is
    // read even with no video pin connected.
    if (kind == PinKind::kVideo) ReadVideoInfo(payload);
    if (!DeliverProgramStream(kind, payload, header->pts.value_or(0), header->pts.has_value())) return false;
  }
  return true;
}

// Returns false only after an audio jump, which makes the pack readers and GatherProgramStream
// abandon the sample. An unconnected pin counts as success.
bool DemuxCore::DeliverProgramStream(PinKind kind, std::span<const std::uint8_t> data, std::uint64_t pts,
                                     bool has_pts) {
  if (!sink_.PinConnected(kind)) return true;
  PinState& pin = Pin(kind);
  const std::int64_t pts_units = PtsToUnits(pts);
  if (kind == PinKind::kAudio && has_pts) {
    // Zero means no earlier audio time. From 10000000 to 17000000 the step is 7000000, above the
    // 6000000 limit, so the stream is reset and this packet is not delivered; a step back of that
    // size does the same.
    if (pin.last_audio_pts != 0 && std::abs(pts_units - pin.last_audio_pts) > kAudioJumpUnits) {
      DiscontinuityReset();
      return false;
    }
    pin.last_audio_pts = pts_units;
  }
  OutputSample sample{data};
  if (has_pts && pts != 0) {
    // The first timed audio packet ties stream time to the clock: with Now() at 50000000 and a PTS
    // of 20000000 the base is 30000000, and the start becomes 57000000, 700 ms ahead of the clock.
    // Video never sets the base here.
    if (kind == PinKind::kAudio && ps_time_base_ == 0) ps_time_base_ = Now() - pts_units;
    std::int64_t start = pts_units + ps_time_base_ + kProgramStreamDelayUnits;
    start = AdjustWrap(pts_units, start, ps_wrap_, ps_time_base_, true);
    if (kind == PinKind::kVideo) start += video_pts_offset_ms_ * kUnitsPerMs;
    sample.has_time = true;
    sample.start = start;
    sample.stop = start + 1;
    sample.sync_point = true;
  }
  // The mark is used up by one delivered sample; an unconnected pin returned earlier and keeps it.
  if (pin.mark_discontinuity) {
    pin.mark_discontinuity = false;
    sample.discontinuity = true;
  }
  sink_.Deliver(kind, sample);
  return true;
}

}  // namespace zun::demux
