// The file exports: a table file is read whole and decoded in memory; a table is encoded
// whole in memory and then replaces the file in one step, so the old file is never lost.
#include <string_view>

#include "chanvault/chanvault.h"
#include "table_internal.h"
#include "win/export_boundary.h"
#include "win/files.h"
#include "win/paths.h"

namespace {

constexpr std::string_view kDefaultTablePath = "c:\\frequence.tbl";

}  // namespace

extern "C" {

FreqTable* GetDataFromFile(const char* path) {
  if (path == nullptr) return nullptr;
  return zun::win::AtExportBoundary<FreqTable*>(nullptr, [&]() -> FreqTable* {
    DWORD error = ERROR_SUCCESS;
    const auto image = zun::win::ReadWholeFile(zun::win::HostPath(path), error);
    if (!image) return nullptr;
    return zun::chanvault::ParseTableImage({reinterpret_cast<const std::uint8_t*>(image->data()), image->size()});
  });
}

int WriteDataIntoFile(const FreqTable* table, const char* path) {
  if (table == nullptr || path == nullptr) return 0;
  return zun::win::AtExportBoundary(0, [&] {
    // A table whose lists do not hold what their counts say is not written: the old file
    // stays rather than being replaced by a file that misstates its records.
    const auto image = zun::chanvault::BuildTableImage(*table);
    if (!image) {
      SetLastError(ERROR_INVALID_DATA);
      return 0;
    }
    const std::string_view name = *path != '\0' ? std::string_view(path) : kDefaultTablePath;
    const DWORD error = zun::win::ReplaceFileContents(zun::win::HostPath(name),
                                                      {reinterpret_cast<const char*>(image->data()), image->size()});
    if (error != ERROR_SUCCESS) SetLastError(error);
    return error == ERROR_SUCCESS ? 1 : 0;
  });
}

}  // extern "C"
