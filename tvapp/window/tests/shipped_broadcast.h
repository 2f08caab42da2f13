// A broadcast folder of a screen test's own beside its run: the shipped multiplexes (linked)
// and group file, and the shipped channel table as the test changes it. Header only: the
// screen tests that use it link Chanvault.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "chanvault/chanvault.h"
#include "zun/testing/test_paths.h"

// The folder `name` in the scratch folder, for `run-main.sh --broadcast`; empty when the
// shipped table cannot be read or `edit` refuses it.
inline std::filesystem::path ShippedBroadcastWithTable(const std::string& name,
                                                       const std::function<bool(FreqTable&)>& edit) {
  namespace fs = std::filesystem;
  const fs::path shipped = zun::testing::BinaryDir() / "broadcast";
  const fs::path folder = zun::testing::ScratchDir() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(shipped)) {
    if (entry.path().extension() == ".ts") fs::create_symlink(entry.path(), folder / entry.path().filename());
  }
  fs::copy_file(shipped / "GroupTable.lst", folder / "GroupTable.lst");
  FreqTable* table = GetDataFromFile((shipped / "Chanvault.tbl").c_str());
  if (table == nullptr) return {};
  const bool edited = edit(*table);
  if (edited) WriteDataIntoFile(table, (folder / "Chanvault.tbl").c_str());
  DeleTable(table);
  return edited ? folder : fs::path();
}
