// Profile-file reader: any bytes parse, every query answers, and writing the document
// back out and reading it again gives the same answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ini_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zun::win::IniDocument;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IniDocument document = IniDocument::Parse(text);
  // Taken before the edits, so the later emptiness test asks whether the input itself had
  // sections, whatever SetValue adds.
  const auto sections = document.SectionNames();
  for (const auto& section : sections) {
    const auto keys = document.KeyNames(section);
    // A name the document has just listed must lead to its keys, even if the section holds none.
    if (!keys) std::abort();
    for (const auto& key : *keys) (void)document.Value(section, key);
    (void)document.SectionEntries(section);
  }
  document.SetValue("HW_INFO", "nVolume", "42");
  // The key is not nVolume, so the 42 checked below holds even when the input's first section is
  // HW_INFO.
  document.SetValue(sections.empty() ? "A" : sections.front(), "Added", "1");
  const IniDocument reread = IniDocument::Parse(document.Serialize());
  if (reread.Value("HW_INFO", "nVolume") != std::optional<std::string>("42")) std::abort();
  if (reread.SectionNames() != document.SectionNames()) std::abort();
  if (!sections.empty()) {
    document.DeleteSection(sections.front());
    // The entry "y" has no equals sign, so a bare line goes through writing and parsing too.
    document.ReplaceSection("B", {"x=1", "y"});
    (void)IniDocument::Parse(document.Serialize());
  }
  return 0;
}
