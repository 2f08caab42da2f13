// The Add Program dialog's listing without a window: the programs of the page that the
// current group does not hold (at most 1024), their check marks, and OK, which appends the
// checked ones to the current group (making one named after the page when there is none).
#pragma once

#include <string>
#include <vector>

#include "chanvault/records.h"
#include "clustora/records.h"

namespace zun::guide {

inline constexpr int kAddProgramEntries = 1024;

// The item images of the dialog's image list.
enum AddProgramImage : int {
  kImageUnchecked = 0,
  kImageChecked = 1,
  kImageLocked = 2,
  kImageScrambled = 3,
  kImageTv = 4,
  kImageRadio = 5,
};

struct AddProgramEntry {
  int program_number = 0;
  int category = kImageTv;
  std::string name;
  bool checked = false;
};

class AddProgramListing {
 public:
  // `first`: the full program list of the page (along the next links).
  AddProgramListing(const FreqProgram* first, const GroupEntry* current_group);

  const std::vector<AddProgramEntry>& Entries() const { return entries_; }
  // Flips an entry's mark; indices outside the table are ignored.
  void Toggle(int index);
  // "%4d" of the program number.
  static std::string NumberText(int number);

  // Appends the checked programs, in list order, to the current group; without one a new
  // group of the page becomes current, of the active table's kind (1 with the all-channel
  // table, else 0). Nothing without a page. False when nothing was added.
  bool Apply(GroupIndex& groups, const FreqPage* page, bool all_channel_table) const;

 private:
  std::vector<AddProgramEntry> entries_;
};

}  // namespace zun::guide
