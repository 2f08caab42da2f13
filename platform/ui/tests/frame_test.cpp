// Frame windows: toolbars that dock and float, the status bar's panes, docking bars with a
// window of the program, the view between the bars, and an MDI client whose child frames
// activate, cascade, tile and close.
#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolBar>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/frame.h"
#include "ui/message_loop.h"
#include "ui/testing/qt_app.h"

namespace {

using zun::ui::DockSide;
using zun::ui::FrameWindow;
using zun::ui::ToolButton;

// A frame that records its commands and notifications.
class RecordingFrame : public FrameWindow {
 public:
  // Destroyed before the members go, so that a command or notification arriving during destruction
  // can still be recorded.
  ~RecordingFrame() override { Destroy(); }
  std::vector<int> commands;
  std::vector<int> dropdowns;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Recorded before the base class sees it, so commands that the frame carries out itself are
    // listed too. The low word is the command id.
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    // Every notification starts with an NMHDR, so its code can be read first; the larger NMTOOLBAR
    // is assumed only once the code says it is one.
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == TBN_DROPDOWN) {
      dropdowns.push_back(reinterpret_cast<const NMTOOLBAR*>(lParam)->iItem);
    }
    return FrameWindow::WindowProc(message, wParam, lParam);
  }
};

class Frames : public zun::ui::testing::QtApp {
 protected:
  static zun::ui::WindowParams FrameParams() {
    zun::ui::WindowParams params;
    params.title = "Browser - Zun Album";
    params.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE;
    params.width = 640;
    params.height = 480;
    return params;
  }
  // Finds the Qt action behind a toolbar button by the command id kept in its "zun_command"
  // property. It answers null for an unknown id, and the callers use the result at once, so they
  // must pass an id the toolbar has.
  static QAction* ActionOf(HWND bar, int id) {
    for (QAction* action : qobject_cast<QToolBar*>(zun::ui::WidgetOf(bar))->actions()) {
      if (action->property("zun_command").toInt() == id) return action;
    }
    return nullptr;
  }
};

TEST_F(Frames, ToolbarStatusBarDockingBarAndView) {
  RecordingFrame frame;
  ASSERT_TRUE(frame.CreateFrame(FrameParams()));
  // Three images, each 16 wide, side by side: 48 / 16 = 3, used by the buttons as 0, 1 and 2. An
  // image index of -1 means none.
  HBITMAP strip = CreateCompatibleBitmap(nullptr, 48, 15);
  const HWND toolbar = frame.CreateToolBar(ID_VIEW_TOOLBAR,
                                           {{32791, 0, TBSTYLE_BUTTON, "Backward"},
                                            {32792, 1, TBSTYLE_BUTTON, "Forward"},
                                            {0, -1, TBSTYLE_SEP},
                                            {32781, 2, TBSTYLE_DROPDOWN, "Wallpaper"},
                                            {12488, -1, TBSTYLE_CHECK, "", "Always on Top"}},
                                           strip, 16, "Browser ToolBar");
  ASSERT_NE(toolbar, nullptr);
  // Deleted while the toolbar is still in use, so the toolbar must not depend on the caller's
  // bitmap after its creation.
  DeleteObject(strip);
  EXPECT_EQ(GetDlgCtrlID(toolbar), ID_VIEW_TOOLBAR);
  EXPECT_EQ(GetParent(toolbar), frame.Handle());
  // The separator counts as a button, which makes five.
  EXPECT_EQ(SendMessage(toolbar, TB_BUTTONCOUNT, 0, 0), 5);

  // A button sends its command to the frame; state by command.
  ActionOf(toolbar, 32792)->trigger();
  zun::ui::PumpMessages();
  EXPECT_EQ(frame.commands, std::vector<int>{32792});
  // The enable and check messages name a button by its command id, while TB_GETITEMRECT below
  // takes a position: 3 is the Wallpaper button, after two buttons and the separator.
  SendMessage(toolbar, TB_ENABLEBUTTON, 32791, FALSE);
  EXPECT_FALSE(SendMessage(toolbar, TB_ISBUTTONENABLED, 32791, 0));
  EXPECT_FALSE(ActionOf(toolbar, 32791)->isEnabled());
  SendMessage(toolbar, TB_CHECKBUTTON, 12488, TRUE);
  EXPECT_TRUE(SendMessage(toolbar, TB_ISBUTTONCHECKED, 12488, 0));
  // No button has this command, so the message answers FALSE.
  EXPECT_FALSE(SendMessage(toolbar, TB_ENABLEBUTTON, 4242, TRUE));
  RECT button{};
  EXPECT_TRUE(SendMessage(toolbar, TB_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&button)));
  EXPECT_GT(button.right, button.left);

  // The status bar's panes by index.
  const HWND status = frame.CreateStatusBar(ID_VIEW_STATUS_BAR, {30, 60, 210, -1});
  ASSERT_NE(status, nullptr);
  int edges[4] = {};
  EXPECT_EQ(SendMessage(status, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 4);
  // The numbers are right edges, not widths: pane 2 runs from 60 to 210, and the last edge of -1
  // stretches its pane to the end of the bar.
  EXPECT_EQ(edges[2], 210);
  EXPECT_TRUE(SendMessage(status, SB_SETTEXT, 2, reinterpret_cast<LPARAM>("640 x 480")));
  char text[32] = {};
  // The low word of the answer is the length of the text; "640 x 480" has 9 characters.
  EXPECT_EQ(LOWORD(SendMessage(status, SB_GETTEXT, 2, reinterpret_cast<LPARAM>(text))), 9);
  EXPECT_STREQ(text, "640 x 480");
  // There are four panes, 0 to 3, so a text for pane 7 is refused.
  EXPECT_FALSE(SendMessage(status, SB_SETTEXT, 7, reinterpret_cast<LPARAM>("x")));

  // The view fills what the bars leave; a docking bar holds a window of the program.
  zun::ui::Window view;
  zun::ui::WindowParams child;
  child.style = WS_CHILD | WS_VISIBLE;
  child.parent = frame.Handle();
  child.background = RGB(0, 0, 0);
  ASSERT_TRUE(view.Create(child));
  ASSERT_TRUE(frame.SetView(view.Handle()));
  zun::ui::Window folders;
  // A colour other than the view's black, so that the two can be told apart in the kept picture.
  child.background = RGB(255, 255, 255);
  ASSERT_TRUE(folders.Create(child));
  const HWND dock = frame.CreateDockingBar(1000, "Folder List", folders.Handle(), DockSide::Left);
  ASSERT_NE(dock, nullptr);
  // Created as a child of the frame, the window is moved into the docking bar, and the bar takes
  // its place under the frame.
  EXPECT_EQ(GetParent(folders.Handle()), dock);
  EXPECT_EQ(GetParent(dock), frame.Handle());
  EXPECT_EQ(frame.ControlBarSide(1000), DockSide::Left);
  RECT view_rect{};
  RECT bar_rect{};
  RECT dock_rect{};
  GetWindowRect(view.Handle(), &view_rect);
  GetWindowRect(toolbar, &bar_rect);
  GetWindowRect(dock, &dock_rect);
  // The rectangles are all in screen coordinates, so windows with different parents can be
  // compared directly.
  EXPECT_GE(view_rect.top, bar_rect.bottom);
  EXPECT_GE(view_rect.left, dock_rect.right);
  EXPECT_GT(view_rect.right - view_rect.left, 100);
  zun::ui::testing::KeepPicture(zun::ui::GrabWindow(frame.Handle()), "offscreen_frame.png");

  // The view commands show and hide the bars.
  SendMessage(frame.Handle(), WM_COMMAND, MAKEWPARAM(ID_VIEW_TOOLBAR, 0), 0);
  EXPECT_FALSE(frame.ControlBarVisible(ID_VIEW_TOOLBAR));
  // The same command again brings the bar back: it toggles.
  SendMessage(frame.Handle(), WM_COMMAND, MAKEWPARAM(ID_VIEW_TOOLBAR, 0), 0);
  EXPECT_TRUE(frame.ControlBarVisible(ID_VIEW_TOOLBAR));
  SendMessage(frame.Handle(), WM_COMMAND, MAKEWPARAM(ID_VIEW_STATUS_BAR, 0), 0);
  EXPECT_FALSE(frame.ControlBarVisible(ID_VIEW_STATUS_BAR));

  // Bars dock on any side and float.
  for (const DockSide side : {DockSide::Left, DockSide::Bottom, DockSide::Right, DockSide::Top}) {
    frame.DockControlBar(ID_VIEW_TOOLBAR, side);
    EXPECT_EQ(frame.ControlBarSide(ID_VIEW_TOOLBAR), side);
    EXPECT_FALSE(frame.ControlBarFloating(ID_VIEW_TOOLBAR));
  }
  // The loop above ends with Top, so the bar is docked there when it is made to float.
  frame.FloatControlBar(ID_VIEW_TOOLBAR, POINT{300, 300});
  EXPECT_TRUE(frame.ControlBarFloating(ID_VIEW_TOOLBAR));
  frame.DockControlBar(ID_VIEW_TOOLBAR, DockSide::Top);
  EXPECT_FALSE(frame.ControlBarFloating(ID_VIEW_TOOLBAR));
  frame.FloatControlBar(1000, POINT{100, 100});
  EXPECT_TRUE(frame.ControlBarFloating(1000));
  // Docked on the right although it was on the left before it floated, so the side checked below
  // has to come from this call.
  frame.DockControlBar(1000, DockSide::Right);
  EXPECT_FALSE(frame.ControlBarFloating(1000));
  EXPECT_EQ(frame.ControlBarSide(1000), DockSide::Right);
}

// A profile in memory.
class MapStore : public zun::ui::BarStateStore {
 public:
  std::map<std::pair<std::string, std::string>, int> values;
  // A missing value is kept apart from a stored 0, which the layout uses for a hidden bar's
  // "Visible".
  std::optional<int> Read(const std::string& section, const std::string& name) override {
    const auto it = values.find({section, name});
    return it == values.end() ? std::nullopt : std::optional<int>(it->second);
  }
  void Write(const std::string& section, const std::string& name, int value) override {
    values[{section, name}] = value;
  }
};

TEST_F(Frames, TheBarLayoutIsSavedAndPutBack) {
  RecordingFrame frame;
  ASSERT_TRUE(frame.CreateFrame(FrameParams()));
  ASSERT_NE(frame.CreateToolBar(ID_VIEW_TOOLBAR, {{32791, -1, TBSTYLE_BUTTON, "Backward"}}, nullptr, 0), nullptr);
  ASSERT_NE(frame.CreateStatusBar(ID_VIEW_STATUS_BAR, {100, -1}), nullptr);
  zun::ui::Window folders, preview;
  zun::ui::WindowParams child;
  child.style = WS_CHILD | WS_VISIBLE;
  child.parent = frame.Handle();
  ASSERT_TRUE(folders.Create(child));
  ASSERT_TRUE(preview.Create(child));
  ASSERT_NE(frame.CreateDockingBar(1000, "Folder List", folders.Handle(), DockSide::Left), nullptr);
  ASSERT_NE(frame.CreateDockingBar(1001, "Picture Browser", preview.Handle(), DockSide::Left), nullptr);
  // True when the upper bar ends where the lower one begins, or before it; bars that just touch
  // count as above.
  auto above = [&](int upper, int lower) {
    RECT a{}, b{};
    GetWindowRect(frame.ControlBar(upper), &a);
    GetWindowRect(frame.ControlBar(lower), &b);
    return a.bottom <= b.top;
  };
  // Both are docked on the left, and the one created first is on top. The order is checked again
  // after loading.
  ASSERT_TRUE(above(1000, 1001));

  MapStore store;
  // An empty store names no bar that the frame lacks, so it passes the check, but it holds no
  // layout to load.
  EXPECT_TRUE(frame.VerifyBarState("SizeInfo\\@Current\\SizeInfo", store));
  EXPECT_FALSE(frame.LoadBarState("SizeInfo\\@Current\\SizeInfo", store));
  // Hidden before saving, so that the layout has a bar with "Visible" 0 to bring back.
  frame.ShowControlBar(ID_VIEW_STATUS_BAR, false);
  frame.SaveBarState("Layout", store);
  // Bars by id, then the sides that hold bars (top, then left) with their bars in order.
  EXPECT_EQ(store.Read("Layout-Summary", "Bars").value_or(-1), 6);
  // Six entries: four bars and two sides. By id, Bar0 is 1000, Bar1 is 1001, Bar2 the toolbar and
  // Bar3 the status bar; Bar4 and Bar5 are the top and left sides.
  EXPECT_EQ(store.Read("Layout-Bar0", "BarID").value_or(-1), 1000);
  EXPECT_EQ(store.Read("Layout-Bar1", "MRUDockID").value_or(-1), AFX_IDW_DOCKBAR_LEFT);
  EXPECT_EQ(store.Read("Layout-Bar2", "BarID").value_or(-1), ID_VIEW_TOOLBAR);
  EXPECT_EQ(store.Read("Layout-Bar3", "Visible").value_or(-1), 0);
  EXPECT_EQ(store.Read("Layout-Bar4", "BarID").value_or(-1), AFX_IDW_DOCKBAR_TOP);
  EXPECT_EQ(store.Read("Layout-Bar4", "Bar#1").value_or(-1), ID_VIEW_TOOLBAR);
  EXPECT_EQ(store.Read("Layout-Bar5", "BarID").value_or(-1), AFX_IDW_DOCKBAR_LEFT);
  // Four slots for two bars: slots 1 and 2 hold them, and the slots at either end are empty marks
  // around the row, as MFC counts them.
  EXPECT_EQ(store.Read("Layout-Bar5", "Bars").value_or(-1), 4);
  EXPECT_EQ(store.Read("Layout-Bar5", "Bar#1").value_or(-1), 1000);
  EXPECT_EQ(store.Read("Layout-Bar5", "Bar#2").value_or(-1), 1001);

  // Moved about, then put back as saved.
  frame.DockControlBar(1000, DockSide::Right);
  frame.FloatControlBar(1001, POINT{50, 60});
  frame.DockControlBar(ID_VIEW_TOOLBAR, DockSide::Bottom);
  // Docked at the bottom and then floated, so loading has to undo both the floating and the
  // changed side.
  frame.FloatControlBar(ID_VIEW_TOOLBAR, POINT{70, 80});
  frame.ShowControlBar(ID_VIEW_STATUS_BAR, true);
  ASSERT_TRUE(frame.LoadBarState("Layout", store));
  EXPECT_EQ(frame.ControlBarSide(1000), DockSide::Left);
  EXPECT_EQ(frame.ControlBarSide(1001), DockSide::Left);
  EXPECT_FALSE(frame.ControlBarFloating(1001));
  EXPECT_EQ(frame.ControlBarSide(ID_VIEW_TOOLBAR), DockSide::Top);
  EXPECT_FALSE(frame.ControlBarFloating(ID_VIEW_TOOLBAR));
  EXPECT_TRUE(above(1000, 1001));
  EXPECT_FALSE(frame.ControlBarVisible(ID_VIEW_STATUS_BAR));
  EXPECT_TRUE(frame.ControlBarVisible(ID_VIEW_TOOLBAR));

  // A floating bar is saved where it floats and floats there again.
  frame.FloatControlBar(1001, POINT{50, 60});
  // Saved under another name, which leaves the "Layout" entries as they were for the last check.
  frame.SaveBarState("Floating", store);
  frame.DockControlBar(1001, DockSide::Left);
  ASSERT_TRUE(frame.LoadBarState("Floating", store));
  // Only the floating state is compared, not the point.
  EXPECT_TRUE(frame.ControlBarFloating(1001));

  // A layout naming a bar this frame lacks does not fit it.
  store.Write("Layout-Bar6", "BarID", 59396);
  // The count goes from 6 to 7 so that the added Bar6 belongs to the layout.
  store.Write("Layout-Summary", "Bars", 7);
  EXPECT_FALSE(frame.VerifyBarState("Layout", store));
}

// A child frame that records what it hears.
class Child : public zun::ui::MdiChild {
 public:
  explicit Child(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~Child() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The child losing activation and the child gaining it both hear this message, and lParam is
    // the one gaining it. Comparing it with the own handle tells which side this child is on.
    if (message == WM_MDIACTIVATE) {
      log_.push_back(name_ + (reinterpret_cast<HWND>(lParam) == Handle() ? " on" : " off"));
    }
    // Only noted here; the base class then goes on with the close.
    if (message == WM_CLOSE) log_.push_back(name_ + " close");
    return MdiChild::WindowProc(message, wParam, lParam);
  }

 private:
  // Shared by the children of a test and not owned, so the log must outlive them. The test
  // declares it before them, which destroys it after them.
  std::vector<std::string>& log_;
  std::string name_;
};

TEST_F(Frames, MdiChildrenActivateCascadeTileAndClose) {
  RecordingFrame frame;
  ASSERT_TRUE(frame.CreateFrame(FrameParams()));
  const HWND client = frame.CreateMdiClient();
  ASSERT_NE(client, nullptr);
  std::vector<std::string> log;
  Child first(log, "first");
  Child second(log, "second");
  Child third(log, "third");
  ASSERT_TRUE(first.Create(client, "ZunTlt1"));
  ASSERT_TRUE(second.Create(client, "ZunTlt2"));
  ASSERT_TRUE(third.Create(client, "ZunTlt3"));
  EXPECT_EQ(GetParent(first.Handle()), client);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), third.Handle());
  // Each new child becomes active at once, and the one before it hears that it is off before the
  // new one hears that it is on.
  EXPECT_EQ(log, (std::vector<std::string>{"first on", "first off", "second on", "second off", "third on"}));

  log.clear();
  // Sent to the client, the message asks for an activation and wParam names the child; sent to a
  // child, it reports one.
  SendMessage(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(first.Handle()), 0);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), first.Handle());
  EXPECT_EQ(log, (std::vector<std::string>{"third off", "first on"}));

  // Cascade: each child sits lower and further right than the one before; tile: side by
  // side, none overlapping, together as wide as the client.
  auto* area = qobject_cast<QMdiArea*>(zun::ui::WidgetOf(client));
  ASSERT_NE(area, nullptr);
  SendMessage(frame.Handle(), WM_COMMAND, MAKEWPARAM(ID_WINDOW_CASCADE, 0), 0);
  std::vector<QRect> placed;
  // Creation order keeps the indexes at first, second, third, whichever child is active or in
  // front.
  for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) placed.push_back(sub->geometry());
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_LT(placed[0].top(), placed[1].top());
  EXPECT_LT(placed[1].left(), placed[2].left());
  zun::ui::testing::KeepPicture(zun::ui::GrabWindow(frame.Handle()), "offscreen_mdi_cascade.png");
  SendMessage(frame.Handle(), WM_COMMAND, MAKEWPARAM(ID_WINDOW_TILE_HORZ, 0), 0);
  placed.clear();
  int covered = 0;
  for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) {
    placed.push_back(sub->geometry());
    // The areas are simply added up, which gives the covered area only because the loops below
    // show that no two children overlap.
    covered += sub->width() * sub->height();
  }
  for (std::size_t a = 0; a < placed.size(); ++a) {
    for (std::size_t b = a + 1; b < placed.size(); ++b) EXPECT_FALSE(placed[a].intersects(placed[b])) << a << b;
  }
  // At least nine tenths of the client must be covered, which leaves a little room for rounding.
  // Multiplying before dividing keeps the fraction in whole numbers.
  EXPECT_GT(covered, area->viewport()->width() * area->viewport()->height() * 9 / 10);
  zun::ui::testing::KeepPicture(zun::ui::GrabWindow(frame.Handle()), "offscreen_mdi_tile.png");

  // Next, destroy, and the user closing a child frame (its procedure decides).
  SendMessage(client, WM_MDINEXT, 0, 0);
  EXPECT_NE(reinterpret_cast<HWND>(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), first.Handle());
  SendMessage(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(second.Handle()), 0);
  // The child counts as gone whether its handle was cleared or merely no longer names a window.
  EXPECT_FALSE(second.Handle() != nullptr && IsWindow(second.Handle()));
  log.clear();
  QMdiSubWindow* sub = area->subWindowList(QMdiArea::CreationOrder).front();
  // Closes the Qt subwindow as its close button would, and the child must hear of it as WM_CLOSE.
  sub->close();
  EXPECT_EQ(log.front(), "first close");
  EXPECT_EQ(first.Handle(), nullptr);
  // The child's handle is cleared at once, but Qt deletes the subwindow later, through an event
  // that is sent here by hand because no event loop is running. After it only the third child is
  // left.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(area->subWindowList().size(), 1);
}

}  // namespace
