/*
 * Translates between preview menu commands and the size number kept in the profile, and handles
 * the auto-load setting and panning steps. Both translations search one table, and the settings
 * are read from the profile at each call instead of being cached.
 */
#include "album/preview.h"

#include "album/profile.h"

namespace zun::album {
namespace {

constexpr char kSizeValue[] = "LargePictureShowSize";
constexpr char kAutoLoadValue[] = "AutoLoad";

struct SizeCommand {
  UINT command;
  int size;
};
// Commands and sizes must each stay unique here, so that the two lookups undo each other.
constexpr SizeCommand kSizeCommands[] = {
    {kCmdPreviewAuto, 1}, {kCmdPreviewFull, 0}, {kCmdPreviewHalf, 2}, {kCmdPreviewQuarter, 4}, {kCmdPreviewEighth, 8},
};

}  // namespace

std::optional<int> PreviewSizeOfCommand(UINT command) {
  for (const SizeCommand& entry : kSizeCommands) {
    if (entry.command == command) return entry.size;
  }
  return std::nullopt;
}

UINT PreviewCommandOfSize(int size) {
  for (const SizeCommand& entry : kSizeCommands) {
    if (entry.size == size) return entry.command;
  }
  // Zero stands for a size that no command has.
  return 0;
}

int ReadPreviewSize() {
  // A missing value counts as 1, the size of kCmdPreviewAuto.
  return static_cast<int>(ReadProfileInt(kSizeValue).value_or(1));
}

bool ApplyPreviewSizeCommand(UINT command) {
  const std::optional<int> size = PreviewSizeOfCommand(command);
  // An unknown command leaves the stored size alone.
  if (!size) return false;
  WriteProfileInt(kSizeValue, static_cast<DWORD>(*size));
  return true;
}

bool AutoLoadChecked() {
  return ReadProfileInt(kAutoLoadValue).value_or(0) != 0;
}

void ToggleAutoLoad() {
  WriteProfileInt(kAutoLoadValue, ReadProfileInt(kAutoLoadValue).value_or(1) != 0 ? 0 : 1);
}

PanStep PanStepOf(POINT last, POINT now) {
  PanStep step;
  step.x = last.x - now.x;
  step.y = last.y - now.y;
  step.moved = step.x > 0 || step.y > 0;
  return step;
}

}  // namespace zun::album
