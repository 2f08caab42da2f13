/*
 * Converts a registry between its line-based text form and a map of keys, and looks up and edits
 * the keys in that map. Parse walks the text line by line and counts what it cannot read;
 * Serialize writes the map out in the form Parse reads. The map is keyed by the lower-cased path
 * while a key keeps its own spelling, so lookups ignore case. Create adds missing parents, and the
 * sub-key functions rely on paths with a common prefix lying next to each other in the map.
 */
#include "registry_data.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "win/paths.h"

namespace zun::win {
namespace {

constexpr std::string_view kHeader = "ZUN-REGISTRY 1";
constexpr std::string_view kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// A newline in a value becomes \x0a, so an entry stays on one line. `c` is unsigned so that bytes
// from 0x80 up do not look like control characters.
void AppendEscaped(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted, escaped text at the front of `text` and removes it from `text`.
std::optional<std::string> TakeQuoted(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string result;
  size_t i = 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      // Leaves what follows the closing quote: from "IsRun"=dword:00000001 the caller gets IsRun
      // and keeps =dword:00000001. On failure `text` is untouched.
      text.remove_prefix(i + 1);
      return result;
    }
    if (c != '\\') {
      result += c;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const char next = text[i + 1];
    if (next == '\\' || next == '"') {
      result += next;
      i += 2;
    } else if (next == 'x' && i + 3 < text.size() && HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
      result += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
      i += 4;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<DWORD> ParseHex32(std::string_view text) {
  // Eight digits fill 32 bits exactly, so the value cannot overflow.
  if (text.empty() || text.size() > 8) return std::nullopt;
  DWORD value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<DWORD>(digit);
  }
  return value;
}

std::optional<DWORD> ParseDecimal(std::string_view text) {
  // Ten digits fit in 64 bits, so the range check after the loop sees the true value: 4294967296
  // is refused and does not wrap to 0.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<DWORD>(value);
}

// "dword:0000000a", "str(1):\"...\"" or "hex(3):01,02".
std::optional<RegistryValue> ParseData(std::string_view text) {
  RegistryValue value;
  if (text.substr(0, 6) == "dword:") {
    const std::optional<DWORD> number = ParseHex32(text.substr(6));
    if (!number) return std::nullopt;
    value.type = 4;
    // Stored lowest byte first: 0000000a becomes the bytes 0a 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) value.data += static_cast<char>((*number >> shift) & 0xFF);
    return value;
  }
  const bool is_string = text.substr(0, 4) == "str(";
  if (!is_string && text.substr(0, 4) != "hex(") return std::nullopt;
  text.remove_prefix(4);
  const size_t close = text.find("):");
  if (close == std::string_view::npos) return std::nullopt;
  const std::optional<DWORD> type = ParseDecimal(text.substr(0, close));
  if (!type) return std::nullopt;
  value.type = *type;
  text.remove_prefix(close + 2);
  if (is_string) {
    std::optional<std::string> data = TakeQuoted(text);
    if (!data || !text.empty()) return std::nullopt;
    value.data = std::move(*data);
    return value;
  }
  // No digits at all is valid and gives empty data, but a comma must be followed by another byte,
  // so "01,02," fails.
  while (!text.empty()) {
    if (text.size() < 2 || HexDigit(text[0]) < 0 || HexDigit(text[1]) < 0) return std::nullopt;
    value.data += static_cast<char>(HexDigit(text[0]) * 16 + HexDigit(text[1]));
    text.remove_prefix(2);
    if (!text.empty()) {
      if (text.front() != ',' || text.size() == 1) return std::nullopt;
      text.remove_prefix(1);
    }
  }
  return value;
}

// "ROOT\a\b" with a known root and non-empty components.
bool ValidKeyPath(std::string_view path) {
  const size_t slash = path.find('\\');
  const std::string_view root = path.substr(0, slash);
  // Root names must match in exact case, unlike the lookups made later with Find.
  if (std::find(std::begin(kRoots), std::end(kRoots), root) == std::end(kRoots)) return false;
  if (slash == std::string_view::npos) return true;
  const std::string_view rest = path.substr(slash + 1);
  return !rest.empty() && rest.front() != '\\' && rest.back() != '\\' && rest.find("\\\\") == std::string_view::npos &&
         std::none_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string_view Parent(std::string_view path) {
  const size_t slash = path.rfind('\\');
  // Empty for a root, which ends the recursion in Create.
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

}  // namespace

std::string Fold(std::string_view text) {
  std::string folded(text);
  // One byte maps to one byte, so the length is kept; SubKeyNames depends on that. The cast is
  // needed because tolower is undefined for most negative values.
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

RegistryData RegistryData::Parse(std::string_view text) {
  RegistryData data;
  // Points into the map; std::map keeps its elements in place, so the pointer stays valid while
  // other keys are added.
  RegistryKey* current = nullptr;
  bool first = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      if (line == kHeader) continue;
    }
    if (line.empty()) continue;
    if (line.front() == '[') {
      // Cleared first, so values under an unreadable key line are counted as unreadable too and
      // not added to the key before.
      current = nullptr;
      if (line.back() != ']' || line.size() < 2) {
        ++data.unreadable_lines_;
        continue;
      }
      const std::string_view path = line.substr(1, line.size() - 2);
      if (!ValidKeyPath(path)) {
        ++data.unreadable_lines_;
        continue;
      }
      // A key listed twice is one key: the second Create changes nothing and the later values join
      // the earlier ones.
      data.Create(path);
      current = data.Find(path);
      continue;
    }
    std::string_view rest = line;
    std::optional<std::string> name;
    if (rest.substr(0, 2) == "@=") {
      name = std::string();
      rest.remove_prefix(1);
    } else {
      name = TakeQuoted(rest);
    }
    std::optional<RegistryValue> value;
    if (name && !rest.empty() && rest.front() == '=') value = ParseData(rest.substr(1));
    if (current == nullptr || !value) {
      ++data.unreadable_lines_;
      continue;
    }
    value->name = std::move(*name);
    // Of two entries with the same name the last one wins, in the place of the first.
    if (RegistryValue* existing = FindValue(*current, value->name)) {
      *existing = std::move(*value);
    } else {
      current->values.push_back(std::move(*value));
    }
  }
  return data;
}

std::string RegistryData::Serialize() const {
  std::string out(kHeader);
  out += '\n';
  for (const auto& [folded, key] : keys_) {
    out += '[' + key.path + "]\n";
    for (const RegistryValue& value : key.values) {
      if (value.name.empty()) {
        out += '@';
      } else {
        AppendEscaped(out, value.name);
      }
      out += '=';
      char prefix[32];
      // The short form needs exactly 4 bytes; type 4 data of another length is written as hex(4)
      // below and keeps its bytes.
      if (value.type == 4 && value.data.size() == 4) {
        DWORD number = 0;
        // From the highest byte down: 0a 00 00 00 is written as 0000000a.
        for (int i = 3; i >= 0; --i)
          number = (number << 8) | static_cast<unsigned char>(value.data[static_cast<size_t>(i)]);
        std::snprintf(prefix, sizeof prefix, "dword:%08x", number);
        out += prefix;
      } else if (value.type == 1 || value.type == 2 || value.type == 7) {
        std::snprintf(prefix, sizeof prefix, "str(%u):", value.type);
        out += prefix;
        AppendEscaped(out, value.data);
      } else {
        std::snprintf(prefix, sizeof prefix, "hex(%u):", value.type);
        out += prefix;
        for (size_t i = 0; i < value.data.size(); ++i) {
          char byte[4];
          std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ",%02x", static_cast<unsigned char>(value.data[i]));
          out += byte;
        }
      }
      out += '\n';
    }
  }
  return out;
}

RegistryKey* RegistryData::Find(std::string_view path) {
  const auto found = keys_.find(Fold(path));
  return found == keys_.end() ? nullptr : &found->second;
}

const RegistryKey* RegistryData::Find(std::string_view path) const {
  const auto found = keys_.find(Fold(path));
  return found == keys_.end() ? nullptr : &found->second;
}

bool RegistryData::Create(std::string_view path) {
  if (Find(path) != nullptr) return false;
  // For HKEY_CURRENT_USER\A\B in an empty registry this adds the root and then A, before B itself.
  // The result tells only about B.
  if (const std::string_view parent = Parent(path); !parent.empty()) Create(parent);
  keys_.emplace(Fold(path), RegistryKey{std::string(path), {}});
  return true;
}

bool RegistryData::HasSubKeys(std::string_view path) const {
  const std::string prefix = Fold(path) + '\\';
  // If the key has children, the first entry not less than the prefix is one of them. The trailing
  // backslash keeps "Software" from counting as a child of "Soft".
  const auto next = keys_.lower_bound(prefix);
  return next != keys_.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> RegistryData::SubKeyNames(std::string_view path) const {
  const std::string prefix = Fold(path) + '\\';
  std::vector<std::string> names;
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    // The prefix is folded but as long as in the stored spelling, so it can be cut off by size.
    const std::string_view rest = std::string_view(it->second.path).substr(prefix.size());
    // Deeper keys are skipped; the child they lie under has its own entry and gives the name once.
    if (rest.find('\\') == std::string_view::npos) names.emplace_back(rest);
  }
  return names;
}

void RegistryData::Erase(std::string_view path) {
  // Removes this key alone, so RegDeleteKey checks HasSubKeys first; otherwise children would be
  // left without a parent.
  keys_.erase(Fold(path));
}

RegistryValue* RegistryData::FindValue(RegistryKey& key, std::string_view name) {
  for (RegistryValue& value : key.values)
    if (EqualsIgnoreCase(value.name, name)) return &value;
  return nullptr;
}

}  // namespace zun::win
