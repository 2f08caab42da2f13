// Menus tracked and answered, accelerators, tooltips with fixed and run-time texts, the
// tray icon's menu with and without a tray, and file dialogs answered by a script.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolTip>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ui/common_dialogs.h"
#include "ui/menu.h"
#include "ui/message_loop.h"
#include "ui/resources.h"
#include "ui/testing/qt_app.h"
#include "ui/window.h"
#include "win/msgbox.h"

namespace {

// A window that writes down each message its WindowProc receives, so a test can look afterwards at
// what was sent. A test may also set handler to answer messages itself before the base class sees
// them.
class Owner : public zun::ui::Window {
 public:
  // Nothing empties this list but a test itself, so Got also finds messages from earlier steps,
  // window creation among them. Clear it before a step whose message may already have arrived.
  std::vector<MSG> received;
  // Returns true when it has answered, with its answer stored through the last argument; false
  // hands the message on to Window::WindowProc.
  std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> handler;
  // The window goes while this object is still whole. Once this destructor has ended, virtual
  // calls no longer reach the override below, and received and handler are gone.
  ~Owner() override { Destroy(); }
  // Compares message and wParam alone; lParam and the order of arrival play no part.
  bool Got(UINT message, WPARAM wParam) const {
    return std::any_of(received.begin(), received.end(),
                       [&](const MSG& m) { return m.message == message && m.wParam == wParam; });
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Recorded before the handler runs, so a message counts as received even when the handler
    // answers it or opens a menu and stays there for a while.
    received.push_back(MSG{Handle(), message, wParam, lParam, 0});
    LRESULT result = 0;
    // The result starts at 0, so a handler that returns true without storing anything answers 0.
    if (handler && handler(message, wParam, lParam, &result)) return result;
    return Window::WindowProc(message, wParam, lParam);
  }
};

class Menus : public zun::ui::testing::QtApp {
 protected:
  void SetUp() override {
    zun::ui::WindowParams params;
    params.title = "TV";
    params.style = WS_OVERLAPPED | WS_VISIBLE;
    params.width = 200;
    params.height = 150;
    ASSERT_TRUE(owner_.Create(params));
  }
  // Once the popup menu is up: checks it, then chooses the item `text` (searching
  // submenus), or dismisses the menu when `text` is empty.
  void AnswerPopup(const QString& text, std::function<void(QMenu&)> check = nullptr) {
    // The zero timer fires only once an event loop turns. AnswerPopup must therefore be called
    // before the call that opens the menu and waits in it. Both arguments are captured by copy
    // because the lambda runs after this function has returned.
    QTimer::singleShot(0, [text, check] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(popup, nullptr);
      if (check) check(*popup);
      // A std::function so that the lambda can call itself. An item with a submenu is searched but
      // never returned itself: "Channel 1" is found by passing over the plain items and descending
      // into "Channels", while "Channels" as the text would not be found.
      std::function<QAction*(QMenu&)> find = [&](QMenu& menu) -> QAction* {
        for (QAction* action : menu.actions()) {
          if (action->menu() != nullptr) {
            if (QAction* inner = find(*action->menu())) return inner;
          } else if (action->text() == text) {
            return action;
          }
        }
        return nullptr;
      };
      if (!text.isEmpty()) {
        QAction* action = find(*popup);
        ASSERT_NE(action, nullptr);
        action->trigger();
      }
      // Needed after a choice as well as for a dismissal: trigger() fires the action but does not
      // by itself close the menu as a click would.
      popup->close();
    });
  }
  // Looks at the given menu's own items only and, unlike the search in AnswerPopup, matches the
  // title of a submenu too. Gives nullptr when there is no such text.
  QAction* ActionNamed(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }

  Owner owner_;
};

TEST_F(Menus, APopupMenuIsTrackedAndAnswered) {
  HMENU menu = CreatePopupMenu();
  HMENU channels = CreatePopupMenu();
  ASSERT_TRUE(AppendMenu(channels, MF_STRING, 201, "Channel 1"));
  // The items end up at positions 0 Mute, 1 separator, 2 Record and 3 Channels; the calls below
  // that go by position rely on this order.
  ASSERT_TRUE(AppendMenu(menu, MF_STRING, 101, "Mute"));
  ASSERT_TRUE(AppendMenu(menu, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenu(menu, MF_STRING | MF_GRAYED, 102, "Record"));
  // With MF_POPUP the id argument carries the submenu's handle. The submenu then belongs to this
  // menu and is destroyed along with it.
  ASSERT_TRUE(AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(channels), "Channels"));
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(GetSubMenu(menu, 3), channels);
  EXPECT_EQ(GetMenuItemID(menu, 0), 101u);
  // The return value is the state before the call, and 0 means unchecked.
  EXPECT_EQ(CheckMenuItem(menu, 101, MF_BYCOMMAND | MF_CHECKED), 0u);
  EXPECT_EQ(GetMenuState(menu, 101, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  // Item 201 sits in the submenu, so a lookup by command has to descend. 0 means found, enabled
  // and unchecked; an unknown item would give -1.
  EXPECT_EQ(GetMenuState(menu, 201, MF_BYCOMMAND), 0u);

  AnswerPopup("Channel 1", [this](QMenu& popup) {
    ASSERT_EQ(popup.actions().size(), 4);
    EXPECT_TRUE(popup.actions()[1]->isSeparator());
    EXPECT_TRUE(ActionNamed(popup, "Mute")->isChecked());
    EXPECT_FALSE(ActionNamed(popup, "Record")->isEnabled());
  });
  // With TPM_RETURNCMD the return value is the chosen id itself, or 0 when the menu is dismissed.
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 20, 20, 0, owner_.Handle(), nullptr), 201);
  EXPECT_TRUE(owner_.Got(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu)));

  // Without TPM_RETURNCMD the owner gets the command; dismissed, nothing.
  AnswerPopup("Mute");
  EXPECT_TRUE(TrackPopupMenu(menu, 0, 20, 20, 0, owner_.Handle(), nullptr));
  // The low word is the item's id; a high word of 0 marks a command that came from a menu.
  EXPECT_TRUE(owner_.Got(WM_COMMAND, MAKEWPARAM(101, 0)));
  AnswerPopup("");
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 20, 20, 0, owner_.Handle(), nullptr), 0);

  // An item with its program's picture before the text; the others have none.
  HICON warning = LoadIcon(nullptr, IDI_WARNING);
  EXPECT_TRUE(zun::ui::SetMenuItemIcon(menu, 0, warning));
  EXPECT_TRUE(zun::ui::SetMenuItemIcon(menu, 3, warning));
  // Positions count from 0, so with four items 4 is one past the last and is refused.
  EXPECT_FALSE(zun::ui::SetMenuItemIcon(menu, 4, warning));
  AnswerPopup("", [this](QMenu& popup) {
    EXPECT_FALSE(ActionNamed(popup, "Mute")->icon().isNull());
    EXPECT_TRUE(ActionNamed(popup, "Record")->icon().isNull());
    EXPECT_FALSE(ActionNamed(popup, "Channels")->icon().isNull());
  });
  TrackPopupMenu(menu, TPM_RETURNCMD, 20, 20, 0, owner_.Handle(), nullptr);
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(DestroyMenu(channels));  // went with its menu
}

TEST_F(Menus, AMenuBarAndAcceleratorsSendCommands) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, 301, "&Snapshot\tCtrl+S");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  ASSERT_TRUE(SetMenu(owner_.Handle(), bar));
  EXPECT_EQ(GetMenu(owner_.Handle()), bar);
  auto* menu_bar = zun::ui::WidgetOf(owner_.Handle())->window()->findChild<QMenuBar*>();
  ASSERT_NE(menu_bar, nullptr);
  menu_bar->actions()[0]->menu()->actions()[0]->trigger();
  // Pumped before the check, so that a command which is posted rather than sent has arrived as
  // well.
  zun::ui::PumpMessages();
  EXPECT_TRUE(owner_.Got(WM_COMMAND, MAKEWPARAM(301, 0)));

  // The first entry needs Control held together with S; the second is F2, since the function keys'
  // codes follow one another.
  const ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'S', 301}, {FVIRTKEY, VK_F1 + 1, 302}};
  HACCEL table = CreateAcceleratorTable(entries, 2);
  MSG plain{owner_.Handle(), WM_KEYDOWN, 'S', 1, 0};
  // The message says only that S went down. Whether Control is held comes from the keyboard state,
  // where it is still up, so no entry matches.
  EXPECT_FALSE(TranslateAccelerator(owner_.Handle(), table, &plain));
  QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  // Sending the key press to the widget is what marks Control as held; the same message,
  // unchanged, is then translated.
  QApplication::sendEvent(zun::ui::WidgetOf(owner_.Handle()), &control);
  owner_.received.clear();
  EXPECT_TRUE(TranslateAccelerator(owner_.Handle(), table, &plain));
  // A high word of 1 marks a command from an accelerator, which tells it apart from the menu's 301
  // above.
  EXPECT_TRUE(owner_.Got(WM_COMMAND, MAKEWPARAM(301, 1)));
  DestroyAcceleratorTable(table);
  // Control comes up again: the keyboard's state is the process's, and a later run of this
  // case would find it held.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  QApplication::sendEvent(zun::ui::WidgetOf(owner_.Handle()), &release);
  // The 0x8000 bit says the key is down; the mask leaves out the toggle bit, which a press and
  // release may change.
  EXPECT_EQ(GetKeyState(static_cast<int>(VK_CONTROL)) & 0x8000, 0);
}

TEST_F(Menus, TooltipsShowFixedAndRunTimeTexts) {
  owner_.handler = [](UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_NOTIFY) return false;
    auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
    if (info->hdr.code != TTN_GETDISPINFO) return false;
    std::strcpy(info->szText, "Channel 5");
    *result = 0;
    return true;
  };
  zun::ui::ToolTip tip;
  ASSERT_TRUE(tip.AddTool(TOOLINFO{TTF_SUBCLASS, owner_.Handle(), 1, {0, 0, 50, 20}, const_cast<LPSTR>("Volume")}));
  // No text is stored for this tool: the tip asks its window with WM_NOTIFY and TTN_GETDISPINFO,
  // and the handler above fills in "Channel 5". Its rectangle begins at x 50, where the first one
  // ends.
  ASSERT_TRUE(tip.AddTool(TOOLINFO{TTF_SUBCLASS, owner_.Handle(), 2, {50, 0, 100, 20}, LPSTR_TEXTCALLBACK}));
  EXPECT_EQ(tip.TextAt(owner_.Handle(), POINT{10, 10}), "Volume");
  EXPECT_EQ(tip.TextAt(owner_.Handle(), POINT{60, 10}), "Channel 5");
  // Both rectangles end at y 20, so a point at y 50 lies over no tool.
  EXPECT_EQ(tip.TextAt(owner_.Handle(), POINT{10, 50}), std::nullopt);
  tip.UpdateTipText(owner_.Handle(), 1, "Mute");
  EXPECT_EQ(tip.TextAt(owner_.Handle(), POINT{10, 10}), "Mute");
  // A hover is what asks.
  QWidget* widget = zun::ui::WidgetOf(owner_.Handle());
  QHelpEvent hover(QEvent::ToolTip, QPoint(60, 10), widget->mapToGlobal(QPoint(60, 10)));
  QApplication::sendEvent(widget, &hover);
  EXPECT_EQ(QToolTip::text(), "Channel 5");
}

// A tooltip with a maximum width shows a long text wrapped at word breaks within that width,
// its own line breaks kept and nothing left out.
TEST_F(Menus, AToolTipsMaximumWidthWrapsItsTextAndKeepsItsLineBreaks) {
  const std::string text =
      "A first line far longer than the hundred pixels a line of this tip may take\nsecond\n\n"
      "Supercalifragilisticexpialidocious-is-one-word-wider-than-the-tip";
  zun::ui::ToolTip tip;
  ASSERT_TRUE(tip.AddTool(TOOLINFO{TTF_SUBCLASS, owner_.Handle(), 1, {0, 0, 100, 20}, const_cast<LPSTR>("")}));
  tip.UpdateTipText(owner_.Handle(), 1, text);
  tip.SetMaxTipWidth(100);
  QWidget* widget = zun::ui::WidgetOf(owner_.Handle());
  QHelpEvent hover(QEvent::ToolTip, QPoint(10, 10), widget->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(widget, &hover);
  const QStringList lines = QToolTip::text().split('\n');
  // The widths are measured in the tooltip's own font, since where a line breaks depends on it.
  const QFontMetrics metrics(QToolTip::font());
  for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), 100) << line.toStdString();
  // Six is the least possible: two or more for the long first line, one for "second", one for the
  // empty line, and two or more for the word that is wider than the tip.
  ASSERT_GE(lines.size(), 6);
  // The first line comes back whole from the lines it was wrapped into; the next ones are as given.
  QString first;
  // Wrapping at a word break drops the space there, so the pieces are joined with one space up to
  // the line "second".
  qsizetype at = 0;
  while (at < lines.size() && lines[at] != "second") first += (first.isEmpty() ? "" : " ") + lines[at++];
  EXPECT_EQ(first.toStdString(), text.substr(0, text.find('\n')));
  ASSERT_LT(at + 1, lines.size());
  EXPECT_EQ(lines[at + 1], "");  // the empty line stays
  // The last word is broken inside itself, where no space was dropped, so its pieces are joined
  // with nothing between them.
  EXPECT_EQ(lines.mid(at + 2).join("").toStdString(), text.substr(text.rfind('\n') + 1));
}

TEST_F(Menus, TheTrayIconsMenuIsReachableWithAndWithoutATray) {
  constexpr UINT kTrayMessage = WM_APP + 1;
  constexpr UINT kTrayId = 7;
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, 401, "Open TV");
  AppendMenu(menu, MF_STRING, 402, "Exit");
  UINT chosen = 0;
  // The menu is tracked from inside the handler, so the click does not return to its sender until
  // the menu is answered if the message is sent directly.
  owner_.handler = [&](UINT message, WPARAM, LPARAM lParam, LRESULT*) {
    if (message == kTrayMessage && lParam == WM_RBUTTONUP) {
      chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner_.Handle(), nullptr));
    }
    return false;
  };
  for (const auto place : {zun::ui::TrayPlace::OwnWindow, zun::ui::TrayPlace::DesktopTray}) {
    SCOPED_TRACE(static_cast<int>(place));
    zun::ui::SetTrayPlace(place);
    NOTIFYICONDATA data{sizeof(NOTIFYICONDATA), owner_.Handle(), kTrayId, NIF_MESSAGE | NIF_TIP,
                        kTrayMessage,           nullptr,         "ZunTV"};
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &data));
    const HWND fallback = zun::ui::TrayFallbackWindow(owner_.Handle(), kTrayId);
    EXPECT_EQ(fallback != nullptr, place == zun::ui::TrayPlace::OwnWindow);
    if (fallback != nullptr) {
      EXPECT_TRUE(IsWindowVisible(fallback));
    }
    // Without this reset the second round would still hold 402 from the first and pass without a
    // menu.
    chosen = 0;
    AnswerPopup("Exit");
    ASSERT_TRUE(zun::ui::ClickTrayIcon(owner_.Handle(), kTrayId, WM_RBUTTONUP));
    // Stops as soon as an item is chosen. The limit of ten turns a menu that never comes into a
    // failed check below instead of an endless wait.
    for (int i = 0; i < 10 && chosen == 0; ++i) zun::ui::PumpMessages();
    EXPECT_EQ(chosen, 402u);
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &data));
    EXPECT_EQ(zun::ui::TrayFallbackWindow(owner_.Handle(), kTrayId), nullptr);
  }
  // The place is set through a free function and not on the window, so it is put back for the
  // tests that follow.
  zun::ui::SetTrayPlace(zun::ui::TrayPlace::Auto);
  DestroyMenu(menu);
}

TEST(FileDialogs, AnsweredByAScriptWithFiltersDefaultExtensionAndOverwritePrompt) {
  // The process id keeps runs that go on at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("zun_dialogs_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "old.dat") << "x";
  zun::ui::ScriptedFileDialogs script;
  // Declared after the script it uses, and so destroyed before it.
  zun::ui::ScopedFileDialogPresenter use(script);
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter use_boxes(boxes);

  // Goes both ways: it holds the name first suggested and receives the chosen path.
  char file[MAX_PATH] = "dump";
  OPENFILENAME request{};
  request.lStructSize = sizeof request;
  // Label and pattern alternate, each ended by a null, and one more null ends the list. This makes
  // two filters.
  request.lpstrFilter = "Dump Files (*.dat)\0*.dat\0Everything\0*.*\0\0";
  request.nFilterIndex = 1;
  request.lpstrFile = file;
  request.nMaxFile = sizeof file;
  request.Flags = OFN_OVERWRITEPROMPT;
  request.lpstrDefExt = "dat";
  // The first answer names an existing file and is refused at the prompt; the second is new.
  script.Answer((folder / "old").string());
  script.Answer((folder / "new").string());
  boxes.Answer(IDNO);
  // "old" gets the default extension and becomes old.dat, which exists; the box answers No, so the
  // dialog asks again. "new" becomes new.dat, which does not exist, so there is no second box.
  ASSERT_TRUE(GetSaveFileName(&request));
  EXPECT_EQ(std::string(file), (folder / "new.dat").string());
  ASSERT_EQ(script.Shown().size(), 2u);
  const auto& shown = script.Shown()[0];
  EXPECT_EQ(shown.kind, zun::ui::FileDialogRequest::Kind::Save);
  ASSERT_EQ(shown.filters.size(), 2u);
  EXPECT_EQ(shown.filters[0].first, "Dump Files (*.dat)");
  EXPECT_EQ(shown.filters[0].second, "*.dat");
  EXPECT_EQ(shown.file_name, "dump");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].text.find("old.dat already exists."), std::string::npos);

  // Cancelled; and a file that must exist but does not is asked again.
  EXPECT_FALSE(GetOpenFileName(&request));
  // Assigned, not added, so the overwrite prompt is off from here on.
  request.Flags = OFN_FILEMUSTEXIST;
  script.Answer((folder / "missing.dat").string());
  script.Answer((folder / "old.dat").string());
  ASSERT_TRUE(GetOpenFileName(&request));
  EXPECT_EQ(std::string(file), (folder / "old.dat").string());
  // A buffer too small for the answer.
  char tiny[4] = {};
  request.lpstrFile = tiny;
  request.nMaxFile = sizeof tiny;
  script.Answer((folder / "old.dat").string());
  EXPECT_FALSE(GetOpenFileName(&request));
  // FALSE alone would also mean cancelled; the extended error is what tells the two apart.
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);

  // The folder browser.
  script.Answer(folder.string());
  BROWSEINFO browse{nullptr, nullptr, nullptr, "Recordings", BIF_RETURNONLYFSDIRS};
  LPITEMIDLIST chosen = SHBrowseForFolder(&browse);
  ASSERT_NE(chosen, nullptr);
  char path[MAX_PATH] = {};
  ASSERT_TRUE(SHGetPathFromIDList(chosen, path));
  EXPECT_EQ(std::string(path), folder.string());
  // The caller owns the item list that the folder browser returns.
  ILFree(chosen);
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

TEST(ColourAndFontChoosers, AnsweredByAScriptFromWhatTheCallerOffers) {
  zun::ui::ScriptedFileDialogs script;
  zun::ui::ScopedFileDialogPresenter scoped(script);
  COLORREF custom[16] = {};
  // CC_RGBINIT makes rgbResult the colour offered at the start; the same field receives the
  // answer.
  CHOOSECOLOR colour{sizeof(CHOOSECOLOR), nullptr, nullptr, RGB(10, 20, 30), custom, CC_RGBINIT};
  script.AnswerColour(RGB(200, 100, 50));
  ASSERT_TRUE(ChooseColor(&colour));
  EXPECT_EQ(colour.rgbResult, RGB(200, 100, 50));
  EXPECT_EQ(script.ColoursOffered().back(), RGB(10, 20, 30));
  // Cancelled: FALSE, the colour unchanged.
  EXPECT_FALSE(ChooseColor(&colour));
  EXPECT_EQ(colour.rgbResult, RGB(200, 100, 50));

  LOGFONT font{};
  font.lfHeight = -16;  // 12 points at 96 dots per inch
  font.lfWeight = FW_BOLD;
  std::strcpy(font.lfFaceName, "Arial");
  // CF_INITTOLOGFONTSTRUCT offers the font described above as the starting choice, and CF_EFFECTS
  // brings the colour into it.
  CHOOSEFONT request{
      sizeof(CHOOSEFONT), nullptr, nullptr, &font, 0, CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT,
      RGB(255, 0, 0)};
  zun::ui::FontChoice answer;
  answer.face = "Times New Roman";
  answer.points = 18;
  answer.italic = true;
  answer.colour = RGB(0, 0, 255);
  script.AnswerFont(answer);
  ASSERT_TRUE(ChooseFont(&request));
  const zun::ui::FontChoice& offered = script.FontsOffered().back();
  EXPECT_EQ(offered.face, "Arial");
  EXPECT_EQ(offered.points, 12);
  EXPECT_TRUE(offered.bold);
  EXPECT_EQ(offered.colour, RGB(255, 0, 0));
  EXPECT_STREQ(font.lfFaceName, "Times New Roman");
  // 18 points at 96 dots per inch are 18 * 96 / 72 = 24 pixels; the minus sign means character
  // height rather than cell height.
  EXPECT_EQ(font.lfHeight, -24);
  // The answer did not set bold, so the weight the caller had put in is replaced.
  EXPECT_EQ(font.lfWeight, FW_NORMAL);
  EXPECT_EQ(font.lfItalic, 1);
  // iPointSize counts tenths of a point, so 18 points are 180.
  EXPECT_EQ(request.iPointSize, 180);
  EXPECT_EQ(request.rgbColors, RGB(0, 0, 255));
  // The one scripted answer is used up, so this counts as cancelled.
  EXPECT_FALSE(ChooseFont(&request));
}

}  // namespace
