// Gathers one whole I picture, with the headers before it, from a stream that arrives in
// samples of any size: from the first sequence header, group of pictures or picture start
// code whose picture is an I picture, up to the next of those start codes after it. The
// search state carries across samples, so start codes and headers split between samples
// are found. The gathered bytes are bounded: a picture that outgrows them is dropped and
// the search starts again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zun::deccap {

class PictureGatherer {
 public:
  explicit PictureGatherer(size_t limit) : limit_(limit) {}

  // Forgets what was gathered and searches afresh.
  void Reset();
  // Scans `bytes`; true once a whole picture is gathered (the rest of the sample is not
  // looked at).
  bool Feed(std::span<const uint8_t> bytes);
  // The gathered picture, valid once Feed returned true.
  const std::vector<uint8_t>& Picture() const { return gathered_; }
  // Boundaries found so far: 0 searching, 1 gathering, 2 a whole picture.
  int Boundaries() const;

 private:
  enum class Phase { SeekStart, SeekPicture, ReadType, SeekEnd, Done };

  const size_t limit_;
  Phase phase_ = Phase::SeekStart;
  uint32_t window_ = 0xFFFFFFFF;  // the last four bytes seen
  int type_bytes_read_ = 0;
  std::vector<uint8_t> gathered_;
};

}  // namespace zun::deccap
