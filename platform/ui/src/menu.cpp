// Menus on QMenu and QMenuBar, accelerators, tooltips and the tray icon.
#include "ui/menu.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "balloon.h"
#include "icon.h"
#include "nonclient.h"
#include "ui/window.h"
#include "visible.h"
#include "win/clock.h"

// A menu is a plain list of items. Qt widgets are built from it when a bar is set or a popup is
// tracked, so later edits don't reach widgets that already exist. A submenu belongs to the menu
// whose item holds it, because DestroyMenu frees it too; an icon is only borrowed.
struct HMENU__ {
  struct Item {
    UINT flags;
    UINT_PTR id;
    std::string text;
    HMENU submenu = nullptr;
    HICON icon = nullptr;
  };
  std::vector<Item> items;
  bool bar = false;
};

namespace zun::ui {
namespace {

// Guards the set of live menus, not the items inside a menu. It isn't recursive, so code holding
// it must not call Valid, NewMenu or DestroyMenu.
std::mutex menus_mutex;
// Holds the handles NewMenu has made and DestroyMenu has not yet taken out. The set is allocated
// once and never deleted, so it still works while other statics are torn down at exit.
std::unordered_set<HMENU>& Menus() {
  static auto* menus = new std::unordered_set<HMENU>;
  return *menus;
}

// Looks the handle up by address without dereferencing it, so a null or unregistered handle simply
// gives null.
HMENU Valid(HMENU menu) {
  std::lock_guard lock(menus_mutex);
  return menu != nullptr && Menus().contains(menu) ? menu : nullptr;
}

HMENU NewMenu(bool bar) {
  auto* menu = new HMENU__;
  menu->bar = bar;
  std::lock_guard lock(menus_mutex);
  Menus().insert(menu);
  return menu;
}

// The item named by command id (searching submenus) or by position.
HMENU__::Item* FindItem(HMENU menu, UINT item, UINT flags) {
  // The result points into a menu's vector, so it goes stale as soon as that menu gains or loses
  // an item.
  if (Valid(menu) == nullptr) return nullptr;
  // A position counts from zero in this menu alone: with three items, 2 gives the last and 3 gives
  // null.
  if ((flags & MF_BYPOSITION) != 0) return item < menu->items.size() ? &menu->items[item] : nullptr;
  for (auto& entry : menu->items) {
    // Popup entries are stored with id 0 and separators are no commands, so both are passed over;
    // otherwise a search for 0 could land on them.
    if ((entry.flags & MF_POPUP) == 0 && (entry.flags & MF_SEPARATOR) == 0 && entry.id == item) return &entry;
    // The search goes depth first in item order, so when an id is duplicated the first one met
    // wins, even if it lies in a submenu ahead of a top-level item.
    if (entry.submenu != nullptr) {
      if (auto* found = FindItem(entry.submenu, item, flags)) return found;
    }
  }
  return nullptr;
}

HMENU__::Item MakeItem(UINT flags, UINT_PTR id, LPCSTR text) {
  HMENU__::Item item{flags, id, text != nullptr ? text : "", nullptr};
  // For a popup the id argument carries the submenu's handle. It is checked against the live
  // menus, and the id is cleared so the handle's bits can't pass for a command.
  if ((flags & MF_POPUP) != 0) {
    item.submenu = Valid(reinterpret_cast<HMENU>(id));
    item.id = 0;
  }
  return item;
}

// Fills a Qt menu from a menu; each chosen command calls `chosen`.
void Fill(QMenu& target, HMENU menu, const std::function<void(UINT)>& chosen) {
  for (const auto& item : menu->items) {
    if ((item.flags & MF_SEPARATOR) != 0) {
      target.addSeparator();
      continue;
    }
    // The accelerator's name follows a tab, which Qt's menus also show right-aligned.
    const QString text = QString::fromStdString(item.text);
    if (item.submenu != nullptr) {
      QMenu* sub = target.addMenu(text);
      if (item.icon != nullptr) sub->setIcon(QIcon(item.icon->picture));
      sub->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
      // The submenu gets the same callback, so a command chosen at any depth comes back through
      // one function.
      Fill(*sub, item.submenu, chosen);
      continue;
    }
    QAction* action = target.addAction(text);
    if (item.icon != nullptr) action->setIcon(QIcon(item.icon->picture));
    action->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
    if ((item.flags & MF_CHECKED) != 0) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    const UINT id = static_cast<UINT>(item.id);
    // The callback and id are captured by value: a menu bar's actions outlive this call, the
    // caller's function object and possibly the item itself.
    QObject::connect(action, &QAction::triggered, [chosen, id] { chosen(id); });
  }
}

// The menu is the handle GetMenu gives back and is not owned here. The bar is a guarded pointer
// because Qt may delete it along with its window, after which it reads as null.
struct MenuBarRecord {
  HMENU menu;
  QPointer<QMenuBar> bar;
};
std::map<HWND, MenuBarRecord>& MenuBars() {
  static auto* bars = new std::map<HWND, MenuBarRecord>;
  return *bars;
}

}  // namespace
}  // namespace zun::ui

using zun::ui::FindItem;
using zun::ui::Valid;

HMENU CreateMenu() {
  return zun::ui::NewMenu(true);
}
HMENU CreatePopupMenu() {
  return zun::ui::NewMenu(false);
}

BOOL DestroyMenu(HMENU menu) {
  {
    std::lock_guard lock(zun::ui::menus_mutex);
    // Erasing the handle comes before any access to the menu, so a second call with the same
    // handle finds nothing and returns FALSE.
    if (menu == nullptr || !zun::ui::Menus().erase(menu)) return FALSE;
  }
  // This runs after the lock's block has ended, as each nested call takes the same mutex again.
  for (auto& item : menu->items) {
    if (item.submenu != nullptr) DestroyMenu(item.submenu);
  }
  delete menu;
  return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
  if (Valid(menu) == nullptr) return FALSE;
  menu->items.push_back(zun::ui::MakeItem(flags, id, text));
  return TRUE;
}

// MF_BYPOSITION decides whether `position` is an index or a command id. Index 1 in a three-item
// menu makes the new item the second; an index past the end, or an id that isn't found, appends
// it.
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  if (Valid(menu) == nullptr) return FALSE;
  auto at = menu->items.end();
  if ((flags & MF_BYPOSITION) != 0) {
    if (position < menu->items.size()) at = menu->items.begin() + position;
  } else {
    at = std::find_if(menu->items.begin(), menu->items.end(), [&](const auto& item) { return item.id == position; });
  }
  // MF_BYPOSITION describes this call and not the item, so it is dropped before the flags are
  // stored.
  menu->items.insert(at, zun::ui::MakeItem(flags & ~MF_BYPOSITION, id, text));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  auto* item = FindItem(menu, position, flags);
  if (item == nullptr) return FALSE;
  for (HMENU owner : {menu}) {
    auto& items = owner->items;
    const auto it = std::find_if(items.begin(), items.end(), [&](const auto& entry) { return &entry == item; });
    if (it != items.end()) {
      // The submenu has to go first, while the item still holds its handle; after the erase
      // nothing here would lead to it.
      if (it->submenu != nullptr) DestroyMenu(it->submenu);
      items.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

// Returns the earlier check bit, or -1 when the item isn't found. Only the stored flag changes, so
// a popup shows it the next time it is tracked.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  auto* found = FindItem(menu, item, flags);
  if (found == nullptr) return static_cast<DWORD>(-1);
  const DWORD previous = found->flags & MF_CHECKED;
  found->flags = (found->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  auto* found = FindItem(menu, item, flags);
  if (found == nullptr) return -1;
  const BOOL previous = static_cast<BOOL>(found->flags & (MF_GRAYED | MF_DISABLED));
  // Both grey and disabled bits are replaced together, so passing neither enables the item. Fill
  // treats either bit as disabled.
  found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  auto* found = FindItem(menu, item, flags);
  if (found == nullptr) return static_cast<UINT>(-1);
  UINT state = found->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP);
  // The submenu's item count goes above the low eight bits: three items add 0x300.
  if (found->submenu != nullptr) state |= static_cast<UINT>(found->submenu->items.size()) << 8;
  return state;
}

// Keeps the handle without taking ownership, so the icon must live as long as the menu may still
// be filled into Qt menus. A null icon takes the picture away.
bool zun::ui::SetMenuItemIcon(HMENU menu, int position, HICON icon) {
  if (Valid(menu) == nullptr || position < 0 || static_cast<std::size_t>(position) >= menu->items.size()) return false;
  menu->items[static_cast<std::size_t>(position)].icon = icon;
  return true;
}

int GetMenuItemCount(HMENU menu) {
  return Valid(menu) != nullptr ? static_cast<int>(menu->items.size()) : -1;
}

// Returns -1 both for a position out of range and for an item that opens a submenu, since the
// latter has no command of its own.
UINT GetMenuItemID(HMENU menu, int position) {
  if (Valid(menu) == nullptr || position < 0 || position >= static_cast<int>(menu->items.size())) {
    return static_cast<UINT>(-1);
  }
  const auto& item = menu->items[static_cast<std::size_t>(position)];
  return item.submenu != nullptr ? static_cast<UINT>(-1) : static_cast<UINT>(item.id);
}

HMENU GetSubMenu(HMENU menu, int position) {
  if (Valid(menu) == nullptr || position < 0 || position >= static_cast<int>(menu->items.size())) return nullptr;
  return menu->items[static_cast<std::size_t>(position)].submenu;
}

// With a null buffer or no room it returns the full length, so a caller can size its buffer first.
// Lengths are in bytes and leave out the terminator.
int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
  auto* found = FindItem(menu, item, flags);
  if (found == nullptr) return 0;
  if (buffer == nullptr || size <= 0) return static_cast<int>(found->text.size());
  // One byte is kept for the terminator: a size of 5 copies "Opti" from "Options" and returns 4.
  const auto length = std::min<std::size_t>(found->text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, found->text.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

// Replaces the window's menu bar with one built from the menu's present items; a null menu just
// removes it. Only top-level windows can have one. To show later changes to the menu, call this
// again.
BOOL SetMenu(HWND hwnd, HMENU menu) {
  if (menu != nullptr && Valid(menu) == nullptr) return FALSE;
  QWidget* widget = zun::ui::WidgetOf(hwnd);
  auto* visible = zun::ui::detail::VisibleOf(hwnd);
  if (widget == nullptr || visible == nullptr || !zun::ui::detail::IsTopLevel(*visible)) return FALSE;
  auto& bars = zun::ui::MenuBars();
  if (auto it = bars.find(hwnd); it != bars.end()) {
    // The guarded pointer is null if Qt has already deleted the bar, and deleting null does
    // nothing.
    delete it->second.bar.data();
    bars.erase(it);
  }
  // A QMainWindow lays out its own menu bar, so `frame` stays null for it; other windows carry the
  // bar in their frame. The cast is repeated below to choose the same way.
  auto* frame = qobject_cast<QMainWindow*>(widget) != nullptr ? nullptr : zun::ui::detail::EnsureFrame(hwnd, *visible);
  if (menu == nullptr) {
    if (frame != nullptr) frame->SetMenuBar(nullptr);
    zun::ui::detail::ReportGeometry(hwnd, *visible);
    return TRUE;
  }
  auto* bar = new QMenuBar(widget);
  for (const auto& item : menu->items) {
    // Only items that open a submenu get a place on the bar.
    if (item.submenu == nullptr) continue;
    QMenu* sub = bar->addMenu(QString::fromStdString(item.text));
    // The command is posted, not sent, so the window handles it from its message loop and not
    // inside Qt's menu signal. The zero high word marks a menu, where an accelerator sends 1.
    zun::ui::Fill(*sub, item.submenu, [hwnd](UINT id) { PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0); });
  }
  if (auto* main = qobject_cast<QMainWindow*>(widget)) {
    main->setMenuBar(bar);  // a frame (ui/frame.h) lays its menu bar out above its bars
    bar->show();
  } else {
    // The menu bar is the window's: above its client area, where the bars and the view lie.
    frame->SetMenuBar(bar);
    zun::ui::detail::ReportGeometry(hwnd, *visible);
  }
  bars[hwnd] = {menu, bar};
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  auto& bars = zun::ui::MenuBars();
  const auto it = bars.find(hwnd);
  return it == bars.end() ? nullptr : it->second.menu;
}

// Shows the menu at a screen point and waits until it closes. With TPM_RETURNCMD the result is the
// chosen id, or 0 for none, and no WM_COMMAND goes out; otherwise the owner is sent the command
// before this returns.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int /*reserved*/, HWND owner, const RECT* /*ignored*/) {
  if (Valid(menu) == nullptr) return FALSE;
  UINT chosen = 0;
  // The owner hears the menu open, as on Windows, so it can check and grey its items.
  if (owner != nullptr && (flags & TPM_NONOTIFY) == 0) {
    // It is sent, not posted, so the owner's changes to the items are in place before Fill reads
    // them.
    SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  }
  QMenu popup(zun::ui::WidgetOf(owner));
  zun::ui::Fill(popup, menu, [&](UINT id) { chosen = id; });
  // exec blocks until the popup closes, which is why the callback may capture `chosen` by
  // reference. It stays 0 when nothing is picked.
  popup.exec(QPoint(x, y));
  if ((flags & TPM_RETURNCMD) != 0) return static_cast<BOOL>(chosen);
  if (chosen != 0 && owner != nullptr) SendMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
}

struct HACCEL__ {
  std::vector<ACCEL> entries;
};

// The entries are copied, so the caller's array can go afterwards. The table must be released with
// DestroyAcceleratorTable.
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
  if (entries == nullptr || count <= 0) return nullptr;
  return new HACCEL__{std::vector<ACCEL>(entries, entries + count)};
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  delete table;
  return TRUE;
}

// Sends the command of the first entry that fits a key press and returns TRUE, which tells the
// caller to treat the key as used.
int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
  if (table == nullptr || msg == nullptr) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  const bool shift = (GetKeyState(static_cast<int>(VK_SHIFT)) & 0x8000) != 0;
  const bool control = (GetKeyState(static_cast<int>(VK_CONTROL)) & 0x8000) != 0;
  // Alt is read from the message's own context bit, while Shift and Control come from the current
  // key state.
  const bool alt = (msg->lParam & kKeyContextAlt) != 0;
  for (const ACCEL& entry : table->entries) {
    if ((entry.fVirt & FVIRTKEY) == 0 || entry.key != msg->wParam) continue;
    // Modifiers must match exactly: an entry for Ctrl+S doesn't fire on Ctrl+Shift+S, so both can
    // stand in one table.
    if (((entry.fVirt & FSHIFT) != 0) != shift || ((entry.fVirt & FCONTROL) != 0) != control ||
        ((entry.fVirt & FALT) != 0) != alt) {
      continue;
    }
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
    return TRUE;
  }
  return FALSE;
}

namespace zun::ui {
namespace {

// Hands the keys pressed in a window's widgets to its accelerator table first.
class AcceleratorFilter final : public QObject {
 public:
  // The filter is a child of `outer`, so it goes when that widget does. It borrows the table,
  // which must stay alive until it is replaced or the filter is removed.
  AcceleratorFilter(HWND window, HACCEL table, QWidget* outer) : QObject(outer), window_(window), table_(table) {
    setObjectName(kName);
    // Installed on the application, it sees keys before the focused widget does, whichever widget
    // that is.
    qApp->installEventFilter(this);
  }
  static constexpr const char* kName = "zun-accelerators";
  void SetTable(HACCEL table) { table_ = table; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* owner = qobject_cast<QWidget*>(parent());
    // An application-wide filter also sees other windows' keys; comparing top-level windows keeps
    // the table to its own.
    if (widget == nullptr || owner == nullptr || widget->window() != owner->window()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const UINT vk = detail::VirtualKeyOf(key->key());
    if (vk == 0) return false;
    const bool alt = (key->modifiers() & Qt::AltModifier) != 0;
    // The low word of a key message's lParam is the repeat count, here one press.
    LPARAM lparam = 1;
    if (alt) lparam |= kKeyContextAlt;
    const MSG msg{window_, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lparam, GetTickCount()};
    // Returning true stops the event, so a key that ran a command isn't typed into the widget as
    // well.
    return TranslateAccelerator(window_, table_, &msg) != FALSE;
  }

 private:
  HWND window_;
  HACCEL table_;
};

}  // namespace

// Gives a window at most one filter: a later call swaps the table in the existing one, and a null
// table removes it. False means the window has no widget.
bool SetWindowAccelerators(HWND window, HACCEL table) {
  auto* visible = detail::VisibleOf(window);
  if (visible == nullptr || !visible->widget) return false;
  QWidget* outer = detail::OuterWidget(*visible);
  AcceleratorFilter* filter = nullptr;
  for (QObject* child : outer->findChildren<QObject*>(AcceleratorFilter::kName, Qt::FindDirectChildrenOnly)) {
    // The class has no Q_OBJECT macro, so qobject_cast couldn't tell it apart; dynamic_cast can.
    if (auto* found = dynamic_cast<AcceleratorFilter*>(child)) filter = found;
  }
  if (table == nullptr) {
    delete filter;
    return true;
  }
  if (filter != nullptr) {
    filter->SetTable(table);
  } else {
    new AcceleratorFilter(window, table, outer);
  }
  return true;
}

}  // namespace zun::ui

// Tooltips.
namespace zun::ui {
namespace {

// How far below the pointer's hot spot a balloon's stem points.
constexpr int kBalloonBelowPointer = 16;
// How often a popup looks whether the mouse's buttons are up.
constexpr int kPopupPollMilliseconds = 30;

// `text` in lines no wider than `width` pixels of `font`: broken at word breaks (inside a
// word longer than a line), its own line breaks kept, the spaces at a break left out.
QString WrappedText(const QString& text, const QFont& font, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const qsizetype first = lines.size();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width has to be set before the line's start and length are read, because setting it is
      // what breaks the text.
      line.setLineWidth(width);
      QString piece = paragraph.mid(line.textStart(), line.textLength());
      while (!piece.isEmpty() && piece.back().isSpace()) piece.chop(1);
      lines << piece;
    }
    layout.endLayout();
    // A paragraph that yields no line still adds an empty one, so a blank line in the text
    // survives.
    if (lines.size() == first) lines << QString();
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Holds the tools of one ToolTip and filters events on their windows. Hover events and the popup
// timer both end in ShowTip, which uses a Balloon or Qt's own tooltip by style. `shown` is set
// only after the balloon has been created, so a match on it means `balloon` is not null.
struct ToolTip::State : QObject {
  struct Tool {
    HWND hwnd;
    UINT_PTR id;
    RECT rect;
    std::string text;
    bool callback;
  };
  explicit State(DWORD tip_style) : style(tip_style) {
    // Single shot, because PopupNow starts it again itself while a button is still down.
    popup.setSingleShot(true);
    popup.setInterval(kPopupPollMilliseconds);
    QObject::connect(&popup, &QTimer::timeout, this, [this] { PopupNow(); });
  }
  DWORD style;
  // Zero or less leaves plain tips unwrapped.
  int max_width = -1;
  // A popup waits for the mouse's buttons to come up: a press or release hides a tip.
  QTimer popup;
  std::vector<Tool> tools;
  std::unique_ptr<Balloon> balloon;
  // The tool the balloon shows, while it shows one.
  std::optional<std::pair<HWND, UINT_PTR>> shown;

  // Rectangles are in the window's own coordinates. Where two tools overlap, the one added first
  // wins.
  const Tool* ToolAt(HWND hwnd, POINT point) const {
    for (const Tool& tool : tools) {
      if (tool.hwnd == hwnd && PtInRect(&tool.rect, point)) return &tool;
    }
    return nullptr;
  }

  // For a callback tool, asks the window for the text each time. The window may set lpszText or
  // fill szText; if it does neither, the zeroed struct gives an empty text.
  std::string TextOf(const Tool& tool) const {
    if (!tool.callback) return tool.text;
    NMTTDISPINFO info{};
    info.hdr = NMHDR{nullptr, tool.id, TTN_GETDISPINFO};
    SendMessage(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&info));
    const char* text = info.lpszText != nullptr ? info.lpszText : info.szText;
    // The length is bounded, by 4096 bytes or the array's size, so a text without a terminator
    // isn't read past that. Copying it here ends the need for the window's buffer.
    return std::string(text, strnlen(text, info.lpszText != nullptr ? 4096 : sizeof info.szText));
  }

  std::optional<std::string> TextAt(HWND hwnd, POINT point) const {
    const Tool* tool = ToolAt(hwnd, point);
    if (tool == nullptr) return std::nullopt;
    return TextOf(*tool);
  }

  void HideBalloon() {
    shown.reset();
    if (balloon) balloon->hide();
  }

  // The balloon for the tool under a hover: kept where it is while the hover stays in the
  // tool it shows.
  void ShowBalloon(HWND hwnd, const QPoint& pos, const QPoint& global) {
    const Tool* tool = ToolAt(hwnd, POINT{pos.x(), pos.y()});
    const std::string text = tool != nullptr ? TextOf(*tool) : std::string();
    if (text.empty()) {
      HideBalloon();
      return;
    }
    const auto key = std::make_pair(hwnd, tool->id);
    // The text is compared too, so a callback tool whose answer has changed gets a fresh balloon
    // even without leaving the tool.
    if (shown == key && balloon->isVisible() && balloon->Text() == QString::fromStdString(text)) return;
    if (!balloon) balloon = std::make_unique<Balloon>();
    // The stem points just below the pointer's hot spot, so the balloon leaves the pointer
    // and what it hovers in view.
    balloon->ShowAt(global + QPoint(0, kBalloonBelowPointer), QString::fromStdString(text), max_width);
    shown = key;
  }

  // The tip of the tool at `pos` of the window's widget (`global` on the screen), as a hover
  // there shows it; nothing (and any shown tip gone) when no tool with a text is there.
  void ShowTip(QWidget* widget, const QPoint& pos, const QPoint& global) {
    const HWND hwnd = WindowOfWidget(widget);
    if ((style & TTS_BALLOON) != 0) {
      ShowBalloon(hwnd, pos, global);
      return;
    }
    const auto text = TextAt(hwnd, POINT{pos.x(), pos.y()});
    if (!text || text->empty()) {
      QToolTip::hideText();
      return;
    }
    const QString shown_text = QString::fromStdString(*text);
    QToolTip::showText(global, max_width > 0 ? WrappedText(shown_text, QToolTip::font(), max_width) : shown_text,
                       widget);
  }

  // The tip of the tool under the pointer, once no mouse button is down.
  void PopupNow() {
    // Tries again every 30 ms while a button is held, so a tip asked for during a click appears
    // after the release.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
      popup.start();
      return;
    }
    const QPoint global = QCursor::pos();
    for (const Tool& tool : tools) {
      QWidget* widget = WidgetOf(tool.hwnd);
      if (widget == nullptr || !widget->isVisible()) continue;
      const QPoint pos = widget->mapFromGlobal(global);
      // A tool counts only if the pointer is inside both its widget and its rectangle; the widget
      // check keeps an oversized rectangle from matching outside the window.
      if (!widget->rect().contains(pos) || !PtInRect(&tool.rect, POINT{pos.x(), pos.y()})) continue;
      ShowTip(widget, pos, global);
      return;
    }
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return QObject::eventFilter(object, event);
    switch (event->type()) {
      case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        ShowTip(widget, help->pos(), help->globalPos());
        // The event is taken even when no tip was shown, so Qt doesn't add the widget's own
        // tooltip.
        return true;
      }
      case QEvent::MouseMove: {
        // A balloon goes as soon as the pointer leaves the tool it shows.
        if (shown && shown->first == WindowOfWidget(widget)) {
          const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
          const Tool* tool = ToolAt(shown->first, POINT{pos.x(), pos.y()});
          // Moving from one tool straight to another also hides the balloon; the next hover event
          // shows the new one.
          if (tool == nullptr || tool->id != shown->second) HideBalloon();
        }
        break;
      }
      case QEvent::Leave:
      case QEvent::Hide:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
        // Events from other windows leave the balloon alone. The event itself is passed on, so the
        // click or key still does its work.
        if (shown && shown->first == WindowOfWidget(widget)) HideBalloon();
        break;
      default:
        break;
    }
    return QObject::eventFilter(object, event);
  }
};

ToolTip::ToolTip(DWORD style) : state_(std::make_unique<State>(style)) {}
ToolTip::~ToolTip() = default;

// Fails when the window has no widget. Text and rectangle are copied, so the caller's TOOLINFO may
// go at once.
bool ToolTip::AddTool(const TOOLINFO& tool) {
  QWidget* widget = WidgetOf(tool.hwnd);
  if (widget == nullptr) return false;
  // LPSTR_TEXTCALLBACK is a marker and not a string, so it is compared and must not be read as
  // text.
  const bool callback = tool.lpszText == LPSTR_TEXTCALLBACK;
  state_->tools.push_back(
      {tool.hwnd, tool.uId, tool.rect, callback || tool.lpszText == nullptr ? "" : tool.lpszText, callback});
  // Several tools may share a window; Qt runs a filter once even if it is installed again on the
  // same object.
  widget->installEventFilter(state_.get());
  // Qt otherwise shows tooltips only in active windows.
  if ((state_->style & TTS_ALWAYSTIP) != 0) widget->window()->setAttribute(Qt::WA_AlwaysShowToolTips);
  return true;
}

void ToolTip::DelTool(HWND hwnd, UINT_PTR id) {
  // The balloon must go before the tool does, or it would keep showing text for a tool that can no
  // longer be found.
  if (state_->shown == std::make_pair(hwnd, id)) state_->HideBalloon();
  std::erase_if(state_->tools, [&](const State::Tool& tool) { return tool.hwnd == hwnd && tool.id == id; });
}

void ToolTip::UpdateTipText(HWND hwnd, UINT_PTR id, const std::string& text) {
  for (auto& tool : state_->tools) {
    if (tool.hwnd == hwnd && tool.id == id) {
      tool.text = text;
      // A fixed text ends the callback, otherwise TextOf would go on asking the window and ignore
      // it.
      tool.callback = false;
    }
  }
  // A balloon showing the tool shows its new text where it stands.
  if (state_->shown == std::make_pair(hwnd, id) && state_->balloon->isVisible()) {
    if (text.empty()) {
      state_->HideBalloon();
    } else {
      state_->balloon->ShowAt(state_->balloon->Tip(), QString::fromStdString(text), state_->max_width);
    }
  }
}

void ToolTip::NewToolRect(HWND hwnd, UINT_PTR id, const RECT& rect) {
  for (auto& tool : state_->tools) {
    if (tool.hwnd == hwnd && tool.id == id) tool.rect = rect;
  }
}

// Returns at once; the tip comes from the timer. Calling it again before then restarts the wait.
void ToolTip::Popup() {
  state_->popup.start();
}

void ToolTip::SetMaxTipWidth(int pixels) {
  state_->max_width = pixels;
}

std::optional<std::string> ToolTip::TextAt(HWND hwnd, POINT point) {
  return state_->TextAt(hwnd, point);
}

}  // namespace zun::ui

namespace zun::ui {
namespace {

std::atomic<TrayPlace> tray_place{TrayPlace::Auto};

// The window that stands in for the tray: the icon and its tip; clicks on it become the
// owner's callback message.
class TrayWindow final : public Window {
 public:
  TrayWindow(HWND owner, UINT callback) : owner_(owner), callback_(callback) {}
  // Destroying the window here, while the object is still a TrayWindow, lets messages during
  // teardown reach this WindowProc with its members intact.
  ~TrayWindow() override { Destroy(); }
  void SetCallback(UINT callback) { callback_ = callback; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
        // The owner gets the icon's id in wParam and the mouse message in lParam, the form the
        // desktop tray's handler posts too.
        if (callback_ != 0) PostMessage(owner_, callback_, static_cast<WPARAM>(GetDlgCtrlID(Handle())), message);
        return 0;
      // Closing is ignored, so the window lives until its entry is erased.
      case WM_CLOSE:
        return 0;
      default:
        return Window::WindowProc(message, wParam, lParam);
    }
  }

 private:
  HWND owner_;
  UINT callback_;
};

// An added icon has either `tray` or `window`, not both. The label is owned by the window's widget
// through Qt's parent link, hence the bare pointer.
struct TrayEntry {
  std::unique_ptr<QSystemTrayIcon> tray;
  std::unique_ptr<TrayWindow> window;
  QLabel* picture = nullptr;
  UINT callback = 0;
};

std::map<std::pair<HWND, UINT>, TrayEntry>& Trays() {
  static auto* trays = new std::map<std::pair<HWND, UINT>, TrayEntry>;
  return *trays;
}

bool UseDesktopTray() {
  switch (tray_place.load()) {
    case TrayPlace::DesktopTray:
      return true;
    case TrayPlace::OwnWindow:
      return false;
    default:
      return QSystemTrayIcon::isSystemTrayAvailable();
  }
}

// The fallback window's size, in pixels.
constexpr int kTrayWindowSize = 24;

// Changes just the parts named in uFlags, so NIM_MODIFY can replace the tip and leave icon and
// callback as they were. Adding and modifying share it.
void Apply(TrayEntry& entry, const NOTIFYICONDATA& data) {
  if ((data.uFlags & NIF_MESSAGE) != 0) {
    entry.callback = data.uCallbackMessage;
    if (entry.window) entry.window->SetCallback(data.uCallbackMessage);
  }
  // The length is capped at the array's size, so a tip that fills it without a terminator is still
  // read within bounds.
  const QString tip = QString::fromUtf8(data.szTip, static_cast<qsizetype>(strnlen(data.szTip, sizeof data.szTip)));
  if (entry.tray) {
    if ((data.uFlags & NIF_ICON) != 0 && data.hIcon != nullptr) entry.tray->setIcon(QIcon(data.hIcon->picture));
    if ((data.uFlags & NIF_TIP) != 0) entry.tray->setToolTip(tip);
  }
  if (entry.window) {
    QWidget* widget = WidgetOf(entry.window->Handle());
    if ((data.uFlags & NIF_ICON) != 0 && data.hIcon != nullptr && entry.picture != nullptr) {
      entry.picture->setPixmap(data.hIcon->picture.scaled(kTrayWindowSize, kTrayWindowSize));
    }
    if ((data.uFlags & NIF_TIP) != 0 && widget != nullptr) widget->setToolTip(tip);
  }
}

// Qt reports a finished activation, not separate presses, so a plain click becomes just the
// button-up message.
UINT MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Context:
      return WM_RBUTTONUP;
    case QSystemTrayIcon::DoubleClick:
      return WM_LBUTTONDBLCLK;
    default:
      return WM_LBUTTONUP;
  }
}

}  // namespace

// The place is read when an icon is added; icons already shown stay where they are.
void SetTrayPlace(TrayPlace place) {
  tray_place = place;
}

HWND TrayFallbackWindow(HWND owner, UINT id) {
  auto& trays = Trays();
  const auto it = trays.find({owner, id});
  return it == trays.end() || !it->second.window ? nullptr : it->second.window->Handle();
}

// Takes the path a real click would: the desktop icon's signal runs the handler connected in
// Shell_NotifyIcon, and the fallback window gets a mouse event at its centre.
bool ClickTrayIcon(HWND owner, UINT id, UINT mouse_message) {
  auto& trays = Trays();
  const auto it = trays.find({owner, id});
  if (it == trays.end()) return false;
  TrayEntry& entry = it->second;
  if (entry.tray) {
    const auto reason = mouse_message == WM_RBUTTONUP       ? QSystemTrayIcon::Context
                        : mouse_message == WM_LBUTTONDBLCLK ? QSystemTrayIcon::DoubleClick
                                                            : QSystemTrayIcon::Trigger;
    emit entry.tray->activated(reason);
    return true;
  }
  QWidget* widget = entry.window ? WidgetOf(entry.window->Handle()) : nullptr;
  if (widget == nullptr) return false;
  const QPointF centre = QRectF(widget->rect()).center();
  const Qt::MouseButton button =
      mouse_message == WM_RBUTTONUP || mouse_message == WM_RBUTTONDOWN ? Qt::RightButton : Qt::LeftButton;
  const QEvent::Type type = mouse_message == WM_LBUTTONDBLCLK ? QEvent::MouseButtonDblClick
                            : mouse_message == WM_RBUTTONDOWN || mouse_message == WM_LBUTTONDOWN
                                ? QEvent::MouseButtonPress
                                : QEvent::MouseButtonRelease;
  // Qt's button state describes what is still held after the event, so a release carries none
  // while a press carries its own button.
  QMouseEvent event(type, centre, widget->mapToGlobal(centre), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
  return true;
}

}  // namespace zun::ui

// Icons are keyed by owner window and id, so two windows can use the same id. The owner must still
// have its widget for each message, NIM_DELETE included, so delete the icon before the window.
BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATA* data) {
  using namespace zun::ui;
  if (data == nullptr || WidgetOf(data->hWnd) == nullptr) return FALSE;
  auto& trays = Trays();
  const auto key = std::make_pair(data->hWnd, data->uID);
  switch (message) {
    case NIM_ADD: {
      if (trays.contains(key)) return FALSE;
      TrayEntry& entry = trays[key];
      if (UseDesktopTray()) {
        entry.tray = std::make_unique<QSystemTrayIcon>();
        const HWND owner = data->hWnd;
        const UINT id = data->uID;
        QObject::connect(entry.tray.get(), &QSystemTrayIcon::activated,
                         [owner, id](QSystemTrayIcon::ActivationReason reason) {
                           // The entry is looked up on each click and not captured, so a callback
                           // changed by NIM_MODIFY is used and a deleted icon is simply ignored.
                           auto& all = Trays();
                           const auto found = all.find({owner, id});
                           if (found == all.end() || found->second.callback == 0) return;
                           PostMessage(owner, found->second.callback, id, MouseMessageOf(reason));
                         });
        entry.tray->show();
      } else {
        // The callback starts as 0, meaning no messages; Apply sets it below if the data has
        // NIF_MESSAGE.
        entry.window = std::make_unique<TrayWindow>(data->hWnd, 0);
        WindowParams params;
        params.title = "";
        params.style = WS_POPUP;
        params.ex_style = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
        params.id = static_cast<int>(data->uID);
        params.width = kTrayWindowSize;
        params.height = kTrayWindowSize;
        // In the screen's lower right corner, where a tray would be.
        params.x = std::max(0, GetSystemMetrics(SM_CXSCREEN) - kTrayWindowSize);
        // On a 1920 by 1080 screen the window lands at 1896, 1056; the lower bound of 0 keeps it
        // on a screen smaller than itself.
        params.y = std::max(0, GetSystemMetrics(SM_CYSCREEN) - kTrayWindowSize);
        params.background = RGB(192, 192, 192);
        if (!entry.window->Create(params)) {
          // The entry was made before the window, so it must be taken out again; left behind, it
          // would make later adds of this icon fail.
          trays.erase(key);
          return FALSE;
        }
        SetWindowLong(entry.window->Handle(), GWL_ID, static_cast<LONG>(data->uID));
        QWidget* widget = WidgetOf(entry.window->Handle());
        entry.picture = new QLabel(widget);
        entry.picture->setGeometry(0, 0, kTrayWindowSize, kTrayWindowSize);
        // The label covers the whole window, so without this it would take the clicks meant for
        // TrayWindow.
        entry.picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Shows the window without activating it, so the user's focus stays put.
        ShowWindow(entry.window->Handle(), SW_SHOWNA);
      }
      Apply(entry, *data);
      return TRUE;
    }
    case NIM_MODIFY: {
      const auto it = trays.find(key);
      if (it == trays.end()) return FALSE;
      Apply(it->second, *data);
      return TRUE;
    }
    case NIM_DELETE:
      // Erasing the entry destroys the tray icon or fallback window it owns.
      return trays.erase(key) != 0 ? TRUE : FALSE;
    default:
      return FALSE;
  }
}
