// Fuzzes the EIT section assembly and event parsing with arbitrary packet runs.
#include <cstddef>
#include <cstdint>
#include <span>

#include "eit/collector.h"
#include "win/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool listed = [] {
    WritePrivateProfileString(zun::eit::kPresentFollowingSection, "Count", "2", zun::eit::kEitIniFile);
    WritePrivateProfileString(zun::eit::kPresentFollowingSection, "0", "1", zun::eit::kEitIniFile);
    WritePrivateProfileString(zun::eit::kPresentFollowingSection, "1", "0", zun::eit::kEitIniFile);
    return true;
  }();
  (void)listed;
  zun::eit::Collector collector;
  std::span<const uint8_t> input(data, size);
  // The sample as it comes, then each section the input holds offered whole.
  collector.HandleSample(input);
  collector.DispatchSection(input);
  collector.SetMode(zun::eit::CollectionMode::kSchedule);
  collector.DispatchSection(input);
  return 0;
}
