/*
 * Makes the album the program that opens chosen picture types, and gives the types back when they
 * are switched off. WriteAssociation and RegisterProgId work on the registry's classes, one
 * extension or ProgId at a time. WriteDesktopAssociations does the same job for a freedesktop
 * desktop by writing a desktop entry and editing the user's mimeapps.list, where other programs'
 * lines are kept unless the album takes over their type.
 */
#include "album/associations.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "win/files.h"
#include "win/registry.h"

namespace zun::album {
namespace {

namespace fs = std::filesystem;

constexpr char kDefaultApplications[] = "[Default Applications]";
constexpr DWORD kValueLimit = 80;

// An empty variable counts as unset, as the XDG rules want; the fallback is then taken below HOME,
// or below the root when HOME is missing.
fs::path XdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') return value;
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/") / fallback;
}

std::string ReadDefault(HKEY key) {
  // One byte more than the query may fill, so the text is terminated even if the stored value is
  // not. A value over 80 bytes makes the query fail and reads as empty.
  char text[kValueLimit + 1] = {};
  DWORD size = kValueLimit;
  DWORD type = 0;
  if (RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) return {};
  return text;
}

void WriteDefault(HKEY key, const std::string& text) {
  // The size of a REG_SZ value includes its terminating null.
  RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                static_cast<DWORD>(text.size() + 1));
}

// Gives null when the key can be neither opened nor created, which callers test for; otherwise the
// caller closes it.
HKEY OpenOrCreate(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                   nullptr);
  }
  return key;
}

// A desktop entry's Exec quoting: the program in double quotes with \, ", ` and $ escaped.
std::string QuotedExec(const std::string& program) {
  std::string quoted = "\"";
  for (char c : program) {
    // The quoting rule escapes these with a backslash, and the string rule escapes every
    // backslash again.
    if (c == '\\') {
      // Four backslashes for one: the quoting rule makes two, and the string rule doubles each. A
      // dollar sign below gets two in front of it.
      quoted += "\\\\\\\\";
      continue;
    }
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // A failure to make the folder is ignored here and the write is tried regardless.
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  zun::win::ReplaceFileContents(path, text);
}

}  // namespace

fs::path DesktopEntryPath() {
  return XdgFolder("XDG_DATA_HOME", ".local/share") / "applications" / kDesktopEntryName;
}
fs::path MimeAppsPath() {
  return XdgFolder("XDG_CONFIG_HOME", ".config") / "mimeapps.list";
}

// The caller keeps `previous` between calls. Switching on stores the old owner there unless the
// album already owns the extension, so a repeated call does not overwrite it with the album's own
// ProgId. Switching off restores it only while the album is still the owner, which leaves a later
// claim by another program alone.
void WriteAssociation(const std::string& extension, bool on, std::string& previous) {
  HKEY key = OpenOrCreate(extension);
  if (key == nullptr) return;
  const std::string current = ReadDefault(key);
  if (on) {
    if (current != kProgId) {
      previous = current;
      WriteDefault(key, kProgId);
    }
  } else if (current == kProgId) {
    WriteDefault(key, previous);
  }
  RegCloseKey(key);
}

void RegisterProgId(const std::string& program_path) {
  if (HKEY command = OpenOrCreate(std::string(kProgId) + "\\Shell\\Open\\Command")) {
    WriteDefault(command, "\"" + program_path + "\" \"%1\"");
    RegCloseKey(command);
  }
  if (HKEY icon = OpenOrCreate(std::string(kProgId) + "\\DefaultIcon")) {
    WriteDefault(icon, program_path + ",12");
    RegCloseKey(icon);
  }
}

// `associated` runs parallel to kPictureTypes, index by index.
void WriteDesktopAssociations(const std::string& program_path, const std::array<bool, 4>& associated) {
  bool any = false;
  std::string mime_types;
  for (std::size_t i = 0; i < kPictureTypes.size(); ++i) {
    if (!associated[i]) continue;
    any = true;
    mime_types += std::string(kPictureTypes[i].mime_type) + ";";
  }
  std::error_code ec;
  if (any) {
    WriteLines(DesktopEntryPath(),
               {"[Desktop Entry]", "Type=Application", "Name=ZunAlbum", "Comment=Browse, view and edit pictures",
                "Exec=" + QuotedExec(program_path) + " %f", "Terminal=false", "Categories=Graphics;Viewer;",
                "MimeType=" + mime_types});
  } else {
    fs::remove(DesktopEntryPath(), ec);
  }
  // The user's MIME defaults: the album's lines for the associated types, nobody else's
  // line touched.
  std::vector<std::string> lines = ReadLines(MimeAppsPath());
  // With no list and nothing to add, returning here avoids creating an empty file.
  if (lines.empty() && !any) return;
  std::vector<std::string> kept;
  bool in_defaults = false;
  bool had_defaults = false;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '[') {
      in_defaults = line == kDefaultApplications;
      had_defaults |= in_defaults;
      kept.push_back(line);
      // The album's lines go directly under the header; the old lines for those types are dropped
      // further down, so none appears twice.
      if (in_defaults) {
        for (std::size_t i = 0; i < kPictureTypes.size(); ++i) {
          if (associated[i]) kept.push_back(std::string(kPictureTypes[i].mime_type) + "=" + kDesktopEntryName);
        }
      }
      continue;
    }
    if (in_defaults) {
      bool replaced = false;
      for (std::size_t i = 0; i < kPictureTypes.size(); ++i) {
        // Including the equals sign makes the prefix test match the whole type name, not a longer
        // one that starts the same.
        const std::string key = std::string(kPictureTypes[i].mime_type) + "=";
        if (line.rfind(key, 0) != 0) continue;
        // The album's own line goes; another program's stays unless the album takes the type.
        replaced = associated[i] || line == key + kDesktopEntryName;
      }
      if (replaced) continue;
    }
    kept.push_back(line);
  }
  // Without such a section, the header and the album's lines are added at the end.
  if (!had_defaults && any) {
    kept.push_back(kDefaultApplications);
    for (std::size_t i = 0; i < kPictureTypes.size(); ++i) {
      if (associated[i]) kept.push_back(std::string(kPictureTypes[i].mime_type) + "=" + kDesktopEntryName);
    }
  }
  WriteLines(MimeAppsPath(), kept);
}

}  // namespace zun::album
