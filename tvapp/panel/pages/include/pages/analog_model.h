// The analog video page's rules without a window: the proc-amp bars' steps and edits, the
// standards and their frame-size families, the bit-rate table and the information text.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace zun::pages {

inline constexpr int kProcAmpMax = 10000;
inline constexpr int kProcAmpStep = 39;
inline constexpr int kProcAmpDefault = 5000;
inline constexpr int kStandardCount = 9;

// The standard list's names, position 0..8 (index = position + 1).
extern const char* const kStandardNames[kStandardCount];

// A line or page step toward 0 (`down`) or 10000, within the range.
int StepProcAmp(int value, bool down);
// The edit beside a bar: value * 255 / 10000.
int ProcAmpEdit(int value);

// The frame-size family of a list position: 0 for NTSC-M, NTSC-J, PAL-M and PAL-N (and a
// position below 0), 1 for the others.
int FamilyOfPosition(int position);

struct FrameSize {
  unsigned width;
  unsigned height;
  unsigned rates[3];  // Best, Better, Good
};
const std::vector<FrameSize>& FrameSizes(int family);
// "%u   X   %u".
std::string FrameSizeText(const FrameSize& size);
// The video bit rate for quality 1..3 and a 1-based size; 0 when there is none.
unsigned VideoBitRate(int family, int quality, int size);
// Strings 61258 and 61259 with the rate (only the first when the quality is not 1..3).
std::string RecordingInformation(int family, int quality, int size);
// The suggestion shows for 640 x 480 and larger while ShowMessage is not 0.
bool NeedsSuggestion(int family, int size, int show_message);

}  // namespace zun::pages
