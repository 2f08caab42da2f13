/*
 * Runs the folder tree pane of the album. A table indexed by node id holds the item handles, and
 * each item's stored parameter leads back to its node. A user's choice arrives as a notification,
 * while paths, up and subfolder requests and right clicks on an item go through a selection
 * routine that opens the branch first. Both routes end in one handler, which records the node and
 * has the frame change folder when the node has a path. A flag mutes the notification while the
 * program itself moves the selection.
 */
#include <QTreeWidget>
#include <algorithm>

#include "album/bars.h"
#include "album/main_frame.h"
#include "album/strings.h"
#include "ui/dialog.h"
#include "ui/gdi.h"
#include "ui/menu.h"
#include "ui/user.h"
#include "win/msgbox.h"
#include "win/process.h"

namespace zun::album {
namespace {

constexpr int kFolderListDialogId = 231;
constexpr int kTreeId = 1109;
constexpr int kInitialWidth = 200;
constexpr int kInitialHeight = 300;
// The item's context menu: the folder opened by the desktop's file manager.
constexpr UINT kContextOpen = 1;
constexpr INT_PTR kShellExecuteErrorLimit = 32;

}  // namespace

bool CFolderListDlg::Create(HWND parent) {
  zun::ui::WindowParams params = ChildWindowParams(parent, kFolderListDialogId, kInitialWidth, kInitialHeight);
  params.background = kBarFace;
  if (!zun::ui::Window::Create(params)) return false;
  zun::ui::ControlTemplate tree{zun::ui::ControlKind::TreeView, kTreeId, "", 0, 0, 0, 0};
  tree_control_ = zun::ui::CreateControl(tree, Handle(), RECT{0, 0, kInitialWidth, kInitialHeight});
  if (!tree_control_) return false;
  // A null entry means that the node has no tree item yet.
  items_.assign(static_cast<std::size_t>(tree_.Size()), nullptr);
  // The root and its children; further branches are read when they are opened.
  TVINSERTSTRUCT insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  // The item text is a writable pointer, so it points into a local copy that outlives the
  // SendMessage call.
  std::string text = tree_.Node(FolderTree::kRoot).text;
  insert.item.pszText = text.data();
  insert.item.lParam = FolderTree::kRoot;
  items_[0] = reinterpret_cast<HTREEITEM>(
      SendMessage(tree_control_->Handle(), TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
  InsertChildren(FolderTree::kRoot);
  // My Computer gets its item from the root's children above; called first, this would find no
  // parent item and insert nothing.
  InsertChildren(tree_.MyComputer());
  SendMessage(tree_control_->Handle(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(items_[0]));
  // The tree control sends no right click: the item's menu hangs on its Qt widget.
  if (auto* widget = qobject_cast<QTreeWidget*>(zun::ui::WidgetOf(tree_control_->Handle()))) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested, widget, [this, widget](const QPoint& at) {
      const QPoint screen = widget->viewport()->mapToGlobal(at);
      // The lookup in items_ relies on the tree's handles being the widget's own item pointers.
      OnRightClick(reinterpret_cast<HTREEITEM>(widget->itemAt(at)), POINT{screen.x(), screen.y()});
    });
  }
  return true;
}

HWND CFolderListDlg::TreeControl() const {
  return tree_control_ ? tree_control_->Handle() : nullptr;
}

void CFolderListDlg::OnRightClick(HTREEITEM item, POINT screen) {
  const auto found = std::find(items_.begin(), items_.end(), item);
  // Null is tested apart from the search, because items_ also holds null for nodes without an item
  // and the search would stop there.
  if (item == nullptr || found == items_.end()) {
    // A click beside every item clears the selection.
    selecting_ = true;
    // selecting_ keeps this change from coming back through WindowProc as a user's choice.
    SendMessage(tree_control_->Handle(), TVM_SELECTITEM, TVGN_CARET, 0);
    selecting_ = false;
    // With -1 GoUp and OpenSubfolder do nothing, and the next node chosen counts as new.
    selected_ = -1;
    return;
  }
  // The item under the cursor is selected, which loads its folder as any selection does.
  const int node = static_cast<int>(found - items_.begin());
  SelectNode(node);
  const std::string path = tree_.Node(node).path;
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING | (path.empty() ? MF_GRAYED : 0), kContextOpen, "&Open");
  // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed.
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, Handle(), nullptr));
  DestroyMenu(menu);
  if (command != kContextOpen) return;
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecute(Handle(), "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success with a value above 32; anything else is an error code, such as 2
  // for a file not found.
  if (result <= kShellExecuteErrorLimit) {
    MessageBox(Handle(), FormatAlbumString(kIdsInvokeFailed, static_cast<unsigned long>(result)).c_str(),
               kWarningCaption, MB_OK | MB_ICONWARNING);
  }
}

HTREEITEM CFolderListDlg::ItemOf(int node) {
  if (node < 0) return nullptr;
  if (static_cast<std::size_t>(node) >= items_.size()) items_.resize(static_cast<std::size_t>(tree_.Size()), nullptr);
  return items_[static_cast<std::size_t>(node)];
}

// Reads the folder and adds items for children that have none, so repeated calls add nothing
// twice. The table is resized after Fill, which may have created nodes with ids beyond its end.
void CFolderListDlg::InsertChildren(int node) {
  tree_.Fill(node);
  items_.resize(static_cast<std::size_t>(tree_.Size()), nullptr);
  HTREEITEM parent = ItemOf(node);
  if (parent == nullptr) return;
  for (int child : tree_.Node(node).children) {
    if (items_[static_cast<std::size_t>(child)] != nullptr) continue;
    TVINSERTSTRUCT insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    std::string text = tree_.Node(child).text;
    insert.item.pszText = text.data();
    insert.item.lParam = child;
    items_[static_cast<std::size_t>(child)] = reinterpret_cast<HTREEITEM>(
        SendMessage(tree_control_->Handle(), TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
  }
}

void CFolderListDlg::SelectNode(int node) {
  // The branch down to the node is read and opened first.
  std::vector<int> chain;
  // For a node 7 under 2 under the root 0 the chain is 7, 2, 0 and is then reversed, since
  // InsertChildren needs a parent's item to exist before its children's.
  for (int n = node; n >= 0; n = tree_.Node(n).parent) chain.push_back(n);
  std::reverse(chain.begin(), chain.end());
  for (int n : chain) {
    InsertChildren(n);
    if (n != node) SendMessage(tree_control_->Handle(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(ItemOf(n)));
  }
  if (node == selected_) return;
  selecting_ = true;
  SendMessage(tree_control_->Handle(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ItemOf(node)));
  selecting_ = false;
  OnSelected(node);
}

void CFolderListDlg::OnSelected(int node) {
  selected_ = node;
  const ShellNode& shell = tree_.Node(node);
  InsertChildren(node);
  frame_.SetPictureFlag(false);
  frame_.UpdateToolbar();
  // A virtual folder loads nothing: the grid stays as it was.
  if (shell.path.empty()) return;
  frame_.ChangeFolder(shell.path);
}

// False means only that Walk refused the path; a path it did not walk returns true and leaves the
// selection alone.
bool CFolderListDlg::GoToPath(const std::string& path) {
  const auto walk = tree_.Walk(path);
  if (!walk) return false;
  if (!walk->walked) return true;
  SelectNode(walk->node);
  if (!walk->file_name.empty()) frame_.Items().SetCurrentByName(walk->file_name);
  return true;
}

void CFolderListDlg::GoUp() {
  if (selected_ < 0) return;
  const int parent = tree_.Node(selected_).parent;
  if (parent >= 0) SelectNode(parent);
}

void CFolderListDlg::OpenSubfolder(const std::string& name) {
  if (selected_ < 0) return;
  if (auto child = tree_.ChildNamed(selected_, name)) SelectNode(*child);
}

void CFolderListDlg::Refresh() {
  frame_.SelectedPaths().clear();
  if (!current_path_.empty()) frame_.ChangeFolder(current_path_);
}

LRESULT CFolderListDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // The tree fills the dialog.
      if (tree_control_) MoveWindow(tree_control_->Handle(), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Changes made under selecting_ are skipped here, because SelectNode calls OnSelected
      // itself.
      if (header != nullptr && header->code == TVN_SELCHANGED && events_ && !selecting_) {
        const auto* change = reinterpret_cast<const NMTREEVIEW*>(lParam);
        const int node = static_cast<int>(change->itemNew.lParam);
        if (node >= 0 && node < tree_.Size() && node != selected_) OnSelected(node);
      }
      return 0;
    }
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

}  // namespace zun::album
