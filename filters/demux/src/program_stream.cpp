// The program-stream and MPEG-1 system-stream path of DemuxCore: packs gathered across
// samples, PES packets cut from the packs, video and audio delivered with their own times.
#include <algorithm>

#include "demux_core.h"
#include "systems/fields.h"
#include "systems/program_stream.h"
#include "systems/time_stamp.h"

namespace zun::demux {
namespace {

using systems::Read16;
using systems::ReadTimeStamp;

using systems::kPackStartCode;

// ISO/IEC 13818-1 2.5.3 and ISO/IEC 11172-1 2.4.3.
constexpr std::uint8_t kFirstStreamId = 0xBC;
constexpr std::uint8_t kStreamIdPrivate2 = 0xBF;
constexpr std::size_t kGatherBytes = 196608;
constexpr std::size_t kPackSearchMinimum = 13;  // more than 12 bytes from the start code
constexpr std::size_t kPesFixedHeader = 6;
constexpr std::size_t kPesOptionalHeader = 9;
constexpr std::int64_t kProgramStreamDelayUnits = 7000000;  // 700 ms
constexpr std::int64_t kAudioJumpUnits = 6000000;           // 600 ms

enum class PesResult { kOk, kFailed, kAbort };

bool IsPrefix(std::span<const std::uint8_t> bytes, std::size_t at) {
  return at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

bool IsVideoStream(std::uint8_t id) {
  return id >= 0xE0 && id <= 0xEF;
}
bool IsAudioStream(std::uint8_t id) {
  return id >= 0xC0 && id <= 0xDF;
}

bool IsIgnoredProgramStream(std::uint8_t id) {
  switch (id) {
    case 0xBC:
    case 0xBE:
    case 0xBF:
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF8:
    case 0xFF:
      return true;
    default:
      return false;
  }
}

void AppendCapped(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> bytes) {
  const std::size_t room = kGatherBytes - std::min(kGatherBytes, buffer.size());
  const std::size_t take = std::min(room, bytes.size());
  buffer.insert(buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
}

}  // namespace

std::optional<std::size_t> DemuxCore::FindPackStart(std::span<const std::uint8_t> bytes, std::size_t from) const {
  for (std::size_t i = from; i + kPackSearchMinimum <= bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != kPackStartCode) continue;
    if (input_mode_ == kInputMpeg1System || systems::Mpeg2PackMarkersSet(&bytes[i])) return i;
  }
  return std::nullopt;
}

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
    std::vector<std::uint8_t> pack = std::move(gather_);
    gather_.clear();
    if (!ReadPack(pack)) return;
  }
  std::size_t current = *first;
  for (;;) {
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
  if (pack.size() < systems::kMpeg1PackHeaderSize || !IsPrefix(pack, 0) || pack[3] != kPackStartCode) return true;
  std::size_t pos = systems::kMpeg1PackHeaderSize;
  pos += systems::SystemHeaderSize(pack.subspan(pos));
  while (pos + kPesFixedHeader <= pack.size()) {
    if (!IsPrefix(pack, pos) || pack[pos + 3] < kFirstStreamId) {
      ++pos;
      continue;
    }
    const std::size_t length = kPesFixedHeader + static_cast<std::size_t>(Read16(&pack[pos + 4]));
    if (pos + length > pack.size()) break;
    const std::span<const std::uint8_t> packet = pack.subspan(pos, length);
    pos += length;
    const std::uint8_t id = packet[3];
    if (id == kStreamIdPrivate2 || (!IsVideoStream(id) && !IsAudioStream(id))) continue;
    // ISO/IEC 11172-1 2.4.3.3: stuffing, STD buffer, then the time stamps.
    std::size_t at = kPesFixedHeader;
    while (at < packet.size() && packet[at] == 0xFF) ++at;
    if (at + 2 <= packet.size() && (packet[at] & 0xC0) == 0x40) at += 2;
    bool has_pts = false;
    std::uint64_t pts = 0;
    if (at < packet.size()) {
      const int marker = packet[at] >> 4;
      if (marker == 2 || marker == 3) {
        const std::size_t size = marker == 2 ? 5 : 10;
        if (at + size > packet.size()) continue;
        pts = ReadTimeStamp(&packet[at]);
        has_pts = true;
        at += size;
      } else {
        at += 1;
      }
    }
    const PinKind kind = IsVideoStream(id) ? PinKind::kVideo : PinKind::kAudio;
    if (!DeliverProgramStream(kind, packet.subspan(std::min(at, packet.size())), pts, has_pts)) return false;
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
  if (pos < pack.size()) pos += systems::SystemHeaderSize(pack.subspan(pos));
  while (pos + kPesFixedHeader <= pack.size()) {
    if (!IsPrefix(pack, pos) || pack[pos + 3] < kFirstStreamId) {
      ++pos;
      continue;
    }
    const std::size_t length = kPesFixedHeader + static_cast<std::size_t>(Read16(&pack[pos + 4]));
    if (pos + length > pack.size()) {
      DiscontinuityReset();
      return true;
    }
    const std::span<const std::uint8_t> packet = pack.subspan(pos, length);
    pos += length;

    // ISO/IEC 13818-1 Table 2-21.
    const std::uint8_t id = packet[3];
    if (IsIgnoredProgramStream(id)) continue;
    if (packet.size() < kPesOptionalHeader || (packet[6] & 0xC0) != 0x80) return true;
    const int pts_dts_flags = packet[7] >> 6;
    const std::size_t header_length = packet[8];
    bool has_pts = false;
    std::uint64_t pts = 0;
    if (pts_dts_flags == 2 || pts_dts_flags == 3) {
      const std::size_t needed = kPesOptionalHeader + (pts_dts_flags == 3 ? 10 : 5);
      if (packet.size() < needed) continue;
      if ((packet[9] & 0x20) == 0) continue;
      if (pts_dts_flags == 3 && (packet[14] >> 4) != 1) continue;
      if ((packet[9] & 1) && (packet[11] & 1) && (packet[13] & 1)) {
        pts = ReadTimeStamp(&packet[9]);
        has_pts = true;
      }
    }
    if (!IsVideoStream(id) && !IsAudioStream(id)) return true;
    const PinKind kind = IsVideoStream(id) ? PinKind::kVideo : PinKind::kAudio;
    if (kind == PinKind::kAudio && !audio_payload_) {
      if (sink_.PinConnected(kind)) sink_.Deliver(kind, OutputSample{packet});
      continue;
    }
    if (kPesOptionalHeader + header_length > packet.size()) return true;
    const std::span<const std::uint8_t> payload = packet.subspan(kPesOptionalHeader + header_length);
    if (kind == PinKind::kVideo) ReadVideoInfo(payload);
    if (!DeliverProgramStream(kind, payload, pts, has_pts)) return false;
  }
  return true;
}

bool DemuxCore::DeliverProgramStream(PinKind kind, std::span<const std::uint8_t> data, std::uint64_t pts,
                                     bool has_pts) {
  if (!sink_.PinConnected(kind)) return true;
  PinState& pin = Pin(kind);
  const std::int64_t pts_units = PtsToUnits(pts);
  if (kind == PinKind::kAudio && has_pts) {
    if (pin.last_audio_pts != 0 && std::abs(pts_units - pin.last_audio_pts) > kAudioJumpUnits) {
      DiscontinuityReset();
      return false;
    }
    pin.last_audio_pts = pts_units;
  }
  OutputSample sample{data};
  if (has_pts && pts != 0) {
    if (kind == PinKind::kAudio && ps_time_base_ == 0) ps_time_base_ = Now() - pts_units;
    std::int64_t start = pts_units + ps_time_base_ + kProgramStreamDelayUnits;
    start = AdjustWrap(pts_units, start, ps_wrap_, ps_time_base_, true);
    if (kind == PinKind::kVideo) start += video_pts_offset_ms_ * kUnitsPerMs;
    sample.has_time = true;
    sample.start = start;
    sample.stop = start + 1;
    sample.sync_point = true;
  }
  if (pin.mark_discontinuity) {
    pin.mark_discontinuity = false;
    sample.discontinuity = true;
  }
  sink_.Deliver(kind, sample);
  return true;
}

}  // namespace zun::demux
