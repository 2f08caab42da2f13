// The multiplexer engine: start-up analysis, the two rings, the time-stamp nodes and the
// worker's packing of MPEG-2 program streams and MPEG-1 system streams.
//
// The input side (ReceiveVideo, ReceiveAudio) runs on the input pins' streaming threads;
// the worker side (StartRun, WriteStep) on the worker thread; each ring has one writer
// and one reader. The engine knows nothing of pins: packs, levels and ends of stream go
// to a MuxHost.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "mux/byte_ring.h"
#include "mux/ps_packing.h"
#include "mux/stream_analysis.h"

namespace zun::mux {

enum class StreamKind : int { kVideo = 1, kAudio = 2 };

// One input sample as the pins hand it over.
struct MuxInput {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  bool has_time = false;
  std::int64_t start = 0;  // 100-ns units
  bool sync_point = false;
};

class MuxHost {
 public:
  virtual ~MuxHost() = default;
  // A finished pack, in stream order.
  virtual void DeliverPack(const Bytes& pack) = 0;
  virtual void DeliverEndOfStream() = 0;
  // A ring's fill after a write into it or a pack taken from it.
  virtual void PostLevel(StreamKind kind, std::size_t held, std::size_t size) = 0;
  // An input waited 1 ms for room in its ring.
  virtual void PostBlocked(StreamKind kind) = 0;
};

inline constexpr std::size_t kVideoPrerollSize = 2'162'688;
inline constexpr std::size_t kAudioPrerollSize = 614'400;
inline constexpr std::size_t kAnalysisThreshold = 102'400;
inline constexpr std::int64_t kInitialScr = 200;
inline constexpr std::uint32_t kSyncThresholdMs = 200;

class Multiplexer {
 public:
  explicit Multiplexer(MuxHost& host);

  // Chosen while stopped.
  void SetFormat(bool mpeg2) { mpeg2_ = mpeg2; }
  bool Mpeg2() const { return mpeg2_; }
  // Presets the start-up flags of the one-stream modes.
  void SetMode(MuxMode mode);
  MuxMode Mode() const { return mode_; }

  // Input side. A sample is analysed, held in pre-roll or written into its ring (waiting
  // for room, posting a blocked notice each millisecond, unless the run drains or is
  // released).
  void ReceiveVideo(const MuxInput& sample);
  void ReceiveAudio(const MuxInput& sample);
  // The video is known to have no B pictures (its sequence extension sets low_delay):
  // the analysis need not look for them. Before the video's first sample; Reset forgets it.
  void PresetNoBPictures();

  // The inputs ended before the start-up had all it needs: the analysis takes what the
  // pre-rolls hold (a rate to measure is measured over the pictures there, a B-picture
  // count not yet seen is given up). True when the worker can start now.
  bool FinishStartUp();
  // Both streams (or the mode's one) are ready: the next sample starts the worker.
  bool ReadyToStart() const { return worker_state_.load() == 1; }
  // On the input thread that starts the worker: the worker's set-up reads the first I
  // picture from the video ring as it is now, whatever the input adds while it runs, so a
  // recording depends on its input alone.
  void MarkStarted() {
    video_end_at_start_ = video_ring_.WriteOffset();
    worker_state_ = 2;
  }

  // The drain flag: inputs are ignored, writers take what is left, and the run ends
  // once both rings are empty.
  void SetDraining(bool draining) {
    draining_ = draining;
    Wake();
  }
  bool Draining() const { return draining_.load(); }
  // Ends the run at the next picture: the video is taken up to where the header group of
  // the next picture begins (a sequence header, a group or a picture start code), and then
  // the run drains, so the stream's last picture is whole. Without video (the audio-only
  // mode) the run drains at once.
  void FinishAtNextPicture();
  // Lets an input that waits for room give up (the filter is stopping).
  void ReleaseInputs() {
    released_ = true;
    Wake();
  }

  // Worker side: the set-up before the first pack.
  void StartRun();
  // One pass of the loop: true when a pack was written. After the end of stream Ended()
  // is true and nothing more is written.
  bool WriteStep();
  bool Ended() const { return ended_.load(); }
  // The whole worker loop: writes while data waits, sleeps 1 ms when idle.
  void RunWorker();

  // Drops rings, pre-rolls, nodes and analysis; keeps the format and the mode.
  void Reset();

  // What the analysis found (valid once ready).
  const VideoAnalysis& Video() const { return video_; }
  std::uint32_t AudioRate() const { return audio_rate_; }
  std::uint32_t SampleRate() const { return sample_rate_; }
  std::uint32_t MuxRate() const { return mux_rate_; }
  std::uint32_t VideoPerAudio() const { return n_; }
  std::uint32_t LastVideoPayload() const { return lz_; }
  std::int64_t TimestampOffset() const { return ts_offset_; }
  const ByteRing& VideoRing() const { return video_ring_; }
  const ByteRing& AudioRing() const { return audio_ring_; }

 private:
  struct Node {
    std::int64_t pts = 0;  // 90 kHz
    std::int64_t dts = 0;
    std::uint64_t position = 0;  // absolute stream offset
    std::uint64_t length = 0;
    int picture_type = 0;
    bool fresh = true;
  };
  // A picture or frame counted in a payload.
  struct Counted {
    bool found = false;
    Node node;
    std::uint32_t count = 0;
    int type = 0;
  };

  void AppendVideoPreroll(const std::uint8_t* data, std::size_t length, const MuxInput& sample, int first_type);
  void TrimAudio(std::int64_t video_start);
  void AudioReadyCheck();
  void MakeVideoReady();
  void CheckReadiness();
  void WriteIntoRing(StreamKind kind, const std::uint8_t* data, std::size_t length);
  // Keeps the last bytes of the video taken (after `video_tail_`'s own).
  void KeepVideoTail(ByteView taken);
  void AddNode(std::deque<Node>& nodes, const Node& node);

  std::uint32_t FirstIPictureSize() const;
  std::int64_t FramePeriod() const;       // P, 90 kHz
  std::int64_t AudioFramePeriod() const;  // Q, 90 kHz
  void SetupBoth();
  std::uint32_t LeadingAudioPackets();

  // Writers: true when a pack was written. They set video_done_/audio_done_ when the run
  // drains and their ring is empty.
  bool WriteVideoPack(std::uint32_t nominal);
  bool WriteAudioPack(std::uint32_t payload);
  bool WriteMpeg1VideoPack(std::uint32_t nominal);
  bool WriteMpeg1AudioPack();
  std::uint32_t AdjustForPictureStart(std::uint64_t read, std::uint32_t length) const;
  Counted CountPicture(std::uint64_t position);
  Counted CountFrame(std::uint64_t position);
  // The clock of the next pack; `due` is the decoding time (90 kHz) of the unit whose
  // time stamp the pack carries, or -1.
  std::uint64_t NextScr(std::int64_t due) const;
  bool StepBoth();
  bool StepMpeg1();
  void SyncCheck();
  bool RelieveFullRing();
  void HandOn(Bytes pack, int first_type, std::uint32_t pictures_in_pack);
  void ReleaseHeld();
  void EndRun();

  MuxHost& host_;
  bool mpeg2_ = true;
  MuxMode mode_ = MuxMode::kVideoAndAudio;

  // Start-up (input threads), guarded by mutex_ together with the node lists.
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> video_preroll_;
  std::vector<std::uint8_t> audio_preroll_;
  std::deque<Node> video_nodes_;
  std::deque<Node> audio_nodes_;
  bool video_start_found_ = false;
  bool video_start_known_ = false;  // for the audio side: the audio was trimmed
  bool audio_format_known_ = false;
  std::atomic<bool> video_ready_{false};
  std::atomic<bool> audio_ready_{false};
  std::atomic<int> worker_state_{0};
  VideoAnalysis video_;
  std::uint32_t audio_rate_ = 0;
  std::uint32_t sample_rate_ = 0;
  std::uint8_t audio_header_byte_ = 0;
  std::uint64_t video_written_ = 0;  // bytes appended to pre-roll or ring so far
  std::uint64_t audio_written_ = 0;
  AudioFramePattern pattern_;

  ByteRing video_ring_;
  ByteRing audio_ring_;
  std::atomic<bool> draining_{false};
  std::atomic<bool> finishing_{false};
  // The last bytes of the video taken, where a start code split between samples begins.
  std::array<std::uint8_t, 3> video_tail_{};
  std::size_t video_tail_length_ = 0;
  std::atomic<bool> released_{false};
  std::atomic<bool> ended_{false};

  // The input side and the worker wake each other when one moves (bytes written into a
  // ring, a pack taken from one, a drain or a release) instead of polling: a side that
  // cannot go on dozes until the other moves, or a millisecond at most.
  void Wake();
  std::uint64_t Moves();
  // True when woken by a move, false after the millisecond.
  bool Doze(std::uint64_t moves_seen);
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::uint64_t moves_ = 0;

  // Worker state.
  std::uint32_t n_ = 1;
  std::uint32_t n0_ = 1;
  std::uint32_t lz_ = 0;
  std::uint32_t cycle_video_ = 0;
  std::int32_t pending_adjust_ = 0;
  std::uint32_t mux_rate_ = 0;
  std::uint32_t audio_payload_ = kAudioPayloadShared;
  std::int64_t ts_offset_ = 0;
  std::int64_t video_clock_ = 0;
  std::int64_t audio_clock_ = 0;
  std::int64_t next_video_dts_ = -1;      // as written, of the next picture; -1 when unknown
  std::uint64_t video_end_at_start_ = 0;  // the video ring's write offset when the worker started
  std::uint64_t pack_index_ = 0;
  std::uint64_t scr_ = kInitialScr;
  std::uint32_t last_pack_size_ = 9;
  bool system_header_due_ = true;
  bool first_video_written_ = false;
  bool first_anchor_pending_ = true;
  bool video_done_ = false;
  bool audio_done_ = false;
  std::uint32_t leading_audio_ = 0;
  std::uint32_t video_k_ = 0;
  std::uint32_t audio_j_ = 0;
  // Audio frames: the next frame start expected, from the headers' lengths.
  std::uint64_t next_frame_ = 0;
  bool next_frame_known_ = false;
  // MPEG-1 timing and the holding step.
  std::int64_t video_start_ = 0;
  std::int64_t audio_base_ = 0;
  bool audio_base_set_ = false;
  std::uint64_t pictures_written_ = 0;
  std::uint64_t frames_written_ = 0;
  struct HeldPack {
    Bytes bytes;
    bool anchor_first = false;
    std::size_t pts_offset = 0;  // of the PTS field in the pack, 0 when none
    std::int64_t dts = 0;
    std::uint32_t h = 0;
  };
  std::deque<HeldPack> held_;
};

}  // namespace zun::mux
