// The video decoder's input buffer of elementary-stream bytes, zero-padded behind the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zun::videodec {

// The decoder's input: one contiguous run of elementary-stream bytes that is always
// followed by zero padding, so the bit reader may load whole words past the data.
// Appending counts the picture start codes (00 00 01 00) written, including one that
// straddles two appends, so the caller knows when a whole picture is buffered.
class BitstreamBuffer {
 public:
  static constexpr size_t kPadding = 64;

  BitstreamBuffer();

  // Appends bytes; when room runs short the unconsumed bytes are first moved to the
  // start of the buffer. Returns how far the existing bytes moved down (0 when they
  // stayed), so a caller keeping positions in the buffer can shift them.
  size_t Append(std::span<const uint8_t> bytes);

  // Forgets every byte and the count of picture starts.
  void Reset();

  const uint8_t* data() const { return storage_.data(); }
  size_t fill() const { return fill_; }
  size_t decodeStart() const { return decodeStart_; }
  void SetDecodeStart(size_t position);

  // Picture start codes written and not yet consumed by the decoder.
  int pictureStarts() const { return pictureStarts_; }
  void ConsumePictureStart() {
    if (pictureStarts_ > 0) --pictureStarts_;
  }
  // The decoder found no further start code: any count left was of codes inside other
  // data (a damaged stream), which it will never meet.
  void ForgetPictureStarts() { pictureStarts_ = 0; }

 private:
  std::vector<uint8_t> storage_;
  size_t fill_ = 0;
  size_t decodeStart_ = 0;
  int pictureStarts_ = 0;
  uint32_t recent_ = 0xFFFFFFFF;  // the last bytes appended, for codes across appends
};

}  // namespace zun::videodec
