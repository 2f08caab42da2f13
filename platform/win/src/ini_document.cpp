/*
 * Parses a profile file into a flat list of lines, edits that list and writes it back. Parse()
 * classifies the lines through MakeLine(), which keeps the original text beside the extracted name
 * and value, so Serialize() can emit untouched lines from their text. A section is not an object
 * of its own but the run of lines from its header to the next one, found anew by FindSection() and
 * SectionEnd() in each lookup or edit. Indexes into the list therefore hold only until the next
 * insertion or removal.
 */
#include "ini_document.h"

#include "win/paths.h"

namespace zun::win {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The result is a view into the argument, so it must not outlive that text.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string Unquote(std::string_view value) {
  // The size check keeps a lone quote character from counting as both ends of a pair. One pair is
  // removed, and only if both ends match.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace

IniDocument::Line IniDocument::MakeLine(std::string text) {
  Line line;
  line.text = std::move(text);
  // Taken after the move, because the view must point into line.text; the name and value are
  // copied out of it before the line is returned.
  const std::string_view trimmed = Trim(line.text);
  if (trimmed.empty() || trimmed.front() == ';') return line;
  if (trimmed.front() == '[') {
    std::string_view name = trimmed.substr(1);
    // A header without a closing bracket is accepted with the rest of the line as its name; text
    // after the bracket is ignored, so "[ Video ] x" names Video.
    if (const size_t close = name.find(']'); close != std::string_view::npos) name = name.substr(0, close);
    line.kind = Kind::kSection;
    line.name = std::string(Trim(name));
    return line;
  }
  line.kind = Kind::kEntry;
  // The first '=' splits the line, so "a=b=c" has key a and value "b=c". Without one, the whole
  // line is a key with an empty value.
  const size_t equals = trimmed.find('=');
  line.name = std::string(Trim(trimmed.substr(0, equals)));
  if (equals != std::string_view::npos) line.value = std::string(Trim(trimmed.substr(equals + 1)));
  return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument document;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    document.byte_order_mark_ = true;
    text.remove_prefix(kUtf8Bom.size());
  }
  // The first line break decides the style for the whole file; a text without a break keeps the
  // default CRLF.
  if (const size_t newline = text.find('\n'); newline != std::string_view::npos)
    document.line_end_ = newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // The line end is stored once for the document, so a carriage return left here would be
    // written twice.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    document.lines_.push_back(MakeLine(std::string(line)));
    // A final newline puts start at the end of the text, so "a=1\n" gives one line and no empty
    // one after it.
    start = end + 1;
  }
  return document;
}

std::string IniDocument::Serialize() const {
  std::string text;
  if (byte_order_mark_) text += kUtf8Bom;
  for (const Line& line : lines_) {
    text += line.text;
    // The last line gets a line end too, even if the parsed text had none.
    text += line_end_;
  }
  return text;
}

// The first header with the name wins, so entries under a repeated header are not reached by key;
// SectionNames() still lists both.
size_t IniDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::kSection && EqualsIgnoreCase(lines_[i].name, section)) return i;
  return std::string::npos;
}

size_t IniDocument::SectionEnd(size_t header) const {
  size_t end = header + 1;
  while (end < lines_.size() && lines_[end].kind != Kind::kSection) ++end;
  return end;
}

// No value means that the section or key is missing; a key present without a value gives an empty
// string instead.
std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
  const size_t header = FindSection(section);
  if (header == std::string::npos) return std::nullopt;
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    if (lines_[i].kind == Kind::kEntry && EqualsIgnoreCase(lines_[i].name, key)) return Unquote(lines_[i].value);
  return std::nullopt;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_)
    if (line.kind == Kind::kSection) names.push_back(line.name);
  return names;
}

std::optional<std::vector<std::string>> IniDocument::KeyNames(std::string_view section) const {
  const size_t header = FindSection(section);
  if (header == std::string::npos) return std::nullopt;
  std::vector<std::string> names;
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    if (lines_[i].kind == Kind::kEntry) names.push_back(lines_[i].name);
  return names;
}

std::optional<std::vector<std::string>> IniDocument::SectionEntries(std::string_view section) const {
  const size_t header = FindSection(section);
  if (header == std::string::npos) return std::nullopt;
  std::vector<std::string> entries;
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
    if (lines_[i].kind != Kind::kEntry) continue;
    // Uses the line's own text, so quotes and blanks around '=' stay, unlike in Value().
    entries.push_back(std::string(Trim(lines_[i].text)));
  }
  return entries;
}

// Does not look for an existing section; callers come here after FindSection() has failed.
void IniDocument::AppendSection(std::string_view section, const std::vector<std::string>& entries) {
  std::string header = "[";
  header.append(section).append("]");
  lines_.push_back(MakeLine(header));
  for (const std::string& entry : entries) lines_.push_back(MakeLine(entry));
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  const std::string entry = std::string(key) + "=" + std::string(value);
  const size_t header = FindSection(section);
  if (header == std::string::npos) {
    AppendSection(section, {entry});
    return;
  }
  const size_t end = SectionEnd(header);
  // Ends up just after the last non-blank line, so a new key lands above the blank lines that
  // separate the next section. With the header at 0, a=1 at 1 and a blank at 2, it goes in at 2.
  size_t insert_at = header + 1;
  for (size_t i = header + 1; i < end; ++i) {
    // Rewrites the same first match that Value() reads; the rebuilt line loses its indentation and
    // any blanks around '='.
    if (lines_[i].kind == Kind::kEntry && EqualsIgnoreCase(lines_[i].name, key)) {
      // Keep the key as it is spelt in the file.
      lines_[i] = MakeLine(lines_[i].name + "=" + std::string(value));
      return;
    }
    if (!Trim(lines_[i].text).empty()) insert_at = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), MakeLine(entry));
}

void IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const size_t header = FindSection(section);
  if (header == std::string::npos) return;
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
    if (lines_[i].kind == Kind::kEntry && EqualsIgnoreCase(lines_[i].name, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      // The erase has shifted the following lines, so end is stale and the loop must not continue.
      return;
    }
  }
}

void IniDocument::DeleteSection(std::string_view section) {
  const size_t header = FindSection(section);
  if (header == std::string::npos) return;
  // Comments and blank lines up to the next header go with the section.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
               lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
}

void IniDocument::ReplaceSection(std::string_view section, const std::vector<std::string>& entries) {
  const size_t header = FindSection(section);
  if (header == std::string::npos) {
    AppendSection(section, entries);
    return;
  }
  const size_t end = SectionEnd(header);
  std::vector<Line> replacement;
  for (const std::string& entry : entries) replacement.push_back(MakeLine(entry));
  // The header line stays as it was written, and its index remains valid because only later lines
  // are removed. Comments and blank lines in the body are dropped with the entries.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header + 1),
               lines_.begin() + static_cast<std::ptrdiff_t>(end));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(header + 1), replacement.begin(), replacement.end());
}

}  // namespace zun::win
