/*
 * Keeps the newest part of a byte stream in a file, tracking positions as stream offsets and
 * turning them into file offsets where the file is touched. Write stores a block, starting a new
 * lap first if the block would cross the end, then moves a play position whose bytes were covered.
 * Read yields data once Follow(false) or SetPlayPosition has ended following. Open has to succeed
 * first: with no file, Write fails and Read returns 0.
 */
#include "timeshift_ring.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zun::outside {

TimeShiftRing::~TimeShiftRing() {
  Close();
}

bool TimeShiftRing::Open(const std::filesystem::path& file, std::uint64_t size, std::uint32_t segments) {
  Close();
  if (size == 0 || segments == 0) return false;
  file_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file_ < 0) return false;
  size_ = size;
  // Never 0, even with more segments than bytes: 10 bytes in 20 segments would divide to 0.
  segment_ = std::max<std::uint64_t>(size / segments, 1);
  total_ = lap_start_ = previous_lap_start_ = 0;
  wrapped_ = false;
  ring_length_ = write_offset_ = 0;
  play_ = followed_from_ = 0;
  following_ = true;
  overtaken_ = false;
  return true;
}

void TimeShiftRing::Close() {
  if (file_ >= 0) ::close(file_);
  file_ = -1;
}

std::uint64_t TimeShiftRing::Oldest() const {
  if (!wrapped_) return 0;
  // With size 100 and three blocks of 40, the third starts lap two at stream offset 80 and covers
  // file bytes 0 to 39, so the oldest byte is 0 + 40 = 40.
  return write_offset_ < ring_length_ ? previous_lap_start_ + write_offset_ : lap_start_;
}

std::uint64_t TimeShiftRing::FileOffset(std::uint64_t stream_offset) const {
  return stream_offset >= lap_start_ ? stream_offset - lap_start_ : stream_offset - previous_lap_start_;
}

bool TimeShiftRing::Write(const std::uint8_t* data, std::size_t length) {
  if (file_ < 0) return false;
  if (length == 0 || length > size_) return true;
  if (write_offset_ + length > size_) {
    previous_lap_start_ = lap_start_;
    ring_length_ = write_offset_;
    lap_start_ = total_;
    write_offset_ = 0;
    wrapped_ = true;
  }
  std::size_t done = 0;
  while (done < length) {
    const ssize_t wrote = ::pwrite(file_, data + done, length - done, static_cast<off_t>(write_offset_ + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      Close();
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  write_offset_ += length;
  total_ += length;
  if (following_) {
    play_ = total_;
  } else if (play_ < Oldest()) {
    // With one segment the jump is the whole ring: oldest 40 + 100 would pass the 120 bytes
    // written, so total_ caps it.
    play_ = std::min(Oldest() + segment_, total_);
    overtaken_ = true;
  }
  return true;
}

std::size_t TimeShiftRing::Read(std::uint8_t* data, std::size_t length) {
  if (file_ < 0 || following_) return 0;
  // The next lap's bytes lie at the file's start, so a read stops here and the next call goes on
  // from there.
  const std::uint64_t lap_end = play_ >= lap_start_ ? total_ : lap_start_;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, lap_end - play_));
  const std::uint64_t at = FileOffset(play_);
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t got = ::pread(file_, data + done, wanted - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  play_ += done;
  return done;
}

std::uint64_t TimeShiftRing::PlayPosition() const {
  return following_ ? write_offset_ : FileOffset(play_);
}

std::uint64_t TimeShiftRing::Readable() const {
  return following_ ? 0 : total_ - play_;
}

bool TimeShiftRing::SetPlayPosition(std::uint64_t offset) {
  if (file_ < 0) return false;
  std::uint64_t stream_offset = 0;
  // The current lap is tried first, so the write offset itself means the newest end, not the
  // oldest byte.
  if (offset <= write_offset_) {
    stream_offset = lap_start_ + offset;
  } else if (wrapped_ && offset < ring_length_) {
    stream_offset = previous_lap_start_ + offset;
  } else {
    return false;
  }
  if (stream_offset < Oldest()) return false;
  play_ = stream_offset;
  following_ = false;
  return true;
}

void TimeShiftRing::Follow(bool follow) {
  if (follow) {
    // A repeated Follow(true) keeps the first mark.
    if (!following_) followed_from_ = total_;
    play_ = total_;
  } else if (following_) {
    play_ = followed_from_;
    if (play_ < Oldest()) {
      play_ = std::min(Oldest() + segment_, total_);
      overtaken_ = true;
    }
  }
  following_ = follow;
}

bool TimeShiftRing::TakeOvertaken() {
  const bool overtaken = overtaken_;
  overtaken_ = false;
  return overtaken;
}

}  // namespace zun::outside
