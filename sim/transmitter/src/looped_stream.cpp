#include "sim/transmitter/looped_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "systems/adaptation_field.h"
#include "systems/pes_header.h"
#include "systems/time_stamp.h"
#include "systems/ts_packet.h"

namespace zun::sim {
namespace {

// ISO/IEC 13818-1 2.4.3.2 (packet header), 2.4.3.4 (adaptation field), 2.4.3.6 (PES).
using systems::kPcrTicksPerBase;
using systems::kTsPacketSize;
using systems::kTsSyncByte;
constexpr int kPtsOnly = 2;  // the PES header's PTS_DTS_flags
constexpr int kPtsAndDts = 3;
constexpr int kNullPid = systems::kPidNull;

std::uint16_t PidOf(const std::uint8_t* packet) {
  return static_cast<std::uint16_t>(systems::ParseTsHeader(packet).pid);
}

bool StartsUnit(const std::uint8_t* packet) {
  return packet[0] == kTsSyncByte && systems::ParseTsHeader(packet).payload_unit_start;
}

bool HasPayload(const std::uint8_t* packet) {
  return (systems::ParseTsHeader(packet).adaptation_control & systems::kAfcPayloadOnly) != 0;
}

// The PCR of a packet in 27 MHz units, or -1.
std::int64_t PcrOf(const std::uint8_t* packet) {
  const auto field = systems::ParseAdaptationField(packet, systems::ParseTsHeader(packet));
  if (!field || !field->pcr_base) return -1;
  return static_cast<std::int64_t>(systems::Pcr{*field->pcr_base, field->pcr_extension}.Ticks());
}

// Replaces the PCR of a packet that carries one by `pcr` (27 MHz).
void WritePcr(std::uint8_t* packet, std::uint64_t pcr) {
  const systems::PcrField field = systems::EncodePcr(systems::Pcr::FromTicks(pcr));
  std::memcpy(packet + systems::kTsHeaderSize + systems::kPcrOffsetInField, field.data(), field.size());
}

// A 33-bit PTS or DTS field moved on by `delta` (90 kHz), its marker bits and prefix kept.
void MoveTimestamp(std::uint8_t* p, std::uint64_t delta) {
  const std::uint8_t first = p[0];
  const systems::TimeStampField moved =
      systems::EncodeTimeStamp(static_cast<std::uint8_t>(first >> 4), systems::ReadTimeStamp(p) + delta);
  std::memcpy(p, moved.data(), moved.size());
  p[0] = static_cast<std::uint8_t>((first & 0xF1) | (moved[0] & 0x0E));
}

// The offset of the payload in a packet, or 188 when it has none.
std::size_t PayloadOffset(const std::uint8_t* packet) {
  const std::span<const std::uint8_t> payload = systems::TsPayload(packet, systems::ParseTsHeader(packet));
  return payload.empty() ? kTsPacketSize : static_cast<std::size_t>(payload.data() - packet);
}

// The header of a PES packet that starts in this packet, read within the packet, and where
// the PES packet starts; nothing when the payload holds no readable header.
std::optional<systems::PesHeader> PesHeaderIn(const std::uint8_t* packet, std::size_t& at) {
  at = PayloadOffset(packet);
  if (at >= kTsPacketSize) return std::nullopt;
  return systems::ParsePesHeader({packet + at, kTsPacketSize - at});
}

// Moves the PTS and DTS of a PES header that starts in this packet.
void MovePesTimestamps(std::uint8_t* packet, std::uint64_t delta) {
  std::size_t at = 0;
  const auto header = PesHeaderIn(packet, at);
  if (!header || header->form != systems::PesForm::kMpeg2) return;
  std::uint8_t* field = packet + at + systems::kPesMpeg2HeaderStart;
  if (header->pts_dts_flags == kPtsOnly || header->pts_dts_flags == kPtsAndDts) MoveTimestamp(field, delta);
  if (header->pts_dts_flags == kPtsAndDts) MoveTimestamp(field + systems::kTimeStampBytes, delta);
}

constexpr std::uint8_t kSequenceHeaderCode = 0xB3;  // ISO/IEC 13818-2 Table 6-1

// Whether the packet starts a video PES whose data begins with a sequence header: a point
// where a decoder can start.
bool StartsVideoSequence(const std::uint8_t* packet) {
  if (!StartsUnit(packet)) return false;
  std::size_t at = 0;
  const auto header = PesHeaderIn(packet, at);
  if (!header || !systems::IsVideoStreamId(header->stream_id)) return false;
  const std::size_t data = at + header->payload_offset;
  return data + 4 <= kTsPacketSize && packet[data] == 0 && packet[data + 1] == 0 && packet[data + 2] == 1 &&
         packet[data + 3] == kSequenceHeaderCode;
}

// Where the packets of a capture begin: the first offset from which a run of sync bytes
// stands 188 bytes apart (a cut at any byte starts inside a packet); 0 when there is none.
std::size_t PacketAlignment(const std::vector<std::uint8_t>& capture) {
  constexpr std::size_t kSyncRun = 8;
  for (std::size_t offset = 0; offset < kTsPacketSize && offset < capture.size(); ++offset) {
    std::size_t run = 0;
    while (run < kSyncRun && offset + run * kTsPacketSize < capture.size() &&
           capture[offset + run * kTsPacketSize] == kTsSyncByte) {
      ++run;
    }
    if (run == kSyncRun || (run > 0 && offset + run * kTsPacketSize >= capture.size())) return offset;
  }
  return 0;
}

// What a PID carries, by the first unit it starts.
enum class Carries { kOther, kPictures, kSound };

Carries CarriesOf(const std::uint8_t* packet) {
  std::size_t at = 0;
  const auto header = PesHeaderIn(packet, at);
  if (!header) return Carries::kOther;
  if (systems::IsVideoStreamId(header->stream_id)) return Carries::kPictures;
  return systems::IsAudioStreamId(header->stream_id) ? Carries::kSound : Carries::kOther;
}

// Whether a unit whose payload bytes are `unit` (from its unit start on) is whole by its
// own length: a PES packet of a stated length that holds it all, or a section (after the
// pointer field) that holds its section_length. A PES packet of unstated length (video)
// never is.
bool WholeByItsLength(const std::vector<std::uint8_t>& unit) {
  if (unit.size() >= systems::kPesPrefixSize && unit[0] == 0 && unit[1] == 0 && unit[2] == 1) {
    const std::size_t length = (std::size_t{unit[4]} << 8) | unit[5];
    return length > 0 && unit.size() >= systems::kPesPrefixSize + length;
  }
  if (unit.empty()) return false;
  const std::size_t at = 1 + std::size_t{unit[0]};
  if (at + 3 > unit.size()) return false;
  const std::size_t length = ((std::size_t{unit[at + 1]} & 0x0F) << 8) | unit[at + 2];
  return unit.size() >= at + 3 + length;
}

// The part of a capture that loops cleanly. Its pictures and sound run from its first video
// sequence start up to its last one, of every PID only whole units (from its first payload
// unit start up to its last one), so no pass begins or ends inside a picture or an audio
// frame and every pass begins where a decoder can start. Of the two sound units a seam cuts,
// one goes whole into each pass, the one under way at the part's start (its packets before
// the part with it) or else the one under way at its end (its packets after the part): a
// pass then carries as much sound as it lasts, give or take a unit, where the units wholly
// in the part would leave it a unit short at every seam. Every other PID (the tables,
// teletext, the guide) is sent from the whole capture, whole units again: a table or a
// teletext page recorded once outside the pictures' part is sent in every pass. A capture
// without two sequence starts is kept whole. `span` receives how many packets of the
// capture the loop's time stands for (its pictures' part).
std::vector<std::uint8_t> CleanLoop(const std::vector<std::uint8_t>& capture, std::uint64_t* span) {
  const std::uint64_t packets = capture.size() / kTsPacketSize;
  *span = packets;
  std::vector<std::uint64_t> starts;
  for (std::uint64_t i = 0; i < packets; ++i) {
    if (StartsVideoSequence(capture.data() + i * kTsPacketSize)) starts.push_back(i);
  }
  if (starts.size() < 2) return capture;
  const std::uint64_t begin = starts.front();
  const std::uint64_t end = starts.back();
  *span = end - begin;
  // Per PID: whether it carries pictures or sound (by its first unit), and the first and
  // last unit start of the part it is sent from.
  std::vector<bool> decided(systems::kPidCount, false), picture_or_sound(systems::kPidCount, false);
  std::vector<bool> sound(systems::kPidCount, false);
  for (std::uint64_t i = 0; i < packets; ++i) {
    const std::uint8_t* packet = capture.data() + i * kTsPacketSize;
    const std::uint16_t pid = PidOf(packet);
    if (decided[pid] || !StartsUnit(packet)) continue;
    decided[pid] = true;
    const Carries carries = CarriesOf(packet);
    picture_or_sound[pid] = carries != Carries::kOther;
    sound[pid] = carries == Carries::kSound;
  }
  auto in_part = [&](std::uint16_t pid, std::uint64_t i) { return !picture_or_sound[pid] || (i >= begin && i < end); };
  std::vector<std::int64_t> first_start(systems::kPidCount, -1), last_start(systems::kPidCount, -1);
  std::vector<std::int64_t> under_way(systems::kPidCount, -1);  // the sound unit under way at the part's start
  for (std::uint64_t i = 0; i < packets; ++i) {
    const std::uint8_t* packet = capture.data() + i * kTsPacketSize;
    const std::uint16_t pid = PidOf(packet);
    if (!StartsUnit(packet)) continue;
    if (sound[pid] && i < begin) under_way[pid] = static_cast<std::int64_t>(i);
    if (!in_part(pid, i)) continue;
    if (first_start[pid] < 0) first_start[pid] = static_cast<std::int64_t>(i);
    last_start[pid] = static_cast<std::int64_t>(i);
  }
  for (int pid = 0; pid < systems::kPidCount; ++pid) {
    const auto at = static_cast<std::size_t>(pid);
    if (under_way[at] >= 0 && first_start[at] >= 0) first_start[at] = under_way[at];
  }
  // A PID's last unit in the loop is whole when the PID's next packet after its part starts
  // a unit (a table in one packet, the picture the loop ends before), or, at the end of the
  // capture, when the unit holds all its own length says. A sound unit that goes on after
  // the part, where none was under way at its start, is whole with its packets up to the
  // PID's next unit start, when one comes.
  std::vector<bool> last_whole(systems::kPidCount, false), next_seen(systems::kPidCount, false);
  std::vector<std::uint64_t> sound_ends(systems::kPidCount, end);
  for (std::uint64_t i = end; i < packets; ++i) {
    const std::uint8_t* packet = capture.data() + i * kTsPacketSize;
    const std::uint16_t pid = PidOf(packet);
    if (!picture_or_sound[pid] || !HasPayload(packet)) continue;
    if (!next_seen[pid]) {
      next_seen[pid] = true;
      last_whole[pid] = StartsUnit(packet);
      if (!sound[pid] || last_whole[pid] || under_way[pid] >= 0) continue;
      sound_ends[pid] = i + 1;
    } else if (sound[pid] && sound_ends[pid] > end && !last_whole[pid]) {
      if (StartsUnit(packet)) {
        last_whole[pid] = true;
      } else {
        sound_ends[pid] = i + 1;
      }
    }
  }
  // A sound unit with no unit start after it in the capture (it ends in the part, or goes on
  // to the capture's end) is whole when it holds all its length says, as a table's last is.
  auto judged_by_length = [&](std::uint16_t pid) {
    return pid != kNullPid &&
           (!picture_or_sound[pid] || (sound[pid] && !last_whole[pid] && (!next_seen[pid] || sound_ends[pid] > end)));
  };
  std::vector<std::vector<std::uint8_t>> last_units(systems::kPidCount);
  for (std::uint64_t i = 0; i < packets; ++i) {
    const std::uint8_t* packet = capture.data() + i * kTsPacketSize;
    const std::uint16_t pid = PidOf(packet);
    if (!judged_by_length(pid) || last_start[pid] < 0 || static_cast<std::int64_t>(i) < last_start[pid]) continue;
    const std::span<const std::uint8_t> payload = systems::TsPayload(packet, systems::ParseTsHeader(packet));
    last_units[pid].insert(last_units[pid].end(), payload.begin(), payload.end());
  }
  for (std::uint16_t pid = 0; pid < systems::kPidCount; ++pid) {
    if (judged_by_length(pid)) last_whole[pid] = WholeByItsLength(last_units[pid]);
  }
  std::vector<std::uint8_t> loop;
  for (std::uint64_t i = 0; i < packets; ++i) {
    const std::uint8_t* packet = capture.data() + i * kTsPacketSize;
    const std::uint16_t pid = PidOf(packet);
    const auto index = static_cast<std::int64_t>(i);
    // A sound unit cut by a seam: its packets outside the part.
    const bool cut_sound = sound[pid] && HasPayload(packet) && (i < begin || (i >= end && i < sound_ends[pid]));
    const bool whole_units = (in_part(pid, i) || cut_sound) && first_start[pid] >= 0 && index >= first_start[pid] &&
                             (index < last_start[pid] || last_whole[pid]);
    // Packets without payload (adaptation only, PCR carriers) and null packets pass within
    // the pictures' part.
    const bool no_units = (!HasPayload(packet) || pid == kNullPid) && (i >= begin && i < end);
    if (whole_units || no_units) loop.insert(loop.end(), packet, packet + kTsPacketSize);
  }
  return loop;
}

// Whether a packet's adaptation field has room for the discontinuity indicator (a field of
// its length byte alone has no flags byte).
bool HasFlagsByte(const std::uint8_t* packet) {
  const int control = systems::ParseTsHeader(packet).adaptation_control;
  return (control == systems::kAfcAdaptationOnly || control == systems::kAfcBoth) && packet[systems::kTsHeaderSize] > 0;
}

constexpr std::uint8_t kDiscontinuityFlag = 0x80;  // the adaptation field's first flag

// An adaptation-only packet of `pid` whose counter is `continuity`, no flag set, the rest
// stuffing: the place of a seam's discontinuity indicator before a packet that has none.
void WriteSeamCarrier(int pid, int continuity, std::uint8_t* out) {
  systems::TsHeader header;
  header.pid = pid;
  header.adaptation_control = systems::kAfcAdaptationOnly;
  header.continuity = continuity;
  systems::WriteTsHeader(header, out);
  systems::AdaptationField field;
  field.length = kTsPacketSize - systems::kTsHeaderSize - 1;
  systems::WriteAdaptationField(field, {out + systems::kTsHeaderSize, kTsPacketSize - systems::kTsHeaderSize});
}

// The pass of a capture with the places of its seam marks: the first packet of every PID
// (but the null PID) carries the mark, or a carrier packet put before it when it has no
// adaptation field to hold it.
std::vector<std::uint8_t> WithSeamCarriers(const std::vector<std::uint8_t>& loop, std::vector<bool>& marks) {
  std::vector<std::uint8_t> out;
  out.reserve(loop.size() + 64 * kTsPacketSize);
  marks.clear();
  std::vector<bool> seen(systems::kPidCount, false);
  for (std::size_t at = 0; at + kTsPacketSize <= loop.size(); at += kTsPacketSize) {
    const std::uint8_t* packet = loop.data() + at;
    const systems::TsHeader header = systems::ParseTsHeader(packet);
    const bool first = packet[0] == kTsSyncByte && header.pid != kNullPid && !seen[header.pid];
    if (first) seen[header.pid] = true;
    if (first && !HasFlagsByte(packet)) {
      // A payload packet moves its counter on; the carrier before it holds the one before.
      const int counter = HasPayload(packet) ? (header.continuity + 15) & 0x0F : header.continuity;
      out.resize(out.size() + kTsPacketSize);
      WriteSeamCarrier(header.pid, counter, out.data() + out.size() - kTsPacketSize);
      marks.push_back(true);
      out.insert(out.end(), packet, packet + kTsPacketSize);
      marks.push_back(false);
      continue;
    }
    out.insert(out.end(), packet, packet + kTsPacketSize);
    marks.push_back(first);
  }
  return out;
}

// A second in 27 MHz units: a stamp further than this from the one before it in the same
// stream is of a new time base (or the capture lost that much), not a step of the stream.
constexpr std::int64_t kTimeBaseJump = 27'000'000;
// The range of PCRs and of 33-bit stamps in 27 MHz units; distances are taken within it.
constexpr std::int64_t kTicksModulus = static_cast<std::int64_t>(systems::kPcrBaseModulus * kPcrTicksPerBase);

// The signed distance from `from` to `to`, two times within the stamps' range (so a stamp
// after the 33-bit wrap lies after one before it).
std::int64_t TicksFrom(std::uint64_t from, std::uint64_t to) {
  std::int64_t distance = (static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from)) % kTicksModulus;
  if (distance < 0) distance += kTicksModulus;
  return distance >= kTicksModulus / 2 ? distance - kTicksModulus : distance;
}

// The times of one stream of a pass (its PCRs, or its units' stamps), 27 MHz, in the order
// they come, laid out on one line: each at its distance from the one before.
class TimeLine {
 public:
  void Add(std::uint64_t ticks) {
    std::int64_t place = 0;
    if (!places_.empty()) {
      const std::int64_t step = TicksFrom(last_, ticks);
      place = places_.back() + step;
      if (step > kTimeBaseJump || step < -kTimeBaseJump) {
        if (first_jump_ == 0) first_jump_ = places_.size();
        last_jump_ = places_.size();
      }
    }
    last_ = ticks;
    places_.push_back(place);
  }
  bool empty() const { return places_.empty(); }
  const std::vector<std::int64_t>& places() const { return places_; }

  // The usual step between two neighbouring times: the median of the steps in time order.
  std::int64_t Step() const {
    std::vector<std::int64_t> sorted = places_;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (sorted[i] > sorted[i - 1]) steps.push_back(sorted[i] - sorted[i - 1]);
    }
    if (steps.empty()) return 0;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
  }

  // How long a pass must last for the stream's times in the next pass to come after its
  // times in this one: from the earliest of its first time base to the latest of its last,
  // and one step. Within one time base that is the time its times cover; a time base the
  // capture recorded inside it (a jump) is kept, and the seam goes on from the last.
  std::int64_t Span() const {
    if (places_.empty()) return 0;
    const auto first_end =
        places_.begin() + static_cast<std::ptrdiff_t>(first_jump_ == 0 ? places_.size() : first_jump_);
    const auto last_begin = places_.begin() + static_cast<std::ptrdiff_t>(last_jump_);
    return *std::max_element(last_begin, places_.end()) - *std::min_element(places_.begin(), first_end) + Step();
  }

 private:
  std::vector<std::int64_t> places_;
  std::uint64_t last_ = 0;
  std::size_t first_jump_ = 0;  // the first time after a jump; 0: none
  std::size_t last_jump_ = 0;   // the first time after the last jump
};

// The PES stamps (PTS, DTS) of a unit that starts in this packet, 90 kHz; none without.
struct UnitStamps {
  std::optional<std::uint64_t> pts;
  std::optional<std::uint64_t> dts;
};
UnitStamps StampsOf(const std::uint8_t* packet) {
  std::size_t at = 0;
  const auto header = PesHeaderIn(packet, at);
  if (!header || header->form != systems::PesForm::kMpeg2) return {};
  const std::uint8_t* field = packet + at + systems::kPesMpeg2HeaderStart;
  UnitStamps stamps;
  if (header->pts_dts_flags == kPtsOnly || header->pts_dts_flags == kPtsAndDts)
    stamps.pts = systems::ReadTimeStamp(field);
  if (header->pts_dts_flags == kPtsAndDts) stamps.dts = systems::ReadTimeStamp(field + systems::kTimeStampBytes);
  return stamps;
}

// The time lines of a pass: per PID, its PCRs, and of a PID of pictures or sound its units'
// presentation and decoding stamps.
struct PassTimes {
  std::vector<TimeLine> pcrs = std::vector<TimeLine>(systems::kPidCount);
  std::vector<TimeLine> presentation = std::vector<TimeLine>(systems::kPidCount);
  std::vector<TimeLine> decoding = std::vector<TimeLine>(systems::kPidCount);
};

PassTimes TimesOf(const std::vector<std::uint8_t>& pass) {
  PassTimes times;
  std::vector<bool> decided(systems::kPidCount, false), picture_or_sound(systems::kPidCount, false);
  for (std::size_t at = 0; at + kTsPacketSize <= pass.size(); at += kTsPacketSize) {
    const std::uint8_t* packet = pass.data() + at;
    if (packet[0] != kTsSyncByte) continue;
    const std::uint16_t pid = PidOf(packet);
    if (const std::int64_t pcr = PcrOf(packet); pcr >= 0) times.pcrs[pid].Add(static_cast<std::uint64_t>(pcr));
    if (!StartsUnit(packet)) continue;
    if (!decided[pid]) {
      decided[pid] = true;
      picture_or_sound[pid] = CarriesOf(packet) != Carries::kOther;
    }
    if (!picture_or_sound[pid]) continue;
    const UnitStamps stamps = StampsOf(packet);
    if (stamps.pts) times.presentation[pid].Add(*stamps.pts * kPcrTicksPerBase);
    if (stamps.dts) times.decoding[pid].Add(*stamps.dts * kPcrTicksPerBase);
  }
  return times;
}

// How far each PID's continuity counter moves on over a pass: from its first payload
// packet's counter to one after its last's, so the next pass's first follows this one's
// last, whatever jumps the capture recorded between them.
std::array<std::uint8_t, systems::kPidCount> CounterSteps(const std::vector<std::uint8_t>& pass) {
  std::array<int, systems::kPidCount> first{}, last{};
  first.fill(-1);
  for (std::size_t at = 0; at + kTsPacketSize <= pass.size(); at += kTsPacketSize) {
    const std::uint8_t* packet = pass.data() + at;
    if (packet[0] != kTsSyncByte || !HasPayload(packet)) continue;
    const systems::TsHeader header = systems::ParseTsHeader(packet);
    if (first[header.pid] < 0) first[header.pid] = header.continuity;
    last[header.pid] = header.continuity;
  }
  std::array<std::uint8_t, systems::kPidCount> steps{};
  for (std::size_t pid = 0; pid < steps.size(); ++pid) {
    if (first[pid] >= 0) steps[pid] = static_cast<std::uint8_t>((last[pid] + 1 - first[pid]) & 0x0F);
  }
  return steps;
}

// The first packet of every PID in a pass (but the null PID's).
std::vector<bool> FirstOfEachPid(const std::vector<std::uint8_t>& pass) {
  std::vector<bool> firsts;
  std::vector<bool> seen(systems::kPidCount, false);
  for (std::size_t at = 0; at + kTsPacketSize <= pass.size(); at += kTsPacketSize) {
    const std::uint16_t pid = PidOf(pass.data() + at);
    const bool first = pass[at] == kTsSyncByte && pid != kNullPid && !seen[pid];
    if (first) seen[pid] = true;
    firsts.push_back(first);
  }
  return firsts;
}

void WriteNullPacket(std::uint8_t* out) {
  systems::TsHeader header;
  header.pid = kNullPid;
  header.adaptation_control = systems::kAfcPayloadOnly;
  systems::WriteTsHeader(header, out);
  std::memset(out + systems::kTsHeaderSize, 0xFF, kTsPacketSize - systems::kTsHeaderSize);
}

}  // namespace

LoopedStream::LoopedStream(std::vector<std::uint8_t> capture, PassOf pass) : pass_(pass) {
  const bool of_capture = pass != PassOf::kWholeStream;
  if (of_capture) capture.erase(capture.begin(), capture.begin() + PacketAlignment(capture));
  capture.resize(capture.size() / kTsPacketSize * kTsPacketSize);
  // The rate comes from the whole capture; the loop is its clean part.
  const std::vector<std::uint8_t> whole = std::move(capture);
  std::uint64_t span = 0;
  if (pass == PassOf::kSplicedCapture) {
    capture_ = WithSeamCarriers(CleanLoop(whole, &span), seam_packets_);
  } else if (pass == PassOf::kCapture) {
    capture_ = CleanLoop(whole, &span);
    seam_packets_ = FirstOfEachPid(capture_);
  } else {
    capture_ = whole;
    span = whole.size() / kTsPacketSize;
  }
  capture_packets_ = capture_.size() / kTsPacketSize;
  counter_steps_ = CounterSteps(capture_);
  const std::uint64_t whole_packets = whole.size() / kTsPacketSize;
  // The rate from the first and last PCR of the first PID that carries PCRs.
  int pcr_pid = -1;
  std::uint64_t first_index = 0, last_index = 0;
  std::int64_t first_pcr = -1, last_pcr = -1;
  for (std::uint64_t i = 0; i < whole_packets; ++i) {
    const std::uint8_t* packet = whole.data() + i * kTsPacketSize;
    if (packet[0] != kTsSyncByte) continue;
    const std::uint16_t pid = PidOf(packet);
    const std::int64_t pcr = PcrOf(packet);
    if (pcr < 0 || (pcr_pid >= 0 && pid != pcr_pid)) continue;
    pcr_pid = pid;
    if (first_pcr < 0) {
      first_pcr = pcr;
      first_index = i;
    } else {
      last_pcr = pcr;
      last_index = i;
    }
  }
  if (first_pcr < 0 || last_pcr <= first_pcr || capture_packets_ == 0) return;
  const double ticks_per_packet =
      static_cast<double>(last_pcr - first_pcr) / static_cast<double>(last_index - first_index);
  // The time of the capture's part a pass stands for.
  const double part_ticks = ticks_per_packet * static_cast<double>(span);
  double pass_ticks = part_ticks;
  if (pass == PassOf::kCapture) {
    // Long enough for every stream's times to go on from one pass to the next.
    const PassTimes times = TimesOf(capture_);
    for (std::size_t pid = 0; pid < systems::kPidCount; ++pid) {
      for (const std::vector<TimeLine>* lines : {&times.pcrs, &times.presentation, &times.decoding}) {
        pass_ticks = std::max(pass_ticks, static_cast<double>((*lines)[pid].Span()));
      }
    }
  }
  loop_27mhz_ = static_cast<std::uint64_t>(std::ceil(pass_ticks / kPcrTicksPerBase)) * kPcrTicksPerBase;
  // The capture's packets come at the capture's own rate, over the time of its part, whatever
  // they carry beside its pictures and sound (the tables and pages from outside that part);
  // null packets fill the rest of the pass.
  const double packet_ticks = part_ticks / static_cast<double>(capture_packets_);
  packets_ = capture_packets_;
  if (pass == PassOf::kCapture) {
    packets_ += static_cast<std::uint64_t>(
        std::llround(std::max(0.0, static_cast<double>(loop_27mhz_) - part_ticks) / packet_ticks));
  }
  bit_rate_ = 27e6 * kTsPacketSize * 8 * static_cast<double>(packets_) / static_cast<double>(loop_27mhz_);
  valid_ = loop_27mhz_ > 0 && packets_ > 0;
}

LoopedStream::Coverage LoopedStream::CoverageOf(std::uint16_t pid) const {
  Coverage coverage;
  if (!valid_ || pid >= systems::kPidCount) return coverage;
  const PassTimes times = TimesOf(capture_);
  const TimeLine& line = times.presentation[pid];
  if (line.empty()) {
    if (loop_27mhz_ > 0) coverage.gaps_27mhz.push_back(loop_27mhz_);
    return coverage;
  }
  const std::int64_t step = line.Step();
  coverage.step_27mhz = static_cast<std::uint64_t>(step);
  std::vector<std::int64_t> places = line.places();
  std::sort(places.begin(), places.end());
  // The first unit of the next pass closes the last gap.
  places.push_back(places.front() + static_cast<std::int64_t>(loop_27mhz_));
  // A unit covers up to the next one's stamp when that lies within one and a half steps
  // (units of a few more audio frames than usual), else one step.
  for (std::size_t i = 1; i < places.size(); ++i) {
    const std::int64_t apart = places[i] - places[i - 1];
    if (apart > step + step / 2) coverage.gaps_27mhz.push_back(static_cast<std::uint64_t>(apart - step));
  }
  return coverage;
}

void LoopedStream::Packet(std::uint64_t index, std::uint8_t* out) const {
  const std::uint64_t pass = index / packets_;
  const std::uint64_t at = index % packets_;
  if (at >= capture_packets_) {
    WriteNullPacket(out);
    return;
  }
  std::memcpy(out, capture_.data() + at * kTsPacketSize, kTsPacketSize);
  if (pass == 0 || out[0] != kTsSyncByte) return;
  if (pass_ == PassOf::kSplicedCapture) {
    if (seam_packets_[at]) out[systems::kTsHeaderSize + 1] |= kDiscontinuityFlag;
    return;
  }
  // The stream carries on: a mark the capture's first packet of a PID carries is of no seam.
  if (pass_ == PassOf::kCapture && seam_packets_[at] && HasFlagsByte(out)) {
    out[systems::kTsHeaderSize + 1] &= static_cast<std::uint8_t>(~kDiscontinuityFlag);
  }
  systems::TsHeader header = systems::ParseTsHeader(out);
  if (header.pid != kNullPid) {
    header.continuity = static_cast<int>((header.continuity + pass * counter_steps_[header.pid]) & 0x0F);
    systems::WriteTsHeader(header, out);
  }
  const std::uint64_t shift = pass * loop_27mhz_;
  if (const std::int64_t pcr = PcrOf(out); pcr >= 0) {
    WritePcr(out, static_cast<std::uint64_t>(pcr) + shift);
  }
  if (header.payload_unit_start) MovePesTimestamps(out, shift / kPcrTicksPerBase);
}

void LoopedStream::Packets(std::uint64_t first, std::size_t count, std::vector<std::uint8_t>& out) const {
  const std::size_t at = out.size();
  out.resize(at + count * kTsPacketSize);
  for (std::size_t i = 0; i < count; ++i) Packet(first + i, out.data() + at + i * kTsPacketSize);
}

}  // namespace zun::sim
