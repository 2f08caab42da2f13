#include "teletext/link_text.h"

#include <algorithm>
#include <cctype>

namespace zun::teletext {
namespace {

// Link prefixes, compared without regard to case, in this order.
constexpr const char* kLinkPrefixes[] = {"MAILTO:", "E-MAIL:", "http:", "WWW.", "WWW2."};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  });
}

}  // namespace

std::string LinkCommand(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  for (const char* prefix : kLinkPrefixes) {
    if (!StartsWithNoCase(text, prefix)) continue;
    const std::string matched = prefix;
    if (matched == "E-MAIL:") return "MAILTO:" + text.substr(matched.size());
    // Opened as a web address, never as a file or a program of that name.
    if (matched == "WWW." || matched == "WWW2.") return "http://" + text;
    return text;
  }
  return {};
}

}  // namespace zun::teletext
