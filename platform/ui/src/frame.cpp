// Frame windows on QMainWindow: toolbars, status bar, docking bars, MDI client.
#include "ui/frame.h"

#include <QAction>
#include <QBitmap>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cstring>

#include "ui/user.h"
#include "visible.h"

namespace zun::ui {
namespace {

// The colour toolbar pictures use for their background, shown as transparent.
constexpr QRgb kToolbarBackground = qRgb(192, 192, 192);
// Ties a toolbar action to its command id; ToolBarWindow::ActionOf searches by it.
constexpr char kCommandProperty[] = "zun_command";

// Top leaves the switch and shares the last return, which also serves a value outside the enum.
Qt::ToolBarArea ToolBarAreaOf(DockSide side) {
  switch (side) {
    case DockSide::Bottom:
      return Qt::BottomToolBarArea;
    case DockSide::Left:
      return Qt::LeftToolBarArea;
    case DockSide::Right:
      return Qt::RightToolBarArea;
    case DockSide::Top:
      break;
  }
  return Qt::TopToolBarArea;
}

// Built like ToolBarAreaOf, but here Left is the fallback.
Qt::DockWidgetArea DockAreaOf(DockSide side) {
  switch (side) {
    case DockSide::Bottom:
      return Qt::BottomDockWidgetArea;
    case DockSide::Right:
      return Qt::RightDockWidgetArea;
    case DockSide::Top:
      return Qt::TopDockWidgetArea;
    case DockSide::Left:
      break;
  }
  return Qt::LeftDockWidgetArea;
}

// A toolbar taken out of the main window has no area, so a floating one comes out as Top.
DockSide SideOf(Qt::ToolBarArea area) {
  switch (area) {
    case Qt::BottomToolBarArea:
      return DockSide::Bottom;
    case Qt::LeftToolBarArea:
      return DockSide::Left;
    case Qt::RightToolBarArea:
      return DockSide::Right;
    default:
      return DockSide::Top;
  }
}

DockSide SideOf(Qt::DockWidgetArea area) {
  switch (area) {
    case Qt::BottomDockWidgetArea:
      return DockSide::Bottom;
    case Qt::RightDockWidgetArea:
      return DockSide::Right;
    case Qt::TopDockWidgetArea:
      return DockSide::Top;
    default:
      return DockSide::Left;
  }
}

// These ids stand for a whole side in the saved bar state, both as the BarID of a side's section
// and as a bar's MRUDockID.
int DockBarIdOf(DockSide side) {
  switch (side) {
    case DockSide::Bottom:
      return AFX_IDW_DOCKBAR_BOTTOM;
    case DockSide::Left:
      return AFX_IDW_DOCKBAR_LEFT;
    case DockSide::Right:
      return AFX_IDW_DOCKBAR_RIGHT;
    case DockSide::Top:
      break;
  }
  return AFX_IDW_DOCKBAR_TOP;
}

// No value means that the id is not a side. VerifyBarState and LoadBarState use this to tell side
// sections from those of single bars.
std::optional<DockSide> SideOfDockBar(int id) {
  switch (id) {
    case AFX_IDW_DOCKBAR_TOP:
      return DockSide::Top;
    case AFX_IDW_DOCKBAR_LEFT:
      return DockSide::Left;
    case AFX_IDW_DOCKBAR_RIGHT:
      return DockSide::Right;
    case AFX_IDW_DOCKBAR_BOTTOM:
      return DockSide::Bottom;
    default:
      return std::nullopt;
  }
}

// For the name "Main" and index 0 this is "Main-Bar0".
std::string BarSection(const std::string& name, int index) {
  return name + "-Bar" + std::to_string(index);
}
// The section that holds the number of bar sections; LoadBarState takes a missing count as nothing
// saved.
std::string SummarySection(const std::string& name) {
  return name + "-Summary";
}
std::string BarEntry(int index) {
  return "Bar#" + std::to_string(index);
}

// Lays the frame out now (Qt would do it at the next turn of its loop), so what the program
// reads of its windows' places right after a change is where they are.
void Relayout(QWidget* widget) {
  // The layout of the top-level window places the bars and the centre, so a widget anywhere inside
  // the frame will do as the argument.
  QWidget* top = widget != nullptr ? widget->window() : nullptr;
  if (top != nullptr && top->layout() != nullptr) top->layout()->activate();
}

// The frame's widget: closing asks the procedure, geometry changes are reported.
class FrameMain final : public QMainWindow {
 protected:
  void closeEvent(QCloseEvent* event) override {
    // Ignored in every case: the procedure decides what WM_CLOSE does, and an accepted event would
    // let Qt hide the widget while the window handle lives on.
    event->ignore();
    if (HWND hwnd = Handle()) SendMessage(hwnd, WM_CLOSE, 0, 0);
  }
  void resizeEvent(QResizeEvent* event) override {
    QMainWindow::resizeEvent(event);
    Report();
  }
  void moveEvent(QMoveEvent* event) override {
    QMainWindow::moveEvent(event);
    Report();
  }

 private:
  // Read from the widget's property on each event. Until that property is set the result is null,
  // and close, move and resize events then send or report nothing.
  HWND Handle() const {
    const QVariant value = property("zun_hwnd");
    return value.isValid() ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value.toULongLong())) : nullptr;
  }
  void Report() {
    HWND hwnd = Handle();
    if (detail::Visible* visible = hwnd != nullptr ? detail::VisibleOf(hwnd) : nullptr)
      detail::ReportGeometry(hwnd, *visible);
  }
};

// A window shown by a widget made here.
class BarWindow : public Window {
 public:
  // By now the derived parts, such as a status bar's panes, are gone. Virtual calls made during
  // Destroy therefore end in the base WindowProc and not in the derived one.
  ~BarWindow() override { Destroy(); }
  // The widget's ownership moves into the window, so callers that still need the Qt object must
  // take its raw pointer beforehand.
  bool Make(HWND parent, int id, std::unique_ptr<QWidget> widget) {
    WindowParams params;
    params.style = WS_CHILD | WS_VISIBLE;
    params.parent = parent;
    params.id = id;
    return CreateWithWidget(params, std::move(widget));
  }
};

// Translates between toolbar messages and the actions of a QToolBar. Clicks and drop-down arrows
// go to the frame as WM_COMMAND and WM_NOTIFY; bar_ is only borrowed from the widget given to
// Make.
class ToolBarWindow final : public BarWindow {
 public:
  ToolBarWindow(HWND frame, QToolBar* bar) : frame_(frame), bar_(bar) {}

  // The strip holds the pictures side by side, each image_width wide. Image 2 at a width of 16 is
  // cut from x = 32 to 47, over the full height of the strip.
  void AddButtons(const std::vector<ToolButton>& buttons, const QImage& strip, int image_width) {
    bool texts = false;
    for (const ToolButton& button : buttons) {
      // An id of 0 makes a separator whatever the style says. Separators get no command property
      // and no click handler.
      if ((button.style & TBSTYLE_SEP) != 0 || button.id == 0) {
        bar_->addSeparator();
        continue;
      }
      texts = texts || !button.text.empty();
      QAction* action = bar_->addAction(QString::fromStdString(button.text));
      action->setProperty(kCommandProperty, button.id);
      action->setToolTip(QString::fromStdString(button.tip.empty() ? button.text : button.tip));
      action->setCheckable((button.style & TBSTYLE_CHECK) != 0);
      if (button.image >= 0 && image_width > 0 && !strip.isNull()) {
        QPixmap picture = QPixmap::fromImage(strip.copy(button.image * image_width, 0, image_width, strip.height()));
        // Pixels of exactly the background colour become transparent; near shades stay.
        picture.setMask(picture.createMaskFromColor(QColor(kToolbarBackground), Qt::MaskInColor));
        action->setIcon(QIcon(picture));
      }
      // Copied because the handler outlives the loop and its reference to the button.
      const int id = button.id;
      QObject::connect(action, &QAction::triggered, [this, id] {
        // Posted, so Qt has finished with the click before the frame acts on it. The zero high
        // word is what FrameWindow::WindowProc tests to recognise a command.
        PostMessage(frame_, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(Handle()));
      });
      if ((button.style & TBSTYLE_DROPDOWN) != 0) AddDropDown(action, id);
    }
    // Buttons take the size of one picture. A single button with text is enough to switch the
    // whole bar to text under icons.
    if (!strip.isNull()) bar_->setIconSize(QSize(image_width, strip.height()));
    bar_->setToolButtonStyle(texts ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case TB_ENABLEBUTTON:
      case TB_CHECKBUTTON: {
        QAction* action = ActionOf(static_cast<int>(wParam));
        if (action == nullptr) return FALSE;
        // The new state is in the low word of lParam; the high word is ignored.
        const bool on = LOWORD(static_cast<DWORD_PTR>(lParam)) != 0;
        if (message == TB_ENABLEBUTTON)
          action->setEnabled(on);
        else
          action->setChecked(on);
        return TRUE;
      }
      case TB_ISBUTTONENABLED:
      case TB_ISBUTTONCHECKED: {
        QAction* action = ActionOf(static_cast<int>(wParam));
        if (action == nullptr) return 0;
        return message == TB_ISBUTTONENABLED ? action->isEnabled() : action->isChecked();
      }
      case TB_BUTTONCOUNT:
        // Separators are actions too and are counted, so the indexes for TB_GETITEMRECT include
        // them.
        return bar_->actions().size();
      case TB_GETITEMRECT: {
        const auto actions = bar_->actions();
        auto* rect = reinterpret_cast<RECT*>(lParam);
        // Here wParam is a position in the bar, not a command id as in the messages above.
        if (rect == nullptr || wParam >= static_cast<WPARAM>(actions.size())) return FALSE;
        // QRect's right and bottom lie inside the area while those of a RECT lie just past it: a
        // button from x = 0 that is 24 wide has right() 23 and gets 24.
        const QRect area = bar_->actionGeometry(actions[static_cast<qsizetype>(wParam)]);
        *rect = RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
        return TRUE;
      }
      default:
        return BarWindow::WindowProc(message, wParam, lParam);
    }
  }

 private:
  // The first match wins when two buttons share an id. An action without the property reads as 0,
  // so asking for 0 finds a separator if there is one.
  QAction* ActionOf(int id) const {
    for (QAction* action : bar_->actions()) {
      if (action->property(kCommandProperty).toInt() == id) return action;
    }
    return nullptr;
  }

  // The arrow beside the button tells the frame, which shows its own menu below the button.
  void AddDropDown(QAction* action, int id) {
    // Qt makes the button when the action joins the bar, so this has to come after addAction.
    auto* button = qobject_cast<QToolButton*>(bar_->widgetForAction(action));
    if (button == nullptr) return;
    // The menu stays empty: it is there for the arrow and for the signal sent when the arrow is
    // pressed. The button owns it.
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, action, id] {
      // The signal comes before the menu is on screen, so closing it waits for the next turn of
      // the loop. With the menu as context, the call is dropped if the menu is deleted first.
      QTimer::singleShot(0, menu, [this, menu, action, id] {
        menu->close();
        NMTOOLBAR info{};
        info.hdr.hwndFrom = Handle();
        info.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(Handle()));
        info.hdr.code = TBN_DROPDOWN;
        info.iItem = id;
        const QRect area = bar_->actionGeometry(action);
        info.rcButton = RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
        // Sent and not posted, because info lives on this stack frame and the frame reads it
        // through the pointer.
        SendMessage(frame_, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
      });
    });
  }

  HWND frame_;
  QToolBar* bar_;
};

// Shows each part of the status bar as a label. panes_ and edges_ run in parallel: pane i ends at
// edges_[i], and a negative edge marks a stretching pane.
class StatusBarWindow final : public BarWindow {
 public:
  explicit StatusBarWindow(QStatusBar* bar) : bar_(bar) {}

  // Builds all panes anew, so texts set earlier are lost. Edges count from the left of the bar:
  // {100, 250, -1} gives widths of 100 and 150 and a last pane that takes the remaining room.
  void SetParts(const std::vector<int>& edges) {
    for (QLabel* label : panes_) {
      bar_->removeWidget(label);
      delete label;
    }
    panes_.clear();
    int left = 0;
    for (const int edge : edges) {
      auto* label = new QLabel;
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      if (edge < 0) {
        bar_->addWidget(label, 1);
      } else {
        // An edge left of the one before it gives a width of 0 instead of a negative one.
        label->setFixedWidth(std::max(edge - left, 0));
        bar_->addWidget(label);
        left = edge;
      }
      panes_.push_back(label);
      edges_.push_back(edge);
    }
    edges_ = edges;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case SB_SETPARTS: {
        const auto* edges = reinterpret_cast<const int*>(lParam);
        if (edges == nullptr) return FALSE;
        // wParam is the number of ints behind lParam; they are copied, so the caller's array need
        // not outlive the call.
        SetParts(std::vector<int>(edges, edges + wParam));
        return TRUE;
      }
      case SB_GETPARTS: {
        auto* edges = reinterpret_cast<int*>(lParam);
        // Copies no more than the wParam entries the caller has room for. The result is the full
        // count, so a call with a null pointer just asks how many parts there are.
        for (std::size_t i = 0; edges != nullptr && i < std::min<std::size_t>(wParam, edges_.size()); ++i)
          edges[i] = edges_[i];
        return static_cast<LRESULT>(edges_.size());
      }
      case SB_SETTEXT: {
        const WORD pane = LOWORD(static_cast<DWORD_PTR>(wParam));
        if (pane >= panes_.size()) return FALSE;
        const auto* text = reinterpret_cast<const char*>(lParam);
        panes_[pane]->setText(text != nullptr ? QString::fromUtf8(text) : QString());
        return TRUE;
      }
      case SB_GETTEXT:
      case SB_GETTEXTLENGTH: {
        if (wParam >= panes_.size()) return 0;
        // Lengths are in UTF-8 bytes, not characters. The copy below includes the terminator, so
        // the buffer must hold the length from SB_GETTEXTLENGTH plus one.
        const QByteArray text = panes_[wParam]->text().toUtf8();
        if (message == SB_GETTEXT && lParam != 0)
          std::memcpy(reinterpret_cast<char*>(lParam), text.constData(), text.size() + 1);
        return MAKELONG(static_cast<WORD>(text.size()), 0);
      }
      default:
        return BarWindow::WindowProc(message, wParam, lParam);
    }
  }

 private:
  QStatusBar* bar_;
  std::vector<QLabel*> panes_;
  std::vector<int> edges_;
};

// Translates between MDI messages and a QMdiArea. Requests go to the area, and its activation
// signal comes back to the children as WM_MDIACTIVATE.
class MdiClientWindow final : public BarWindow {
 public:
  explicit MdiClientWindow(QMdiArea* area) : area_(area) {
    QObject::connect(area_, &QMdiArea::subWindowActivated, [this](QMdiSubWindow* now) {
      const HWND activated = ChildOf(now);
      // Qt names only the newly active sub-window, so the one before it is remembered in active_.
      const HWND deactivated = active_;
      if (activated == deactivated) return;
      // Updated before the messages go out, so a handler that switches children again starts from
      // the current state.
      active_ = activated;
      // The child may have been destroyed since it was active. Otherwise both sides get the same
      // pair, the old one first: on a change from A to B, A and then B receive (A, B).
      if (deactivated != nullptr && IsWindow(deactivated)) {
        SendMessage(deactivated, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(deactivated),
                    reinterpret_cast<LPARAM>(activated));
      }
      if (activated != nullptr) {
        SendMessage(activated, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(deactivated),
                    reinterpret_cast<LPARAM>(activated));
      }
    });
  }

  // The handle is a property of the widget inside the sub-window, not of the sub-window itself.
  // SubOf goes the opposite way.
  static HWND ChildOf(QMdiSubWindow* sub) {
    if (sub == nullptr || sub->widget() == nullptr) return nullptr;
    const QVariant value = sub->widget()->property("zun_hwnd");
    return value.isValid() ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value.toULongLong())) : nullptr;
  }
  QMdiSubWindow* SubOf(HWND child) const {
    QWidget* widget = WidgetOf(child);
    for (QMdiSubWindow* sub : area_->subWindowList()) {
      if (sub->widget() == widget) return sub;
    }
    return nullptr;
  }
  QMdiArea* Area() const { return area_; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_MDICASCADE:
        // Cascading and tiling go by the area's present size, so a layout still pending has to be
        // done first.
        Relayout(area_);
        area_->cascadeSubWindows();
        return TRUE;
      case WM_MDITILE:
        Relayout(area_);
        area_->tileSubWindows();
        return TRUE;
      case WM_MDIGETACTIVE:
        return reinterpret_cast<LRESULT>(ChildOf(area_->activeSubWindow()));
      case WM_MDIACTIVATE:
        // Sent to the client, this message is a request. The children hear of the result through
        // the activation signal, and an unknown child changes nothing.
        if (QMdiSubWindow* sub = SubOf(reinterpret_cast<HWND>(wParam))) area_->setActiveSubWindow(sub);
        return 0;
      case WM_MDINEXT:
        // Steps from the active child, whatever wParam names; a nonzero lParam goes backwards.
        if (lParam != 0)
          area_->activatePreviousSubWindow();
        else
          area_->activateNextSubWindow();
        return 0;
      case WM_MDIDESTROY:
        // Only the child is destroyed here; its sub-window follows through the connection made in
        // MdiChild::Create.
        DestroyWindow(reinterpret_cast<HWND>(wParam));
        return 0;
      default:
        return BarWindow::WindowProc(message, wParam, lParam);
    }
  }

 private:
  QMdiArea* area_;
  HWND active_ = nullptr;
};

// A closing child frame asks its procedure (DefWindowProc destroys the window); the
// sub-window goes with the child's widget.
class SubWindowClose final : public QObject {
 public:
  explicit SubWindowClose(HWND child) : child_(child) {}

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Close && IsWindow(child_)) {
      event->ignore();
      SendMessage(child_, WM_CLOSE, 0, 0);
      // Stops the event here, so the sub-window stays open unless the procedure destroys the
      // child. Once the child is gone, a close takes Qt's usual course.
      return true;
    }
    return QObject::eventFilter(object, event);
  }

 private:
  HWND child_;
};

}  // namespace

FrameWindow::FrameWindow() = default;

FrameWindow::~FrameWindow() {
  // Destroyed while the bars and the MDI client still exist, since messages sent on the way reach
  // this class's WindowProc, which uses them.
  Destroy();
  bars_.clear();
  mdi_window_.reset();
}

bool FrameWindow::CreateFrame(const WindowParams& params) {
  auto main = std::make_unique<FrameMain>();
  // A placeholder without a window handle; SetView recognises it by that and deletes it.
  main->setCentralWidget(new QWidget);
  WindowParams frame = params;
  // A frame is a top-level window even if the caller's style asks for a child.
  frame.style &= ~WS_CHILD;
  return CreateWithWidget(frame, std::move(main));
}

bool FrameWindow::SetView(HWND view) {
  auto* main = qobject_cast<QMainWindow*>(WidgetOf(Handle()));
  QWidget* widget = WidgetOf(view);
  if (main == nullptr || widget == nullptr) return false;
  // Taken out first because setCentralWidget deletes the widget it replaces.
  QWidget* previous = main->takeCentralWidget();
  if (previous != nullptr && previous != widget) {
    // A widget with a handle belongs to a window that may be shown again, so it is only hidden.
    // Setting the same view twice does neither.
    if (previous->property("zun_hwnd").isValid()) {
      previous->hide();
    } else {
      delete previous;
    }
  }
  main->setCentralWidget(widget);
  widget->show();
  Relayout(main);
  return true;
}

HWND FrameWindow::CreateMdiClient() {
  // One client per frame: a second call returns the first one.
  if (mdi_client_ != nullptr) return mdi_client_;
  auto area = std::make_unique<QMdiArea>();
  auto window = std::make_unique<MdiClientWindow>(area.get());
  if (!window->Make(Handle(), 0xE900, std::move(area))) return nullptr;
  mdi_client_ = window->Handle();
  mdi_window_ = std::move(window);
  // The client takes the place of the current view, as SetView would do with any other window.
  SetView(mdi_client_);
  return mdi_client_;
}

HWND FrameWindow::CreateToolBar(int id, const std::vector<ToolButton>& buttons, HBITMAP strip, int image_width,
                                const std::string& title, DockSide side) {
  auto* main = qobject_cast<QMainWindow*>(WidgetOf(Handle()));
  // Ids are unique among all bars of the frame, toolbars, status bar and docking bars alike; a
  // taken id gives null and changes nothing.
  if (main == nullptr || bars_.contains(id)) return nullptr;
  auto bar = std::make_unique<QToolBar>(QString::fromStdString(title));
  QToolBar* qt = bar.get();
  qt->setMovable(true);
  qt->setFloatable(true);
  qt->setAllowedAreas(Qt::AllToolBarAreas);
  auto window = std::make_unique<ToolBarWindow>(Handle(), qt);
  if (!window->Make(Handle(), id, std::move(bar))) return nullptr;
  // Without a strip the image is null, and the buttons get no icons.
  window->AddButtons(buttons, strip != nullptr ? ImageOf(strip) : QImage(), image_width);
  main->addToolBar(ToolBarAreaOf(side), qt);
  qt->show();
  Relayout(main);
  // Read before the window moves into bars_, which owns it from then on.
  const HWND hwnd = window->Handle();
  bars_[id] = std::move(window);
  return hwnd;
}

HWND FrameWindow::CreateStatusBar(int id, const std::vector<int>& right_edges) {
  auto* main = qobject_cast<QMainWindow*>(WidgetOf(Handle()));
  if (main == nullptr || bars_.contains(id)) return nullptr;
  auto bar = std::make_unique<QStatusBar>();
  QStatusBar* qt = bar.get();
  auto window = std::make_unique<StatusBarWindow>(qt);
  if (!window->Make(Handle(), id, std::move(bar))) return nullptr;
  window->SetParts(right_edges);
  main->setStatusBar(qt);
  qt->show();
  Relayout(main);
  const HWND hwnd = window->Handle();
  bars_[id] = std::move(window);
  return hwnd;
}

HWND FrameWindow::CreateDockingBar(int id, const std::string& title, HWND content, DockSide side) {
  auto* main = qobject_cast<QMainWindow*>(WidgetOf(Handle()));
  // The content must already be a window with a widget; otherwise no bar is made.
  QWidget* inside = WidgetOf(content);
  if (main == nullptr || inside == nullptr || bars_.contains(id)) return nullptr;
  auto dock = std::make_unique<QDockWidget>(QString::fromStdString(title));
  QDockWidget* qt = dock.get();
  qt->setAllowedAreas(Qt::AllDockWidgetAreas);
  // The plain base class is enough, since a docking bar has no messages of its own to translate.
  auto window = std::make_unique<BarWindow>();
  if (!window->Make(Handle(), id, std::move(dock))) return nullptr;
  qt->setWidget(inside);
  inside->show();
  main->addDockWidget(DockAreaOf(side), qt);
  qt->show();
  Relayout(main);
  const HWND hwnd = window->Handle();
  bars_[id] = std::move(window);
  return hwnd;
}

// Null for an unknown id. The methods below find their bars through this, so for such an id they
// do nothing or return a default.
HWND FrameWindow::ControlBar(int id) const {
  const auto it = bars_.find(id);
  return it == bars_.end() ? nullptr : it->second->Handle();
}

void FrameWindow::ShowControlBar(int id, bool show) {
  if (HWND bar = ControlBar(id)) {
    if (QWidget* widget = WidgetOf(bar)) widget->setVisible(show);
  }
}

bool FrameWindow::ControlBarVisible(int id) const {
  QWidget* widget = WidgetOf(ControlBar(id));
  // isHidden tells whether the bar itself was hidden. A bar that is shown in a frame not yet on
  // screen therefore counts as visible, which isVisible would deny.
  return widget != nullptr && !widget->isHidden();
}

// For a bar the main window already has, adding it again means moving it to the given side. A
// status bar is neither of the two kinds and stays where it is.
void FrameWindow::DockControlBar(int id, DockSide side) {
  auto* main = qobject_cast<QMainWindow*>(WidgetOf(Handle()));
  QWidget* widget = WidgetOf(ControlBar(id));
  if (main == nullptr || widget == nullptr) return;
  if (auto* bar = qobject_cast<QToolBar*>(widget)) {
    main->addToolBar(ToolBarAreaOf(side), bar);
    bar->show();
  } else if (auto* dock = qobject_cast<QDockWidget*>(widget)) {
    dock->setFloating(false);
    main->addDockWidget(DockAreaOf(side), dock);
  }
  Relayout(main);
}

void FrameWindow::FloatControlBar(int id, POINT where) {
  auto* main = qobject_cast<QMainWindow*>(WidgetOf(Handle()));
  QWidget* widget = WidgetOf(ControlBar(id));
  if (main == nullptr || widget == nullptr) return;
  if (auto* bar = qobject_cast<QToolBar*>(widget)) {
    // A floating toolbar is a small tool window of the frame.
    main->removeToolBar(bar);
    // The new flags make it a window of its own, still owned by the main window. setParent also
    // hides a widget, hence the show at the end.
    bar->setParent(main, Qt::Tool | Qt::FramelessWindowHint);
    bar->move(where.x, where.y);
    bar->adjustSize();
    bar->show();
  } else if (auto* dock = qobject_cast<QDockWidget*>(widget)) {
    // Floated before the move, because the layout sets the position of a docked bar.
    dock->setFloating(true);
    dock->move(where.x, where.y);
  }
}

bool FrameWindow::ControlBarFloating(int id) const {
  QWidget* widget = WidgetOf(ControlBar(id));
  // A dock widget keeps its own floating flag. A toolbar has none that FloatControlBar sets, so
  // being a window of its own is the sign.
  if (auto* dock = qobject_cast<QDockWidget*>(widget)) return dock->isFloating();
  return widget != nullptr && widget->isWindow();
}

DockSide FrameWindow::ControlBarSide(int id) const {
  auto* main = qobject_cast<QMainWindow*>(WidgetOf(Handle()));
  QWidget* widget = WidgetOf(ControlBar(id));
  if (main == nullptr || widget == nullptr) return DockSide::Top;
  if (auto* bar = qobject_cast<QToolBar*>(widget)) return SideOf(main->toolBarArea(bar));
  if (auto* dock = qobject_cast<QDockWidget*>(widget)) return SideOf(main->dockWidgetArea(dock));
  return DockSide::Top;
}

// Writes one section per bar, then one for each side that has docked bars, then the summary. One
// running index numbers bars and sides alike.
void FrameWindow::SaveBarState(const std::string& name, BarStateStore& store) const {
  int index = 0;
  // The docked bars of each side with their place along it (rows first, then across).
  std::map<DockSide, std::vector<std::pair<std::pair<int, int>, int>>> sides;
  for (const auto& [id, window] : bars_) {
    QWidget* widget = WidgetOf(window->Handle());
    if (widget == nullptr) continue;
    // Counted up only here, after the check for a widget, so skipped bars leave no gaps in the
    // numbering.
    const std::string section = BarSection(name, index++);
    store.Write(section, "BarID", id);
    // Written only for a hidden bar; LoadBarState reads a missing entry as visible.
    if (widget->isHidden()) store.Write(section, "Visible", 0);
    // A status bar can't be moved, so its id and visibility are all there is to save.
    if (qobject_cast<QToolBar*>(widget) == nullptr && qobject_cast<QDockWidget*>(widget) == nullptr) continue;
    store.Write(section, "Docking", 1);
    const DockSide side = ControlBarSide(id);
    store.Write(section, "MRUDockID", DockBarIdOf(side));
    const QPoint at = widget->pos();
    // Floating bars keep a position and are left out of the lists of the sides.
    if (ControlBarFloating(id)) {
      store.Write(section, "Floating", 1);
      store.Write(section, "XPos", at.x());
      store.Write(section, "YPos", at.y());
      continue;
    }
    const bool across = side == DockSide::Top || side == DockSide::Bottom;
    // The key puts the row first and the place in it second. Top bars at (200, 0), (0, 30) and (0,
    // 0) get the keys (0, 200), (30, 0) and (0, 0), so they sort as (0, 0), (200, 0), (0, 30). On
    // the left and right, columns take the part of rows.
    sides[side].push_back({across ? std::pair{at.y(), at.x()} : std::pair{at.x(), at.y()}, id});
  }
  for (auto& [side, bars] : sides) {
    std::sort(bars.begin(), bars.end());
    const std::string section = BarSection(name, index++);
    store.Write(section, "BarID", DockBarIdOf(side));
    int entry = 0;
    // A zero opens and closes each list, and "Bars" counts both: two docked bars fill Bar#1 and
    // Bar#2, with zeros in Bar#0 and Bar#3 and a count of 4.
    store.Write(section, BarEntry(entry++), 0);
    for (const auto& bar : bars) store.Write(section, BarEntry(entry++), bar.second);
    store.Write(section, BarEntry(entry++), 0);
    store.Write(section, "Bars", entry);
  }
  // By now index is the number of all sections written, sides included, which is how far loading
  // has to read.
  store.Write(SummarySection(name), "Bars", index);
  store.Write(SummarySection(name), "ScreenCX", GetSystemMetrics(SM_CXSCREEN));
  store.Write(SummarySection(name), "ScreenCY", GetSystemMetrics(SM_CYSCREEN));
}

bool FrameWindow::VerifyBarState(const std::string& name, BarStateStore& store) const {
  const int count = store.Read(SummarySection(name), "Bars").value_or(0);
  for (int index = 0; index < count; ++index) {
    const std::optional<int> id = store.Read(BarSection(name, index), "BarID");
    // Fails when a saved bar does not exist in this frame. Sections of sides and sections without
    // an id pass, and so does a store with nothing saved.
    if (id && !SideOfDockBar(*id) && ControlBar(*id) == nullptr) return false;
  }
  return true;
}

// The bars must exist already: saved ids without a bar are skipped, not created. False means only
// that no summary was found.
bool FrameWindow::LoadBarState(const std::string& name, BarStateStore& store) {
  const std::optional<int> count = store.Read(SummarySection(name), "Bars");
  if (!count) return false;
  for (int index = 0; index < *count; ++index) {
    const std::string section = BarSection(name, index);
    const std::optional<int> id = store.Read(section, "BarID");
    if (!id) continue;
    if (const std::optional<DockSide> side = SideOfDockBar(*id)) {
      // Docked again one after the other, so they keep the saved order along the side.
      const int entries = store.Read(section, "Bars").value_or(0);
      for (int entry = 0; entry < entries; ++entry) {
        const int bar = store.Read(section, BarEntry(entry)).value_or(0);
        // Passes over the zeros around the list as well as bars the frame doesn't have.
        if (bar != 0 && ControlBar(bar) != nullptr) DockControlBar(bar, *side);
      }
      continue;
    }
    if (ControlBar(*id) == nullptr) continue;
    if (store.Read(section, "Floating").value_or(0) != 0) {
      FloatControlBar(*id, POINT{store.Read(section, "XPos").value_or(0), store.Read(section, "YPos").value_or(0)});
    }
    ShowControlBar(*id, store.Read(section, "Visible").value_or(1) != 0);
  }
  return true;
}

LRESULT FrameWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && HIWORD(wParam) == 0) {
    const int id = LOWORD(wParam);
    // A bar created under the command's own id is toggled by it. Without such a bar the command
    // goes on to the base class.
    if ((id == ID_VIEW_TOOLBAR || id == ID_VIEW_STATUS_BAR) && ControlBar(id) != nullptr) {
      ShowControlBar(id, !ControlBarVisible(id));
      return 0;
    }
    if (mdi_client_ != nullptr && (id == ID_WINDOW_CASCADE || id == ID_WINDOW_TILE_HORZ)) {
      SendMessage(mdi_client_, id == ID_WINDOW_CASCADE ? WM_MDICASCADE : WM_MDITILE, MDITILE_HORIZONTAL, 0);
      return 0;
    }
  }
  return Window::WindowProc(message, wParam, lParam);
}

MdiChild::~MdiChild() {
  // Called here so that messages sent during destruction still find an MdiChild.
  Destroy();
}

bool MdiChild::Create(HWND client, const std::string& title, int width, int height) {
  auto* area = qobject_cast<QMdiArea*>(WidgetOf(client));
  // The client must be a window shown by a QMdiArea, as CreateMdiClient makes it; otherwise
  // nothing is created.
  if (area == nullptr) return false;
  WindowParams params;
  params.title = title;
  // Created without WS_VISIBLE, as the widget is shown only once it sits in its sub-window.
  params.style = WS_CHILD;
  params.parent = client;
  params.width = width;
  params.height = height;
  if (!Window::Create(params)) return false;
  QWidget* widget = WidgetOf(Handle());
  QMdiSubWindow* sub = area->addSubWindow(widget);
  sub->setWindowTitle(QString::fromStdString(title));
  // With this attribute set, closing would delete the sub-window together with the child's widget
  // inside it. Its end is tied to that widget below instead.
  sub->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* close = new SubWindowClose(Handle());
  // The sub-window owns the filter, so both live equally long.
  close->setParent(sub);
  sub->installEventFilter(close);
  // The sub-window goes with the child's widget.
  QObject::connect(widget, &QObject::destroyed, sub, [sub] { sub->deleteLater(); });
  // The size includes the sub-window's title and borders; SetClientSize is the one that sizes the
  // inside.
  sub->resize(width, height);
  widget->show();
  sub->show();
  area->setActiveSubWindow(sub);
  return true;
}

void MdiChild::SetClientSize(int width, int height) {
  QWidget* widget = WidgetOf(Handle());
  auto* sub = widget != nullptr ? qobject_cast<QMdiSubWindow*>(widget->parentWidget()) : nullptr;
  if (sub == nullptr) return;
  // Adds the present difference between outside and inside: with a sub-window of 310 x 240 around
  // a widget of 300 x 200, asking for 400 x 300 gives 410 x 340.
  sub->resize(sub->size() + QSize(width, height) - widget->size());
  QMdiArea* area = sub->mdiArea();
  if (area == nullptr) return;
  // How far the sub-window reaches past the visible area: one ending at x = 820 in a viewport 800
  // wide lacks 20. One that fits gives 0 and leaves the frame alone.
  const QSize shortfall(std::max(0, sub->geometry().right() + 1 - area->viewport()->width()),
                        std::max(0, sub->geometry().bottom() + 1 - area->viewport()->height()));
  if (shortfall.width() == 0 && shortfall.height() == 0) return;
  QWidget* top = area->window();
  // The whole top-level window grows by what is lacking, so that its layout can pass the room on
  // to the area, but it gets no larger than the screen's available size.
  QSize grown = top->size() + shortfall;
  if (const QScreen* screen = top->screen()) grown = grown.boundedTo(screen->availableSize());
  top->resize(grown);
}

}  // namespace zun::ui
