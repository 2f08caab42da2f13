// The time-shift record reader on arbitrary file contents: the bytes are written as a
// file whose records were appended by the writer, then read back to the end.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <unistd.h>

#include "timeshift/record_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zun::timeshift;
  (void)ParseRecordHeader(std::span<const std::uint8_t>(data, size));
  if (size < 4) return 0;
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("zun_ts_fuzz_" + std::to_string(::getpid()));
  RecordStore store;
  if (!store.Create(file)) return 0;
  store.SetLimit(4096 + data[0] * 64);
  // One real record sets the write position; the fuzz bytes then replace the file.
  StoredSample sample;
  sample.data.assign(size - 4, 0);
  store.Append(sample);
  {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.write(reinterpret_cast<const char*>(data + 4), static_cast<std::streamsize>(size - 4));
  }
  StoredSample got;
  for (int i = 0;
       i < 1000 && store.ReadNext(&got, (data[1] & 1) != 0, 1u << (data[2] % 20)) == RecordStore::ReadResult::kRecord;
       ++i) {
  }
  store.CloseAndDelete();
  return 0;
}
