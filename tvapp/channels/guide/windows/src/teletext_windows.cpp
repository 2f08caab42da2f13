/*
 * Shows teletext pages in an MDI frame whose child windows each hold one view. The views draw
 * nothing themselves: they register their window handle with port_ and pass it keys, flags, page
 * numbers and redraw requests under that handle. Commands and remote keys reach the frame first,
 * which sends them on to the view of the active child. The frame owns its children through
 * children_, and the menu bar and its check marks are brought up to date whenever that list or the
 * active child changes. Children ask the frame for such changes by posted messages.
 */
#include "guide/teletext_windows.h"

#include <algorithm>
#include <cstring>

#include "guide/input_dialog.h"
#include "teletext/link_text.h"
#include "ui/program_messages.h"
#include "ui/user.h"
#include "win/process.h"

namespace zun::guide {
namespace {

// Posted by a child frame the user closed, so the frame forgets it.
constexpr UINT kForgetChild = WM_APP + 1;
// A child frame became the active one: the menu shows its view's flags.
constexpr UINT kChildActivated = WM_APP + 2;
constexpr int kToolBarId = 9568;
constexpr int kStatusBarId = AFX_IDW_STATUS_BAR;

// An id of 0 makes a separator. The caller has to attach the returned popup to a menu, which then
// destroys it along with itself.
HMENU Popup(std::initializer_list<std::pair<UINT, const char*>> items) {
  const HMENU menu = CreatePopupMenu();
  for (const auto& [id, text] : items) AppendMenu(menu, id == 0 ? MF_SEPARATOR : MF_STRING, id, text);
  return menu;
}

// Builds a new popup on each call, because a popup belongs to the one menu bar it is attached to.
// The two bars therefore hold separate copies, and a check mark has to be set in both.
HMENU ViewMenu() {
  return Popup(
      {{ID_VIEW_TOOLBAR, "&Toolbar"}, {ID_VIEW_STATUS_BAR, "&Status Bar"}, {kCmdAlwaysOnTop, "Always on &Top"}});
}

// Frame menu 217.
HMENU FrameMenu() {
  const HMENU menu = CreateMenu();
  AppendMenu(menu, MF_POPUP,
             reinterpret_cast<UINT_PTR>(Popup({{kCmdNewWindow, "&New Window\tCtrl + N"}, {kCmdExit, "E&xit"}})),
             "&File");
  AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(ViewMenu()), "&View");
  AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(Popup({{kCmdAbout, "&About"}})), "&Help");
  return menu;
}

// Child menu 9568.
HMENU ChildMenu() {
  const HMENU menu = CreateMenu();
  AppendMenu(menu, MF_POPUP,
             reinterpret_cast<UINT_PTR>(Popup({{kCmdNewWindow, "&New Window\tCtrl+N"},
                                               {kCmdCloseWindow, "&Close Window"},
                                               {kCmdCloseAll, "Close &All"},
                                               {kCmdExit, "E&xit"}})),
             "&File");
  AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(ViewMenu()), "&View");
  const HMENU teletext = Popup({{kCmdReveal, "&Reveal"},
                                {kCmdLockSubpage, "&Lock subpage"},
                                {kCmdHistoryBack, "History &Backword"},
                                {kCmdHistoryForward, "History &Forward"},
                                {kCmdSpecialJump, "Special &Jump"},
                                {kCmdHome, "&Home\tCtr + H"},
                                {kCmdNextPage, "&Next Page\t+"},
                                {kCmdPreviousPage, "&Previous Page\t-"}});
  AppendMenu(teletext, MF_POPUP,
             reinterpret_cast<UINT_PTR>(Popup({{kCmdFirstSubpage, "- &First page  \tHome"},
                                               {kCmdPreviousSubpage, "- &Previous page\tPage Up"},
                                               {kCmdNextSubpage, "- &Next page\tPage Down"},
                                               {kCmdLastSubpage, "- &Last pagea\tEnd"}})),
             "S&ub Page");
  AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(teletext), "&Teletext");
  AppendMenu(menu, MF_POPUP,
             reinterpret_cast<UINT_PTR>(Popup({{ID_WINDOW_CASCADE, "&Cascade"}, {ID_WINDOW_TILE_HORZ, "Tile(&T)"}})),
             "&Window");
  AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(Popup({{kCmdAbout, "&About"}})), "&Help");
  return menu;
}

}  // namespace

// ---- the view ----------------------------------------------------------------------------

CTltView::~CTltView() {
  // The port knows the view by its handle, so the view is taken off the port while that window
  // still exists.
  if (Handle() != nullptr && port_ != nullptr) port_->TtxRemoveView(Handle());
  Destroy();
}

// The window has to exist before the port is told of it, and the port has to know it before the
// character set is given for the same handle. Without a port the window is still created and true
// is returned.
bool CTltView::Create(HWND parent, int width, int height, DWORD charset) {
  zun::ui::WindowParams params;
  params.title = "TltView";
  params.style = WS_CHILD | WS_VISIBLE;
  params.width = width;
  params.height = height;
  params.parent = parent;
  params.background = RGB(0, 0, 0);
  if (!zun::ui::Window::Create(params)) return false;
  if (port_ != nullptr) {
    port_->TtxAddView(Handle());
    port_->TtxSetCharset(Handle(), charset);
  }
  return true;
}

// The sizes are read only after the port reports success, and a width or height of zero or less
// counts as no size. On false the caller should not use the outputs.
bool CTltView::PageSize(int* width, int* height) {
  return port_ != nullptr && port_->TtxGetPageSize(Handle(), width, height) != 0 && *width > 0 && *height > 0;
}

void CTltView::ShowPage(int page) {
  if (port_ != nullptr) port_->TtxSetPage(Handle(), page);
  InvalidateRect(Handle(), nullptr, FALSE);
}

// Carries out what the digit entry decided. Setting a timer under an id already in use restarts
// its countdown, so a step that starts the timer gives the full wait again. Starting comes before
// stopping, so a step asking for both ends with no timer running.
void CTltView::Apply(const DigitEntry::Step& step) {
  if (step.start_timer) SetTimer(Handle(), kDigitTimerId, kDigitTimerMs);
  if (step.stop_timer) KillTimer(Handle(), kDigitTimerId);
  if (step.page) ShowPage(*step.page);
}

void CTltView::SpecialJump() {
  // The dialog sits over the top-level frame.
  HWND owner = Handle();
  while (GetParent(owner) != nullptr) owner = GetParent(owner);
  // The dialog opens with the last confirmed number. Cancelling leaves jump_page_ and the shown
  // page as they were. The number is stored as the dialog gives it and converted just for
  // ShowPage.
  CInputDlg dialog(jump_page_);
  if (dialog.Run(owner) != IDOK) return;
  jump_page_ = dialog.Page();
  ShowPage(PageOfDecimal(jump_page_));
}

void CTltView::FollowLink(int x, int y) {
  // Kind 1 is a page link and goes to the port; kind 0 does nothing; other kinds carry text that
  // LinkCommand turns into something to open, with an empty result opening nothing. The text is
  // measured with a bound because it may fill its array without a terminating zero.
  const HitResult* hit = port_ != nullptr ? port_->TtxHitTest(Handle(), x, y) : nullptr;
  if (hit != nullptr && hit->kind == 1) {
    port_->TtxSetPage(Handle(), hit->page);
  } else if (hit != nullptr && hit->kind != 0) {
    // One argument to the platform's opener, never a shell.
    const std::string command =
        zun::teletext::LinkCommand(std::string(hit->text, strnlen(hit->text, sizeof hit->text)));
    if (!command.empty()) ShellExecute(nullptr, "open", command.c_str(), nullptr, nullptr, SW_MAXIMIZE);
  }
  InvalidateRect(Handle(), nullptr, FALSE);
}

LRESULT CTltView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Claims the background as erased, so the window is not blanked before the port draws over
      // it.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      // BeginPaint and EndPaint draw nothing but mark the window as painted. Without them Windows
      // would keep sending WM_PAINT. The port draws afterwards.
      BeginPaint(Handle(), &paint);
      EndPaint(Handle(), &paint);
      if (port_ != nullptr) port_->TtxRedraw(Handle(), 0);
      return 0;
    }
    case WM_ZUN_DIGIT:
      Apply(digits_.OnDigit(static_cast<int>(wParam)));
      return 0;
    case WM_KEYDOWN:
      // The keyboard's digits enter a page number as the remote's do.
      if (const auto digit = DigitOfKey(static_cast<UINT>(wParam))) {
        Apply(digits_.OnDigit(*digit));
        return 0;
      }
      return zun::ui::Window::WindowProc(message, wParam, lParam);
    case WM_TIMER:
      if (wParam == kDigitTimerId) Apply(digits_.OnTimer());
      return 0;
    case WM_ZUN_TTX_CHARSET:
      if (port_ != nullptr) port_->TtxSetCharset(Handle(), static_cast<DWORD>(wParam));
      InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    case WM_COMMAND: {
      const UINT command = LOWORD(wParam);
      if (command == kCmdSpecialJump) {
        SpecialJump();
        return 0;
      }
      if (port_ == nullptr) return 0;
      if (const auto key = KeyOfCommand(command)) port_->TtxKeyCommand(Handle(), *key);
      // Exclusive or toggles the one flag and keeps the others: with a flag of 2, view flags of 3
      // become 1, and the same command again gives 3.
      if (const DWORD flag = FlagOfCommand(command))
        port_->TtxSetViewFlags(Handle(), port_->TtxGetViewFlags(Handle()) ^ flag);
      InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONUP:
      FollowLink(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    default:
      if (const auto key = KeyOfViewMessage(message, wParam)) {
        if (port_ != nullptr) port_->TtxKeyCommand(Handle(), *key);
        InvalidateRect(Handle(), nullptr, FALSE);
        return 0;
      }
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

// ---- the child frame -----------------------------------------------------------------------

bool CTltChlidWnd::Make(HWND client, const std::string& title) {
  if (!Create(client, title, 480, 400)) return false;
  RECT area{};
  GetClientRect(Handle(), &area);
  if (!view_.Create(Handle(), area.right, area.bottom, charset_)) return false;
  // The whole page, its 25 rows and 41 columns, at the default size.
  int width = 0, height = 0;
  if (view_.PageSize(&width, &height)) SetClientSize(width, height);
  return true;
}

LRESULT CTltChlidWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // A size message can arrive while the child is being created, before the view has a window.
      if (view_.Handle() != nullptr) MoveWindow(view_.Handle(), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_CLOSE:
      // Posted, not sent: the frame answers by deleting this object, which must not happen while
      // its own WindowProc is running. Returning 0 leaves the window in place until then.
      PostMessage(frame_, kForgetChild, reinterpret_cast<WPARAM>(Handle()), 0);
      return 0;
    case WM_MDIACTIVATE:
      // Both the window losing activation and the one gaining it get this message, and lParam
      // names the one gaining it, so one of them reports. Posting lets the activation finish
      // before the frame asks which child is active.
      if (reinterpret_cast<HWND>(lParam) == Handle()) PostMessage(frame_, kChildActivated, 0, 0);
      return zun::ui::MdiChild::WindowProc(message, wParam, lParam);
    default:
      return zun::ui::MdiChild::WindowProc(message, wParam, lParam);
  }
}

// ---- the frame -----------------------------------------------------------------------------

CTltFrameWnd::~CTltFrameWnd() {
  // The children go first, while the frame's window still exists, so that each view can leave the
  // port with a valid handle. Destroying the frame would take their windows with it.
  children_.clear();
  if (accelerators_ != nullptr) {
    // The table is detached from the window before it is destroyed, so message handling cannot use
    // a dead handle.
    zun::ui::SetWindowAccelerators(Handle(), nullptr);
    DestroyAcceleratorTable(accelerators_);
  }
  Destroy();
}

bool CTltFrameWnd::Create() {
  zun::ui::WindowParams params;
  params.title = "Display";
  params.style = WS_OVERLAPPEDWINDOW;
  params.x = 60;
  params.y = 40;
  params.width = 640;
  params.height = 520;
  if (!CreateFrame(params)) return false;
  // Both menus are built before UseMenu, which picks one of them and also updates the check marks
  // in child_menu_.
  frame_menu_ = FrameMenu();
  child_menu_ = ChildMenu();
  UseMenu();
  // Toolbar 9568 in its order; the buttons are labelled by text.
  const std::pair<int, const char*> order[] = {{kCmdLockSubpage, "Lock"},
                                               {kCmdPreviousSubpage, "Sub-"},
                                               {0, ""},
                                               {kCmdNextSubpage, "Sub+"},
                                               {0, ""},
                                               {kCmdHome, "Home"},
                                               {0, ""},
                                               {kCmdPreviousPage, "Prev"},
                                               {kCmdNextPage, "Next"},
                                               {0, ""},
                                               {kCmdHistoryBack, "Back"},
                                               {kCmdHistoryForward, "Fwd"},
                                               {0, ""},
                                               {kCmdAlwaysOnTop, "Top"},
                                               {0, ""},
                                               {kCmdExit, "Exit"}};
  std::vector<zun::ui::ToolButton> buttons;
  for (const auto& [id, text] : order)
    buttons.push_back(id == 0 ? zun::ui::ToolButton{0, -1, TBSTYLE_SEP}
                              : zun::ui::ToolButton{id, -1, TBSTYLE_BUTTON, text, text});
  CreateToolBar(kToolBarId, buttons, nullptr, 16, "Teletext");
  CreateStatusBar(kStatusBarId, {-1});
  if (CreateMdiClient() == nullptr) return false;
  // Ctrl+N arrives as the same WM_COMMAND as the menu item, so WindowProc needs no separate branch
  // for it.
  const ACCEL keys[] = {{FVIRTKEY | FCONTROL, 'N', static_cast<WORD>(kCmdNewWindow)}};
  accelerators_ = CreateAcceleratorTable(keys, 1);
  zun::ui::SetWindowAccelerators(Handle(), accelerators_);
  return true;
}

// The choice depends on whether children_ is empty, so this has to run after each change to that
// list, as NewWindow, Forget and CloseAll do.
void CTltFrameWnd::UseMenu() {
  SetMenu(Handle(), children_.empty() ? frame_menu_ : child_menu_);
  ShowViewChecks();
}

void CTltFrameWnd::ShowViewChecks() {
  CTltChlidWnd* child = ActiveChild();
  // With no active child or no port the flags count as 0, which clears both check marks.
  const DWORD flags = child != nullptr && port_ != nullptr ? port_->TtxGetViewFlags(child->View().Handle()) : 0;
  for (const UINT command : {kCmdReveal, kCmdLockSubpage})
    CheckMenuItem(child_menu_, command, (flags & FlagOfCommand(command)) != 0 ? MF_CHECKED : 0);
}

// Returns a pointer that the frame still owns; it is valid until the child is forgotten or all are
// closed. The number in the title goes up even when Make fails and is not reused: after "Zuntlt3"
// comes "Zuntlt4", whether or not the third window is still open.
CTltChlidWnd* CTltFrameWnd::NewWindow() {
  auto child = std::make_unique<CTltChlidWnd>(port_, charset_, Handle());
  if (!child->Make(MdiClient(), "Zuntlt" + std::to_string(next_number_++))) return nullptr;
  // The child joins the list after Make succeeds; on failure the unique_ptr deletes it. An
  // activation message posted during Make is handled later, when the child can already be found
  // here.
  children_.push_back(std::move(child));
  UseMenu();
  return children_.back().get();
}

void CTltFrameWnd::CloseAll() {
  children_.clear();
  UseMenu();
}

void CTltFrameWnd::Forget(HWND child) {
  // Deleting the entry runs the view's destructor, which takes it off the port. A handle that is
  // no longer listed matches nothing, so a second request for the same child changes nothing.
  std::erase_if(children_, [child](const auto& c) { return c->Handle() == child; });
  UseMenu();
}

CTltChlidWnd* CTltFrameWnd::ActiveChild() const {
  // UseMenu gets here during Create, before the MDI client is made.
  if (MdiClient() == nullptr) return nullptr;
  const HWND active = reinterpret_cast<HWND>(SendMessage(MdiClient(), WM_MDIGETACTIVE, 0, 0));
  for (const auto& child : children_)
    if (child->Handle() == active) return child.get();
  return nullptr;
}

LRESULT CTltFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Tested before the switch, so a relayed message is used up here even when no teletext window is
  // open. From WM_ZUN_FASTEXT_1 upwards the view gets 0 instead of the original lParam.
  if (RelayedToView(message)) {
    // The remote's keys go to the active teletext window's view.
    if (CTltChlidWnd* child = ActiveChild())
      SendMessage(child->View().Handle(), message, wParam, message >= WM_ZUN_FASTEXT_1 ? 0 : lParam);
    return 0;
  }
  switch (message) {
    case kForgetChild:
      Forget(reinterpret_cast<HWND>(wParam));
      return 0;
    case kChildActivated:
      ShowViewChecks();
      return 0;
    case WM_CLOSE:
      // Closing hides the frame and deletes the children but keeps the frame's window and menus;
      // the base class does not see the message. The Exit command does the same.
      ShowWindow(Handle(), SW_HIDE);
      CloseAll();
      return 0;
    case WM_COMMAND: {
      const UINT command = LOWORD(wParam);
      switch (command) {
        case kCmdNewWindow:
          NewWindow();
          return 0;
        case kCmdCloseWindow:
          // Forget can be called directly, since the command runs in the frame's WindowProc and
          // not in that of the child being deleted.
          if (CTltChlidWnd* child = ActiveChild()) Forget(child->Handle());
          return 0;
        case kCmdCloseAll:
          CloseAll();
          return 0;
        case kCmdExit:
          ShowWindow(Handle(), SW_HIDE);
          CloseAll();
          return 0;
        case kCmdAlwaysOnTop:
          always_on_top_ = !always_on_top_;
          SetWindowPos(Handle(), always_on_top_ ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
          // Each menu bar has its own View popup, so both are marked and the state survives a
          // switch between them.
          CheckMenuItem(frame_menu_, kCmdAlwaysOnTop, always_on_top_ ? MF_CHECKED : 0);
          CheckMenuItem(child_menu_, kCmdAlwaysOnTop, always_on_top_ ? MF_CHECKED : 0);
          return 0;
        case kCmdAbout:
          if (about_) about_(Handle());
          return 0;
        case ID_WINDOW_CASCADE:
          SendMessage(MdiClient(), WM_MDICASCADE, 0, 0);
          return 0;
        case ID_WINDOW_TILE_HORZ:
          SendMessage(MdiClient(), WM_MDITILE, MDITILE_HORIZONTAL, 0);
          return 0;
        default:
          // Commands meant for a view are sent, not posted, so the port has already toggled the
          // flag when ShowViewChecks reads it back. Other commands, such as those for the toolbar
          // and status bar, fall through to the base class.
          if (KeyOfCommand(command) || FlagOfCommand(command) != 0 || command == kCmdSpecialJump) {
            if (CTltChlidWnd* child = ActiveChild()) SendMessage(child->View().Handle(), WM_COMMAND, wParam, lParam);
            // Reveal and Lock subpage are checked while the view's flag is set.
            if (FlagOfCommand(command) != 0) ShowViewChecks();
            return 0;
          }
          break;
      }
      break;
    }
    default:
      break;
  }
  return zun::ui::FrameWindow::WindowProc(message, wParam, lParam);
}

}  // namespace zun::guide
