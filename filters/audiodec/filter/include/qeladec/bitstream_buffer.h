// The audio decoder filter's input side without the media framework: the MPEG-1 packet
// header of a system-stream audio packet, and the bitstream buffer in which the filter
// gathers payload bytes and finds confirmed MPEG-1 Layer I and Layer II frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zun::audiodec {

inline constexpr std::size_t kBitstreamBufferBytes = 28672;
// The byte the buffer is filled with when it is reset.
inline constexpr std::uint8_t kBufferFillByte = 0x30;

// The payload of an MPEG-1 packet (ISO/IEC 11172-1, 2.4.3.3) that starts at `packet[0]`
// with its start code; nothing when the header is cut short or malformed. The payload
// ends with the packet's length, or with the sample when the packet runs past it.
std::optional<std::span<const std::uint8_t>> ParseMpeg1PacketHeader(std::span<const std::uint8_t> packet);

// The length in bytes of the frame whose header starts at `header` (at least three bytes):
// an MPEG-1 Layer I frame without CRC (0xFF 0xFF) or a Layer II frame (0xFF 0xFD, with
// CRC 0xFF 0xFC), with a bit rate index from 1 to 14 and a sampling index from 0 to 2;
// 0 for anything else.
int Mpeg1FrameLength(const std::uint8_t* header);

class BitstreamBuffer {
 public:
  BitstreamBuffer() { Reset(); }

  // Fills the buffer with kBufferFillByte and forgets its contents and the frame length.
  void Reset();
  // Moves the unread bytes to the start and copies as many of `data` behind them as fit;
  // returns how many were taken.
  std::size_t Append(std::span<const std::uint8_t> data);

  // Looks for a frame at or after the read position whose next frame header follows at
  // its computed length. True when found: the read position is at the frame and
  // FrameLength() is its length. False: the bytes searched are dropped, except a candidate
  // whose confirmation is not yet buffered (the read position stays at it).
  bool FindFrame();
  // At the end of the stream: a frame at or after the read position that lies wholly in
  // the buffer, with nothing after it to confirm it.
  bool FindLastFrame();

  const std::uint8_t* Frame() const { return bytes_.data() + read_; }
  // The bytes behind the read position that the buffer holds.
  std::size_t Buffered() const { return write_ - read_; }
  std::size_t FrameLength() const { return frame_length_; }
  void ClearFrameLength() { frame_length_ = 0; }
  // Steps over the frame found last.
  void ConsumeFrame() { read_ = std::min(write_, read_ + frame_length_); }
  // Drops everything buffered.
  void SkipAll() { read_ = write_; }

  // Where the read position (the frame found) lies in the bytes appended since the last
  // reset, and how many were appended: the stream offsets of the input's bytes, by which a
  // frame finds the time stamp of the input its first byte came in.
  std::uint64_t ReadOffset() const { return appended_ - (write_ - read_); }
  std::uint64_t Appended() const { return appended_; }

 private:
  std::array<std::uint8_t, kBitstreamBufferBytes> bytes_;
  std::size_t read_ = 0;
  std::size_t write_ = 0;
  std::size_t frame_length_ = 0;
  std::uint64_t appended_ = 0;
};

}  // namespace zun::audiodec
