// The demultiplexer's stream work, apart from COM: the program list and its scan, the
// selection, the per-pin PES assembly, the time-stamp state machine, the raw-audio and EPG
// paths, the program-stream path and the guide collector. The filter feeds it samples on
// its streaming thread and delivers what it produces through an OutputSink; tests, fuzz
// targets and the benchmark drive it directly.
//
// Not thread-safe: the filter serialises every call under its list lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "demux/demux.h"
#include "demux/demux_engine.h"
#include "guide_collector.h"
#include "program_list.h"
#include "program_scan.h"
#include "ts_packet.h"

namespace zun::demux {

// Input modes of the filter.
inline constexpr int kInputTransport = 0;
inline constexpr int kInputMpeg1System = 1;
inline constexpr int kInputMpeg2Program = 2;

// 100 ns units.
inline constexpr std::int64_t kUnitsPerMs = 10000;

// The wrap-around of the 33-bit PTS in 100 ns units.
inline constexpr std::int64_t kWrapUnits = 954437176777;      // (2^33 - 1) * 1000 / 9
inline constexpr double kWrapThreshold = 29826161666.666668;  // (2^28 - 1) * 1000 / 9

// A 90 kHz time stamp in 100 ns units, as the filter has always computed it.
inline std::int64_t PtsToUnits(std::uint64_t pts) {
  return static_cast<std::int64_t>(static_cast<double>(pts) * 1000.0 * 0.1111111111111111);
}

class DemuxCore {
 public:
  static constexpr std::size_t kAssemblyBytes = 65536;
  static constexpr std::int64_t kAudioRebaseStepMs = 86400000;

  explicit DemuxCore(OutputSink& sink);
  DemuxCore(const DemuxCore&) = delete;
  DemuxCore& operator=(const DemuxCore&) = delete;

  // --- per-sample entry (after the dump)
  void ProcessSample(std::span<const std::uint8_t> sample, bool discontinuity);
  void EndOfStream();

  // --- configuration
  void SetInputMode(int mode) { input_mode_ = mode; }
  int InputMode() const { return input_mode_; }
  bool TransportInput() const { return input_mode_ == kInputTransport; }
  void SetAudioPayload(bool payload) { audio_payload_ = payload; }
  bool AudioPayload() const { return audio_payload_; }
  void SetVideoPtsOffsetMs(std::int64_t offset) { video_pts_offset_ms_ = offset; }

  // --- IZunDemux
  DemuxProgramList* GetProgramList();
  int SelectProgram(int index);
  void GetPids(int* video, int* audio) const;
  void Reset();
  int GetAutoSelect() const { return auto_select_; }
  int SetAutoSelect(int value) { return auto_select_ = value; }
  void SetProgramList(const DemuxProgramList& list);
  DemuxVideoInfo* GetVideoInfo() { return video_info_.valid ? &video_info_ : nullptr; }
  const DemuxVideoInfo& VideoInfo() const { return video_info_; }
  int StartEitCollection();
  int IsEitCollected() const { return guide_.Result(); }
  int ClearEitState();
  int FreeEitTables();
  GuideCollector& Guide() { return guide_; }

  // --- state changes of the filter
  void SelectionReset();
  void DiscontinuityReset();
  void OnStop();

  // For tests.
  bool ListComplete() const { return scan_.Complete(); }
  std::int64_t TimeBase() const { return time_base_; }

 private:
  struct PinState {
    int last_cc = kNoContinuity;
    std::vector<std::uint8_t> buffer;  // the unit held (at most kAssemblyBytes)
    bool pes_start = false;
    bool skip_padding = false;
    // The unit being assembled lost its first piece: its later pieces go the same way.
    bool unit_dropped = false;
    bool discard_next = false;
    bool mark_discontinuity = false;
    std::int64_t last_audio_pts = 0;  // program-stream path
    // Splices (a discontinuity indicator on the pin's PID): the units after one carry on the
    // time line of those before it, moved by `shift` (100 ns units, added to their stamps).
    bool splice_due = false;
    int splice_crossed = 0;
    std::int64_t shift = 0;
    // The decode time (DTS, else PTS) of the last stamped unit on that time line, and the
    // step between the last two; -1 and 0 while unknown.
    std::int64_t last_decode = -1;
    std::int64_t decode_step = 0;
  };
  // The program's clock references (PCRs, on the video or the audio PID, else on a PID of
  // their own) on the stamps' time
  // line. A splice is crossed by placing the stamps after it where the first PCR after it
  // meets its arrival as the PCRs met theirs when the streams were first followed: the
  // stamps stay on the time the stream arrives in, however far the streams' own stamps
  // jump at the splice, so splices one after another (a capture played in a loop) add
  // nothing up.
  struct ClockLine {
    int pid = 0;       // the PID whose PCRs are followed, 0 until one is met
    bool own = false;  // it is the program's video or audio PID
    // PCR on the line minus its arrival, set at the first PCR followed.
    std::optional<std::int64_t> anchor;
    std::int64_t shift = 0;          // added to the PCRs of the current time base
    std::int64_t last_on_line = -1;  // the last PCR on the line, and its packet
    std::uint64_t last_packet = 0;
    double packet_units = 0;  // the stream's time per packet, from its PCRs
    bool rebase_due = false;  // the PID's splice mark came: its next PCR is of a new base
    // The packets read at the last new base, 0 when none since the streams were followed.
    std::uint64_t rebased_at = 0;
    std::int64_t rebase_move = 0;  // how far that new base moved the line
  };
  struct WrapState {
    bool recorded = false;
    std::int64_t previous = 0;
    bool active = false;
    int count = 0;
  };

  PinState& Pin(PinKind kind) { return pins_[static_cast<std::size_t>(kind)]; }
  const PinState& Pin(PinKind kind) const { return pins_[static_cast<std::size_t>(kind)]; }
  // The selected PID of the video or audio stream, or 0.
  int PidOf(PinKind kind) const;
  // Whether the splice mark of `stream` that came last passed before the streams were
  // followed and shortly before the mark of `opener`: the same splice, which `stream` has
  // crossed unseen.
  bool MarkedBeforeFollowed(PinKind stream, PinKind opener) const;

  // Transport path.
  void DemultiplexPacket(const std::uint8_t* packet);
  void PesPacket(PinKind kind, const std::uint8_t* packet, const TsHeader& header);
  void Append(PinKind kind, std::span<const std::uint8_t> bytes);
  void FlushHeld(PinKind kind);
  enum class UnitResult { kDelivered, kDropped, kUnreadable };
  UnitResult DeliverUnit(PinKind kind);
  // One unit's first piece (`head`) or a further piece of it, to its pin.
  // `dts` is the unit's decode stamp when it has one apart from its PTS.
  bool DeliverTimed(PinKind kind, std::span<const std::uint8_t> data, bool head, bool has_pts, std::uint64_t pts,
                    std::optional<std::uint64_t> dts = std::nullopt);
  bool DropPiece(PinKind kind);
  // A stamped unit's decode time (100 ns units, as read) on the pin's time line: crosses a
  // splice the pin has reached and returns the shift its stamps take.
  std::int64_t FollowTimeLine(PinKind kind, std::int64_t decode);
  void ForgetSplices();
  // A PCR of a selected stream's packet: follows the clock line, re-based across a splice.
  void FollowClock(const std::uint8_t* packet, const TsHeader& header, bool marked);
  // The arrival of the packet just read: the stream time at its sample, less the packets
  // that came after it in the sample; nothing without a stream time.
  std::optional<std::int64_t> ArrivalOfPacket();
  // Whether the clock line took a new base at a splice whose first mark came at `mark`.
  bool ClockCrossed(std::uint64_t mark) const;
  void RawAudioPacket(const std::uint8_t* packet, const TsHeader& header);
  void EpgPacket(const std::uint8_t* packet, const TsHeader& header);
  void ReadVideoInfo(std::span<const std::uint8_t> bytes);
  std::int64_t Now();
  std::int64_t AdjustWrap(std::int64_t t, std::int64_t start, WrapState& wrap, std::int64_t& base, bool add_to_base);

  // Program-stream path.
  void GatherProgramStream(std::span<const std::uint8_t> sample);
  bool ReadPack(std::span<const std::uint8_t> pack);
  bool ReadMpeg1Pack(std::span<const std::uint8_t> pack);
  bool ReadMpeg2Pack(std::span<const std::uint8_t> pack);
  // Returns false when the pack is to be aborted.
  bool DeliverProgramStream(PinKind kind, std::span<const std::uint8_t> data, std::uint64_t pts, bool has_pts);
  std::optional<std::size_t> FindPackStart(std::span<const std::uint8_t> bytes, std::size_t from) const;

  OutputSink& sink_;
  ProgramList list_;
  ProgramScan scan_{list_};
  // Lists replaced by SetProgramList stay valid until the next Reset.
  std::vector<std::unique_ptr<DemuxProgram>> retired_;

  int input_mode_ = kInputTransport;
  bool audio_payload_ = true;
  int video_pid_ = 0;
  int audio_pid_ = 0;
  int teletext_pid_ = 0;
  int auto_select_ = 1;

  std::array<PinState, kPinKinds> pins_;
  bool sequence_seen_ = false;
  bool resync_ = false;
  int discontinuity_watch_ = -1;
  std::int64_t audio_rebase_ms_ = kAudioRebaseStepMs;
  int negative_count_ = 0;
  int resync_video_count_ = 0;
  std::int64_t time_base_ = 0;
  WrapState wrap_;
  // The splice being crossed: the first of the program's streams to reach it sets how far
  // the stamps after it move; each other stream moves as far when it reaches it.
  int splice_number_ = 0;
  bool splice_open_ = false;
  std::uint64_t splice_marked_at_ = 0;  // the packets read at its first mark
  std::int64_t splice_move_ = 0;
  bool splice_moved_by_clock_ = false;  // its move came from the clock line
  ClockLine clock_;
  // The packets read when the sample being read ends.
  std::uint64_t sample_end_ = 0;
  // Transport packets read, and per PID the count at its last splice mark (0: none), so that
  // a splice knows which of the program's streams passed it before they were followed.
  std::uint64_t packets_read_ = 0;
  std::vector<std::uint64_t> marked_at_ = std::vector<std::uint64_t>(kPidCount, 0);
  // The packets read when the splices were last forgotten (a selection, a restart).
  std::uint64_t followed_from_ = 0;
  bool audio_start_seen_ = false;
  int epg_last_cc_ = kNoContinuity;
  DemuxVideoInfo video_info_{};

  std::vector<std::uint8_t> gather_;
  bool gather_started_ = false;
  std::int64_t ps_time_base_ = 0;
  WrapState ps_wrap_;
  std::int64_t video_pts_offset_ms_ = 0;

  GuideCollector guide_;
};

}  // namespace zun::demux
