// The names of recordings, their split parts and still pictures: automatic names from the
// local time, names made free by a counter in parentheses, and the still picture's last
// character advanced through 0-9, a-z, A-Z. Whether a name is taken is asked of a
// predicate, so the rules can be shown without files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "win/clock.h"

namespace zun::panel {

using NameTaken = std::function<bool(const std::string& name)>;
// A file of that Windows path exists.
bool FileExists(const std::string& name);
// The size of a file (0 when it cannot be read).
std::uint64_t FileSize(const std::string& name);
// A file of that Windows path opens for reading (an empty file does too).
bool FileReadable(const std::string& name);
// The file begins with a program stream's pack start code (00 00 01 BA).
bool StartsWithPackHeader(const std::string& name);
bool DeleteFileNamed(const std::string& name);
// When the file was made, in local time: its birth time where the file system keeps one,
// else the time of its last write; nothing when the file cannot be read.
std::optional<SYSTEMTIME> FileMadeTime(const std::string& name);
// Gives the file `from` the name `to` when that name is free, never replacing a file
// (win/files.h MoveWithoutReplacing on the Windows paths).
bool MoveFileTo(const std::string& from, const std::string& to);

// `folder` followed by the day, hour, minute and second as "%2d%2d%2d%2d", the blanks
// after the last backslash made zeros.
std::string TimeBase(const std::string& folder, const SYSTEMTIME& now);

// A recording's parts: base.ext, base_1.ext, base_2.ext, ... When the first name is
// taken, the base itself takes the counter ("(i)") so that every part follows it.
class RecordingName {
 public:
  // Splits `name` into its base (everything before the extension) and extension.
  explicit RecordingName(const std::string& name);
  // Makes the base free: base(i) with the first i whose base(i).ext is free.
  void MakeUnique(const NameTaken& taken);
  // The name of part n (0 the first): base.ext or base_n.ext, else with "(i)".
  std::string PartName(int part, const NameTaken& taken);

  const std::string& Base() const { return base_; }
  const std::string& Extension() const { return extension_; }

 private:
  std::string base_;
  std::string extension_;
};

// The temporary recording file on the drive of `name`: its first three characters and
// "ZunRecord.tmp".
std::string TemporaryRecordingPath(const std::string& name);

// The still picture's name: base.bmp, else with its last character advanced while the
// name is taken; empty when 'Z' was passed.
std::optional<std::string> FreeStillName(const std::string& base, const NameTaken& taken);
// The character after `c` in 0-9, a-z, A-Z; 0 after 'Z' (and for other characters).
char NextNameCharacter(char c);

}  // namespace zun::panel
