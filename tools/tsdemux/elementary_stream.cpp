#include "tsdemux/elementary_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mux/stream_analysis.h"
#include "systems/pes_header.h"
#include "systems/ts_packet.h"

namespace zun::tsdemux {
namespace {

// ISO/IEC 13818-2 6.2.2.1: sequence_header_code 00 00 01 B3.
constexpr std::uint8_t kSequenceHeaderCode[] = {0x00, 0x00, 0x01, 0xB3};
constexpr std::size_t kStartCodeBytes = sizeof(kSequenceHeaderCode);
// The longest header a unit can open with: the MPEG-2 header with 255 bytes of header data.
constexpr std::size_t kLongestHeader = systems::kPesMpeg2HeaderStart + 255;
// ISO/IEC 13818-1 2.4.3.4: the adaptation field's discontinuity_indicator.
constexpr std::uint8_t kDiscontinuityIndicator = 0x80;

// The longest MPEG audio frame: Layer II at 384 kbit/s and 32 kHz, padded.
constexpr std::size_t kLongestFrame = 144 * 384000 / 32000 + 1;
constexpr std::size_t kAudioHeaderBytes = 4;
// ISO/IEC 13818-3: an ID bit of 0 marks the half sampling rates, whose frames the MPEG-1
// sizes do not give.
constexpr std::uint8_t kMpeg1Id = 0x08;

// Whether the frame whose header may stand at `at` lies whole in `run`: the next header
// (same layer, rate and mode bits) begins where the frame ends, or, with `end_counts`, the
// run ends there. A frame at the half rates counts when the next header follows within the
// longest frame.
bool WholeFrameAt(std::span<const std::uint8_t> run, std::size_t at, bool end_counts) {
  if (at + kAudioHeaderBytes > run.size() || !mux::IsAudioSync(run, at, 0)) return false;
  const std::uint8_t* header = run.data() + at;
  if ((header[1] & kMpeg1Id) == 0) {
    for (std::size_t next = at + kAudioHeaderBytes; next <= at + kLongestFrame; ++next) {
      if (mux::IsAudioSync(run, next, header[1])) return true;
    }
    return false;
  }
  const std::size_t length = mux::AudioFrameLength(header);
  if (length == 0) return false;
  return (end_counts && at + length == run.size()) || mux::IsAudioSync(run, at + length, header[1]);
}

bool MarkedDiscontinuous(const std::uint8_t* packet, const systems::TsHeader& header) {
  if (header.adaptation_control != systems::kAfcBoth) return false;
  const std::uint8_t length = packet[systems::kTsHeaderSize];
  return length > 0 && (packet[systems::kTsHeaderSize + 1] & kDiscontinuityIndicator) != 0;
}

}  // namespace

ElementaryStream::ElementaryStream(int pid, Kind kind, Writer writer)
    : pid_(pid), kind_(kind), writer_(std::move(writer)), started_(kind != Kind::kVideo) {}

void ElementaryStream::Packet(const std::uint8_t* packet) {
  const systems::TsHeader header = systems::ParseTsHeader(packet);
  if (header.pid != pid_) return;
  ++packets_;
  // A packet marked in error or scrambled carries nothing that can be used: it counts as lost.
  if (header.transport_error || header.scrambling != 0) {
    last_continuity_ = -1;
    Broken();
    return;
  }
  const std::span<const std::uint8_t> payload = systems::TsPayload(packet, header);
  // The counter moves only with a payload (a reserved adaptation control has none either).
  if (header.adaptation_control != systems::kAfcPayloadOnly && header.adaptation_control != systems::kAfcBoth) return;
  if (last_continuity_ == header.continuity && !MarkedDiscontinuous(packet, header)) return;  // sent twice
  if (last_continuity_ >= 0 && header.continuity != ((last_continuity_ + 1) & 0x0F)) Broken();
  last_continuity_ = header.continuity;
  if (header.payload_unit_start) {
    UnitStart(payload);
  } else if (in_unit_ && !skip_unit_) {
    UnitPiece(payload);
  }
}

void ElementaryStream::UnitStart(std::span<const std::uint8_t> payload) {
  if (in_unit_ && bounded_ && left_ > 0) Broken();  // the unit before ended short
  in_unit_ = true;
  header_read_ = false;
  skip_unit_ = false;
  bounded_ = false;
  head_.assign(payload.begin(), payload.end());
  ReadHead();
}

void ElementaryStream::UnitPiece(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return;
  if (header_read_) {
    Emit(payload);
    return;
  }
  const std::size_t held = head_.size();
  head_.resize(held + payload.size());
  std::memcpy(head_.data() + held, payload.data(), payload.size());
  ReadHead();
}

void ElementaryStream::ReadHead() {
  const std::span<const std::uint8_t> held = head_;
  if (held.size() >= 3 && !(held[0] == 0 && held[1] == 0 && held[2] == 1)) {
    skip_unit_ = true;  // no packet start code: not the start of a unit
    Broken();
    return;
  }
  const auto header = systems::ParsePesHeader(held);
  if (!header) {
    // Wait for the rest of a header cut over packets; one longer than any header is damaged.
    if (held.size() >= kLongestHeader) {
      skip_unit_ = true;
      Broken();
    }
    return;
  }
  header_read_ = true;
  if (header->stream_id == systems::kStreamIdPadding) {
    skip_unit_ = true;
    return;
  }
  if (header->packet_length != 0) {
    bounded_ = true;
    const std::size_t header_after_length = header->payload_offset - systems::kPesPrefixSize;
    left_ = header->packet_length > header_after_length ? header->packet_length - header_after_length : 0;
  }
  std::vector<std::uint8_t> head = std::move(head_);
  head_.clear();
  Emit(std::span<const std::uint8_t>(head).subspan(header->payload_offset));
}

void ElementaryStream::Emit(std::span<const std::uint8_t> bytes) {
  if (bounded_) {
    // Bytes past the unit's given length are stuffing.
    bytes = bytes.first(std::min(bytes.size(), left_));
    left_ -= bytes.size();
  }
  if (bytes.empty()) return;
  if (!started_) {
    // The bytes before the first sequence header cannot be decoded; a start code may be cut
    // between two pieces, so the last bytes of one are searched again with the next.
    std::vector<std::uint8_t> search = std::move(carry_);
    const std::size_t held = search.size();
    search.resize(held + bytes.size());
    std::memcpy(search.data() + held, bytes.data(), bytes.size());
    const auto at =
        std::search(search.begin(), search.end(), std::begin(kSequenceHeaderCode), std::end(kSequenceHeaderCode));
    if (at == search.end()) {
      const std::size_t keep = std::min(search.size(), kStartCodeBytes - 1);
      carry_.assign(search.end() - static_cast<std::ptrdiff_t>(keep), search.end());
      return;
    }
    started_ = true;
    carry_.clear();
    const auto from = static_cast<std::size_t>(at - search.begin());
    bytes_ += search.size() - from;
    if (writer_) writer_(std::span<const std::uint8_t>(search).subspan(from));
    return;
  }
  bytes_ += bytes.size();
  LookForFrame(bytes);
  if (writer_) writer_(bytes);
}

void ElementaryStream::Broken() {
  run_.clear();
}

void ElementaryStream::LookForFrame(std::span<const std::uint8_t> bytes) {
  if (kind_ != Kind::kAudio || whole_frame_) return;
  run_.insert(run_.end(), bytes.begin(), bytes.end());
  // A header within the last frame's length and header of the run may still be followed by
  // its frame; bytes before that can begin no whole frame any more.
  const std::size_t keep = kLongestFrame + kAudioHeaderBytes;
  for (std::size_t at = 0; at < run_.size() && !whole_frame_; ++at) whole_frame_ = WholeFrameAt(run_, at, false);
  if (whole_frame_) {
    run_ = {};
  } else if (run_.size() > keep) {
    run_.erase(run_.begin(), run_.end() - static_cast<std::ptrdiff_t>(keep));
  }
}

bool ElementaryStream::WholeFrame() const {
  if (whole_frame_) return true;
  for (std::size_t at = 0; at < run_.size(); ++at) {
    if (WholeFrameAt(run_, at, true)) return true;
  }
  return false;
}

}  // namespace zun::tsdemux
