#include "win/module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "win/paths.h"
#include "win/strings.h"
#include "zun/testing/damaged_library.h"
#include "zun/testing/test_paths.h"

// The program or module built beside these tests.
static const std::string kTestModule = zun::testing::ProgramPath("libwin_test_module.so").string();

namespace fs = std::filesystem;

namespace {

using Answer = int (*)();

TEST(Modules, LoadLookUpAndFreeALibrary) {
  const fs::path library = kTestModule;
  HMODULE module = LoadLibrary(library.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetModuleHandle(library.c_str()), module);

  const auto answer = reinterpret_cast<Answer>(GetProcAddress(module, "ZunTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // The library registered its strings under its own handle when it was loaded.
  char text[64];
  EXPECT_EQ(LoadString(module, 1, text, sizeof text), 20);
  EXPECT_STREQ(text, "from the test module");
  EXPECT_EQ(LoadString(nullptr, 1, text, sizeof text), 0);  // not the program's

  char name[1024];
  EXPECT_EQ(GetModuleFileName(module, name, sizeof name), library.string().size());
  EXPECT_EQ(name, library.string());

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandle(library.c_str()), nullptr);  // unloaded, and its strings with it
  EXPECT_EQ(LoadString(module, 1, text, sizeof text), 0);
}

TEST(Modules, LoadsFromADrivePathWhateverTheCase) {
  const fs::path skins = zun::win::DriveRoot('C') / "ZunTVDVBT" / "Skin";
  fs::create_directories(skins);
  fs::copy_file(kTestModule, skins / "Blue.skn");
  HMODULE module = LoadLibrary("c:\\zuntvdvbt\\skin\\BLUE.SKN");
  ASSERT_NE(module, nullptr);
  char name[1024];
  GetModuleFileName(module, name, sizeof name);
  EXPECT_STREQ(name, "C:\\ZunTVDVBT\\Skin\\Blue.skn");
  EXPECT_TRUE(FreeLibrary(module));

  EXPECT_EQ(LoadLibrary("C:\\ZunTVDVBT\\Skin\\Missing.skn"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// A library cut short is refused before it is mapped: loading it would fault on the pages
// the file lacks. The whole file loads.
TEST(Modules, RefusesALibraryCutShort) {
  std::ifstream in(kTestModule, std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const fs::path folder = zun::win::DriveRoot('C') / "Cut";
  fs::create_directories(folder);
  // Cuts within the header and within the segments the loader maps, however the linker laid
  // them out.
  const std::size_t loaded_end = zun::testing::LoadedSegmentsEnd(whole);
  ASSERT_GT(loaded_end, 1000u);
  for (const std::size_t cut :
       {std::size_t{0}, std::size_t{40}, std::size_t{64}, std::size_t{1000}, loaded_end / 2, loaded_end - 1}) {
    SCOPED_TRACE(cut);
    const std::string name = "cut" + std::to_string(cut) + ".so";
    std::ofstream(folder / name, std::ios::binary) << whole.substr(0, cut);
    EXPECT_FALSE(zun::win::IsWholeLibraryFile(folder / name));
    EXPECT_EQ(LoadLibrary(("C:\\Cut\\" + name).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  }
  std::ofstream(folder / "whole.so", std::ios::binary) << whole;
  EXPECT_TRUE(zun::win::IsWholeLibraryFile(folder / "whole.so"));
  HMODULE module = LoadLibrary("C:\\Cut\\whole.so");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

// A library whose bytes are all there but whose relocation table has a few flipped bits is
// refused before it is mapped: the loader would write outside the image (a damaged place),
// look a symbol up past the symbol table, or leave a pointer aimed outside the image.
TEST(Modules, RefusesALibraryWithDamagedRelocations) {
  using zun::testing::RelocationField;
  std::ifstream in(kTestModule, std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(zun::win::IsWholeLibraryImage(std::as_bytes(std::span(whole.data(), whole.size()))));
  const fs::path folder = zun::win::DriveRoot('C') / "Damaged";
  fs::create_directories(folder);
  const struct {
    const char* name;
    RelocationField field;
    int bit;
  } kDamage[] = {
      {"place44", RelocationField::Place, 44},   {"place30", RelocationField::Place, 30},
      {"place20", RelocationField::Place, 20},   {"symbol20", RelocationField::Symbol, 20},
      {"symbol12", RelocationField::Symbol, 12}, {"addend40", RelocationField::Addend, 40},
      {"addend24", RelocationField::Addend, 24},
  };
  for (const auto& damage : kDamage) {
    SCOPED_TRACE(damage.name);
    const std::string damaged = zun::testing::WithFlippedRelocationBits(whole, damage.field, damage.bit);
    ASSERT_EQ(damaged.size(), whole.size());
    EXPECT_FALSE(zun::win::IsWholeLibraryImage(std::as_bytes(std::span(damaged.data(), damaged.size()))));
    const std::string name = std::string(damage.name) + ".so";
    std::ofstream(folder / name, std::ios::binary) << damaged;
    EXPECT_FALSE(zun::win::IsWholeLibraryFile(folder / name));
    EXPECT_EQ(LoadLibrary(("C:\\Damaged\\" + name).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  }
}

// Every library and program the build made passes the check: it refuses damage, never a
// library the loader maps as it should.
TEST(Modules, EveryLibraryOfTheBuildPassesTheCheck) {
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(zun::testing::BinaryDir() / "bin")) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".so" && extension != ".ax" && extension != ".skn")) continue;
    EXPECT_TRUE(zun::win::IsWholeLibraryFile(entry.path())) << entry.path();
    ++checked;
  }
  EXPECT_TRUE(zun::win::IsWholeLibraryFile(kTestModule));
  EXPECT_GT(checked, 0);
}

TEST(Modules, ProgramFileNameAndTruncation) {
  char name[1024];
  const DWORD length = GetModuleFileName(nullptr, name, sizeof name);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(fs::path(name).filename(), "win_tests");
  EXPECT_EQ(GetModuleHandle(nullptr), zun::win::ThisModule());

  char small[5];
  EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(name, 4));
}

}  // namespace
