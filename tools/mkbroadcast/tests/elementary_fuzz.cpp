// The elementary-stream readers on any input: they cut pictures and frames or refuse with
// a reason, and never read outside what they are given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "mkbroadcast/elementary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  std::string error;
  if (const auto video = zun::mkbroadcast::ReadVideo(input, &error)) {
    std::size_t total = 0;
    for (const auto& picture : video->pictures) total += picture.data.size();
    if (total > size) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  error.clear();
  if (const auto audio = zun::mkbroadcast::ReadAudio(input, &error)) {
    if (audio->frames.empty() || audio->frame_period_90khz == 0) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
