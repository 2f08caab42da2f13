#include "qeladec/bitstream_buffer.h"

#include <algorithm>
#include <cstring>

#include "systems/pes_header.h"

namespace zun::audiodec {
namespace {

// ISO/IEC 11172-3, 2.4.2.3: the second header byte of the forms searched for.
constexpr std::uint8_t kSyncByte = 0xFF;
constexpr std::uint8_t kLayer1NoCrc = 0xFF;
constexpr std::uint8_t kLayer2NoCrc = 0xFD;
constexpr std::uint8_t kLayer2Crc = 0xFC;
constexpr std::size_t kHeaderTestBytes = 3;

// ISO/IEC 11172-3, Table 2.4.2.3: bit rates in kbit/s by index 1..14, and the sampling
// frequencies in Hz by index 0..2.
constexpr std::array<int, 15> kLayer1Kbps = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr std::array<int, 15> kLayer2Kbps = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr std::array<int, 3> kFrequencyHz = {44100, 48000, 32000};
constexpr int kLayer1SlotBytes = 4;

}  // namespace

std::optional<std::span<const std::uint8_t>> ParseMpeg1PacketHeader(std::span<const std::uint8_t> packet) {
  // The header is read by the systems library (ISO/IEC 11172-1, 2.4.3.3); the payload runs to
  // the end the packet's length gives, cut to the sample.
  const auto header = systems::ParsePesHeader(packet);
  if (!header || header->form != systems::PesForm::kMpeg1 || header->packet_length == 0) return std::nullopt;
  const std::size_t end = std::min(packet.size(), systems::kPesPrefixSize + header->packet_length);
  return packet.subspan(header->payload_offset, end - header->payload_offset);
}

// Reads three bytes, so the caller must have kHeaderTestBytes available; 0 means no usable header.
int Mpeg1FrameLength(const std::uint8_t* header) {
  if (header[0] != kSyncByte) return 0;
  const std::uint8_t form = header[1];
  if (form != kLayer1NoCrc && form != kLayer2NoCrc && form != kLayer2Crc) return 0;
  const int bitrate_index = header[2] >> 4;
  const int sampling_index = (header[2] >> 2) & 0x3;
  const int padding = (header[2] >> 1) & 0x1;
  // Indices 0 and 15 give no bit rate to compute a length from, and sampling index 3 would read
  // past kFrequencyHz.
  if (bitrate_index < 1 || bitrate_index > 14 || sampling_index > 2) return 0;
  const int frequency = kFrequencyHz[static_cast<std::size_t>(sampling_index)];
  if (form == kLayer1NoCrc) {
    // The division must truncate to whole slots before the scaling: 128 kbit/s at 44100 Hz gives
    // 34 slots, so 136 bytes, or 140 with padding.
    return (12000 * kLayer1Kbps[static_cast<std::size_t>(bitrate_index)] / frequency + padding) * kLayer1SlotBytes;
  }
  // At 128 kbit/s and 44100 Hz this is 417 bytes, or 418 with padding.
  return 144000 * kLayer2Kbps[static_cast<std::size_t>(bitrate_index)] / frequency + padding;
}

void BitstreamBuffer::Reset() {
  bytes_.fill(kBufferFillByte);
  read_ = write_ = 0;
  frame_length_ = 0;
  appended_ = 0;
}

std::size_t BitstreamBuffer::Append(std::span<const std::uint8_t> data) {
  // Moving the unread bytes to the front joins all free space behind write_, but invalidates
  // pointers into the buffer.
  if (read_ > 0) {
    std::memmove(bytes_.data(), bytes_.data() + read_, write_ - read_);
    write_ -= read_;
    read_ = 0;
  }
  // A full buffer takes only part of the data; the caller must offer the rest again.
  const std::size_t taken = std::min(data.size(), bytes_.size() - write_);
  if (taken > 0) std::memcpy(bytes_.data() + write_, data.data(), taken);
  write_ += taken;
  appended_ += taken;
  return taken;
}

bool BitstreamBuffer::FindFrame() {
  std::size_t position = read_;
  while (position + kHeaderTestBytes <= write_) {
    const int length = Mpeg1FrameLength(bytes_.data() + position);
    if (length > 0) {
      const std::size_t next = position + static_cast<std::size_t>(length);
      if (next + kHeaderTestBytes > write_) {
        // The confirmation is not buffered yet: wait here for more input.
        read_ = position;
        frame_length_ = static_cast<std::size_t>(length);
        return false;
      }
      if (Mpeg1FrameLength(bytes_.data() + next) > 0) {
        read_ = position;
        frame_length_ = static_cast<std::size_t>(length);
        return true;
      }
    }
    // Advances one byte, not a frame length, because a real header may lie inside a false match.
    ++position;
  }
  // Up to two trailing bytes stay unread, as they may begin a header completed by the next Append.
  read_ = position;
  return false;
}

bool BitstreamBuffer::FindLastFrame() {
  for (std::size_t position = read_; position + kHeaderTestBytes <= write_; ++position) {
    const int length = Mpeg1FrameLength(bytes_.data() + position);
    // A candidate running past write_ is skipped, and on failure read_ stays put.
    if (length > 0 && position + static_cast<std::size_t>(length) <= write_) {
      read_ = position;
      frame_length_ = static_cast<std::size_t>(length);
      return true;
    }
  }
  return false;
}

}  // namespace zun::audiodec
