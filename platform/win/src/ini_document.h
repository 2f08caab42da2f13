// The text of a profile (.ini) file, kept line by line so that a write changes only the
// lines it must and leaves comments, blank lines and unknown text as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zun::win {

class IniDocument {
 public:
  // Never fails: every byte sequence is a document (lines that are neither a section
  // header nor a key stay as they are).
  static IniDocument Parse(std::string_view text);
  std::string Serialize() const;

  // The value of `key` in `section` (first match, case ignored), without surrounding
  // blanks and without one pair of enclosing quotes.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  std::vector<std::string> SectionNames() const;
  // Key names of the section; empty when the section is missing.
  std::optional<std::vector<std::string>> KeyNames(std::string_view section) const;
  // The section's entries as "key=value" texts.
  std::optional<std::vector<std::string>> SectionEntries(std::string_view section) const;

  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  void DeleteKey(std::string_view section, std::string_view key);
  void DeleteSection(std::string_view section);
  // Replaces every entry of the section with `entries` ("key=value" texts).
  void ReplaceSection(std::string_view section, const std::vector<std::string>& entries);

 private:
  enum class Kind { kOther, kSection, kEntry };
  struct Line {
    std::string text;
    Kind kind = Kind::kOther;
    std::string name;   // section name or key
    std::string value;  // raw value, blanks trimmed
  };
  static Line MakeLine(std::string text);
  // Index of the first header of `section`, or npos.
  size_t FindSection(std::string_view section) const;
  // One past the last line of the section that starts at `header`.
  size_t SectionEnd(size_t header) const;
  void AppendSection(std::string_view section, const std::vector<std::string>& entries);

  std::vector<Line> lines_;
  std::string line_end_ = "\r\n";
  bool byte_order_mark_ = false;
};

}  // namespace zun::win
