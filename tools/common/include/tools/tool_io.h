// Input and output of the command-line tools. A tool reads its input (a regular file, or
// standard input given as "-") whole or piece by piece, and writes its output into a temporary
// file beside the target that replaces the target only when the tool commits it, so a
// failed or empty run never leaves a half-written file or destroys an older one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace zun::tools {

// An input read piece by piece, so that it never sits in memory whole.
class InputFile {
 public:
  // Opens `path` ("-": standard input); false with `reason` naming the path and the cause:
  // a missing file, a folder, a pipe or device given by path.
  bool Open(const std::string& path, std::string& reason);
  // Fills `out` as far as the input goes; the bytes read, fewer than asked only at the end
  // of the input or when reading failed (see `failed`).
  std::size_t Read(std::span<uint8_t> out);
  bool failed() const { return in_ != nullptr && in_->bad(); }
  // The size of a regular file, 0 for standard input.
  std::size_t SizeHint() const { return size_; }

 private:
  std::ifstream file_;
  std::istream* in_ = nullptr;
  std::size_t size_ = 0;
};

// The whole input (at most its first `limit` bytes), or nothing with `reason` naming the
// path and the cause: a missing file, a folder, a pipe or device given by path (standard
// input is read as "-").
std::optional<std::vector<uint8_t>> ReadInput(const std::string& path, std::string& reason, size_t limit = SIZE_MAX);

// True when an output can be made at `path` ("-" always): its folder exists and takes
// files, and the path is not a folder; else false with `reason`. Nothing is created.
bool CanWrite(const std::string& path, std::string& reason);

// An output file ("-" is standard output, written as it goes; so is a target that exists
// and is not a regular file, such as a device or a pipe, which is written in place).
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();  // removes the temporary file when it was not committed

  // Opens the temporary file beside `path`; false with `reason` when it cannot be made.
  bool Open(const std::string& path, std::string& reason);

  std::ostream& stream();

  // Writes `bytes`; false once a write failed (the reason is kept for Commit).
  bool Write(const void* bytes, std::size_t size);

  // Flushes and closes the temporary file and renames it over the target; false with
  // `reason` when a write failed (the target is then left as it was).
  bool Commit(std::string& reason);

 private:
  void Discard();
  // `name`: the cause of the first failed write.
  std::string WriteFailure(const std::string& name) const;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::ofstream file_;
  bool standardOutput_ = false;
  bool inPlace_ = false;
  int writeError_ = 0;  // errno of the first failed write
};

}  // namespace zun::tools
