// Whether a skin file can be loaded without taking the program down.
//
// A skin is a library: loading it runs the dynamic loader over its tables and its code in
// the caller's process, where a damaged file faults and ends the program. Each file is
// therefore first checked as a library file (zun::win::IsWholeLibraryFile: its headers,
// segments and relocations within bounds) and then loaded in a child process, the program
// `skincheck` beside the running program, which asks it for every bitmap of the three
// windows and answers; a file whose child faults, hangs or does not answer is unusable.
//
// The verdict is kept per file, as the file stands on the disk (device, inode, size and
// modification time), in the per-user runtime folder: a file is checked when it is first asked
// about and again after it changed, not at every start. Without the checker program the
// library-file check alone decides (and nothing is kept).
#pragma once

#include <filesystem>
#include <span>
#include <vector>

namespace zun::tvcore {

inline constexpr const char* kSkinCheckProgram = "skincheck";
// What the checker writes on its standard output when the skin loaded and gave its bitmaps.
inline constexpr const char* kSkinCheckAnswer = "usable";
// Every bitmap id a skin is asked for: the TV window's, the control panel's and the
// program panel's.
inline constexpr int kEverySkinId[] = {138, 139, 152, 140, 151, 132, 134, 135, 197, 137, 136, 141, 193};

// Of each file (host paths): it can be loaded safely. The files not yet known are checked
// at once, each in a child process of its own, all side by side.
std::vector<bool> SkinsLoadSafely(std::span<const std::filesystem::path> files);
bool SkinLoadsSafely(const std::filesystem::path& file);

}  // namespace zun::tvcore
