// The seeds of eit_assembly_fuzz, cut from the guide captures at build time:
// `eit_fuzz_seeds SEED_FOLDER STREAMS_FOLDER`. Runs of guide packets that begin with a
// present/following or schedule section, and whole sections of the services the target
// lists (so their events and descriptors are read and stored).
#include <cstdint>
#include <filesystem>

#include "zun/testing/fuzz_seeds.h"

namespace {

using zun::testing::Bytes;
using zun::testing::FirstSection;
using zun::testing::PacketsFromTable;
using zun::testing::ReadCapture;
using zun::testing::WriteSeed;

constexpr std::uint16_t kEitPid = 0x12;
constexpr std::uint8_t kPresentFollowing = 0x4E, kPresentFollowingOther = 0x4F, kSchedule = 0x50;
// Services of the captures that assembly_fuzz.cpp lists in EIT.ini.
constexpr std::uint16_t kServiceA = 8801, kServiceB = 1025, kOtherServiceB = 257;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) zun::testing::SeedFailure("usage: eit_fuzz_seeds SEED_FOLDER STREAMS_FOLDER");
  const std::filesystem::path folder = argv[1];
  const Bytes eit_a = ReadCapture(argv[2], "eit-a.ts");
  const Bytes eit_b = ReadCapture(argv[2], "eit-b.ts");
  WriteSeed(folder, "packets-present-following-a", PacketsFromTable(eit_a, kEitPid, kPresentFollowing, 12));
  WriteSeed(folder, "packets-present-following-b", PacketsFromTable(eit_b, kEitPid, kPresentFollowing, 12));
  WriteSeed(folder, "packets-schedule-b", PacketsFromTable(eit_b, kEitPid, kSchedule, 16));
  WriteSeed(folder, "section-present-following-a", FirstSection(eit_a, kEitPid, kPresentFollowing, kServiceA));
  WriteSeed(folder, "section-present-following-b", FirstSection(eit_b, kEitPid, kPresentFollowing, kServiceB));
  WriteSeed(folder, "section-schedule-b", FirstSection(eit_b, kEitPid, kSchedule, kServiceB));
  WriteSeed(folder, "section-other-multiplex-b", FirstSection(eit_b, kEitPid, kPresentFollowingOther, kOtherServiceB));
  return 0;
}
