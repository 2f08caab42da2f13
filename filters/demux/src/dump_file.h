// The raw dump of the incoming stream: a pre-allocated file written sample by sample,
// cut at the last write position when the dump stops.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>

#include "ui/messages.h"

namespace zun::demux {

class DumpFile {
 public:
  DumpFile() = default;
  ~DumpFile();
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;

  HWND SetNotifyWindow(HWND window);
  // Opens (creating when absent) `path` and sets its size to `size_mb` MiB; a file left
  // open by an earlier Open is closed first. False (and no file open) on failure.
  bool Open(const char* path, int size_mb);
  // False when no file is open; otherwise dumping starts at the file's beginning.
  bool Start();
  void Stop();
  // Writes one sample while dumping, counts it and posts the progress.
  void Write(std::span<const std::uint8_t> bytes);
  std::int64_t BytesWritten();

 private:
  void CloseLocked();

  std::mutex mutex_;
  int fd_ = -1;
  bool dumping_ = false;
  std::int64_t position_ = 0;
  std::int64_t written_ = 0;
  HWND window_ = nullptr;
};

}  // namespace zun::demux
