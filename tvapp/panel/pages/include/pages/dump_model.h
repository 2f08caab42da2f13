// The dump page's rules without a window: the drives offered, their free-space texts, the
// size range a drive allows and the progress of a running dump.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

namespace zun::pages {

inline constexpr int kDumpMinMb = 300;
inline constexpr int kDumpMaxMb = 4096;
inline constexpr const char* kDumpFileName = "DVBTData.dmp";

// Free space in MB beyond the 40 MiB reserve; 0 when the drive cannot be queried or has
// less.
int FreeMegabytes(std::optional<std::uint64_t> free_bytes);

// The letters of the removable, fixed and remote drives, A and B left out.
template <typename TypeOf>
std::vector<char> DumpDriveLetters(DWORD logical_drives, TypeOf type_of) {
  std::vector<char> letters;
  for (int bit = 2; bit < 26; ++bit) {
    if ((logical_drives & (1u << bit)) == 0) continue;
    const char letter = static_cast<char>('A' + bit);
    const UINT type = type_of(letter);
    if (type == 2 || type == 3 || type == 4) letters.push_back(letter);
  }
  return letters;
}

// "C:\" followed by " %d MB AVAILABLE" (300 MB or more) or " INSUFFICIENT SPACE".
std::string DumpDriveItem(char letter, int free_mb);

struct DumpSizes {
  int chosen = 0;   // MB, 0 when no size is possible
  int largest = 0;  // the slider's high end
  bool slider_enabled = false;
};
DumpSizes DumpSizesFor(int free_mb);

// The path of a drive item: its first three characters followed by DVBTData.dmp.
std::string DumpPathOf(const std::string& item);

// Bytes written in whole MB (what the progress shows).
int WrittenMegabytes(LONGLONG bytes);
bool DumpFinished(LONGLONG bytes, int chosen_mb);

}  // namespace zun::pages
