// One PID's elementary stream taken out of a transport stream from the start of a file, as a
// player that knows the program's PIDs before the first packet takes it: the payload of
// every PES packet of the PID from its first unit start on, each packet's header left out.
// Video leaves from its first sequence header, the first point a decoder can start from.
// Packets marked in error or scrambled carry nothing; a repeated packet (same continuity
// counter) is taken once; after a lost packet the stream goes on with the next one, as
// decoders find their way back into a byte stream. A unit whose header cannot be read is
// passed over to the next unit start. Audio is watched for one whole MPEG audio frame: a
// frame header whose frame lies in bytes taken without a loss between them, followed there
// by the next frame's header or by the end of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zun::tsdemux {

class ElementaryStream {
 public:
  enum class Kind { kVideo, kAudio };
  using Writer = std::function<void(std::span<const std::uint8_t>)>;

  // `pid` is the PID to take; `writer` gets the stream's bytes in order (it may be empty:
  // the bytes are then only counted).
  ElementaryStream(int pid, Kind kind, Writer writer);

  // One whole 188-byte packet starting with the sync byte; packets of other PIDs are passed over.
  void Packet(const std::uint8_t* packet);

  int Pid() const { return pid_; }
  // The bytes given to the writer so far.
  std::uint64_t Bytes() const { return bytes_; }
  // Packets of the PID seen, whether or not they carried anything.
  std::uint64_t Packets() const { return packets_; }
  // Audio: whether the bytes so far hold one whole frame (at their end, a frame that ends
  // there counts).
  bool WholeFrame() const;

 private:
  void UnitStart(std::span<const std::uint8_t> payload);
  void UnitPiece(std::span<const std::uint8_t> payload);
  // Reads the held start of a unit once its header is whole; the payload after it goes out.
  void ReadHead();
  void Emit(std::span<const std::uint8_t> bytes);
  // Audio: bytes of the stream were lost, so no frame runs on across this point.
  void Broken();
  // Audio: looks for a whole frame in the bytes since the last loss, `bytes` added.
  void LookForFrame(std::span<const std::uint8_t> bytes);

  const int pid_;
  const Kind kind_;
  const Writer writer_;
  int last_continuity_ = -1;
  bool in_unit_ = false;
  bool header_read_ = false;
  bool skip_unit_ = false;
  std::vector<std::uint8_t> head_;  // the start of a unit until its header is whole
  bool bounded_ = false;            // the unit's length is given: `left_` bytes of payload remain
  std::size_t left_ = 0;
  bool started_ = false;             // video: a sequence header went out
  std::vector<std::uint8_t> carry_;  // video: the last bytes before one, a start code cut in two
  bool whole_frame_ = false;         // audio: a whole frame went out
  std::vector<std::uint8_t> run_;    // audio: until then, the last bytes taken since the last loss
  std::uint64_t bytes_ = 0;
  std::uint64_t packets_ = 0;
};

}  // namespace zun::tsdemux
