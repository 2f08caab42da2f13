/*
 * Decides how large a dump may be on a drive and when it is complete. FreeMegabytes turns the free
 * bytes into whole megabytes, which DumpDriveItem and DumpSizesFor take to build the list text and
 * the size range.
 */
#include "pages/dump_model.h"

#include <algorithm>

#include "pages/pages_strings.h"
#include "pages/recording_model.h"
#include "panel/panel_rules.h"

namespace zun::pages {
namespace {

constexpr std::uint64_t kMegabyte = 1048576;
constexpr UINT kStrInsufficient = 61280;
constexpr UINT kStrAvailable = 61281;

}  // namespace

// With 100 MiB free, 60 remain after the reserve; an unknown drive counts as full.
int FreeMegabytes(std::optional<std::uint64_t> free_bytes) {
  if (!free_bytes || *free_bytes <= kDiskReserve) return 0;
  const std::uint64_t mb = (*free_bytes - kDiskReserve) / kMegabyte;
  return static_cast<int>(std::min<std::uint64_t>(mb, 0x7FFFFFFF));
}

std::string DumpDriveItem(char letter, int free_mb) {
  std::string item = {letter, ':', '\\'};
  if (free_mb >= kDumpMinMb)
    return item + zun::panel::FormatChecked(PagesText(kStrAvailable), {static_cast<long long>(free_mb)});
  return item + PagesText(kStrInsufficient);
}

DumpSizes DumpSizesFor(int free_mb) {
  if (free_mb < kDumpMinMb) return {};
  return {kDumpMinMb, std::min(free_mb, kDumpMaxMb), true};
}

// Relies on the item starting with the root, such as "C:\", as DumpDriveItem builds it.
std::string DumpPathOf(const std::string& item) {
  return item.substr(0, 3) + kDumpFileName;
}

int WrittenMegabytes(LONGLONG bytes) {
  return bytes <= 0 ? 0 : static_cast<int>(bytes / static_cast<LONGLONG>(kMegabyte));
}

// Part of a megabyte does not count, and a chosen size of 0 never finishes.
bool DumpFinished(LONGLONG bytes, int chosen_mb) {
  return chosen_mb > 0 && WrittenMegabytes(bytes) >= chosen_mb;
}

}  // namespace zun::pages
