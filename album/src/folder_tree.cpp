/*
 * Builds and searches the folder tree that the album shows, under a fixed top of desktop,
 * documents, drives and file system. Nodes sit in one list and refer to each other by index; this
 * code only appends, so an id stays good. Folders are read from disk on first need. A path is
 * turned into a node by choosing the fitting top node and descending by name, reading each level
 * on the way.
 */
#include "album/folder_tree.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "win/paths.h"
#include "win/types.h"

namespace zun::album {
namespace {

namespace fs = std::filesystem;

constexpr char kDesktopName[] = "Desktop";
constexpr char kMyDocumentsName[] = "My Documents";
constexpr char kMyComputerName[] = "My Computer";
constexpr char kFileSystemName[] = "File System";

fs::path Home() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? fs::path(home) : fs::path("/");
}

// The first character picks the separator: "/home/u" becomes "/home/u/", and "C:\Pics" becomes
// "C:\Pics\".
std::string WithSeparator(std::string path) {
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += path[0] == '/' ? '/' : '\\';
  return path;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The components of a path after `prefix` (both host paths).
std::vector<std::string> ComponentsBelow(const fs::path& path, const fs::path& prefix) {
  std::vector<std::string> parts;
  const fs::path relative = path.lexically_relative(prefix);
  for (const auto& part : relative) {
    const std::string text = part.string();
    if (!text.empty() && text != ".") parts.push_back(text);
  }
  return parts;
}

bool IsUnder(const fs::path& path, const fs::path& prefix) {
  // The comparison is by text alone. /home/b seen from /home/a is ../b and fails, while a path
  // equal to the prefix gives "." and passes.
  const fs::path relative = path.lexically_relative(prefix);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::string FolderTree::DesktopFolder() {
  std::error_code ec;
  const fs::path desktop = Home() / "Desktop";
  return WithSeparator(zun::win::WindowsPath(fs::is_directory(desktop, ec) ? desktop : Home()));
}

std::string FolderTree::MyDocumentsFolder() {
  return WithSeparator(zun::win::WindowsPath(Home()));
}

FolderTree::FolderTree() {
  Add(kDesktopName, DesktopFolder(), -1);
  my_documents_ = Add(kMyDocumentsName, MyDocumentsFolder(), kRoot);
  my_computer_ = Add(kMyComputerName, "", kRoot);
  const DWORD drives = GetLogicalDrives();
  // Bit 0 stands for A, so bit 2 gives 'A' + 2, drive C.
  for (int letter = 0; letter < 26; ++letter) {
    if ((drives & (1u << letter)) == 0) continue;
    const char drive = static_cast<char>('A' + letter);
    Add(std::string("Local Disk (") + drive + ":)", std::string(1, drive) + ":\\", my_computer_);
  }
  // Added after the drives, because Walk takes the last child of My Computer as the file system.
  Add(kFileSystemName, "/", my_computer_);
  nodes_[static_cast<std::size_t>(my_computer_)].filled = true;
  Fill(kRoot);
}

int FolderTree::Add(std::string text, std::string path, int parent) {
  ShellNode node;
  node.text = std::move(text);
  node.path = std::move(path);
  node.parent = parent;
  nodes_.push_back(std::move(node));
  const int id = static_cast<int>(nodes_.size()) - 1;
  if (parent >= 0) nodes_[static_cast<std::size_t>(parent)].children.push_back(id);
  return id;
}

void FolderTree::Fill(int id) {
  if (nodes_[static_cast<std::size_t>(id)].filled) return;
  // Set before reading, so a folder that fails to open is not tried again.
  nodes_[static_cast<std::size_t>(id)].filled = true;
  const std::string path = nodes_[static_cast<std::size_t>(id)].path;
  if (path.empty()) return;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(zun::win::HostPath(path), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A separate error code, since an entry whose type cannot be read must not end the loop, which
    // stops on ec.
    std::error_code type_error;
    if (name.empty() || name[0] == '.' || !it->is_directory(type_error)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  const char separator = path[0] == '/' ? '/' : '\\';
  for (const std::string& name : names) Add(name, path + name + separator, id);
}

std::optional<int> FolderTree::ChildNamed(int id, const std::string& name) {
  Fill(id);
  const std::string wanted = Lower(name);
  for (int child : nodes_[static_cast<std::size_t>(id)].children) {
    if (Lower(nodes_[static_cast<std::size_t>(child)].text) == wanted) return child;
  }
  return std::nullopt;
}

// No value means a missing path, and walked set to false a network path, which is left alone. A
// file is reported by name along with the node of its folder.
std::optional<FolderTree::WalkResult> FolderTree::Walk(const std::string& path) {
  WalkResult result;
  if (path.empty()) return result;
  if (path.rfind("\\\\", 0) == 0) {
    result.walked = false;
    return result;
  }
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
  const bool bare_drive = trimmed.size() == 2 && trimmed[1] == ':';
  fs::path host = zun::win::HostPath(bare_drive ? trimmed + "\\" : trimmed);
  std::error_code ec;
  if (!fs::exists(host, ec)) {
    if (!bare_drive) return std::nullopt;
  } else if (!fs::is_directory(host, ec)) {
    result.file_name = host.filename().string();
    host = host.parent_path();
  }
  const fs::path desktop = zun::win::HostPath(DesktopFolder());
  const fs::path documents = zun::win::HostPath(MyDocumentsFolder());
  int node = kRoot;
  std::vector<std::string> components;
  // The desktop is tried first because it normally lies in the home folder, which is the documents
  // folder, and would match there too.
  if (host == desktop || IsUnder(host, desktop)) {
    components = ComponentsBelow(host, desktop);
  } else if (host == documents || IsUnder(host, documents)) {
    node = my_documents_;
    components = ComponentsBelow(host, documents);
  } else {
    node = my_computer_;
    const std::string windows = zun::win::WindowsPath(host);
    if (windows.size() >= 2 && windows[1] == ':') {
      const fs::path drive_root = zun::win::DriveRoot(windows[0]);
      for (int child : nodes_[static_cast<std::size_t>(node)].children) {
        // D:\Music finds its drive by the text "d:" inside "local disk (d:)".
        if (Lower(nodes_[static_cast<std::size_t>(child)].text).find(Lower(windows.substr(0, 2))) !=
            std::string::npos) {
          node = child;
          break;
        }
      }
      components = ComponentsBelow(host, drive_root);
    } else {
      node = nodes_[static_cast<std::size_t>(my_computer_)].children.back();  // the file system
      components = ComponentsBelow(host, "/");
    }
  }
  for (const std::string& component : components) {
    if (auto child = ChildNamed(node, component)) node = *child;
  }
  result.node = node;
  return result;
}

}  // namespace zun::album
