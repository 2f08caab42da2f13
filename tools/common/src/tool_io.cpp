/*
 * Turns a path into a checked stream and a failure into one line that starts with the path.
 * InputFile hides standard input or a regular file behind one pointer, and ReadInput collects from
 * it up to a limit. OutputFile::Open picks one of three ways to write: standard output, in place,
 * or a temporary file. Write treats them alike and remembers the first error, and Commit finishes
 * each in its own way. A non-empty `temporary_` means that a file is waiting to be renamed or
 * removed; Discard, the moves and Commit all go by it.
 */
#include "tools/tool_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

namespace zun::tools {

namespace fs = std::filesystem;

namespace {

std::string Because(const std::string& path, const std::string& cause) {
  std::string text = path;
  text.append(": ").append(cause);
  return text;
}

}  // namespace

bool InputFile::Open(const std::string& path, std::string& reason) {
  if (path == "-") {
    in_ = &std::cin;
    return true;
  }
  struct stat info {};
  // The kind of file is checked before opening, since opening a named pipe for reading would wait
  // for a writer.
  if (::stat(path.c_str(), &info) != 0) {
    reason = Because(path, std::strerror(errno));
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    reason = Because(path, "is a folder, not a file");
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = Because(path, "is not a regular file (give a pipe's data on standard input as \"-\")");
    return false;
  }
  file_.open(path, std::ios::binary);
  if (!file_) {
    reason = Because(path, std::strerror(errno));
    return false;
  }
  in_ = &file_;
  // Taken before the file was opened and read, so it serves as a hint for reserving memory and not
  // as a promise of the length.
  size_ = static_cast<std::size_t>(info.st_size);
  return true;
}

std::size_t InputFile::Read(std::span<uint8_t> out) {
  std::size_t got = 0;
  while (in_ != nullptr && *in_ && got < out.size()) {
    // The read either fills the request or sets the stream's fail bit, and both end the loop.
    // gcount still tells the bytes of a short read, so the tail of the input is kept.
    in_->read(reinterpret_cast<char*>(out.data() + got), static_cast<std::streamsize>(out.size() - got));
    got += static_cast<std::size_t>(in_->gcount());
  }
  return got;
}

std::optional<std::vector<uint8_t>> ReadInput(const std::string& path, std::string& reason, size_t limit) {
  InputFile in;
  if (!in.Open(path, reason)) return std::nullopt;
  // Read in large pieces; a regular file's size is reserved up front so the data is copied
  // once, without zero-filling or regrowth.
  constexpr size_t kPiece = 1 << 20;
  std::vector<uint8_t> data;
  data.reserve(std::min(in.SizeHint(), limit));
  std::vector<uint8_t> piece(std::min(kPiece, limit));
  while (data.size() < limit) {
    // The last piece is cut to what the limit leaves: with a limit of 1,500,000 the first read
    // asks for 1,048,576 bytes and the second for 451,424.
    const size_t got = in.Read(std::span(piece).first(std::min(piece.size(), limit - data.size())));
    data.insert(data.end(), piece.data(), piece.data() + got);
    if (got < piece.size()) break;
  }
  // Reaching the end also sets the fail bit, so only the bad bit that `failed` looks at tells an
  // error from a normal end.
  if (in.failed()) {
    reason = Because(path == "-" ? "standard input" : path, "read failed");
    return std::nullopt;
  }
  return data;
}

bool CanWrite(const std::string& path, std::string& reason) {
  if (path == "-") return true;
  std::error_code error;
  // With an error code this does not throw. A missing path gives a status that passes both tests
  // below, and the folder then decides.
  const fs::file_status status = fs::status(path, error);
  if (fs::is_directory(status)) {
    reason = Because(path, "is a folder, not a file");
    return false;
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    // A device or a pipe, written in place.
    if (::access(path.c_str(), W_OK) == 0) return true;
    reason = Because(path, std::strerror(errno));
    return false;
  }
  // A missing target and a regular file are treated alike: Commit renames over the target, which
  // needs write access to the folder and not to the old file.
  fs::path folder = fs::path(path).parent_path();
  // A bare name such as "out.ts" has no parent part and lands in the current folder.
  if (folder.empty()) folder = ".";
  const fs::file_status folder_status = fs::status(folder, error);
  if (!fs::exists(folder_status)) {
    std::string cause = "its folder ";
    cause.append(folder.string()).append(" does not exist");
    reason = Because(path, cause);
    return false;
  }
  if (!fs::is_directory(folder_status)) {
    std::string cause = folder.string();
    cause.append(" is not a folder");
    reason = Because(path, cause);
    return false;
  }
  if (::access(folder.c_str(), W_OK) != 0) {
    reason = Because(path, std::strerror(errno));
    return false;
  }
  return true;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)),
      standardOutput_(other.standardOutput_),
      inPlace_(other.inPlace_),
      writeError_(other.writeError_) {
  // A moved-from path has no guaranteed content. Were the name still there, this object's
  // destructor would remove the file the new owner is writing.
  other.temporary_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The temporary file held so far has to go first; once its name is overwritten nothing could
    // remove it.
    Discard();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    file_ = std::move(other.file_);
    standardOutput_ = other.standardOutput_;
    inPlace_ = other.inPlace_;
    writeError_ = other.writeError_;
    other.temporary_.clear();
  }
  return *this;
}

OutputFile::~OutputFile() {
  Discard();
}

void OutputFile::Discard() {
  // Empty for standard output, for a target written in place and after a commit, so none of these
  // is ever deleted here.
  if (temporary_.empty()) return;
  file_.close();
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  temporary_.clear();
}

bool OutputFile::Open(const std::string& path, std::string& reason) {
  Discard();
  if (path == "-") {
    standardOutput_ = true;
    return true;
  }
  standardOutput_ = false;
  inPlace_ = false;
  writeError_ = 0;
  target_ = path;
  std::error_code error;
  const fs::file_status status = fs::status(target_, error);
  if (fs::is_directory(status)) {
    reason = Because(path, "is a folder, not a file");
    return false;
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    // A device or a pipe is written as it is; it cannot be replaced.
    file_.open(target_, std::ios::binary | std::ios::out);
    if (!file_) {
      reason = Because(path, std::strerror(errno));
      return false;
    }
    inPlace_ = true;
    return true;
  }
  // The temporary file sits in the target's folder so that the rename stays on one file
  // system; its name carries the process id so two runs do not share it.
  fs::path temporary = target_;
  // For "out.ts" and process 4321 the name becomes "out.ts.part-4321". The path's += adds plain
  // text, where /= would add a folder level.
  std::string suffix = ".part-";
  suffix.append(std::to_string(::getpid()));
  temporary += suffix;
  file_.open(temporary, std::ios::binary | std::ios::trunc);
  if (!file_) {
    reason = Because(path, std::strerror(errno));
    return false;
  }
  // Set only once the file is open, so that Discard never removes a file this object did not open.
  temporary_ = std::move(temporary);
  return true;
}

std::ostream& OutputFile::stream() {
  return standardOutput_ ? std::cout : static_cast<std::ostream&>(file_);
}

bool OutputFile::Write(const void* bytes, std::size_t size) {
  std::ostream& out = stream();
  errno = 0;
  if (!out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size))) {
    // A stream that has already failed writes nothing and may leave errno at 0, so EIO stands in.
    // Later failures do not replace the first cause.
    if (writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

std::string OutputFile::WriteFailure(const std::string& name) const {
  return Because(name, writeError_ != 0 ? std::strerror(writeError_) : "write failed");
}

bool OutputFile::Commit(std::string& reason) {
  if (standardOutput_) {
    errno = 0;
    // Written bytes may still sit in the stream's buffer, so a full disk behind a redirected
    // output can show up only here.
    std::cout.flush();
    if (!std::cout) {
      if (writeError_ == 0) writeError_ = errno;
      reason = WriteFailure("standard output");
      return false;
    }
    return true;
  }
  if (inPlace_) {
    errno = 0;
    file_.flush();
    if (writeError_ == 0 && !file_) writeError_ = errno;
    file_.close();
    // Ends the in-place state, so that a second Commit answers "not open".
    inPlace_ = false;
    if (writeError_ != 0 || file_.fail()) {
      reason = WriteFailure(target_.string());
      return false;
    }
    return true;
  }
  if (temporary_.empty()) {
    reason = Because(target_.string(), "not open");
    return false;
  }
  errno = 0;
  file_.flush();
  if (writeError_ == 0 && !file_) writeError_ = errno;
  const bool written = static_cast<bool>(file_);
  file_.close();
  // Both the flush and the close must have succeeded before the rename; otherwise a shortened file
  // would replace a good one.
  if (!written || file_.fail()) {
    reason = WriteFailure(target_.string());
    Discard();
    return false;
  }
  std::error_code error;
  fs::rename(temporary_, target_, error);
  if (error) {
    reason = Because(target_.string(), error.message());
    Discard();
    return false;
  }
  // The file now belongs to the target: the destructor finds nothing to remove.
  temporary_.clear();
  return true;
}

}  // namespace zun::tools
