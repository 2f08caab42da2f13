#include "audiodec/elementary_stream.h"

#include <algorithm>

namespace zun::audiodec {

namespace {

std::optional<FrameHeader> DecodableHeaderAt(std::span<const uint8_t> data, size_t at) {
  if (at >= data.size()) return std::nullopt;
  auto header = ReadFrameHeader(data.data() + at, data.size() - at);
  if (!header || !IsDecodableHeader(*header)) return std::nullopt;
  return header;
}

}  // namespace

std::optional<size_t> FindNextFrame(std::span<const uint8_t> data, size_t from) {
  for (size_t at = from; at + kHeaderBytes <= data.size(); ++at) {
    if (data[at] != 0xFF) continue;
    const auto header = DecodableHeaderAt(data, at);
    if (!header) continue;
    const size_t end = at + static_cast<size_t>(header->FrameBytes());
    if (end > data.size()) continue;
    if (end == data.size()) return at;
    const auto next = DecodableHeaderAt(data, end);
    if (next && next->layer == header->layer) return at;
  }
  return std::nullopt;
}

bool ElementaryStreamDecoder::Next(DecodedFrame& frame) {
  while (true) {
    auto at = FindNextFrame(data_, position_);
    if (more_) {
      // A frame is told whole only by the header after it: in the last bytes, where a whole
      // frame and header may not fit, a frame found or not found is not yet decided.
      const size_t undecided = std::min(data_.size(), kLargestFrameBytes + kHeaderBytes);
      if (!at || *at >= data_.size() - undecided) {
        const size_t decided = std::max(position_, data_.size() - undecided);
        skipped_ += decided - position_;
        position_ = decided;
        return false;
      }
    }
    // The stream's last frame may be cut short by the end of the data: it is decoded as far
    // as it goes when it follows the previous frame directly.
    if (lastLayer_ != 0 && position_ < data_.size() && (!at || *at != position_)) {
      const auto header = DecodableHeaderAt(data_, position_);
      if (header && header->layer == lastLayer_ && position_ + static_cast<size_t>(header->FrameBytes()) > data_.size())
        at = position_;
    }
    if (!at) {
      skipped_ += data_.size() - std::min(position_, data_.size());
      position_ = data_.size();
      return false;
    }
    skipped_ += *at - position_;
    MpegAudioExchange exchange;
    exchange.frameStart = data_.data() + *at;
    exchange.inputEnd = data_.data() + data_.size();
    const int result = decoder_.DecodeFrames(exchange);
    if (result != kDecodeOk || exchange.frameBytes <= 0) {
      // Not expected for a header FindNextFrame accepted; step over it all the same.
      position_ = *at + 1;
      skipped_ += 1;
      continue;
    }
    position_ = std::min(*at + static_cast<size_t>(exchange.frameBytes), data_.size());
    frame.offset = base_ + *at;
    frame.header = *ReadFrameHeader(exchange.frameStart, kHeaderBytes);
    lastLayer_ = frame.header.layer;
    frame.samples = {exchange.samples, static_cast<size_t>(exchange.sampleCount)};
    frame.channels = exchange.channels;
    frame.sampleRate = exchange.sampleRate;
    return true;
  }
}

}  // namespace zun::audiodec
