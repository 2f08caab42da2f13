// A transport-stream file as the tools read it: in pieces of whole 188-byte packets, each
// starting with the sync byte, so that the file never sits in memory whole. Bytes that do
// not belong to a packet (a recording's stray bytes, or a last packet cut short) are
// skipped: the reader looks for the next sync byte that another one follows a packet
// later, and counts what it passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "systems/ts_packet.h"

namespace zun::tools {

using systems::kTsPacketSize;
using systems::kTsSyncByte;

class TsFileReader {
 public:
  TsFileReader() = default;
  TsFileReader(const TsFileReader&) = delete;
  TsFileReader& operator=(const TsFileReader&) = delete;
  ~TsFileReader();

  // Opens a regular file; false with `reason` naming the path and the cause (missing, a
  // folder, not a regular file, empty, unreadable).
  bool Open(const std::filesystem::path& path, std::string& reason);

  // Fills `out` with as many whole packets as fit and the file still holds; the bytes
  // written, 0 at the end of the file or when reading failed (see `failed`).
  std::size_t Read(std::span<std::uint8_t> out);

  // Back to the start of the file; the counts start again.
  bool Rewind();

  std::uint64_t FileBytes() const { return file_bytes_; }
  std::uint64_t PacketsRead() const { return packets_; }
  // Bytes passed over since the last rewind: stray bytes and a cut last packet.
  std::uint64_t SkippedBytes() const { return skipped_; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  // Tops the buffer up so that it holds at least `wanted` bytes unless the file ends first.
  void Fill(std::size_t wanted);
  std::size_t Held() const { return end_ - begin_; }
  // Passes over bytes up to the next packet start; false when the file ends first.
  bool Realign();

  int fd_ = -1;
  std::filesystem::path path_;
  std::uint64_t file_bytes_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  std::uint64_t packets_ = 0;
  std::uint64_t skipped_ = 0;
  std::string error_;
};

}  // namespace zun::tools
