#include "demux_core.h"

#include <algorithm>
#include <cstring>

#include "systems/adaptation_field.h"
#include "systems/pes_header.h"
#include "systems/time_stamp.h"

namespace zun::demux {
namespace {

using systems::kStreamIdPadding;
constexpr std::uint8_t kSequenceHeaderCode = 0xB3;
constexpr std::size_t kPesFixedHeader = systems::kPesPrefixSize;
constexpr std::size_t kPesOptionalHeader = systems::kPesMpeg2HeaderStart;
// The '10' and flags byte, the flags byte and the header data length: counted in the packet length.
constexpr std::size_t kPesFlagBytes = kPesOptionalHeader - kPesFixedHeader;
constexpr std::int64_t kVideoResyncLeadUnits = 3000000;  // 300 ms
constexpr std::int64_t kAudioResyncLeadUnits = 1000000;  // 100 ms
constexpr std::int64_t kTransportDelayUnits = 4500000;   // 450 ms
constexpr int kResyncVideoUnitsForBase = 10;
constexpr int kResyncVideoUnitsMax = 50;
constexpr int kNegativeUnitsWithoutTime = 3;
constexpr int kWrapSamples = 100;
constexpr std::size_t kRawAudioMaxAdaptation = 180;
constexpr std::int64_t kLongestDecodeStep = 5000000;  // 500 ms: longer is a gap, not a step
// A splice reaches every PID of a multiplex within this many packets.
constexpr std::uint64_t kSpliceSpreadPackets = 2048;
constexpr std::uint8_t kDiscontinuityFlag = 0x80;  // the adaptation field's first flag
// PCRs come at least every 100 ms (ISO/IEC 13818-1 2.7.2); one that jumps back, or further
// on than this, starts a new time base even where its splice mark was lost.
constexpr std::int64_t kLongestPcrGapUnits = 10000000;  // 1 s
// The weight of each new PCR interval in the stream's time per packet.
constexpr double kPacketTimeWeight = 0.1;
constexpr std::size_t kRawAudioMinPayload =
    systems::kTsPacketSize - systems::kTsHeaderSize - 1 - kRawAudioMaxAdaptation;  // 1: the field's length byte

// Position of 00 00 01 `code` in `bytes` with at least `room` bytes from it.
std::optional<std::size_t> FindStartCode(std::span<const std::uint8_t> bytes, std::uint8_t code, std::size_t room) {
  if (bytes.size() < room || bytes.size() < 4) return std::nullopt;
  for (std::size_t i = 0; i + room <= bytes.size() && i + 4 <= bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) return i;
  }
  return std::nullopt;
}

// Whether a packet carries the discontinuity indicator: a splice, after which its PID's time
// stamps (and the PCRs of a PCR PID) are of a new time base, and its counter may jump.
bool SpliceMarked(const std::uint8_t* packet, const TsHeader& header) {
  if (header.adaptation_control != kAfcAdaptationOnly && header.adaptation_control != kAfcBoth) return false;
  return packet[kTsHeaderSize] > 0 && (packet[kTsHeaderSize + 1] & kDiscontinuityFlag) != 0;
}

}  // namespace

DemuxCore::DemuxCore(OutputSink& sink) : sink_(sink) {
  for (PinState& pin : pins_) pin.buffer.reserve(kAssemblyBytes);
}

std::int64_t DemuxCore::Now() {
  return sink_.StreamTime().value_or(0);
}

void DemuxCore::ProcessSample(std::span<const std::uint8_t> sample, bool discontinuity) {
  if (discontinuity) {
    DiscontinuityReset();
    if (discontinuity_watch_ == -1) {
      resync_ = true;
      discontinuity_watch_ = 0;
    }
  }
  if (!TransportInput()) {
    GatherProgramStream(sample);
    return;
  }
  if (!scan_.Complete()) {
    try {
      std::optional<std::int64_t> now_ms;
      if (const auto now = sink_.StreamTime()) now_ms = *now / kUnitsPerMs;
      scan_.ScanSample(sample, now_ms);
    } catch (...) {
      // The scan ran out of memory: keep the programs found so far when only the SDT
      // was left, otherwise start again.
      if (scan_.PatDone() && scan_.PmtDone()) {
        scan_.DropSdt();
      } else {
        Reset();
      }
    }
    return;
  }
  if (auto_select_ != 0 && video_pid_ == 0 && audio_pid_ == 0) SelectProgram(1);
  if (guide_.StartFlag() && guide_.Prepare(list_)) guide_.ClearStartFlag();

  sample_end_ = packets_read_ + sample.size() / kTsPacketSize;
  for (std::size_t offset = 0; offset + kTsPacketSize <= sample.size(); offset += kTsPacketSize) {
    const std::uint8_t* packet = sample.data() + offset;
    if (packet[0] != kTsSyncByte) break;
    DemultiplexPacket(packet);
    if (guide_.Running() && !guide_.Finished()) guide_.PushPacket(packet);
    if (!guide_.StartFlag() && guide_.Finished() && !guide_.ResultBuilt()) guide_.Build();
  }
}

void DemuxCore::EndOfStream() {
  if (TransportInput() && !scan_.Complete()) scan_.Finish();
  // The last unit of each stream has no next unit start to end it: it leaves now.
  if (TransportInput()) {
    for (PinKind kind : {PinKind::kVideo, PinKind::kAudio, PinKind::kTeletext}) FlushHeld(kind);
  } else if (gather_started_ && !gather_.empty()) {
    // The last pack has no next pack start to end it.
    const std::vector<std::uint8_t> pack = std::move(gather_);
    gather_.clear();
    gather_started_ = false;
    ReadPack(pack);
  }
  SelectionReset();
}

DemuxProgramList* DemuxCore::GetProgramList() {
  return scan_.Complete() ? list_.Head() : nullptr;
}

int DemuxCore::SelectProgram(int index) {
  const DemuxProgram* record = list_.FindByIndex(index);
  if (record == nullptr) return 0;
  video_pid_ = record->videoPid;
  audio_pid_ = record->audioPid;
  teletext_pid_ = record->teletextPid;
  resync_ = true;
  SelectionReset();
  ForgetSplices();
  video_info_ = DemuxVideoInfo{};
  return 1;
}

void DemuxCore::GetPids(int* video, int* audio) const {
  if (video != nullptr) *video = video_pid_;
  if (audio != nullptr) *audio = audio_pid_;
}

void DemuxCore::Reset() {
  video_pid_ = audio_pid_ = teletext_pid_ = 0;
  scan_.Reset();
  list_.Clear();
  retired_.clear();
  resync_ = true;
  resync_video_count_ = 0;
  SelectionReset();
}

void DemuxCore::SetProgramList(const DemuxProgramList& list) {
  list_.MoveRecordsTo(retired_);
  int copied = 0;
  for (const DemuxProgram* record = list.head; record != nullptr && copied < list.count; record = record->next) {
    list_.AppendCopy(*record);
    ++copied;
  }
  scan_.MarkComplete();
}

int DemuxCore::StartEitCollection() {
  const int previous = guide_.StartFlag() ? 1 : 0;
  if (previous == 0) guide_.SetStartFlag();
  return previous;
}

int DemuxCore::ClearEitState() {
  guide_.ClearState();
  return 0;
}

int DemuxCore::FreeEitTables() {
  return guide_.Free();
}

void DemuxCore::SelectionReset() {
  discontinuity_watch_ = -1;
  audio_rebase_ms_ = kAudioRebaseStepMs;
  negative_count_ = 0;
  for (PinKind kind : {PinKind::kVideo, PinKind::kAudio}) {
    Pin(kind).discard_next = true;
    Pin(kind).mark_discontinuity = true;
  }
}

void DemuxCore::DiscontinuityReset() {
  resync_ = true;
  ps_time_base_ = 0;
  gather_.clear();
  gather_started_ = false;
  for (PinKind kind : {PinKind::kVideo, PinKind::kAudio}) {
    Pin(kind).discard_next = true;
    Pin(kind).mark_discontinuity = true;
    Pin(kind).last_audio_pts = 0;
  }
  ForgetSplices();
}

// The time base is built again from the next stamps: earlier splices no longer matter.
void DemuxCore::ForgetSplices() {
  followed_from_ = packets_read_;
  splice_open_ = false;
  splice_move_ = 0;
  splice_moved_by_clock_ = false;
  // The clock line is anchored again at the next PCR, as the time base is built again.
  const double packet_units = clock_.packet_units;
  clock_ = ClockLine{};
  clock_.packet_units = packet_units;
  for (PinKind kind : {PinKind::kVideo, PinKind::kAudio}) {
    PinState& pin = Pin(kind);
    pin.splice_due = false;
    pin.splice_crossed = splice_number_;
    pin.shift = 0;
    pin.last_decode = -1;
    pin.decode_step = 0;
  }
}

int DemuxCore::PidOf(PinKind kind) const {
  const int pid = kind == PinKind::kVideo ? video_pid_ : kind == PinKind::kAudio ? audio_pid_ : 0;
  return pid > 0 && pid < static_cast<int>(kPidCount) ? pid : 0;
}

bool DemuxCore::MarkedBeforeFollowed(PinKind stream, PinKind opener) const {
  const int pid = PidOf(stream);
  const int opener_pid = PidOf(opener);
  if (pid == 0 || opener_pid == 0 || Pin(stream).splice_due) return false;
  const std::uint64_t marked = marked_at_[static_cast<std::size_t>(pid)];
  const std::uint64_t opened = marked_at_[static_cast<std::size_t>(opener_pid)];
  return marked != 0 && marked <= followed_from_ && marked <= opened && opened - marked < kSpliceSpreadPackets;
}

std::int64_t DemuxCore::FollowTimeLine(PinKind kind, std::int64_t decode) {
  PinState& pin = Pin(kind);
  // A splice the other stream has crossed, whose mark this stream lost with its packet: its
  // stamps jump back where they would have gone on.
  const bool mark_lost = splice_open_ && pin.splice_crossed != splice_number_ && pin.last_decode >= 0 &&
                         decode + pin.shift < pin.last_decode - kLongestDecodeStep;
  if (pin.splice_due || mark_lost) {
    const bool own_mark = pin.splice_due;
    pin.splice_due = false;
    const std::uint64_t mark = own_mark ? marked_at_[static_cast<std::size_t>(PidOf(kind))] : packets_read_;
    // A splice whose first mark came long before this stream's own: the stream passed that
    // one unseen, before it was followed (on a multiplex just tuned to again), and this mark
    // is of the next.
    if (own_mark && splice_open_ && pin.splice_crossed != splice_number_ &&
        mark > splice_marked_at_ + kSpliceSpreadPackets) {
      splice_open_ = false;
    }
    if (!splice_open_ || pin.splice_crossed == splice_number_) {
      // The first stream at this splice: its first unit after it comes one step after its
      // last one before it. When the other stream's mark of this splice passed before the
      // streams were followed (before the selection, or the restart), that stream is past
      // it already with its stamps of the new time base as they stand: this one's take no
      // move either.
      const PinKind other = kind == PinKind::kVideo ? PinKind::kAudio : PinKind::kVideo;
      const bool other_past = MarkedBeforeFollowed(other, kind);
      ++splice_number_;
      splice_open_ = true;
      splice_marked_at_ = mark;
      splice_move_ = pin.last_decode >= 0 && !other_past ? pin.last_decode + pin.decode_step - (decode + pin.shift) : 0;
      // The clock line has crossed this splice already: the stamps go where it went. Until
      // it has, they carry on one step after the last, and follow it when it crosses.
      splice_moved_by_clock_ = false;
      if (!other_past && ClockCrossed(mark)) {
        splice_move_ = clock_.shift - pin.shift;
        splice_moved_by_clock_ = true;
      }
      if (other_past) Pin(other).splice_crossed = splice_number_;
    }
    pin.shift += splice_move_;
    pin.splice_crossed = splice_number_;
    bool all_crossed = true;
    if (video_pid_ != 0 && Pin(PinKind::kVideo).splice_crossed != splice_number_) all_crossed = false;
    if (audio_pid_ != 0 && Pin(PinKind::kAudio).splice_crossed != splice_number_) all_crossed = false;
    if (all_crossed) splice_open_ = false;
  }
  const std::int64_t on_line = decode + pin.shift;
  if (pin.last_decode >= 0 && on_line > pin.last_decode && on_line - pin.last_decode <= kLongestDecodeStep) {
    pin.decode_step = on_line - pin.last_decode;
  }
  pin.last_decode = on_line;
  return pin.shift;
}

bool DemuxCore::ClockCrossed(std::uint64_t mark) const {
  return clock_.rebased_at != 0 && clock_.rebased_at + kSpliceSpreadPackets >= mark &&
         clock_.rebased_at <= mark + kSpliceSpreadPackets;
}

std::optional<std::int64_t> DemuxCore::ArrivalOfPacket() {
  const std::optional<std::int64_t> now = sink_.StreamTime();
  if (!now) return std::nullopt;
  const std::uint64_t later = sample_end_ > packets_read_ ? sample_end_ - packets_read_ : 0;
  return *now - static_cast<std::int64_t>(static_cast<double>(later) * clock_.packet_units);
}

void DemuxCore::FollowClock(const std::uint8_t* packet, const TsHeader& header, bool marked) {
  if (marked && clock_.pid == header.pid) clock_.rebase_due = true;
  // Only packets with a PCR go further: an adaptation field with its flags byte and the PCR
  // flag set.
  if ((header.adaptation_control != kAfcAdaptationOnly && header.adaptation_control != kAfcBoth) ||
      packet[kTsHeaderSize] == 0 || (packet[kTsHeaderSize + 1] & systems::kAfPcr) == 0) {
    return;
  }
  const std::optional<systems::AdaptationField> field = systems::ParseAdaptationField(packet, header);
  if (!field || !field->pcr_base) return;
  // The program's streams' own PCRs when they carry them; else a PID of PCRs alone (the
  // multiplex's time bases jump together at a seam).
  const bool own = header.pid == video_pid_ || header.pid == audio_pid_;
  if (header.pid != clock_.pid && (clock_.pid == 0 || (own && !clock_.own))) {
    clock_.pid = header.pid;
    clock_.own = own;
    clock_.anchor.reset();
    clock_.last_on_line = -1;
    clock_.rebase_due = false;
  }
  if (header.pid != clock_.pid) return;
  const std::optional<std::int64_t> arrival = ArrivalOfPacket();
  if (!arrival) return;
  const std::int64_t raw = PtsToUnits(*field->pcr_base);
  const std::int64_t on_line = raw + clock_.shift;
  const bool jumped = clock_.last_on_line >= 0 &&
                      (on_line < clock_.last_on_line || on_line - clock_.last_on_line > kLongestPcrGapUnits);
  if (!clock_.anchor) {
    clock_.anchor = on_line - *arrival;
  } else if (clock_.rebase_due || jumped) {
    // A new time base: the line goes on where this PCR meets its arrival.
    const std::int64_t shift = *clock_.anchor + *arrival - raw;
    clock_.rebase_move = shift - clock_.shift;
    clock_.shift = shift;
    clock_.rebased_at = packets_read_;
    clock_.rebase_due = false;
    clock_.last_on_line = -1;
    // A splice its streams began to cross before the clock did: their stamps move on to
    // the clock's line, those that crossed and those still to cross alike.
    if (splice_number_ > 0 && !splice_moved_by_clock_ && ClockCrossed(splice_marked_at_)) {
      std::int64_t delta = 0;
      bool crossed = false;
      for (PinKind kind : {PinKind::kVideo, PinKind::kAudio}) {
        PinState& pin = Pin(kind);
        if (PidOf(kind) == 0 || pin.splice_crossed != splice_number_) continue;
        if (!crossed) delta = clock_.shift - pin.shift;
        crossed = true;
      }
      if (crossed) {
        for (PinKind kind : {PinKind::kVideo, PinKind::kAudio}) {
          PinState& pin = Pin(kind);
          if (PidOf(kind) == 0 || pin.splice_crossed != splice_number_) continue;
          pin.shift += delta;
          if (pin.last_decode >= 0) pin.last_decode += delta;
        }
        splice_move_ += delta;
        splice_moved_by_clock_ = true;
      }
    }
  } else if (clock_.last_on_line >= 0 && packets_read_ > clock_.last_packet) {
    const double per_packet =
        static_cast<double>(on_line - clock_.last_on_line) / static_cast<double>(packets_read_ - clock_.last_packet);
    clock_.packet_units = clock_.packet_units == 0
                              ? per_packet
                              : clock_.packet_units * (1 - kPacketTimeWeight) + per_packet * kPacketTimeWeight;
  }
  clock_.last_on_line = raw + clock_.shift;
  clock_.last_packet = packets_read_;
}

void DemuxCore::OnStop() {
  DiscontinuityReset();
  SelectionReset();
  sequence_seen_ = false;
}

// ---------------------------------------------------------------------------------------
// Transport path

void DemuxCore::DemultiplexPacket(const std::uint8_t* packet) {
  ++packets_read_;
  if (video_pid_ == 0 && audio_pid_ == 0 && teletext_pid_ == 0) return;
  const TsHeader header = ParseTsHeader(packet);
  const bool marked = !header.transport_error && SpliceMarked(packet, header);
  if (marked) marked_at_[header.pid] = packets_read_;
  if (header.transport_error || header.pid == kPidPat) return;
  FollowClock(packet, header, marked);
  if (header.pid == video_pid_) {
    PesPacket(PinKind::kVideo, packet, header);
  } else if (header.pid == teletext_pid_) {
    PesPacket(PinKind::kTeletext, packet, header);
  } else if (header.pid == kPidEit) {
    EpgPacket(packet, header);
  } else if (header.pid == audio_pid_) {
    if (audio_payload_) {
      PesPacket(PinKind::kAudio, packet, header);
    } else {
      RawAudioPacket(packet, header);
    }
  }
}

void DemuxCore::PesPacket(PinKind kind, const std::uint8_t* packet, const TsHeader& header) {
  PinState& pin = Pin(kind);
  if (header.scrambling != 0) {
    pin.last_cc = kNoContinuity;
    return;
  }
  bool broken = false;
  if ((kind == PinKind::kVideo || kind == PinKind::kAudio) && SpliceMarked(packet, header)) {
    // A splice: what is held belongs to the time base before it, and the counter may jump.
    FlushHeld(kind);
    pin.splice_due = true;
    if (!header.payload_unit_start) {
      pin.last_cc = header.continuity;
      return;
    }
  } else if (pin.last_cc != kNoContinuity) {
    if (header.continuity == pin.last_cc) return;  // a duplicate packet
    broken = header.continuity != NextContinuity(pin.last_cc);
  }
  const std::span<const std::uint8_t> payload = TsPayload(packet, header);
  if (header.payload_unit_start) {
    FlushHeld(kind);
    pin.pes_start = true;
    pin.skip_padding = false;
    pin.unit_dropped = false;
    Append(kind, payload);
    pin.last_cc = header.continuity;
    return;
  }
  if (pin.skip_padding || pin.last_cc == kNoContinuity) return;
  if (broken) {
    // A lost packet ends the unit being assembled: what is held leaves as it is. Video and
    // audio are byte streams their decoders find their way back into, so the packets up to
    // the next unit start follow as further pieces; a teletext unit can only be read from
    // its start, so the rest of it is dropped.
    FlushHeld(kind);
    if (kind == PinKind::kTeletext) {
      pin.last_cc = kNoContinuity;
      return;
    }
  }
  Append(kind, payload);
  pin.last_cc = header.continuity;
}

void DemuxCore::Append(PinKind kind, std::span<const std::uint8_t> bytes) {
  PinState& pin = Pin(kind);
  pin.buffer.insert(pin.buffer.end(), bytes.begin(), bytes.end());
  // Fewer than one packet's payload left: the unit leaves in pieces.
  if (kAssemblyBytes - pin.buffer.size() < kTsPacketSize - kTsHeaderSize) FlushHeld(kind);
}

// Delivers what the buffer holds and empties it: a unit from its start with its time
// stamp (as raw bytes when its header cannot be read), or a further piece of one without.
void DemuxCore::FlushHeld(PinKind kind) {
  PinState& pin = Pin(kind);
  if (pin.pes_start) {
    pin.pes_start = false;
    if (DeliverUnit(kind) == UnitResult::kUnreadable && !pin.buffer.empty()) {
      DeliverTimed(kind, pin.buffer, true, false, 0);
    }
  } else if (!pin.buffer.empty()) {
    DeliverTimed(kind, pin.buffer, false, false, 0);
  }
  pin.buffer.clear();
}

DemuxCore::UnitResult DemuxCore::DeliverUnit(PinKind kind) {
  PinState& pin = Pin(kind);
  const std::span<const std::uint8_t> unit = pin.buffer;
  auto delivered = [](bool ok) { return ok ? UnitResult::kDelivered : UnitResult::kDropped; };
  auto dropped = [&] {
    DropPiece(kind);
    return UnitResult::kDropped;
  };
  const auto prefix = systems::ReadPesPrefix(unit);
  if (!prefix) return UnitResult::kUnreadable;
  const std::size_t held = unit.size() - kPesFixedHeader;
  std::size_t length = prefix->packet_length;
  if (length == 0 || length > held) length = held;
  if (kind == PinKind::kVideo) ReadVideoInfo(unit.subspan(kPesFixedHeader));

  if (prefix->stream_id == kStreamIdPadding) {
    pin.skip_padding = true;
    return UnitResult::kDelivered;
  }
  if (systems::IsHeaderlessStreamId(prefix->stream_id)) {
    return delivered(DeliverTimed(kind, unit.subspan(kPesFixedHeader, length), true, false, 0));
  }
  // The header is judged by this path's own rules: a header cut short drops the unit, one
  // that is no MPEG-2 header or whose PTS field is none leaves as raw bytes, and a PTS with a
  // wrong prefix or marker bits still marks the unit as stamped, at time 0.
  const auto flags = systems::ReadMpeg2PesFlags(unit);
  if (!flags) return dropped();
  if (!flags->has_mpeg2_marker) return UnitResult::kUnreadable;
  const std::size_t header_length = flags->header_data_length;
  if (kPesOptionalHeader + header_length > unit.size() || kPesFlagBytes + header_length > length) return dropped();
  std::uint64_t pts = 0;
  std::optional<std::uint64_t> dts;
  const bool has_pts = (flags->pts_dts_flags & 2) != 0;
  if (has_pts) {
    if (header_length < systems::kTimeStampBytes) return dropped();
    const std::uint8_t* field = &unit[kPesOptionalHeader];
    const std::uint8_t stamp_prefix = systems::TimeStampPrefix(field);
    // Both PTS prefixes, '0010' alone and '0011' before a DTS, have this bit.
    if ((stamp_prefix & systems::kPrefixPtsOnly) == 0) return UnitResult::kUnreadable;
    const std::uint8_t expected = flags->pts_dts_flags == 3 ? systems::kPrefixPtsWithDts : systems::kPrefixPtsOnly;
    if (stamp_prefix == expected && systems::TimeStampMarkersSet(field)) pts = systems::ReadTimeStamp(field);
    const std::uint8_t* dts_field = field + systems::kTimeStampBytes;
    if (flags->pts_dts_flags == 3 && header_length >= 2 * systems::kTimeStampBytes &&
        systems::TimeStampPrefix(dts_field) == systems::kPrefixDts && systems::TimeStampMarkersSet(dts_field)) {
      dts = systems::ReadTimeStamp(dts_field);
    }
  }
  const std::size_t payload_length = length - kPesFlagBytes - header_length;
  return delivered(
      DeliverTimed(kind, unit.subspan(kPesOptionalHeader + header_length, payload_length), true, has_pts, pts, dts));
}

std::int64_t DemuxCore::AdjustWrap(std::int64_t t, std::int64_t start, WrapState& wrap, std::int64_t& base,
                                   bool add_to_base) {
  if (wrap.recorded && static_cast<double>(wrap.previous - t) > kWrapThreshold) {
    wrap.active = true;
    wrap.count = 0;
  }
  wrap.previous = t;
  wrap.recorded = true;
  if (wrap.active && static_cast<double>(t) < kWrapThreshold) {
    start += kWrapUnits;
    if (++wrap.count >= kWrapSamples) {
      wrap.active = false;
      // Later times keep the added amount through the base.
      base += add_to_base ? kWrapUnits : -kWrapUnits;
    }
  }
  return start;
}

// Drops a piece: the rest of its unit goes too, and video begins again at the next
// sequence header, the first point a decoder can start from.
bool DemuxCore::DropPiece(PinKind kind) {
  Pin(kind).unit_dropped = true;
  if (kind == PinKind::kVideo) sequence_seen_ = false;
  return false;
}

bool DemuxCore::DeliverTimed(PinKind kind, std::span<const std::uint8_t> data, bool head, bool has_pts,
                             std::uint64_t pts, std::optional<std::uint64_t> dts) {
  PinState& pin = Pin(kind);
  if (!head && pin.unit_dropped) return false;
  if (kind == PinKind::kTeletext || kind == PinKind::kEpg) {
    if (!sink_.PinConnected(kind)) return DropPiece(kind);
    return sink_.Deliver(kind, OutputSample{data}) || DropPiece(kind);
  }
  const bool video = kind == PinKind::kVideo;
  if (pin.discard_next) {
    pin.discard_next = false;
    return DropPiece(kind);
  }
  std::int64_t pts_units = PtsToUnits(pts);
  if (has_pts) pts_units += FollowTimeLine(kind, dts ? PtsToUnits(*dts) : pts_units);
  if (resync_ && video && has_pts) {
    ++resync_video_count_;
    if (resync_video_count_ == kResyncVideoUnitsForBase) time_base_ = pts_units - Now() - kVideoResyncLeadUnits;
    if (resync_video_count_ > kResyncVideoUnitsMax) {
      resync_video_count_ = 0;
      resync_ = false;
    }
  }
  bool hold = resync_ && resync_video_count_ < kResyncVideoUnitsForBase;
  bool stamped = has_pts;
  std::int64_t t = 0;
  if (has_pts) {
    if (!video && resync_) {
      resync_ = false;
      hold = false;
      resync_video_count_ = 0;
      discontinuity_watch_ = 0;
      time_base_ = pts_units - Now() - kAudioResyncLeadUnits;
    }
    t = pts_units - time_base_;
    if (!video && t / kUnitsPerMs > audio_rebase_ms_) {
      audio_rebase_ms_ += kAudioRebaseStepMs;
      time_base_ = pts_units - Now() - kAudioResyncLeadUnits;
      t = pts_units - time_base_;
    }
    if (t < 0) {
      if (++negative_count_ <= kNegativeUnitsWithoutTime) {
        stamped = false;
      } else {
        if (!video) {
          time_base_ = pts_units - Now() - kAudioResyncLeadUnits;
          t = pts_units - time_base_;
        } else {
          resync_ = true;
          pin.mark_discontinuity = true;
          hold = true;
        }
        negative_count_ = 0;
      }
    } else {
      negative_count_ = 0;
    }
  }
  if (hold || !sink_.PinConnected(kind)) return DropPiece(kind);
  if (video && !sequence_seen_) {
    // Video leaves from a sequence header on: the bytes before it cannot be decoded.
    const auto at = FindStartCode(data, kSequenceHeaderCode, 4);
    if (!at) return DropPiece(kind);
    data = data.subspan(*at);
    sequence_seen_ = true;
  }
  OutputSample sample{data};
  if (stamped) {
    sample.has_time = true;
    sample.start = AdjustWrap(t, t + kTransportDelayUnits, wrap_, time_base_, false);
    sample.stop = sample.start + 1;
    sample.sync_point = true;
  }
  if (pin.mark_discontinuity && !resync_) {
    pin.mark_discontinuity = false;
    sample.discontinuity = true;
  }
  return sink_.Deliver(kind, sample) || DropPiece(kind);
}

void DemuxCore::RawAudioPacket(const std::uint8_t* packet, const TsHeader& header) {
  if (header.transport_error) return;
  if (header.payload_unit_start) audio_start_seen_ = true;
  if (!audio_start_seen_ || header.scrambling != 0) return;
  // A packet without a payload, or whose adaptation field is longer than
  // kRawAudioMaxAdaptation bytes, delivers nothing.
  const std::span<const std::uint8_t> payload = systems::TsPayload(packet, header);
  if (payload.size() < kRawAudioMinPayload) return;
  if (sink_.PinConnected(PinKind::kAudio)) sink_.Deliver(PinKind::kAudio, OutputSample{payload});
}

void DemuxCore::EpgPacket(const std::uint8_t* packet, const TsHeader& header) {
  if (!sink_.PinConnected(PinKind::kEpg) || header.transport_error) return;
  if (epg_last_cc_ != kNoContinuity) {
    if (header.continuity == epg_last_cc_) return;  // a duplicate packet
    if (header.continuity != NextContinuity(epg_last_cc_)) epg_last_cc_ = kNoContinuity;
  }
  // After a gap (and at the start) the EIT filter's sections resume at a unit start.
  if (epg_last_cc_ == kNoContinuity && !header.payload_unit_start) return;
  epg_last_cc_ = header.continuity;
  sink_.Deliver(PinKind::kEpg, OutputSample{{packet, kTsPacketSize}});
}

void DemuxCore::ReadVideoInfo(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kSequenceHeaderNeeded = 9;
  if (video_info_.valid != 0 || bytes.size() < 5) return;
  const auto at = FindStartCode(bytes, kSequenceHeaderCode, kSequenceHeaderNeeded);
  if (!at) return;
  const std::uint8_t* header = bytes.data() + *at;
  video_info_.width = header[4] * 16 + (header[5] >> 4);
  video_info_.height = (header[5] & 15) * 256 + header[6];
  video_info_.aspectRatio = header[7] >> 4;
  video_info_.videoPid = video_pid_;
  video_info_.valid = 1;
}

}  // namespace zun::demux
