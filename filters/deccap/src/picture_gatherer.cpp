/*
 * Runs a state machine over the stream one byte at a time. Each byte shifts into a 32-bit window,
 * so a start code is recognised on its fourth byte even when it was split between calls. A
 * boundary code opens the gathering, the type in the picture header decides whether to keep it,
 * and the next boundary code closes it. Once a picture is complete, further bytes are ignored
 * until Reset.
 */
#include "picture_gatherer.h"

namespace zun::deccap {

namespace {

// ISO/IEC 13818-2, Table 6-1.
constexpr uint32_t kPictureStart = 0x00000100;
constexpr uint32_t kSequenceHeader = 0x000001B3;
constexpr uint32_t kGroupStart = 0x000001B8;
constexpr uint32_t kStartCodePrefixMask = 0xFFFFFF00;
constexpr uint32_t kStartCodePrefix = 0x00000100;
constexpr int kPictureTypeShift = 3;  // after the 10-bit temporal_reference, in the second byte
constexpr int kPictureCodingTypeI = 1;
constexpr size_t kStartCodeBytes = 4;

bool IsBoundary(uint32_t code) {
  return code == kPictureStart || code == kSequenceHeader || code == kGroupStart;
}

void AppendCode(std::vector<uint8_t>& out, uint32_t code) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(code >> shift));
}

}  // namespace

void PictureGatherer::Reset() {
  phase_ = Phase::SeekStart;
  // All ones, so the first bytes fed cannot complete a start code with zeros that never arrived.
  window_ = 0xFFFFFFFF;
  type_bytes_read_ = 0;
  gathered_.clear();
}

int PictureGatherer::Boundaries() const {
  switch (phase_) {
    case Phase::SeekStart:
      return 0;
    case Phase::Done:
      return 2;
    default:
      return 1;
  }
}

bool PictureGatherer::Feed(std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) {
    if (phase_ == Phase::Done) return true;
    window_ = (window_ << 8) | byte;
    const bool start_code = (window_ & kStartCodePrefixMask) == kStartCodePrefix;
    switch (phase_) {
      case Phase::SeekStart:
        if (start_code && IsBoundary(window_)) {
          gathered_.clear();
          // The first three bytes of the code went by unstored, so all four are rebuilt from the
          // window.
          AppendCode(gathered_, window_);
          phase_ = window_ == kPictureStart ? Phase::ReadType : Phase::SeekPicture;
          type_bytes_read_ = 0;
        }
        continue;
      case Phase::SeekPicture:
        gathered_.push_back(byte);
        if (start_code && window_ == kPictureStart) {
          phase_ = Phase::ReadType;
          type_bytes_read_ = 0;
        }
        break;
      case Phase::ReadType:
        gathered_.push_back(byte);
        if (++type_bytes_read_ == 2) {
          if (((byte >> kPictureTypeShift) & 7) == kPictureCodingTypeI) {
            phase_ = Phase::SeekEnd;
          } else {
            // Not an I picture: search again from here.
            gathered_.clear();
            phase_ = Phase::SeekStart;
          }
        }
        break;
      case Phase::SeekEnd:
        gathered_.push_back(byte);
        if (start_code && IsBoundary(window_)) {
          gathered_.resize(gathered_.size() - kStartCodeBytes);
          phase_ = Phase::Done;
          return true;
        }
        break;
      case Phase::Done:
        return true;
    }
    // The first three bytes of the closing code count too, so a picture fits up to limit_ - 3
    // bytes. window_ survives the drop, so a code that is half read at that moment is still found.
    if (gathered_.size() > limit_) {
      // Larger than the buffer holds: drop it and look for the next I picture.
      gathered_.clear();
      phase_ = Phase::SeekStart;
    }
  }
  return phase_ == Phase::Done;
}

}  // namespace zun::deccap
