/*
 * Turns a video and an audio elementary stream, or one of them, into packs. Samples gather in
 * pre-rolls until the analysis knows rates and formats; the pre-rolls then move into the rings and
 * the worker state goes from 0 to 1, and to 2 with MarkStarted. The worker calls StartRun once,
 * then WriteStep until the run ends, in a cycle of several video packs and one audio pack. Nodes
 * tie sample times to absolute stream offsets and are shared with the input threads under mutex_.
 * A drain lets the writers empty the rings, after which the run ends.
 */
#include "mux/multiplexer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "systems/pes_header.h"
#include "systems/time_stamp.h"

namespace zun::mux {
namespace {

constexpr std::int64_t kUnitsPerSecond = 10'000'000;  // 100-ns units
constexpr std::int64_t kClock90k = 90'000;
constexpr std::uint64_t kClock27M = 27'000'000;
constexpr std::uint64_t kScrPerTick = 300;  // 27 MHz counts per 90 kHz tick
// 200 ms in 90 kHz ticks: 200 * 90000 / 1000 = 18000.
constexpr std::int64_t kClockLead = std::int64_t{kSyncThresholdMs} * kClock90k / 1000;
// Together with the slack this lets the audio begin about 113 ms before the video: 22500 units are
// 2.25 ms and 10000 ticks about 111 ms.
constexpr std::int64_t kAudioTrimLead = 22'500;   // 100-ns units before the video start
constexpr std::int64_t kAudioTrimSlack = 10'000;  // 90 kHz ticks
constexpr std::size_t kAudioPrerollLimit = kAudioPrerollSize - 1;
constexpr std::size_t kMinVideoRingMpeg2 = 4'194'304;
constexpr std::size_t kMinVideoRingMpeg1 = 1'048'576;
constexpr std::size_t kMinAudioRing = 614'400;
// A start code that begins at the payload's last byte reaches three bytes past it, and
// AdjustForPictureStart may move the end two bytes on; five more held bytes cover both.
constexpr std::uint32_t kVideoMargin = 5;  // bytes beyond a video payload before it is written
constexpr std::uint32_t kAudioMargin = 1;
constexpr std::uint32_t kPackOverheadMpeg2Video = 64;
constexpr std::uint32_t kPackOverheadMpeg2Audio = 28;
constexpr std::uint32_t kPesHeaderNone = 9;
constexpr std::uint32_t kPesHeaderPtsDts = 19;
constexpr std::uint32_t kPesHeaderPts = 14;
constexpr std::size_t kPesLengthField = 4;  // from the start code prefix
// The decoder buffers MPEG-1 packets name, as the system header bounds them: video 46
// units of 1024 bytes, audio 32 units of 128 bytes (bit 13 chooses the 1024-byte unit).
constexpr std::uint16_t kMpeg1VideoBuffer = 0x2000 | 46;
constexpr std::uint16_t kMpeg1AudioBuffer = 32;
// Keeps the clock moving when the mux rate is 0 and no step can be worked out from the pack size.
constexpr std::uint64_t kScrStepWithoutRate = 146;
constexpr std::uint32_t kMaxVideoPerAudio = 100;
constexpr std::uint32_t kVideoPerAudioSwing = 10;
constexpr std::uint32_t kMpeg1PackedVideo = 4108;  // a full MPEG-1 video pack
constexpr std::uint32_t kMpeg1VideoOverhead = 33;
constexpr std::uint32_t kMpeg1AudioOverhead = 30;
constexpr std::chrono::milliseconds kDozeLimit{1};

// Multiplies before it divides, to keep the fraction: 333667 units give 3003 ticks. The product
// fits 64 bits for times up to about 118 days.
std::int64_t To90k(std::int64_t units) {
  return units * kClock90k / kUnitsPerSecond;
}
// Bytes that bring `length` up to a multiple of four: 4089 needs 3. The outer remainder turns the
// 4 of an exact multiple into 0.
std::uint32_t Stuffing(std::uint64_t length) {
  return static_cast<std::uint32_t>((4 - length % 4) % 4);
}
bool IsAnchor(int type) {
  return type == kPictureCodingTypeI || type == kPictureCodingTypeP;
}
// The start codes that open the header group of a picture.
bool OpensPicture(std::uint8_t code) {
  return code == kPictureStartCode || code == kSequenceHeaderCode || code == kGroupStartCode;
}

// Where the next picture's header group begins in `bytes`: a start code begun in `tail`
// (the bytes before them) counts as beginning at 0. The length of `bytes` when none does.
std::size_t NextPictureHeader(std::span<const std::uint8_t> tail, ByteView bytes) {
  // Six bytes are enough: a four-byte start code begun in the tail has at least one byte there, so
  // it needs three new bytes at most.
  std::array<std::uint8_t, 6> joined{};
  const std::size_t head = std::min<std::size_t>(bytes.size(), 3);
  std::copy(tail.begin(), tail.end(), joined.begin());
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head), joined.begin() + tail.size());
  // Tries just the places inside the tail, and those where all four bytes are at hand: with three
  // tail bytes and one new byte that is place 0 alone.
  for (std::size_t at = 0; at < tail.size() && at + 4 <= tail.size() + head; ++at) {
    if (joined[at] == 0 && joined[at + 1] == 0 && joined[at + 2] == 1 && OpensPicture(joined[at + 3])) return 0;
  }
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && OpensPicture(bytes[at + 3])) return at;
  }
  return bytes.size();
}

int FirstPictureType(ByteView bytes) {
  const std::size_t picture = FindStartCode(bytes, kPictureStartCode);
  return picture == kNotFound ? -1 : PictureCodingType(bytes, picture);
}

// The length counts what follows its own two bytes, high byte first. It is filled in after the
// payload, when the pack has its full size: with the field at 18 and a pack of 4086 bytes it is
// 4066.
void PutLength(Bytes& pack, std::size_t field) {
  const std::size_t length = pack.size() - field - 2;
  pack[field] = static_cast<std::uint8_t>(length >> 8);
  pack[field + 1] = static_cast<std::uint8_t>(length);
}

}  // namespace

Multiplexer::Multiplexer(MuxHost& host) : host_(host) {}

void Multiplexer::SetMode(MuxMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
  // A stream the mode lacks counts as ready from the start, so CheckReadiness waits for the other
  // one alone. Outside the two-stream mode the video start counts as known, as there is no audio
  // to trim against it.
  video_ready_ = mode == MuxMode::kAudioOnly;
  audio_ready_ = mode == MuxMode::kVideoOnly;
  video_start_known_ = mode != MuxMode::kVideoAndAudio;
  worker_state_ = 0;
}

void Multiplexer::PresetNoBPictures() {
  std::lock_guard lock(mutex_);
  video_.b_pictures = 0;
  video_.b_count_known = true;
}

// Called with mutex_ held. Nodes are added in the order of their positions, which the searches
// from the front of the list rely on.
void Multiplexer::AddNode(std::deque<Node>& nodes, const Node& node) {
  nodes.push_back(node);
}

// ---- input side -------------------------------------------------------------------

void Multiplexer::ReceiveVideo(const MuxInput& sample) {
  // Samples that come during a drain are dropped, so that the writers can run the rings empty.
  if (sample.data == nullptr || sample.length == 0 || draining_) return;
  const ByteView bytes(sample.data, sample.length);
  const int first_type = FirstPictureType(bytes);
  if (video_ready_) {
    std::size_t length = sample.length;
    if (finishing_) {
      length = NextPictureHeader(std::span(video_tail_.data(), video_tail_length_), bytes);
      // The next picture begins with this sample or began in the tail: the last picture is already
      // complete, and nothing of this sample is taken.
      if (length == 0) {
        SetDraining(true);
        return;
      }
    }
    const bool cut = length < sample.length;
    {
      std::lock_guard lock(mutex_);
      // A cut sample makes no node: what is kept of it lies before the next picture and belongs to
      // the last node.
      const bool new_node = !cut && sample.sync_point && sample.has_time && first_type >= kPictureCodingTypeI &&
                            first_type <= kPictureCodingTypeB;
      if (new_node) {
        std::int64_t dts = sample.start;
        if (IsAnchor(first_type) && video_.frame_rate_milli > 0) {
          // Frames per second times 1000 divide 10^10 into 100-ns units. With two B pictures at 25
          // frames per second an anchor is decoded 3 * 400000 = 1200000 units, or 120 ms, before
          // it is shown. B pictures keep their start time.
          dts -= static_cast<std::int64_t>(video_.b_pictures + 1) * 10'000'000'000LL / video_.frame_rate_milli;
        }
        // The node is listed before its bytes reach the ring, so a worker that finds the picture
        // there can also find its time.
        AddNode(video_nodes_, Node{To90k(sample.start), To90k(dts), video_written_, sample.length, first_type, true});
      } else if (!video_nodes_.empty()) {
        video_nodes_.back().length += length;
      }
      video_written_ += length;
    }
    // Done without mutex_: this may wait for room, and the worker needs mutex_ to finish the
    // MPEG-2 packs that make the room.
    WriteIntoRing(StreamKind::kVideo, sample.data, length);
    KeepVideoTail(ByteView(sample.data, length));
    // Set after the write, because WriteIntoRing stops waiting for room once the run drains and
    // would lose the end of the last picture.
    if (cut) SetDraining(true);
    return;
  }
  std::unique_lock lock(mutex_);
  std::size_t from = 0;
  if (!video_start_found_) {
    // The stream starts at an I picture, from the sequence header before it.
    const std::size_t picture = FindStartCode(bytes, kPictureStartCode);
    if (picture == kNotFound || PictureCodingType(bytes, picture) != kPictureCodingTypeI) return;
    const std::size_t header = FindStartCode(bytes, kSequenceHeaderCode);
    from = header != kNotFound && header < picture ? header : picture;
    video_start_found_ = true;
    video_preroll_.clear();
    video_preroll_.reserve(kVideoPrerollSize);
    video_nodes_.clear();
    // Offset 0 is the first byte kept. The ring starts at 0 as well, so node positions still hold
    // when the pre-roll is copied into it.
    video_written_ = 0;
  }
  if (video_preroll_.size() + sample.length - from > kVideoPrerollSize) {
    // The pre-roll is full: the analysis takes what it holds (a fast stream's rate is
    // measured over fewer pictures), and this sample goes to the ring. Without a result
    // the start is looked for again from the next I picture.
    if (mpeg2_) {
      AnalyseMpeg2Video(video_preroll_, video_, true);
    } else {
      AnalyseMpeg1Video(video_preroll_, video_);
    }
    if (!video_.Complete()) {
      video_start_found_ = false;
      video_preroll_.clear();
      video_nodes_.clear();
      video_written_ = 0;
      return;
    }
    MakeVideoReady();
    AudioReadyCheck();
    CheckReadiness();
    // The second call locks mutex_ itself, which cannot be locked twice by one thread. As
    // video_ready_ is now set, that call takes the ring path and does not come back here.
    lock.unlock();
    ReceiveVideo(sample);
    return;
  }
  AppendVideoPreroll(sample.data + from, sample.length - from, sample, first_type);
  // Happens once per start-up, as TrimAudio sets video_start_known_; audio that arrives afterwards
  // is not trimmed.
  if (!video_start_known_ && !video_nodes_.empty()) {
    // The audio side starts from the first time-stamped video node.
    TrimAudio(video_nodes_.front().pts * kUnitsPerSecond / kClock90k);
  }
  // From this size on the analysis runs again as samples are added, until it is complete. A
  // shorter stream gets its analysis from FinishStartUp.
  if (video_preroll_.size() >= kAnalysisThreshold) {
    if (mpeg2_) {
      AnalyseMpeg2Video(video_preroll_, video_);
    } else {
      AnalyseMpeg1Video(video_preroll_, video_);
    }
    if (video_.Complete()) MakeVideoReady();
  }
  // The trim or the analysis above may have been the last thing the audio side or the worker's
  // start was waiting for.
  AudioReadyCheck();
  CheckReadiness();
}

void Multiplexer::AppendVideoPreroll(const std::uint8_t* data, std::size_t length, const MuxInput& sample,
                                     int first_type) {
  const ByteView bytes(data, length);
  const int type = FirstPictureType(bytes);
  (void)first_type;
  if (sample.sync_point && sample.has_time && type >= kPictureCodingTypeI && type <= kPictureCodingTypeB) {
    const std::int64_t pts = To90k(sample.start);
    // The decoding time is a placeholder equal to the PTS; MakeVideoReady sets it once the
    // B-picture count and the frame rate are known.
    video_nodes_.push_back(Node{pts, pts, video_written_, length, type, true});
  } else if (!video_nodes_.empty()) {
    video_nodes_.back().length += length;
  }
  video_preroll_.insert(video_preroll_.end(), data, data + length);
  video_written_ += length;
}

void Multiplexer::MakeVideoReady() {
  // Room for two seconds of video, but no less than the format's minimum: 1000000 bytes per second
  // give 2000000 bytes in MPEG-1 and 4194304 in MPEG-2. The pre-roll must also fit with one byte
  // to spare, as a ring does not fill up completely.
  const std::size_t ring_size =
      std::max<std::size_t>(2 * std::size_t{video_.byte_rate}, mpeg2_ ? kMinVideoRingMpeg2 : kMinVideoRingMpeg1);
  video_ring_.Allocate(std::max(ring_size, video_preroll_.size() + 1));
  video_ring_.Write(video_preroll_.data(), video_preroll_.size());
  // Decoding times of the nodes made so far: anchors are decoded B + 1 frames before they
  // are shown (one frame for the first of two leading anchors).
  const std::int64_t frame = FramePeriod();
  bool first_anchor = true;
  for (Node& node : video_nodes_) {
    node.dts = node.pts;
    if (!IsAnchor(node.picture_type)) continue;
    // With B = 2 and a frame of 3600 ticks an anchor is decoded 10800 ticks before its PTS. If the
    // stream opens with two anchors, the first is shown one frame after decoding, so 3600 ticks
    // are taken off.
    const std::int64_t frames = first_anchor && video_.two_anchors_first ? 1 : video_.b_pictures + 1;
    node.dts = node.pts - frames * frame;
    first_anchor = false;
  }
  std::vector<std::uint8_t>().swap(video_preroll_);
  // Set after the pre-roll is in the ring: from here on samples go straight to the ring and must
  // follow those bytes.
  video_ready_ = true;
}

// Follows the same path as the video, with a frame sync in place of the picture start code. A
// timed sample that holds a sync makes a node; the bytes of other samples extend the node before
// them.
void Multiplexer::ReceiveAudio(const MuxInput& sample) {
  if (sample.data == nullptr || sample.length == 0 || draining_) return;
  const ByteView bytes(sample.data, sample.length);
  auto holds_sync = [&] {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (IsAudioSync(bytes, i, audio_header_byte_)) return true;
    }
    return false;
  };
  std::unique_lock lock(mutex_);
  // Readiness is read under the lock: the video input makes the audio side ready (its
  // pre-roll goes into the ring) while this input may be waiting for the lock, and a sample
  // that then went to the pre-roll would be lost.
  if (audio_ready_) {
    if (sample.sync_point && sample.has_time && holds_sync()) {
      const std::int64_t pts = To90k(sample.start);
      AddNode(audio_nodes_, Node{pts, pts, audio_written_, sample.length, 0, true});
    } else if (!audio_nodes_.empty()) {
      audio_nodes_.back().length += sample.length;
    }
    audio_written_ += sample.length;
    lock.unlock();
    WriteIntoRing(StreamKind::kAudio, sample.data, sample.length);
    return;
  }
  if (audio_preroll_.size() + sample.length > kAudioPrerollLimit) {
    // Restart with this sample alone; the nodes of the dropped bytes go with them.
    audio_preroll_.clear();
    audio_nodes_.clear();
    audio_written_ = 0;
    // A sample too large for the pre-roll on its own is dropped too, which leaves the pre-roll
    // empty and the offsets at 0.
    if (sample.length > kAudioPrerollLimit) return;
  }
  if (audio_preroll_.empty()) audio_preroll_.reserve(kAudioPrerollSize);
  if (sample.sync_point && sample.has_time && holds_sync()) {
    const std::int64_t pts = To90k(sample.start);
    audio_nodes_.push_back(Node{pts, pts, audio_written_, sample.length, 0, true});
  } else if (!audio_nodes_.empty()) {
    audio_nodes_.back().length += sample.length;
  }
  audio_preroll_.insert(audio_preroll_.end(), sample.data, sample.data + sample.length);
  audio_written_ += sample.length;
  // The whole pre-roll is searched again as samples arrive, because the second sync that confirms
  // a header may come in a later sample. Once found, the format stays until Reset.
  if (!audio_format_known_) {
    if (const auto format = FindAudioFormat(audio_preroll_)) {
      audio_rate_ = format->byte_rate;
      sample_rate_ = format->sample_rate;
      audio_header_byte_ = format->header_byte;
      pattern_ = AudioFramePattern(audio_rate_, sample_rate_);
      audio_format_known_ = true;
    }
  }
  AudioReadyCheck();
  CheckReadiness();
}

// Called with mutex_ held, once the video start time is known.
void Multiplexer::TrimAudio(std::int64_t video_start) {
  video_start_known_ = true;
  // For a video start of 1 s, t is 9977500 units or 89797 ticks, and the first audio node kept is
  // the first one at 79797 ticks or later.
  const std::int64_t t = To90k(video_start - kAudioTrimLead);
  auto keep = std::find_if(audio_nodes_.begin(), audio_nodes_.end(),
                           [&](const Node& node) { return node.pts >= t - kAudioTrimSlack; });
  // All the audio so far is too early, so the stream begins with whatever arrives next, again at
  // offset 0. An audio format already found remains valid.
  if (keep == audio_nodes_.end()) {
    audio_preroll_.clear();
    audio_nodes_.clear();
    audio_written_ = 0;
    return;
  }
  // The nodes describe the pre-roll: a cut beyond what it holds leaves nothing.
  const std::uint64_t cut = std::min<std::uint64_t>(keep->position, audio_preroll_.size());
  audio_nodes_.erase(audio_nodes_.begin(), keep);
  audio_preroll_.erase(audio_preroll_.begin(), audio_preroll_.begin() + static_cast<std::ptrdiff_t>(cut));
  // Positions move with the bytes: nodes at 4000 and 6000 become 0 and 2000 after a cut of 4000.
  // The minimum keeps the unsigned subtraction from wrapping.
  for (Node& node : audio_nodes_) node.position -= std::min(node.position, cut);
  audio_written_ -= std::min(audio_written_, cut);
}

// Called with mutex_ held.
void Multiplexer::AudioReadyCheck() {
  // The audio stays in its pre-roll until the video start is known, because TrimAudio can take
  // bytes off the pre-roll but not out of the ring. The format is needed for the ring's size.
  if (audio_ready_ || !audio_format_known_ || !video_start_known_ || audio_preroll_.empty()) return;
  if (mode_ == MuxMode::kVideoOnly) return;
  const std::size_t ring_size = std::max<std::size_t>(2 * std::size_t{audio_rate_}, kMinAudioRing);
  audio_ring_.Allocate(std::max(ring_size, audio_preroll_.size() + 1));
  audio_ring_.Write(audio_preroll_.data(), audio_preroll_.size());
  std::vector<std::uint8_t>().swap(audio_preroll_);
  audio_ready_ = true;
}

bool Multiplexer::FinishStartUp() {
  std::lock_guard lock(mutex_);
  if (!video_ready_ && video_start_found_ && !video_preroll_.empty()) {
    if (mpeg2_) {
      AnalyseMpeg2Video(video_preroll_, video_, true);
    } else {
      AnalyseMpeg1Video(video_preroll_, video_);
    }
    // No anchor after a B picture came: the count is given up, as for a full pre-roll.
    if (!video_.b_count_known) {
      video_.b_pictures = 0;
      video_.b_count_known = true;
    }
    if (video_.Complete()) MakeVideoReady();
  }
  AudioReadyCheck();
  CheckReadiness();
  // False also when the worker has been started before, since MarkStarted has moved the state on
  // to 2.
  return worker_state_ == 1;
}

// Called with mutex_ held. The state moves from 0 to 1 and from no other value, so samples that
// come after MarkStarted do not ask for a second start.
void Multiplexer::CheckReadiness() {
  if (video_ready_ && audio_ready_ && worker_state_ == 0) worker_state_ = 1;
}

void Multiplexer::WriteIntoRing(StreamKind kind, const std::uint8_t* data, std::size_t length) {
  ByteRing& ring = kind == StreamKind::kVideo ? video_ring_ : audio_ring_;
  // One byte of the ring stays free, so a block of the ring's size would wait for ever; it is
  // dropped instead.
  if (length >= ring.Size()) return;
  bool announce = true;  // the wait is posted when it starts and after each millisecond without room
  while (!ring.HasRoomFor(length)) {
    // A drain or a release gives the block up without writing it, so that the input thread can
    // return.
    if (released_ || draining_) return;
    if (announce) host_.PostBlocked(kind);
    // The count is read before the second look at the room. A pack taken in between changes it,
    // and Doze then returns at once instead of sleeping through that wake-up.
    const std::uint64_t seen = Moves();
    if (ring.HasRoomFor(length)) break;
    announce = !Doze(seen);
  }
  ring.Write(data, length);
  Wake();
  host_.PostLevel(kind, ring.Held(), ring.Size());
}

// ---- worker side: set-up --------------------------------------------------------

std::int64_t Multiplexer::FramePeriod() const {
  // 25000 gives 3600 ticks and 29970 gives 3003. Without a rate the period is that of 25 frames
  // per second.
  return video_.frame_rate_milli > 0 ? 90'000'000LL / video_.frame_rate_milli : 3600;
}

std::int64_t Multiplexer::AudioFramePeriod() const {
  // A frame is taken as 1152 samples: 2160 ticks at 48000 Hz, 2351 at 44100 Hz. Without a sample
  // rate the value for 48000 Hz is used.
  return sample_rate_ > 0 ? 1152LL * kClock90k / sample_rate_ : 2160;
}

std::uint32_t Multiplexer::FirstIPictureSize() const {
  const std::uint64_t read = video_ring_.ReadOffset();
  // The end is the write offset noted by MarkStarted. The maximum keeps the difference from
  // wrapping if the read offset has gone past it.
  const std::size_t held =
      static_cast<std::size_t>(std::min(video_ring_.WriteOffset(), std::max(video_end_at_start_, read)) - read);
  std::vector<std::uint8_t> bytes(held);
  video_ring_.CopyOut(read, held, bytes.data());
  std::size_t picture = FindStartCode(bytes, kPictureStartCode);
  while (picture != kNotFound && PictureCodingType(bytes, picture) != kPictureCodingTypeI) {
    picture = FindStartCode(bytes, kPictureStartCode, picture + 4);
  }
  if (picture == kNotFound) return 0;
  const std::size_t next = FindStartCode(bytes, kPictureStartCode, picture + 4);
  return static_cast<std::uint32_t>((next == kNotFound ? held : next) - picture);
}

std::uint32_t Multiplexer::LeadingAudioPackets() {
  for (;;) {
    // Taken before the nodes and the ring are looked at, so that input arriving during this pass
    // ends the Doze below at once.
    const std::uint64_t seen = Moves();
    std::int64_t time = 0;
    std::int64_t video_dts = 0;
    std::uint32_t frame = 0;
    {
      std::lock_guard lock(mutex_);
      if (audio_nodes_.empty() || video_nodes_.empty()) return 0;
      video_dts = video_nodes_.front().dts;
      time = audio_nodes_.front().pts;
      frame = pattern_.FirstFrameSize();
    }
    if (frame == 0) return 0;
    std::uint64_t position = audio_ring_.ReadOffset();
    const std::uint64_t end = audio_ring_.WriteOffset();
    std::uint32_t carried = 0;
    std::uint32_t count = 0;
    // Moves forward packet by packet, without reading, until the audio time reaches the first
    // picture's decoding time. Frames of 576 bytes at 48000 Hz, from time 0 to 10800: the first
    // packet of 2018 bytes completes 3 frames (6480 ticks) and carries 290 bytes; the second
    // completes 4 (15120 ticks), so the count is 2.
    while (time < video_dts && position + audio_payload_ + kAudioMargin <= end) {
      ++count;
      position += audio_payload_;
      const std::uint32_t bytes = audio_payload_ + carried;
      time += static_cast<std::int64_t>(bytes / frame) * AudioFramePeriod();
      carried = bytes % frame;
    }
    // The count ends at the audio ring's end. The audio that reaches the video's start is
    // waited for while it is on its way, so that the count depends on the streams and not
    // on how far the audio input had come when the worker started; a draining or released
    // run, or a video ring half full, counts what is there.
    if (time >= video_dts || draining_ || released_ || video_ring_.Held() > video_ring_.Size() / 2) return count;
    Doze(seen);
  }
}

void Multiplexer::SetupBoth() {
  const VideoCycle cycle = Mpeg2VideoCycle(video_.byte_rate, audio_rate_);
  n_ = n0_ = cycle.per_audio;
  lz_ = cycle.last_payload;
  audio_payload_ = kAudioPayloadShared;
  mux_rate_ = Mpeg2MuxRateBoth(video_.byte_rate, audio_rate_);
  leading_audio_ = LeadingAudioPackets();
  // Time-stamp offset: keeps every time stamp positive after the pack that carries it.
  std::int64_t e = std::int64_t{leading_audio_} * 2051;
  const std::uint32_t i_size = FirstIPictureSize();
  const std::uint32_t d = i_size / kVideoPayload;
  e += std::int64_t{d} * 4099;
  e = (e + 18 + 3) / 4 * 4;
  if (i_size % kVideoPayload != 0) e += i_size % kVideoPayload + 33;
  if (n_ < d) {
    e += std::int64_t{d / n_} * 2051;
  } else {
    e += std::int64_t{n_ - d} * 4099 + 2051;
  }
  const std::int64_t l = mux_rate_ > 0 ? e * 1000 / mux_rate_ : 0;
  std::int64_t r = 0;
  {
    std::lock_guard lock(mutex_);
    r = std::min(video_nodes_.empty() ? 0 : video_nodes_.front().dts,
                 audio_nodes_.empty() ? 0 : audio_nodes_.front().pts);
  }
  // l is the time in milliseconds that these bytes take at the mux rate. If the earliest first
  // time is not negative, 10 ticks are enough. A negative one is lifted by twice that time, 180
  // ticks per millisecond, and 200 more: r = -10800 and l = 89 give 27020.
  ts_offset_ = r >= 0 ? 10 : -r + l * 180 + 200;
}

void Multiplexer::StartRun() {
  // Reset leaves this flag false, so it is this line that gives the run's first pack its system
  // header.
  system_header_due_ = true;
  pack_index_ = 0;
  scr_ = kInitialScr;
  last_pack_size_ = 9;
  video_k_ = audio_j_ = 0;
  pictures_written_ = frames_written_ = 0;
  cycle_video_ = 0;
  pending_adjust_ = 0;
  first_video_written_ = false;
  first_anchor_pending_ = true;
  video_done_ = audio_done_ = false;
  ended_ = false;
  video_clock_ = audio_clock_ = 0;
  next_video_dts_ = -1;
  audio_base_set_ = false;
  next_frame_known_ = false;
  held_.clear();
  ts_offset_ = 0;
  leading_audio_ = 0;
  // MPEG-1 stamps are counted in pictures and frames from video_start_ and not taken from the
  // nodes, so this branch needs neither a time-stamp offset nor a first decoding time.
  if (!mpeg2_) {
    const VideoCycle cycle = Mpeg1VideoCycle(video_.byte_rate, audio_rate_);
    n_ = n0_ = cycle.per_audio;
    lz_ = cycle.last_payload;
    mux_rate_ = Mpeg1MuxRate(video_.byte_rate, audio_rate_, lz_);
    audio_payload_ = kAudioPayloadAlone;
    const std::uint32_t i_size = FirstIPictureSize();
    const std::uint32_t d = i_size / kVideoPayload;
    std::uint64_t packed = std::uint64_t{d} * kMpeg1PackedVideo + 20;
    if (n_ < d) packed += std::uint64_t{d / n_} * (kMpeg1PackedVideo + lz_);
    if (i_size % kVideoPayload != 0) packed += i_size % kVideoPayload + 30;
    video_start_ = kInitialScr + (mux_rate_ > 0 ? static_cast<std::int64_t>(packed * 1000 / mux_rate_) : 0) * 900;
    return;
  }
  switch (mode_) {
    case MuxMode::kVideoAndAudio:
      SetupBoth();
      break;
    case MuxMode::kVideoOnly: {
      mux_rate_ = Mpeg2MuxRateVideoOnly(video_.byte_rate);
      std::int64_t dts = 0;
      {
        std::lock_guard lock(mutex_);
        if (!video_nodes_.empty()) dts = video_nodes_.front().dts;
      }
      const std::uint32_t i_size = FirstIPictureSize();
      const std::int64_t a = (std::int64_t{i_size} + (i_size / kVideoPayload) * 33 + 15 + 3) / 4 * 4;
      ts_offset_ = dts >= 0 ? 10 : -dts + ((mux_rate_ > 0 ? a * 1000 / mux_rate_ : 0) * 2) * 90 + 200;
      break;
    }
    case MuxMode::kAudioOnly:
      mux_rate_ = Mpeg2MuxRateAudioOnly(audio_rate_);
      audio_payload_ = kAudioPayloadAlone;
      ts_offset_ = 10;
      break;
  }
  std::lock_guard lock(mutex_);
  // Gives NextScr the first picture's decoding time before any video pack is written, so that
  // leading audio packs do not push the clock past it. Without a node it stays unknown at -1.
  if (mode_ != MuxMode::kAudioOnly && !video_nodes_.empty()) next_video_dts_ = video_nodes_.front().dts + ts_offset_;
}

// ---- worker side: counting pictures and frames against the nodes -------------------

Multiplexer::Counted Multiplexer::CountPicture(std::uint64_t position) {
  // Finds the node whose bytes include `position` and the number of pictures since that node's
  // first one, from which the caller extrapolates a time. Pictures at 0, 5000 and 7000 under a
  // node at 0 count 0, 1 and 2; a new node at 9000 starts at 0 again. Positions must rise from
  // call to call, because nodes already passed are removed.
  std::lock_guard lock(mutex_);
  // A node ends where the next one begins. The last one ends by its length, which grows as the
  // input adds samples without a time; so it stays in the list even when `position` has passed it.
  auto end_of = [&](std::size_t i) {
    return i + 1 < video_nodes_.size() ? video_nodes_[i + 1].position
                                       : video_nodes_[i].position + video_nodes_[i].length;
  };
  while (!video_nodes_.empty() && end_of(0) <= position && video_nodes_.size() > 1) video_nodes_.pop_front();
  if (video_nodes_.empty()) return {};
  Node& head = video_nodes_.front();
  // A picture that no node covers is reported as not found and gets no time.
  if (position < head.position || position >= end_of(0)) return {};
  if (head.fresh) {
    head.fresh = false;
    video_k_ = 0;
  } else {
    ++video_k_;
  }
  return Counted{true, head, video_k_, 0};
}

// The same search over the audio nodes: frames are counted from the first one under each node,
// with audio_j_ as the running count.
Multiplexer::Counted Multiplexer::CountFrame(std::uint64_t position) {
  std::lock_guard lock(mutex_);
  auto end_of = [&](std::size_t i) {
    return i + 1 < audio_nodes_.size() ? audio_nodes_[i + 1].position
                                       : audio_nodes_[i].position + audio_nodes_[i].length;
  };
  while (!audio_nodes_.empty() && end_of(0) <= position && audio_nodes_.size() > 1) audio_nodes_.pop_front();
  if (audio_nodes_.empty()) return {};
  Node& head = audio_nodes_.front();
  if (position < head.position || position >= end_of(0)) return {};
  if (head.fresh) {
    head.fresh = false;
    audio_j_ = 0;
  } else {
    ++audio_j_;
  }
  return Counted{true, head, audio_j_, 0};
}

std::uint64_t Multiplexer::NextScr(std::int64_t due) const {
  if (pack_index_ == 0) return kInitialScr;
  const std::uint64_t clock = mpeg2_ ? kClock27M : kClock90k;
  // Moves on by the time the last pack takes at the mux rate: 4100 bytes at 1000000 bytes per
  // second are 110700 counts of the 27 MHz clock.
  std::uint64_t scr = scr_ + (mux_rate_ > 0 ? std::uint64_t{last_pack_size_} * clock / mux_rate_ : kScrStepWithoutRate);
  if (!mpeg2_) return scr;
  // The clock catches up with the audio waiting to be written, but stays the
  // interleaving's 200 ms short of it and of the next picture's decoding time: the packs
  // written meanwhile (a whole I picture among them) must still reach the decoder before
  // the units they carry are due.
  std::int64_t catch_up = -1;
  {
    std::lock_guard lock(mutex_);
    if (!audio_nodes_.empty() && audio_nodes_.front().pts > 0) catch_up = audio_nodes_.front().pts;
  }
  // The earlier of the two times counts: audio at 90000 and a picture at 80000 give 80000, less
  // the lead of 18000, so the clock goes to at least 62000 * 300. Once the video is finished, the
  // audio alone decides.
  if (catch_up > 0 && !video_done_ && next_video_dts_ >= 0) catch_up = std::min(catch_up, next_video_dts_);
  catch_up -= kClockLead;
  if (catch_up > 0) scr = std::max(scr, static_cast<std::uint64_t>(catch_up) * kScrPerTick);
  // Nor does a pack's clock pass the decoding time of the unit whose time stamp it carries;
  // the clock still moves forward from pack to pack.
  if (due >= 0) scr = std::min(scr, static_cast<std::uint64_t>(due) * kScrPerTick);
  // Applied last, so it wins over the due time: a late unit does not turn the clock back.
  return std::max(scr, scr_ + 1);
}

// The payload length after moving the end off a picture start code: a start code is never
// split, and a packet never ends less than two bytes after one. Reads only bytes held.
std::uint32_t Multiplexer::AdjustForPictureStart(std::uint64_t read, std::uint32_t length) const {
  const std::uint64_t end = video_ring_.WriteOffset();
  auto starts_at = [&](std::int64_t offset) {
    // Offsets below 0 occur for payloads shorter than five bytes. A start code whose four bytes
    // are not all held does not count.
    if (offset < 0) return false;
    const std::uint64_t at = read + static_cast<std::uint64_t>(offset);
    if (at + 4 > end) return false;
    return video_ring_.At(at) == 0 && video_ring_.At(at + 1) == 0 && video_ring_.At(at + 2) == 1 &&
           video_ring_.At(at + 3) == kPictureStartCode;
  };
  const std::int64_t l = length;
  std::uint32_t adjusted = length;
  // The two bytes after the code hold the picture's coding type, which the writers read from the
  // same payload. For a length of 4066, a code at 4061 has one byte after it and gives 4067; one
  // at 4062 has none and gives 4068; one at 4063 would be split, so the payload ends before it at
  // 4063.
  if (starts_at(l - 5)) {
    adjusted = length + 1;
  } else if (starts_at(l - 4)) {
    adjusted = length + 2;
  } else if (starts_at(l - 3)) {
    adjusted = length - 3;
  } else if (starts_at(l - 2)) {
    adjusted = length - 2;
  } else if (starts_at(l - 1)) {
    adjusted = length - 1;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(adjusted, end - read));
}

// ---- worker side: writers ---------------------------------------------------------

bool Multiplexer::WriteVideoPack(std::uint32_t nominal) {
  if (!mpeg2_) return WriteMpeg1VideoPack(nominal);
  if (video_done_) return false;
  std::uint64_t read = video_ring_.ReadOffset();
  std::size_t held = video_ring_.Held();
  if (!first_video_written_) {
    // The first pack starts at a sequence header.
    std::vector<std::uint8_t> bytes(held);
    video_ring_.CopyOut(read, held, bytes.data());
    const std::size_t header = FindStartCode(bytes, kSequenceHeaderCode);
    if (header == kNotFound) {
      // Without a sequence header the video cannot begin. A drain gives up all that is held;
      // otherwise the bytes stay and the search is repeated when more have come.
      if (draining_) {
        video_ring_.AdvanceRead(read + held);
        video_done_ = true;
      }
      return false;
    }
    read += header;
    held -= header;
    video_ring_.AdvanceRead(read);
  }
  if (held == 0) {
    if (draining_) video_done_ = true;
    return false;
  }
  std::uint32_t length = nominal;
  // Short of a full payload and its margin, the pack waits for more input; a draining run writes
  // what is left as a shorter pack.
  if (held < std::size_t{length} + kVideoMargin) {
    if (!draining_) return false;
    length = static_cast<std::uint32_t>(std::min<std::size_t>(length, held));
  }
  const std::uint32_t adjusted = AdjustForPictureStart(read, length);
  // The next video payload makes up for the change, so that the cycle keeps its share of bytes: a
  // payload lengthened from 4066 to 4068 leaves -2 and the next one aims at 4064; one cut to 4063
  // leaves 3 and the next aims at 4069.
  pending_adjust_ = static_cast<std::int32_t>(length) - static_cast<std::int32_t>(adjusted);
  length = adjusted;
  first_video_written_ = true;

  Bytes payload(length);
  video_ring_.CopyOut(read, length, payload.data());
  // Pictures in the payload, counted against the nodes in order.
  const std::size_t first_picture = FindStartCode(payload, kPictureStartCode);
  const int first_type = first_picture == kNotFound ? -1 : PictureCodingType(payload, first_picture);
  // The stuffing goes into the pack header, ahead of the packet header, so the latter's size is
  // estimated here from the first picture's type: no stamp, PTS and DTS, or PTS alone.
  const std::uint32_t estimate = first_picture == kNotFound ? kPesHeaderNone
                                 : IsAnchor(first_type)     ? kPesHeaderPtsDts
                                                            : kPesHeaderPts;
  Counted first;
  Counted last;
  int last_type = 0;
  const std::int64_t p = FramePeriod();
  for (std::size_t picture = first_picture; picture != kNotFound;
       picture = FindStartCode(payload, kPictureStartCode, picture + 4)) {
    // Called for later pictures as well, though they are not stamped: the count goes up with each
    // call, and one left out would put the following stamps a frame early.
    const Counted counted = CountPicture(read + picture);
    if (!counted.found) continue;
    const int type = PictureCodingType(payload, picture);
    // A packet's time stamp belongs to the first picture that begins in it, so a later one must
    // not stand in for a first one without a node.
    if (picture == first_picture) first = counted;
    last = counted;
    last_type = type;
  }

  const std::uint32_t system = system_header_due_ ? Mpeg2SystemHeaderSize(mode_) : 0;
  const std::uint32_t stuffing = Stuffing(std::uint64_t{length} + estimate + system);
  const bool stamped = first.found && first_type >= kPictureCodingTypeI && first_type <= kPictureCodingTypeB;
  // Node time plus the pictures since: 7200 with a count of 2, a period of 3600 and an offset of
  // 10 gives 14410.
  const std::int64_t dts = stamped ? first.node.dts + std::int64_t{first.count} * p + ts_offset_ : -1;
  const std::uint64_t scr = NextScr(dts);
  Bytes pack;
  pack.reserve(length + 64);
  AppendMpeg2PackHeader(pack, scr, mux_rate_, stuffing);
  if (system_header_due_) {
    AppendMpeg2SystemHeader(pack, mode_, mux_rate_);
    system_header_due_ = false;
  }
  const std::size_t length_field = pack.size() + kPesLengthField;
  systems::PesHeaderFields header{.stream_id = kVideoStreamId, .form = systems::PesForm::kMpeg2};
  if (stamped) {
    if (IsAnchor(first_type)) {
      // The same number of frames that was taken off for the node's decoding time, so a node's own
      // picture gets back its sample time plus the offset. With B = 2, a DTS of 14410 gives a PTS
      // of 25210.
      std::int64_t frames = video_.b_pictures + 1;
      if (first_anchor_pending_) {
        if (video_.two_anchors_first) frames = 1;
        first_anchor_pending_ = false;
      }
      header.pts = static_cast<std::uint64_t>(dts + frames * p);
      header.dts = static_cast<std::uint64_t>(dts);
    } else {
      header.pts = static_cast<std::uint64_t>(dts);
    }
  }
  systems::WritePesHeader(header, pack);
  pack.insert(pack.end(), payload.begin(), payload.end());
  PutLength(pack, length_field);
  if (last.found) {
    const std::int64_t last_dts = last.node.dts + std::int64_t{last.count} * p + ts_offset_;
    std::int64_t shown = last_dts;
    if (IsAnchor(last_type)) shown += std::int64_t{video_.b_pictures + 1} * p;
    // B pictures are shown before the anchor they follow in the stream, so the maximum keeps the
    // clock from falling back when SyncCheck compares it.
    video_clock_ = std::max(video_clock_, shown);
    next_video_dts_ = last_dts + p;
  }
  // Done after the payload is copied, because the input may overwrite these bytes as soon as the
  // offset moves.
  video_ring_.AdvanceRead(read + length);
  scr_ = scr;
  last_pack_size_ = length + estimate + system + kPackOverheadMpeg2Video + stuffing;
  ++pack_index_;
  host_.PostLevel(StreamKind::kVideo, video_ring_.Held(), video_ring_.Size());
  host_.DeliverPack(pack);
  return true;
}

bool Multiplexer::WriteAudioPack(std::uint32_t payload_size) {
  if (!mpeg2_) return WriteMpeg1AudioPack();
  if (audio_done_) return false;
  const std::uint64_t read = audio_ring_.ReadOffset();
  const std::size_t held = audio_ring_.Held();
  if (held == 0) {
    if (draining_) audio_done_ = true;
    return false;
  }
  std::uint32_t length = payload_size;
  if (held < std::size_t{length} + kAudioMargin) {
    if (!draining_) return false;
    length = static_cast<std::uint32_t>(held);
  }
  Bytes payload(length);
  audio_ring_.CopyOut(read, length, payload.data());
  // Frames that start in the payload, followed by their headers' lengths.
  Counted first;
  Counted last;
  const std::uint64_t end = read + length;
  const std::uint64_t held_end = audio_ring_.WriteOffset();
  // The place of the next frame carries over from pack to pack, as frames cross payload ends. With
  // frames of 576 bytes from 0, a payload of 2018 holds the starts 0, 576, 1152 and 1728, and the
  // next is due at 2304. If the place is unknown or already behind, the search starts at the
  // payload's first byte.
  if (!next_frame_known_ || next_frame_ < read) {
    next_frame_ = read;
    next_frame_known_ = false;
  }
  while (next_frame_ < end) {
    // The second sync byte may lie just past the payload; the audio margin makes sure that it is
    // held, except in the last pack of a drain.
    const bool sync = next_frame_ + 1 < held_end && audio_ring_.At(next_frame_) == 0xFF &&
                      audio_ring_.At(next_frame_ + 1) == audio_header_byte_;
    if (!sync) {
      // Lost the frame grid: look for the next sync in the payload.
      next_frame_known_ = false;
      ++next_frame_;
      continue;
    }
    const Counted counted = CountFrame(next_frame_);
    if (counted.found) {
      if (!first.found) first = counted;
      last = counted;
    }
    if (next_frame_ + 3 > held_end) {
      next_frame_ = end;  // the header's length is not here yet; resynchronise later
      next_frame_known_ = false;
      break;
    }
    std::uint8_t header[3] = {audio_ring_.At(next_frame_), audio_ring_.At(next_frame_ + 1),
                              audio_ring_.At(next_frame_ + 2)};
    const std::uint32_t frame = AudioFrameLength(header);
    // A header that gives no length moves the search on by one byte, so the loop still ends.
    next_frame_ += frame > 0 ? frame : 1;
    next_frame_known_ = frame > 0;
  }
  if (!next_frame_known_ && next_frame_ < end) next_frame_ = end;

  const std::uint32_t system = system_header_due_ ? Mpeg2SystemHeaderSize(mode_) : 0;
  // 14 bytes of pack header and 14 of packet header with a PTS: a payload of 2018 makes 2046 and
  // needs 2 bytes to reach 2048.
  const std::uint32_t stuffing = Stuffing(std::uint64_t{length} + 14 + 14 + system);
  const std::int64_t q = AudioFramePeriod();
  const std::int64_t pts = first.found ? first.node.pts + std::int64_t{first.count} * q + ts_offset_ : -1;
  const std::uint64_t scr = NextScr(pts);
  Bytes pack;
  pack.reserve(length + 64);
  AppendMpeg2PackHeader(pack, scr, mux_rate_, stuffing);
  if (system_header_due_) {
    AppendMpeg2SystemHeader(pack, mode_, mux_rate_);
    system_header_due_ = false;
  }
  const std::size_t length_field = pack.size() + kPesLengthField;
  systems::PesHeaderFields header{.stream_id = kAudioStreamId, .form = systems::PesForm::kMpeg2};
  if (first.found) header.pts = static_cast<std::uint64_t>(pts);
  systems::WritePesHeader(header, pack);
  pack.insert(pack.end(), payload.begin(), payload.end());
  PutLength(pack, length_field);
  // The time of the last frame begun so far, which SyncCheck sets against the video's.
  if (last.found) audio_clock_ = last.node.pts + std::int64_t{last.count} * q + ts_offset_;
  audio_ring_.AdvanceRead(end);
  scr_ = scr;
  last_pack_size_ = length + kPackOverheadMpeg2Audio + system + stuffing;
  ++pack_index_;
  host_.PostLevel(StreamKind::kAudio, audio_ring_.Held(), audio_ring_.Size());
  host_.DeliverPack(pack);
  return true;
}

// ---- worker side: MPEG-1 ----------------------------------------------------------

bool Multiplexer::WriteMpeg1VideoPack(std::uint32_t nominal) {
  if (video_done_) return false;
  std::uint64_t read = video_ring_.ReadOffset();
  std::size_t held = video_ring_.Held();
  if (held == 0) {
    if (draining_) video_done_ = true;
    return false;
  }
  std::uint32_t length = nominal;
  if (held < std::size_t{length} + kVideoMargin) {
    if (!draining_) return false;
    length = static_cast<std::uint32_t>(std::min<std::size_t>(length, held));
  }
  const std::uint32_t adjusted = AdjustForPictureStart(read, length);
  pending_adjust_ = static_cast<std::int32_t>(length) - static_cast<std::int32_t>(adjusted);
  length = adjusted;
  Bytes payload(length);
  video_ring_.CopyOut(read, length, payload.data());
  std::vector<int> types;
  for (std::size_t picture = FindStartCode(payload, kPictureStartCode); picture != kNotFound;
       picture = FindStartCode(payload, kPictureStartCode, picture + 4)) {
    types.push_back(PictureCodingType(payload, picture));
  }
  const int first_type = types.empty() ? -1 : types.front();
  const std::uint32_t system = system_header_due_ ? kMpeg1SystemHeaderSize : 0;
  const std::uint32_t stuffing = Stuffing(std::uint64_t{length} + kMpeg1VideoOverhead + system);
  const std::uint64_t scr = NextScr(-1);
  Bytes pack;
  pack.reserve(length + 64);
  AppendMpeg1PackHeader(pack, scr, mux_rate_);
  if (system_header_due_) {
    AppendMpeg1SystemHeader(pack, mux_rate_);
    system_header_due_ = false;
  }
  const std::size_t length_field = pack.size() + kPesLengthField;
  const std::int64_t p = FramePeriod();
  // Pictures of earlier packs times the period, so this is the decoding time of the first picture
  // that begins in this payload.
  const std::int64_t dts = video_start_ + static_cast<std::int64_t>(pictures_written_) * p;
  // Every video header has room for a PTS and a DTS; the room a header does not use is
  // stuffing, so a pack's size does not depend on its first picture.
  systems::PesHeaderFields header{.stream_id = kVideoStreamId,
                                  .form = systems::PesForm::kMpeg1,
                                  .stuffing = stuffing,
                                  .buffer_scale_and_size = kMpeg1VideoBuffer};
  if (first_type >= kPictureCodingTypeI && first_type <= kPictureCodingTypeB) {
    // B pictures are shown when decoded; anchors get their time in the holding step.
    const std::int64_t pts = IsAnchor(first_type) ? dts + p : dts;
    // Audio stamps count from the first stamped picture's decoding time plus one frame.
    if (!audio_base_set_) {
      audio_base_ = dts + p;
      audio_base_set_ = true;
    }
    header.pts = static_cast<std::uint64_t>(pts);
    // In all three cases stamps, marker byte and their stuffing come to ten bytes: 10 for an
    // anchor, 5 + 5 for a B picture, 1 + 9 without a picture.
    if (IsAnchor(first_type)) {
      header.dts = static_cast<std::uint64_t>(dts);
    } else {
      header.stuffing += systems::kTimeStampBytes;
    }
  } else {
    header.stuffing += 2 * systems::kTimeStampBytes - 1;  // less the byte that says "no time stamps"
  }
  systems::WritePesHeader(header, pack);
  // The anchor's PTS, rewritten in the holding step.
  const std::size_t pts_offset = header.dts ? pack.size() - 2 * systems::kTimeStampBytes : 0;
  pack.insert(pack.end(), payload.begin(), payload.end());
  PutLength(pack, length_field);
  video_ring_.AdvanceRead(read + length);
  scr_ = scr;
  last_pack_size_ = length + kMpeg1VideoOverhead + system + stuffing;
  ++pack_index_;
  pictures_written_ += types.size();
  host_.PostLevel(StreamKind::kVideo, video_ring_.Held(), video_ring_.Size());

  // The holding step: an anchor's presentation time is known once the B pictures after
  // it have been counted.
  HeldPack entry{std::move(pack), IsAnchor(first_type), pts_offset, dts, 0};
  // An anchor closes the run held before it and opens the next, so it stands at the front of held_
  // while its B pictures are counted. Its count starts with the pictures in its own pack.
  if (IsAnchor(first_type)) {
    ReleaseHeld();
    entry.h = static_cast<std::uint32_t>(types.size());
    held_.push_back(std::move(entry));
    return true;
  }
  held_.push_back(std::move(entry));
  // Counts B pictures up to the next anchor, which shows that the held anchor's run is complete.
  // The loop must stop after the release, because held_ is then empty and has no front. A pack
  // without pictures just waits with the others.
  for (const int type : types) {
    if (type == kPictureCodingTypeB) {
      if (held_.front().anchor_first) ++held_.front().h;
    } else if (IsAnchor(type)) {
      ReleaseHeld();
      break;
    } else {
      break;
    }
  }
  return true;
}

// Gives the leading anchor its final PTS and sends the held packs in the order written. An anchor
// alone in its pack and followed by two B pictures has h = 3 and is shown three frames after its
// decoding time. The new field has the size of the old one, so lengths and stuffing stay right.
void Multiplexer::ReleaseHeld() {
  if (!held_.empty() && held_.front().anchor_first && held_.front().pts_offset != 0) {
    HeldPack& anchor = held_.front();
    Bytes field;
    AppendTimestamp(field, systems::kPrefixPtsWithDts,
                    static_cast<std::uint64_t>(anchor.dts + std::int64_t{anchor.h} * FramePeriod()));
    std::memcpy(anchor.bytes.data() + anchor.pts_offset, field.data(), field.size());
  }
  for (HeldPack& pack : held_) host_.DeliverPack(pack.bytes);
  held_.clear();
}

bool Multiplexer::WriteMpeg1AudioPack() {
  if (audio_done_) return false;
  const std::uint64_t read = audio_ring_.ReadOffset();
  const std::size_t held = audio_ring_.Held();
  if (held == 0) {
    if (draining_) audio_done_ = true;
    return false;
  }
  std::uint32_t length = kAudioPayloadAlone;
  if (held < length) {
    if (!draining_) return false;
    length = static_cast<std::uint32_t>(held);
  }
  Bytes payload(length);
  audio_ring_.CopyOut(read, length, payload.data());
  const std::uint32_t stuffing = Stuffing(std::uint64_t{length} + kMpeg1AudioOverhead);
  const std::uint64_t scr = NextScr(-1);
  Bytes pack;
  pack.reserve(length + 64);
  AppendMpeg1PackHeader(pack, scr, mux_rate_);
  const std::size_t length_field = pack.size() + kPesLengthField;
  // As in video packets, the room of a DTS is stuffing.
  const systems::PesHeaderFields header{
      .stream_id = kAudioStreamId,
      .form = systems::PesForm::kMpeg1,
      .pts = static_cast<std::uint64_t>(audio_base_ + static_cast<std::int64_t>(frames_written_) * AudioFramePeriod()),
      .stuffing = stuffing + systems::kTimeStampBytes,
      .buffer_scale_and_size = kMpeg1AudioBuffer};
  systems::WritePesHeader(header, pack);
  pack.insert(pack.end(), payload.begin(), payload.end());
  PutLength(pack, length_field);
  // Frames that begin in the payload, by the headers' lengths.
  const std::uint64_t end = read + length;
  const std::uint64_t held_end = audio_ring_.WriteOffset();
  if (!next_frame_known_ || next_frame_ < read) next_frame_ = read;
  while (next_frame_ < end) {
    if (!(next_frame_ + 2 < held_end && audio_ring_.At(next_frame_) == 0xFF &&
          audio_ring_.At(next_frame_ + 1) == audio_header_byte_)) {
      ++next_frame_;
      next_frame_known_ = false;
      continue;
    }
    std::uint8_t header[3] = {audio_ring_.At(next_frame_), audio_ring_.At(next_frame_ + 1),
                              audio_ring_.At(next_frame_ + 2)};
    const std::uint32_t frame = AudioFrameLength(header);
    // Counted after the header is written, so the PTS above rests on the frames of earlier packs
    // and belongs to the first frame that begins in this payload.
    ++frames_written_;
    next_frame_ += frame > 0 ? frame : 1;
    next_frame_known_ = frame > 0;
  }
  audio_ring_.AdvanceRead(end);
  scr_ = scr;
  last_pack_size_ = length + kMpeg1AudioOverhead + stuffing;
  ++pack_index_;
  host_.PostLevel(StreamKind::kAudio, audio_ring_.Held(), audio_ring_.Size());
  // Audio packs wait in held_ too: sent at once, they would overtake video packs held for their
  // anchor's PTS.
  held_.push_back(HeldPack{std::move(pack), false, 0, 0, 0});
  return true;
}

// ---- worker side: the loop --------------------------------------------------------

void Multiplexer::SyncCheck() {
  const std::int64_t audio_ms = audio_clock_ * 1000 / kClock90k;
  const std::int64_t video_ms = video_clock_ * 1000 / kClock90k;
  if (audio_ms >= video_ms) {
    if (audio_ms - video_ms <= kSyncThresholdMs) return;
    // Audio more than 200 ms ahead lengthens the cycle by one video pack, up to ten above the
    // calculated number and at most 100. At that limit one extra video pack is written instead.
    // The other branch does the reverse.
    if (n_ < std::min(n0_ + kVideoPerAudioSwing, kMaxVideoPerAudio)) {
      ++n_;
    } else {
      WriteVideoPack(kVideoPayload + static_cast<std::uint32_t>(pending_adjust_));
    }
  } else {
    if (video_ms - audio_ms <= kSyncThresholdMs) return;
    // Worked out in signed 64 bits: n0_ = 3 gives -7, which becomes the lower limit 1, where
    // unsigned arithmetic would wrap.
    if (n_ > std::max<std::int64_t>(std::int64_t{n0_} - kVideoPerAudioSwing, 1)) {
      --n_;
    } else {
      WriteAudioPack(audio_payload_);
    }
  }
}

// Writes at most one pack of the cycle itself: leading audio first, then n_ video packs and one
// audio pack in turn, and one stream alone when the other is finished. With two leading packs and
// n_ = 3 the order is A A V V V A V V V A.
bool Multiplexer::StepBoth() {
  if (leading_audio_ > 0 && !audio_done_) {
    // The count falls when a pack has been written, so a short audio ring makes the run wait here
    // instead of starting the video early.
    if (!WriteAudioPack(audio_payload_)) return false;
    --leading_audio_;
    return true;
  }
  bool wrote = false;
  if (video_done_ && !audio_done_) {
    wrote = WriteAudioPack(audio_payload_);
  } else if (audio_done_ && !video_done_) {
    wrote = WriteVideoPack(kVideoPayload + static_cast<std::uint32_t>(pending_adjust_));
  } else if (cycle_video_ < n_) {
    const bool last = cycle_video_ + 1 == n_ && lz_ != 0;
    // The adjustment may be negative; as an unsigned number it wraps in the addition, and -2 still
    // turns 4066 into 4064.
    const std::uint32_t nominal = (last ? lz_ : kVideoPayload) + static_cast<std::uint32_t>(pending_adjust_);
    wrote = WriteVideoPack(nominal);
    if (wrote) ++cycle_video_;
  } else {
    wrote = WriteAudioPack(audio_payload_);
    if (wrote) {
      cycle_video_ = 0;
      // Once per cycle, after its audio pack: the packs written then depend on the data
      // alone, not on how often the worker found a ring short.
      if (!video_done_ && !audio_done_) SyncCheck();
    }
  }
  if (!wrote) wrote = RelieveFullRing();
  return wrote;
}

// The cycle waits for one stream while the other's ring fills up: a pack of the filling
// stream goes first, so that its input never waits for room while the worker waits for
// the other input (a fast video stream outruns the cycle's video share).
bool Multiplexer::RelieveFullRing() {
  const bool wants_video = cycle_video_ < n_ && !video_done_;
  // More than half full is the sign to step in. cycle_video_ is left alone, so the cycle later
  // goes on from the place where it waited.
  if (wants_video && !audio_done_ && audio_ring_.Held() > audio_ring_.Size() / 2) {
    return mpeg2_ ? WriteAudioPack(audio_payload_) : WriteMpeg1AudioPack();
  }
  if (!wants_video && !video_done_ && video_ring_.Held() > video_ring_.Size() / 2) {
    return WriteVideoPack(kVideoPayload + static_cast<std::uint32_t>(pending_adjust_));
  }
  return false;
}

// The same cycle without leading audio and without SyncCheck, so n_ keeps its value from StartRun.
bool Multiplexer::StepMpeg1() {
  bool wrote = false;
  if (video_done_ && !audio_done_) {
    wrote = WriteMpeg1AudioPack();
  } else if (audio_done_ && !video_done_) {
    wrote = WriteMpeg1VideoPack(kVideoPayload + static_cast<std::uint32_t>(pending_adjust_));
  } else if (cycle_video_ < n_) {
    const bool last = cycle_video_ + 1 == n_ && lz_ != 0;
    wrote = WriteMpeg1VideoPack((last ? lz_ : kVideoPayload) + static_cast<std::uint32_t>(pending_adjust_));
    if (wrote) ++cycle_video_;
  } else {
    wrote = WriteMpeg1AudioPack();
    if (wrote) cycle_video_ = 0;
  }
  if (!wrote) wrote = RelieveFullRing();
  return wrote;
}

void Multiplexer::EndRun() {
  // Held packs go out before the end of stream, as no further anchor will come to release them.
  ReleaseHeld();
  host_.DeliverEndOfStream();
  ended_ = true;
}

bool Multiplexer::WriteStep() {
  if (ended_) return false;
  bool wrote = false;
  if (!mpeg2_) {
    wrote = StepMpeg1();
  } else {
    switch (mode_) {
      case MuxMode::kVideoAndAudio:
        wrote = StepBoth();
        break;
      case MuxMode::kVideoOnly:
        // In this mode no audio writer runs to set the flag, and the end test below needs both.
        audio_done_ = true;
        wrote = WriteVideoPack(kVideoPayload + static_cast<std::uint32_t>(pending_adjust_));
        break;
      case MuxMode::kAudioOnly:
        video_done_ = true;
        wrote = WriteAudioPack(audio_payload_);
        break;
    }
  }
  // A writer sets its flag on a call that finds the ring empty during a drain, so the run ends on
  // a step that wrote nothing, after the last pack.
  if (!wrote && draining_ && video_done_ && audio_done_) EndRun();
  return wrote;
}

void Multiplexer::RunWorker() {
  StartRun();
  while (!ended_) {
    // Read before the step: input that arrives while WriteStep finds too little changes the count,
    // and Doze returns at once.
    const std::uint64_t seen = Moves();
    if (WriteStep()) {
      // The pack has made room in a ring, for which an input may be waiting.
      Wake();
    } else if (!ended_) {
      Doze(seen);
    }
  }
}

// Joins the old tail with the end of the new bytes and keeps the last three, so that very short
// samples add up: AA 00 00 followed by 01 becomes 00 00 01.
void Multiplexer::KeepVideoTail(ByteView taken) {
  std::array<std::uint8_t, 6> joined{};
  const std::size_t head = std::min(taken.size(), video_tail_.size());
  std::copy(video_tail_.begin(), video_tail_.begin() + static_cast<std::ptrdiff_t>(video_tail_length_), joined.begin());
  std::copy(taken.end() - static_cast<std::ptrdiff_t>(head), taken.end(),
            joined.begin() + static_cast<std::ptrdiff_t>(video_tail_length_));
  const std::size_t all = video_tail_length_ + head;
  video_tail_length_ = std::min(all, video_tail_.size());
  std::copy(joined.begin() + static_cast<std::ptrdiff_t>(all - video_tail_length_),
            joined.begin() + static_cast<std::ptrdiff_t>(all), video_tail_.begin());
}

void Multiplexer::FinishAtNextPicture() {
  if (mode_ == MuxMode::kAudioOnly) {
    SetDraining(true);
    return;
  }
  // Takes effect in ReceiveVideo once the samples go to the ring; the sample in which the next
  // picture begins then starts the drain.
  finishing_ = true;
}

// The count changes under the lock that Doze holds while it tests it, so a wake-up cannot fall
// between test and sleep. Both inputs and the worker wait on the one condition, hence notify_all.
void Multiplexer::Wake() {
  {
    std::lock_guard lock(wake_mutex_);
    ++moves_;
  }
  wake_.notify_all();
}

std::uint64_t Multiplexer::Moves() {
  std::lock_guard lock(wake_mutex_);
  return moves_;
}

bool Multiplexer::Doze(std::uint64_t moves_seen) {
  std::unique_lock lock(wake_mutex_);
  // The comparison with the count seen earlier covers moves made before the wait began, and it
  // sends a spurious wake-up back to sleep.
  return wake_.wait_for(lock, kDozeLimit, [&] { return moves_ != moves_seen; });
}

void Multiplexer::Reset() {
  // Inputs and worker must be at rest: mutex_ does not cover the ring storage that is freed here,
  // nor the worker's own fields.
  std::lock_guard lock(mutex_);
  // Start-up: pre-rolls, nodes, analysis and flags.
  std::vector<std::uint8_t>().swap(video_preroll_);
  std::vector<std::uint8_t>().swap(audio_preroll_);
  video_nodes_.clear();
  audio_nodes_.clear();
  video_ring_.Allocate(0);
  audio_ring_.Allocate(0);
  video_start_found_ = audio_format_known_ = false;
  // The one-stream modes keep their preset, so a second recording in such a mode starts.
  video_ready_ = mode_ == MuxMode::kAudioOnly;
  audio_ready_ = mode_ == MuxMode::kVideoOnly;
  video_start_known_ = mode_ != MuxMode::kVideoAndAudio;
  worker_state_ = 0;
  video_ = VideoAnalysis{};
  audio_rate_ = sample_rate_ = 0;
  audio_header_byte_ = 0;
  video_written_ = audio_written_ = 0;
  pattern_ = AudioFramePattern();
  // Left set, this flag would make the inputs drop every sample of the next recording.
  draining_ = false;
  finishing_ = false;
  video_tail_length_ = 0;
  released_ = false;
  ended_ = false;
  // The worker's state: a next run starts from the initial clock with nothing counted.
  n_ = n0_ = 1;
  lz_ = 0;
  cycle_video_ = 0;
  pending_adjust_ = 0;
  mux_rate_ = 0;
  audio_payload_ = kVideoPayload;
  ts_offset_ = 0;
  video_clock_ = audio_clock_ = 0;
  next_video_dts_ = -1;
  video_end_at_start_ = 0;
  pack_index_ = 0;
  scr_ = kInitialScr;
  last_pack_size_ = 9;
  system_header_due_ = false;
  first_video_written_ = false;
  first_anchor_pending_ = true;
  video_done_ = audio_done_ = false;
  leading_audio_ = 0;
  video_k_ = audio_j_ = 0;
  next_frame_ = 0;
  next_frame_known_ = false;
  video_start_ = audio_base_ = 0;
  audio_base_set_ = false;
  pictures_written_ = frames_written_ = 0;
  held_.clear();
}

}  // namespace zun::mux
