// The folder tree's namespace: the Desktop at the root, with My Documents, My Computer
// (the platform's drive letters and the host's file system below it) and the Desktop's
// own sub-folders; filled lazily, branch by branch, and walked to a path.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zun::album {

struct ShellNode {
  std::string text;
  std::string path;  // the file-system path with a final separator; empty for a virtual folder
  int parent = -1;
  std::vector<int> children;
  bool filled = false;
};

class FolderTree {
 public:
  FolderTree();

  static constexpr int kRoot = 0;
  const ShellNode& Node(int id) const { return nodes_[static_cast<std::size_t>(id)]; }
  int Size() const { return static_cast<int>(nodes_.size()); }
  // Reads the node's sub-folders (hidden ones left out, sorted by name) once.
  void Fill(int id);
  int MyDocuments() const { return my_documents_; }
  int MyComputer() const { return my_computer_; }
  // The child of `id` whose text equals `name` without regard to case.
  std::optional<int> ChildNamed(int id, const std::string& name);

  struct WalkResult {
    int node = kRoot;
    std::string file_name;  // when the path named a file
    bool walked = true;     // false for a network path: nothing is selected
  };
  // The node the path leads to; empty when the path does not exist (and is no bare drive).
  std::optional<WalkResult> Walk(const std::string& path);

  static std::string DesktopFolder();
  static std::string MyDocumentsFolder();

 private:
  int Add(std::string text, std::string path, int parent);
  std::vector<ShellNode> nodes_;
  int my_documents_ = -1;
  int my_computer_ = -1;
};

}  // namespace zun::album
