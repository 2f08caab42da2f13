// Fuzzes the EIT section assembly and event parsing with arbitrary packet runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "eit/collector.h"
#include "eit/section_parser.h"
#include "systems/crc32.h"
#include "win/profile.h"
#include "zun/testing/scratch_folder.h"

namespace {

// The services collected in each mode: 1 and 0, and those of the seeds cut from the guide
// captures (eit_fuzz_seeds.cpp), so that their sections are stored and their events read.
void ListServices(const char* section, std::initializer_list<const char*> services) {
  WritePrivateProfileString(section, "Count", std::to_string(services.size()).c_str(), zun::eit::kEitIniFile);
  int index = 0;
  for (const char* service : services)
    WritePrivateProfileString(section, std::to_string(index++).c_str(), service, zun::eit::kEitIniFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // EIT.ini in a Windows folder of the target's own, never in the user's settings.
  static const zun::testing::ScratchFolder windows("zun-eit-fuzz");
  static bool listed = [] {
    ::setenv("ZUN_WINDIR", windows.path().c_str(), 1);
    ListServices(zun::eit::kPresentFollowingSection, {"1", "0", "8801", "1025"});
    ListServices(zun::eit::kScheduleSection, {"1", "1025"});
    return true;
  }();
  (void)listed;
  zun::eit::Collector collector;
  std::span<const uint8_t> input(data, size);
  // The sample as it comes, to a collection of each mode, then each section the input holds
  // offered whole.
  collector.HandleSample(input);
  zun::eit::Collector schedule;
  schedule.SetMode(zun::eit::CollectionMode::kSchedule);
  schedule.HandleSample(input);
  collector.DispatchSection(input);
  // The input made a well-formed section (its length field and CRC set), so the event and
  // descriptor parsing behind the CRC check is reached too.
  constexpr size_t kMaxSection = 4096;
  constexpr size_t kLengthFieldEnd = 3;
  std::vector<uint8_t> section(data, data + std::min(size, kMaxSection));
  if (section.size() >= zun::eit::kSectionHeaderSize + zun::eit::kCrcSize) {
    const size_t length = section.size() - kLengthFieldEnd;
    section[1] = static_cast<uint8_t>((section[1] & 0xF0) | (length >> 8));
    section[2] = static_cast<uint8_t>(length & 0xFF);
    const size_t body = section.size() - zun::eit::kCrcSize;
    const uint32_t crc = zun::systems::Crc32Mpeg2(std::span<const uint8_t>(section.data(), body));
    for (size_t i = 0; i < zun::eit::kCrcSize; ++i) section[body + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    collector.DispatchSection(section);
  }
  collector.SetMode(zun::eit::CollectionMode::kSchedule);
  collector.DispatchSection(input);
  collector.DispatchSection(section);
  return 0;
}
