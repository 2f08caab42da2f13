/*
 * Keeps recorded samples in one disk file used as a ring, each stored as a small header followed
 * by its data. Append and ReadNext work with two cursors, each a lap number and a byte offset, and
 * lap_ends_ tells the reader where an earlier lap stopped. Append moves the write cursor only
 * after the whole record is written, and ReadNext compares the two cursors before it reads. No
 * method here takes the access lock, so callers hold it around the calls that touch the file or
 * the cursors.
 */
#include "timeshift/record_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zun::timeshift {
namespace {

// Audio marker, discontinuity marker, time marker with its 64-bit time, and length: 24 bytes at
// most.
constexpr std::size_t kMaxHeader = 4 + 4 + 12 + 4;

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t GetU32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
         (std::uint32_t{bytes[3]} << 24);
}

}  // namespace

std::vector<std::uint8_t> EncodeRecordHeader(const StoredSample& sample) {
  std::vector<std::uint8_t> header;
  header.reserve(kMaxHeader);
  if (sample.audio) PutU32(header, kAudioMarker);
  if (sample.discontinuity) PutU32(header, kDiscontinuityMarker);
  if (sample.sync_point) {
    PutU32(header, kTimeMarker);
    const auto time = static_cast<std::uint64_t>(sample.time);
    PutU32(header, static_cast<std::uint32_t>(time));
    PutU32(header, static_cast<std::uint32_t>(time >> 32));
  }
  PutU32(header, static_cast<std::uint32_t>(sample.data.size()));
  return header;
}

// Each marker is optional but their order is fixed, so an audio marker after a discontinuity
// marker is taken for a length and refused. A plain video record of 500 bytes has a 4-byte header
// that holds just the number 500.
std::optional<RecordHeader> ParseRecordHeader(std::span<const std::uint8_t> bytes) {
  RecordHeader header;
  std::size_t at = 0;
  auto next = [&](std::uint32_t* value) {
    if (at + 4 > bytes.size()) return false;
    *value = GetU32(bytes.data() + at);
    at += 4;
    return true;
  };
  std::uint32_t word = 0;
  if (!next(&word)) return std::nullopt;
  if (word == kAudioMarker) {
    header.audio = true;
    if (!next(&word)) return std::nullopt;
  }
  if (word == kDiscontinuityMarker) {
    header.discontinuity = true;
    if (!next(&word)) return std::nullopt;
  }
  if (word == kTimeMarker) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (!next(&low) || !next(&high)) return std::nullopt;
    header.sync_point = true;
    header.time = static_cast<std::int64_t>((std::uint64_t{high} << 32) | low);
    if (!next(&word)) return std::nullopt;
  }
  // A length never reaches the markers' values.
  if (word >= kDiscontinuityMarker) return std::nullopt;
  header.length = word;
  header.size = at;
  return header;
}

RecordStore::~RecordStore() {
  CloseAndDelete();
}

bool RecordStore::Create(const std::filesystem::path& file) {
  CloseAndDelete();
  // The deletion just above still needs the old path, so it is replaced only now.
  path_ = file;
  file_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ClearPositions();
  return file_ >= 0;
}

void RecordStore::Close() {
  if (file_ >= 0) ::close(file_);
  file_ = -1;
}

void RecordStore::CloseAndDelete() {
  // After a plain Close the descriptor is already -1, so the file is left on disk here.
  if (file_ < 0) return;
  Close();
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void RecordStore::SetLimit(std::uint64_t limit) {
  limit_ = std::min(limit, kMaxFileSize);
}

void RecordStore::ClearPositions() {
  write_pos_ = read_pos_ = 0;
  write_lap_ = read_lap_ = 0;
  lap_ends_.clear();
}

bool RecordStore::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t wrote = ::pwrite(file_, data + done, length - done, static_cast<off_t>(offset + done));
    if (wrote < 0 && errno == EINTR) continue;
    // Zero bytes written counts as failure, since retrying without progress could loop forever.
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool RecordStore::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(file_, data + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool RecordStore::Append(const StoredSample& sample, bool* wrapped) {
  if (wrapped != nullptr) *wrapped = false;
  if (file_ < 0) return false;
  const std::vector<std::uint8_t> header = EncodeRecordHeader(sample);
  const std::uint64_t size = header.size() + sample.data.size();
  if (size > limit_) return false;
  // With a limit of 1000 and write_pos_ at 900, a record of 150 bytes goes to offset 0: lap_ends_
  // receives 900 and write_pos_ becomes 150. A record that ends exactly at the limit still fits.
  const bool wraps = write_pos_ + size > limit_;
  const std::uint64_t at = wraps ? 0 : write_pos_;
  const bool ok =
      WriteAt(at, header.data(), header.size()) && WriteAt(at + header.size(), sample.data.data(), sample.data.size());
  // A record that could not be written whole (a full disk) leaves the positions where they
  // were: the reader never meets its bytes, and the next record is written in its place.
  if (!ok) return false;
  if (wraps) {
    lap_ends_.push_back(write_pos_);
    ++write_lap_;
    if (wrapped != nullptr) *wrapped = true;
  }
  write_pos_ = at + size;
  return true;
}

RecordStore::ReadResult RecordStore::ReadNext(StoredSample* sample, bool want_data, std::uint32_t max_length) {
  if (file_ < 0) return ReadResult::kBad;
  // Overtaken: the writer has written over the reader's place; the oldest whole records
  // are then the start of the writer's lap.
  if (write_lap_ > read_lap_ + 1 || (write_lap_ == read_lap_ + 1 && write_pos_ > read_pos_)) {
    // With the writer at 150 in the next lap, a reader still at 100 jumps to offset 0 of that lap,
    // while one at 150 or beyond stays and reads on in the old lap.
    read_lap_ = write_lap_;
    read_pos_ = 0;
  }
  // A reader that has consumed its whole lap follows the writer into the next one.
  if (read_lap_ < write_lap_ && read_pos_ >= lap_ends_[read_lap_]) {
    ++read_lap_;
    read_pos_ = 0;
  }
  if (read_lap_ == write_lap_ && read_pos_ >= write_pos_) return ReadResult::kEnd;
  const std::uint64_t data_end = read_lap_ == write_lap_ ? write_pos_ : lap_ends_[read_lap_];
  std::uint8_t bytes[kMaxHeader];
  // Near the end of a lap fewer than 24 bytes may remain; only those are parsed, so leftovers of
  // an older lap are not mistaken for a header.
  const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxHeader, data_end - read_pos_));
  if (!ReadAt(read_pos_, bytes, available)) return ReadResult::kBad;
  const auto header = ParseRecordHeader(std::span<const std::uint8_t>(bytes, available));
  if (!header || header->length > max_length || read_pos_ + header->size + header->length > data_end) {
    return ReadResult::kBad;
  }
  sample->audio = header->audio;
  sample->discontinuity = header->discontinuity;
  sample->sync_point = header->sync_point;
  sample->time = header->time;
  if (want_data) {
    sample->data.resize(header->length);
    if (!ReadAt(read_pos_ + header->size, sample->data.data(), header->length)) return ReadResult::kBad;
  } else {
    sample->data.clear();
  }
  // Only a complete read gets here; after kBad the cursor has not passed the refused record.
  read_pos_ += header->size + header->length;
  return ReadResult::kRecord;
}

}  // namespace zun::timeshift
