// The time-shift component's ring file: the stored program stream and the write and play
// positions in it.
//
// The writer appends each block whole: a block that does not fit before the ring's end
// sends the writer back to the start, and the offset where it went back is the ring
// length. Only the current lap and the part of the previous lap the writer has not yet
// covered again hold data. The play position marks where the player reads next; when
// the writer overtakes it, it moves on to one segment (the ring's size divided by the
// segment count) past the oldest byte still stored, so the player skips a stretch at
// once instead of being overtaken again at each block. While the ring "follows" (live),
// the play position is the write position; the ring keeps where following began, and when
// it stops following the player starts there (or past the oldest byte still stored, as
// when overtaken), so playing goes on from the moment the live stream was left.
//
// Positions given out and taken are byte offsets in the file. Not thread-safe: the
// filter guards it with its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace zun::outside {

class TimeShiftRing {
 public:
  TimeShiftRing() = default;
  ~TimeShiftRing();
  TimeShiftRing(const TimeShiftRing&) = delete;
  TimeShiftRing& operator=(const TimeShiftRing&) = delete;

  // Creates the ring file anew, empty (it grows as it is written, up to `size` bytes);
  // false when it cannot be created. Positions start at 0, following the writer.
  bool Open(const std::filesystem::path& file, std::uint64_t size, std::uint32_t segments);
  void Close();
  bool IsOpen() const { return file_ >= 0; }

  // Appends a block. A block larger than the ring is not stored (true). A failed write
  // closes the ring and returns false.
  bool Write(const std::uint8_t* data, std::size_t length);
  // Reads up to `length` bytes from the play position on, without passing the write
  // position or a lap's end, and moves the play position past them; the bytes read.
  std::size_t Read(std::uint8_t* data, std::size_t length);

  std::uint64_t WritePosition() const { return write_offset_; }
  std::uint64_t RingLength() const { return ring_length_; }
  std::uint64_t PlayPosition() const;
  // Bytes stored from the play position to the write position.
  std::uint64_t Readable() const;
  // Bytes written since the ring was opened.
  std::uint64_t TotalWritten() const { return total_; }

  // Sets the play position to a file offset that holds stored data (up to the write
  // position); false, and no change, for any other offset.
  bool SetPlayPosition(std::uint64_t offset);
  // The play position follows the writer from now on (true), or stops following and goes
  // back to where following began (false; no change when not following).
  void Follow(bool follow);
  bool Following() const { return following_; }
  // Whether the writer moved the play position since the last call.
  bool TakeOvertaken();

 private:
  std::uint64_t Oldest() const;  // stream offset of the oldest byte stored
  std::uint64_t FileOffset(std::uint64_t stream_offset) const;

  int file_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t segment_ = 0;
  // Stream offsets count every byte ever written; the laps map them to the file.
  std::uint64_t total_ = 0;
  std::uint64_t lap_start_ = 0;  // stream offset of file offset 0 in the current lap
  std::uint64_t previous_lap_start_ = 0;
  bool wrapped_ = false;
  std::uint64_t ring_length_ = 0;  // length of the previous lap
  std::uint64_t write_offset_ = 0;
  std::uint64_t play_ = 0;           // stream offset
  std::uint64_t followed_from_ = 0;  // stream offset where following began
  bool following_ = true;
  bool overtaken_ = false;
};

}  // namespace zun::outside
