#include "pages/skin_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "win/paths.h"

namespace zun::pages {
namespace {

TEST(SkinChoice, ItemsRoundTripToTheirFiles) {
  struct Case {
    const char* file;
    const char* item;
  };
  for (const Case& c : {Case{"blue.skn", "blue Skin"}, Case{"black.skn", "black Skin"},
                        Case{"my dark skin.skn", "my dark skin Skin"}, Case{"a.b.skn", "a.b Skin"}}) {
    EXPECT_EQ(SkinItemText(c.file, " Skin"), c.item);
    EXPECT_EQ(SkinFileOfItem(c.item, " Skin"), c.file);
  }
}

void Touch(const std::filesystem::path& file) {
  std::ofstream(file) << "x";
}

// The list is sorted by name without regard to case (apple before Black before blue),
// whatever order the folder gives; none of these files is a library, so none is usable.
TEST(SkinChoice, ListsTheSkinFilesByNameAndChoosesTheStoredOneWithoutRegardToCase) {
  const std::filesystem::path folder = zun::win::HostPath("C:\\Zun") / "Skins";
  std::filesystem::create_directories(folder);
  for (const char* name : {"blue.skn", "with blank.skn", "Black.SKN", "apple.skn", "notes.txt", "skn"})
    Touch(folder / name);
  std::filesystem::create_directories(folder / "folder.skn");

  struct Case {
    const char* stored;
    const char* chosen;
  };
  for (const Case& c : {Case{"black.skn", "Black.SKN"}, Case{"BLUE.skn", "blue.skn"},
                        Case{"C:\\elsewhere\\with blank.skn", "with blank.skn"}}) {
    const SkinList list = ListSkins("C:\\Zun", c.stored);
    EXPECT_EQ(list.files, (std::vector<std::string>{"apple.skn", "Black.SKN", "blue.skn", "with blank.skn"}));
    EXPECT_EQ(list.usable, std::vector<bool>(4, false));
    ASSERT_GE(list.chosen, 0);
    EXPECT_EQ(list.files[static_cast<size_t>(list.chosen)], c.chosen) << c.stored;
  }
  // A stored name that is not there chooses the first item.
  EXPECT_EQ(ListSkins("C:\\Zun", "gone.skn").chosen, 0);
}

TEST(SkinChoice, AnInstallFolderWithoutSkinsListsNothing) {
  const SkinList list = ListSkins("C:\\Nowhere", "blue.skn");
  EXPECT_TRUE(list.files.empty());
  EXPECT_EQ(list.chosen, 0);
}

}  // namespace
}  // namespace zun::pages
