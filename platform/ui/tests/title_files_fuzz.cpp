// Fuzz target: the window-title folder as other processes of the user may leave it. The
// input describes entries (a name, then the content) separated by NUL bytes; the
// registry then looks up titles and reads every entry, as FindWindow does.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "title_registry.h"

namespace {

namespace fs = std::filesystem;

// The folder the entries are written to, removed when the fuzzer exits.
struct ScratchFolder {
  ScratchFolder() : path(fs::temp_directory_path() / ("zun_title_fuzz." + std::to_string(getpid()))) {
    fs::create_directories(path);
    fs::permissions(path, fs::perms::owner_all);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

const fs::path& Folder() {
  static const ScratchFolder folder;
  return folder.path;
}

// Entry names stay inside the folder: no separators, no "." or "..".
std::string SafeName(std::string_view name) {
  std::string safe;
  for (char c : name) safe.push_back(c == '/' ? '_' : c);
  if (safe.empty() || safe == "." || safe == "..") safe.insert(0, "x");
  return safe.substr(0, 200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& folder = Folder();
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) fs::remove_all(item.path(), ec);

  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string first_title;
  while (!input.empty()) {
    const auto name_end = input.find('\0');
    const std::string name = SafeName(input.substr(0, name_end));
    input.remove_prefix(name_end == std::string_view::npos ? input.size() : name_end + 1);
    const auto content_end = input.find('\0');
    const std::string_view content = input.substr(0, content_end);
    input.remove_prefix(content_end == std::string_view::npos ? input.size() : content_end + 1);
    std::ofstream(folder / name, std::ios::binary) << content;
    if (first_title.empty()) first_title = content;
  }

  zun::ui::detail::TitleRegistry registry(folder);
  for (const auto& entry : registry.Find(first_title)) (void)registry.TitleOf(entry.process, entry.number);
  return 0;
}
