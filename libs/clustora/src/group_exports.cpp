// The exports: the loaded group file (the library's one piece of state), building and
// writing groups, and the records' allocation and release.
#include <optional>
#include <span>
#include <string>

#include "clustora/clustora.h"
#include "group_internal.h"
#include "win/export_boundary.h"
#include "win/files.h"
#include "win/paths.h"

namespace {

using zun::clustora::AllocateRecord;
using zun::clustora::ReleaseBlock;

// A file of exactly this size holds no groups.
constexpr std::size_t kEmptyFileBytes = 28;

// The group file loaded by OpenGroupDataBaseFile, until it is built or discarded.
std::optional<std::string>& LoadedImage() {
  static std::optional<std::string> image;
  return image;
}

std::span<const std::uint8_t> BytesOf(const std::string& image) {
  return {reinterpret_cast<const std::uint8_t*>(image.data()), image.size()};
}

}  // namespace

extern "C" {

void OpenGroupDataBaseFile(const char* path) {
  if (path == nullptr) return;
  zun::win::AtExportBoundary([&] {
    DWORD error = ERROR_SUCCESS;
    auto contents = zun::win::ReadWholeFile(zun::win::HostPath(path), error);
    if (!contents) return;  // a file that cannot be read changes nothing
    auto& image = LoadedImage();
    if (contents->size() == kEmptyFileBytes || !zun::clustora::IsGroupImage(BytesOf(*contents))) {
      image.reset();
      return;
    }
    image = std::move(contents);
  });
}

int GetGroupNumb(void) {
  const auto& image = LoadedImage();
  return image ? zun::clustora::GroupCountOf(BytesOf(*image)) : 0;
}

int GetGroupInfo(GroupIndex* index) {
  auto& image = LoadedImage();
  if (!image) return 1;
  if (index == nullptr) return 0;
  const int result = zun::win::AtExportBoundary(0, [&] { return zun::clustora::BuildGroups(BytesOf(*image), *index); });
  image.reset();
  return result;
}

int WriteGroupDataBaseFile(const char* path, const GroupIndex* index) {
  LoadedImage().reset();
  if (path == nullptr || index == nullptr) return 0;
  return zun::win::AtExportBoundary(0, [&] {
    // An index whose lists do not hold what their counts say is not written, and the old
    // file stays.
    const auto image = zun::clustora::BuildGroupImage(*index);
    if (!image) return 0;
    const DWORD error = zun::win::ReplaceFileContents(zun::win::HostPath(path),
                                                      {reinterpret_cast<const char*>(image->data()), image->size()});
    if (error != ERROR_SUCCESS) SetLastError(error);
    return error == ERROR_SUCCESS ? 1 : 0;
  });
}

void FreeGroupIndex(GroupIndex* index) {
  if (index == nullptr) return;
  for (GroupEntry* group = index->firstGroup; group != nullptr;) {
    GroupEntry* next = group->next;
    zun::clustora::ReleaseGroup(group);
    group = next;
  }
  *index = GroupIndex{};
}

void FreeOneGroup(void* block) {
  ReleaseBlock(block);
}
void FreeOneGProgram(void* block) {
  ReleaseBlock(block);
}

GroupEntry* NewOneGroup(void) {
  return AllocateRecord<GroupEntry>();
}
GroupProgramRef* NewOneGProgram(void) {
  return AllocateRecord<GroupProgramRef>();
}
GroupIndex* NewGroupIndex(void) {
  return AllocateRecord<GroupIndex>();
}

}  // extern "C"
