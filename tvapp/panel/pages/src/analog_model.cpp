/*
 * Works out the analog video page's numbers and texts without a window: picture value steps, the
 * family of a standard, frame sizes, bit rates and the recording information. A family number
 * picks one of two constant tables, and a size and a quality, both counted from 1, pick the entry
 * in it. The rate lookup and the suggestion test share SizeAt, so a size outside the table gives 0
 * or false instead of a read past its end. Nothing is remembered between calls, so their order is
 * free.
 */
#include "pages/analog_model.h"

#include <algorithm>
#include <cstdio>

#include "pages/pages_strings.h"
#include "panel/panel_rules.h"

namespace zun::pages {
namespace {

constexpr UINT kStrInformation = 61258;
constexpr UINT kStrVideoRate = 61259;
// 640 x 480 is 307200 pixels and reaches this limit; 720 x 288 is 207360 and does not.
constexpr unsigned kSuggestionPixels = 302700;

const std::vector<FrameSize> kFamily0 = {{320, 240, {1800, 1200, 900}},
                                         {384, 240, {2160, 1440, 1080}},
                                         {640, 240, {3600, 2400, 1800}},
                                         {640, 480, {5000, 3500, 2700}},
                                         {720, 480, {6000, 4000, 3000}}};
const std::vector<FrameSize> kFamily1 = {{352, 288, {1980, 1320, 990}},
                                         {720, 288, {4050, 2700, 2025}},
                                         {720, 480, {5000, 3300, 2500}},
                                         {720, 576, {6000, 4000, 3000}}};

// The tables differ in length, so size 5 exists in family 0 but gives null in family 1.
const FrameSize* SizeAt(int family, int size) {
  const std::vector<FrameSize>& sizes = FrameSizes(family);
  if (size < 1 || size > static_cast<int>(sizes.size())) return nullptr;
  return &sizes[static_cast<size_t>(size - 1)];
}

}  // namespace

const char* const kStandardNames[kStandardCount] = {"NTSC-M", "NTSC-J", "PAL-M",    "PAL-BG", "PAL-I",
                                                    "PAL-DK", "PAL-N",  "SECAM-DK", "SECAM"};

int StepProcAmp(int value, bool down) {
  return std::clamp(value + (down ? -kProcAmpStep : kProcAmpStep), 0, kProcAmpMax);
}

// Multiplying before dividing keeps the fraction until the end; the result is then truncated.
int ProcAmpEdit(int value) {
  return value * 255 / kProcAmpMax;
}

int FamilyOfPosition(int position) {
  // Without this line a negative position would fall through the list below into family 1.
  if (position < 0) return 0;
  return position == 0 || position == 1 || position == 2 || position == 6 ? 0 : 1;
}

const std::vector<FrameSize>& FrameSizes(int family) {
  return family == 0 ? kFamily0 : kFamily1;
}

std::string FrameSizeText(const FrameSize& size) {
  char text[48] = {};
  std::snprintf(text, sizeof(text), "%u   X   %u", size.width, size.height);
  return text;
}

// Family 0, quality 2, size 4 is the 640 x 480 entry's second rate, 3500.
unsigned VideoBitRate(int family, int quality, int size) {
  const FrameSize* frame = SizeAt(family, size);
  if (frame == nullptr || quality < 1 || quality > 3) return 0;
  return frame->rates[quality - 1];
}

std::string RecordingInformation(int family, int quality, int size) {
  std::string text = PagesText(kStrInformation);
  // A bad quality leaves out the rate sentence, while a bad size still adds it with a rate of 0.
  if (quality < 1 || quality > 3) return text;
  const long long rate = VideoBitRate(family, quality, size);
  // The rate is never negative: its unsigned conversion is filled as a decimal one.
  std::string format = PagesText(kStrVideoRate);
  const auto conversion = format.find("%u");
  if (conversion != std::string::npos) format[conversion + 1] = 'd';
  return text + zun::panel::FormatChecked(format, {rate});
}

bool NeedsSuggestion(int family, int size, int show_message) {
  const FrameSize* frame = SizeAt(family, size);
  return show_message != 0 && frame != nullptr && frame->width * frame->height >= kSuggestionPixels;
}

}  // namespace zun::pages
