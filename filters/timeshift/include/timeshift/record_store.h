// The time-shift file: one record per stored sample, audio and video interleaved in
// arrival order, the file used as a ring.
//
// A record is, all numbers 32-bit little-endian: the audio marker 0xFFFFFFFF (audio
// records only), the discontinuity marker 0xFFFFFFFD, the time marker 0xFFFFFFFE followed
// by the 64-bit start time (sync points only), the data length, the data. The writer
// starts again at offset 0 when a record would pass the limit, and remembers where each
// lap ended, so the reader wraps exactly there; a reader the writer has overtaken skips to
// the oldest records still intact. Every record read is checked: markers in order, a
// length below the markers and within the lap and the reader's buffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace zun::timeshift {

inline constexpr std::uint32_t kAudioMarker = 0xFFFFFFFF;
inline constexpr std::uint32_t kDiscontinuityMarker = 0xFFFFFFFD;
inline constexpr std::uint32_t kTimeMarker = 0xFFFFFFFE;
inline constexpr std::uint64_t kMaxFileSize = 0x80000000ull;  // 2 GB

struct StoredSample {
  bool audio = false;
  bool discontinuity = false;
  bool sync_point = false;  // carries `time`
  std::int64_t time = 0;    // 100-ns units
  std::vector<std::uint8_t> data;
};

// The header of a record: markers, time and length.
struct RecordHeader {
  bool audio = false;
  bool discontinuity = false;
  bool sync_point = false;
  std::int64_t time = 0;
  std::uint32_t length = 0;
  std::size_t size = 0;  // bytes of the header itself
};

std::vector<std::uint8_t> EncodeRecordHeader(const StoredSample& sample);
// Reads a header from the start of `bytes`; empty when it is malformed or incomplete.
std::optional<RecordHeader> ParseRecordHeader(std::span<const std::uint8_t> bytes);

class RecordStore {
 public:
  enum class ReadResult { kRecord, kEnd, kBad };

  RecordStore() = default;
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Creates the file anew (empty) and clears the positions; false when it cannot be made.
  bool Create(const std::filesystem::path& file);
  // Closes the file; it stays on disk.
  void Close();
  // Closes the file and deletes it.
  void CloseAndDelete();
  bool IsOpen() const { return file_ >= 0; }
  // The byte count the file may not exceed (never above 2 GB).
  void SetLimit(std::uint64_t limit);
  std::uint64_t Limit() const { return limit_; }

  // Appends one record; true when it was written. `wrapped` tells that it went to offset 0.
  // A record that cannot be written whole (a full disk) changes no position: false.
  bool Append(const StoredSample& sample, bool* wrapped = nullptr);
  // Reads the record at the read position and moves past it; with `want_data` false the
  // data is skipped. kEnd when the reader has reached the writer; kBad for a record that
  // fails the checks or a short read. `max_length` bounds the data (the reader's buffer).
  ReadResult ReadNext(StoredSample* sample, bool want_data, std::uint32_t max_length);

  std::uint64_t ReadPos() const { return read_pos_; }
  std::uint64_t WritePos() const { return write_pos_; }
  // Nothing stored since the file was made or the positions cleared.
  bool Empty() const { return read_pos_ == 0 && write_pos_ == 0 && write_lap_ == 0; }
  void ClearPositions();
  // The file-access lock: every seek-and-write and seek-and-read happens under it.
  std::mutex& AccessLock() { return access_; }

 private:
  bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t length);
  bool ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t length);

  std::mutex access_;
  int file_ = -1;
  std::filesystem::path path_;
  std::uint64_t limit_ = kMaxFileSize;
  std::uint64_t write_pos_ = 0;
  std::uint64_t read_pos_ = 0;
  std::uint64_t write_lap_ = 0;
  std::uint64_t read_lap_ = 0;
  std::vector<std::uint64_t> lap_ends_;  // where each finished lap's data ended
};

}  // namespace zun::timeshift
