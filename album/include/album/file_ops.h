// The browser's own clipboard of picture paths, and pasting and deleting picture files.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zun::album {

struct AlbumClipboard {
  std::vector<std::string> paths;
  bool cut = false;
  bool Empty() const { return paths.empty(); }
};

// What a paste asks the user and tells them.
class PastePrompts {
 public:
  virtual ~PastePrompts() = default;
  // "already existed! Overwrite the file?": true for OK.
  virtual bool AskOverwrite(const std::string& target) = 0;
  virtual void AccessDenied(const std::string& target) = 0;
};

enum class PasteResult { Done, Cancelled };

// Pastes every clipboard path into `target_folder` (ending in a separator). A copy
// overwrites; a cut copies and deletes its source only after the copy succeeded, and a cut
// file pasted into its own folder stays as it is. Cancel at an overwrite question stops at
// once (what was pasted stays). After a cut the clipboard is emptied.
PasteResult Paste(AlbumClipboard& clipboard, const std::string& target_folder, PastePrompts& prompts);

// Deletes the files, at once with `true_delete`, else into the user's trash (from where
// they can be restored); `step` runs after each. Failures are passed over.
void DeleteFiles(const std::vector<std::string>& paths, bool true_delete, const std::function<void()>& step);

}  // namespace zun::album
