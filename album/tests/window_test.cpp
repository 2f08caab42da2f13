// The album's windows: the browser over a folder offscreen, the hand-off from another
// process (also while the album is busy), and the browser, folder tree and viewer on a
// virtual X server; the screenshots stay in the test output.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "album/bars.h"
#include "album/docking_bars.h"
#include "album/icons.h"
#include "album/main_frame.h"
#include "album/preview.h"
#include "album/viewer_window.h"
#include "fixtures.h"
#include "progress_dialog.h"
#include "qt_fixture.h"
#include "ui/user.h"
#include "win/module.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/profile.h"
#include "win/sync.h"
#include "xvfb.h"
#include "zun/testing/test_paths.h"

extern char** environ;

namespace zun::album {
namespace {

using namespace zun::album::testing;

const std::string kSender = zun::testing::ProgramPath("album_test_sender").string();
const std::string kScreens = zun::testing::ProgramPath("album_test_screens").string();

fs::path OutputDir() {
  return zun::testing::TestOutputDir("album");
}

// A folder's path as the album shows it: Windows form on a drive, else the host path, with
// the final separator of its kind.
std::string FolderPath(const fs::path& folder) {
  const std::string path = zun::win::WindowsPath(folder);
  return path + (path[0] == '/' ? "/" : "\\");
}

void Pump() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// Runs a program while this thread keeps answering its windows' messages.
int RunPumping(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AlbumWindows : public zun::ui::testing::QtApp {
 protected:
  void SetUp() override {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is needed for the fixture pictures";
    folder_ = MakePictureFolder("shown");
  }
  std::unique_ptr<CMainFrame> MakeFrame(const std::string& argument) {
    const char* command[] = {"ZunAlbum", argument.c_str()};
    auto frame = std::make_unique<CMainFrame>(BuildCommandLine(argument.empty() ? 1 : 2, command), false);
    EXPECT_TRUE(frame->CreateFrame());
    return frame;
  }
  fs::path folder_;
};

TEST_F(AlbumWindows, TheBrowserShowsTheFolderWithThumbnailsAndTheStatusTexts) {
  auto frame = MakeFrame(zun::win::WindowsPath(folder_));
  ASSERT_TRUE(frame->Start());
  Pump();
  const FolderContents* contents = frame->Items().Contents();
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(contents->ItemCount(), 2 + static_cast<int>(FixturePictures().size()) + 1);  // and the cut one
  EXPECT_EQ(frame->FolderList().CurrentPath(), FolderPath(folder_));
  const QImage view = zun::ui::GrabWindow(frame->View().Handle());
  view.save(QString::fromStdString((OutputDir() / "offscreen_browser.png").string()));
  // The ".." folder comes first with its white caption; a picture cell has a raised frame.
  const auto first = frame->View().Painter().Layout().CellRect(1);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(view.pixelColor(first->left + 5, first->bottom + 8), QColor(255, 255, 255));
  const auto picture = frame->View().Painter().Layout().CellRect(3);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(view.pixelColor(picture->left + 50, picture->top), QColor(255, 255, 255));
  EXPECT_EQ(view.pixelColor(picture->left + 50, picture->bottom), QColor(0, 0, 0));
  EXPECT_EQ(frame->Status().Pane(2).rfind("Total " + std::to_string(contents->ItemCount()) + " items", 0), 0u);

  // A click selects the picture and enables the picture commands; Ctrl+A selects all.
  const RECT cell = *picture;
  SendMessage(frame->View().Handle(), WM_LBUTTONDOWN, 0, MAKELPARAM(cell.left + 50, cell.top + 50));
  EXPECT_EQ(frame->Items().Contents()->current_index, 3);
  EXPECT_TRUE(frame->PictureFlag());
  EXPECT_EQ(frame->SelectedPaths().size(), 1u);
  EXPECT_FALSE(frame->Status().Pane(5).empty());

  // A right click on a folder cell shows no menu; Enter on ".." goes to the parent.
  SendMessage(frame->View().Handle(), WM_LBUTTONDOWN, 0, MAKELPARAM(first->left + 50, first->top + 50));
  SendMessage(frame->View().Handle(), WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  EXPECT_EQ(frame->FolderList().CurrentPath(), FolderPath(folder_.parent_path()));
  EXPECT_TRUE(frame->History().CanGoBack());
  SendMessage(frame->Handle(), WM_COMMAND, kCmdBack, 0);
  Pump();
  EXPECT_EQ(frame->FolderList().CurrentPath(), FolderPath(folder_));
}

// How many pixels of `rect` in `image` differ from `ground`, and whether all of those are
// grey.
struct Drawn {
  int pixels = 0;
  bool grey = true;
};
Drawn DrawnIn(const QImage& image, const QRect& rect, QColor ground) {
  Drawn drawn;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel == ground) continue;
      ++drawn.pixels;
      if (std::max({pixel.red(), pixel.green(), pixel.blue()}) - std::min({pixel.red(), pixel.green(), pixel.blue()}) >
          12) {
        drawn.grey = false;
      }
    }
  }
  return drawn;
}

TEST_F(AlbumWindows, TheIconsShowInTheToolbarsTheStatusBarsAndTheGrid) {
  // Every kind has its small icon, the folders their large ones, every toolbar button an
  // image and a grey one for while it is disabled.
  for (PictureKind kind :
       {PictureKind::Bmp, PictureKind::Jpeg, PictureKind::Folder, PictureKind::Tiff, PictureKind::Pcx}) {
    ASSERT_NE(AlbumIcon(KindIconId(kind)), nullptr) << static_cast<int>(kind);
  }
  EXPECT_EQ(KindIconId(PictureKind::None), 0u);
  EXPECT_EQ(zun::ui::ImageOf(AlbumIcon(kIconBmp)).size(), QSize(kSmallIconSize, kSmallIconSize));
  EXPECT_EQ(zun::ui::ImageOf(AlbumIcon(kIconFolder)).size(), QSize(kLargeIconSize, kLargeIconSize));
  EXPECT_NE(zun::ui::ImageOf(AlbumIcon(kIconFolder)), zun::ui::ImageOf(AlbumIcon(kIconFolderOpen)));
  EXPECT_NE(AlbumIcon(kIconAlbum), nullptr);

  auto frame = MakeFrame(zun::win::WindowsPath(folder_));
  ASSERT_TRUE(frame->Start());
  Pump();
  for (const ToolButton& button : frame->Toolbar().Buttons()) {
    if (button.command == 0) continue;
    EXPECT_NE(ToolbarImage(button.command, true), nullptr) << button.text;
    EXPECT_NE(ToolbarImage(button.command, false), nullptr) << button.text;
  }
  const QColor face(212, 208, 200);
  // Up is enabled and drawn in colour above its label; Back is disabled and grey.
  const QImage bar = zun::ui::GrabWindow(frame->Toolbar().Handle());
  bar.save(QString::fromStdString((OutputDir() / "offscreen_icons_toolbar.png").string()));
  auto image_area = [&](UINT command) {
    const RECT r = frame->Toolbar().ButtonRect(command);
    return QRect((r.left + r.right - kSmallIconSize) / 2, r.top + 2, kSmallIconSize, kSmallIconSize);
  };
  const Drawn up = DrawnIn(bar, image_area(kCmdUp), face);
  EXPECT_GT(up.pixels, 40);
  EXPECT_FALSE(up.grey);
  ASSERT_FALSE(frame->Toolbar().IsEnabled(kCmdBack));
  const Drawn back = DrawnIn(bar, image_area(kCmdBack), face);
  EXPECT_GT(back.pixels, 20);
  EXPECT_TRUE(back.grey);

  // The grid: ".." with the closed folder, then the open one once it is selected.
  const auto first = frame->View().Painter().Layout().CellRect(1);
  ASSERT_TRUE(first.has_value());
  const QRect folder_icon(first->left + 34, first->top + 34, kLargeIconSize, kLargeIconSize);
  const QImage closed = zun::ui::GrabWindow(frame->View().Handle()).copy(folder_icon);
  EXPECT_GT(DrawnIn(closed, closed.rect(), closed.pixelColor(0, 0)).pixels, 300);
  EXPECT_FALSE(DrawnIn(closed, closed.rect(), closed.pixelColor(0, 0)).grey);
  SendMessage(frame->View().Handle(), WM_LBUTTONDOWN, 0, MAKELPARAM(first->left + 50, first->top + 50));
  Pump();
  const QImage open = zun::ui::GrabWindow(frame->View().Handle()).copy(folder_icon);
  EXPECT_NE(open, closed);
  EXPECT_EQ(frame->Status().PaneIcon(4), AlbumIcon(kIconFolder));

  // A picture current: pane 103 shows its kind's icon before the name.
  const FolderContents* contents = frame->Items().Contents();
  ASSERT_NE(contents, nullptr);
  for (const FolderItem& item : contents->items) {
    if (item.IsFolder()) continue;
    const auto cell = frame->View().Painter().Layout().CellRect(item.index);
    ASSERT_TRUE(cell.has_value());
    SendMessage(frame->View().Handle(), WM_LBUTTONDOWN, 0, MAKELPARAM(cell->left + 50, cell->top + 50));
    Pump();
    EXPECT_EQ(frame->Status().PaneIcon(4), AlbumIcon(KindIconId(item.kind))) << item.name;
  }
  const QImage status = zun::ui::GrabWindow(frame->Status().Handle());
  status.save(QString::fromStdString((OutputDir() / "offscreen_icons_status.png").string()));
  const RECT pane = frame->Status().PaneRect(4);
  EXPECT_GT(
      DrawnIn(status, QRect(pane.left + 2, (status.height() - kSmallIconSize) / 2 + 1, kSmallIconSize, kSmallIconSize),
              face)
          .pixels,
      60);
  // Nothing current: no icon.
  frame->Items().Clear();
  frame->UpdatePictureInfo();
  EXPECT_EQ(frame->Status().PaneIcon(4), nullptr);
}

TEST_F(AlbumWindows, APictureOnTheCommandLineComesUpInTheViewer) {
  auto frame = MakeFrame(zun::win::WindowsPath(folder_ / "gradient.bmp"));
  ASSERT_TRUE(frame->Start());
  Pump();
  CViewWindow* viewer = frame->Viewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(IsWindowVisible(viewer->Handle()));
  EXPECT_FALSE(IsWindowVisible(frame->Handle()));
  const FolderItem* current = frame->Items().Contents()->Current();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->name, "gradient.bmp");
  const QImage shown = zun::ui::GrabWindow(viewer->View().Handle());
  shown.save(QString::fromStdString((OutputDir() / "offscreen_viewer.png").string()));
  // The gradient runs from red at the top to blue at the bottom, centred on black.
  const QRect area = shown.rect();
  const QColor top = shown.pixelColor(area.width() / 2, (area.height() - 200) / 2 + 3);
  const QColor bottom = shown.pixelColor(area.width() / 2, (area.height() + 200) / 2 - 3);
  EXPECT_GT(top.red(), 200);
  EXPECT_GT(bottom.blue(), 200);
  EXPECT_EQ(shown.pixelColor(1, 1), QColor(0, 0, 0));
  // The status bar names the picture after its kind's icon; the toolbar shows its images.
  EXPECT_EQ(viewer->Status().PaneIcon(1), AlbumIcon(kIconBmp));
  for (const ToolButton& button : viewer->Toolbar().Buttons()) {
    if (button.command != 0) {
      EXPECT_NE(ToolbarImage(button.command, button.enabled), nullptr) << button.text;
    }
  }
  zun::ui::GrabWindow(viewer->Handle())
      .save(QString::fromStdString((OutputDir() / "offscreen_viewer_frame.png").string()));
  // Rotating and going back asks to save; No leaves the file alone.
  SendMessage(viewer->Handle(), WM_COMMAND, kCmdRotateDirect, 0);
  EXPECT_EQ(viewer->Model().Mode(), EditMode::RotatedRetrorse);
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter scripted(boxes);
  boxes.Answer(IDNO);
  SendMessage(viewer->Handle(), WM_COMMAND, kCmdBrowser, 0);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Save Changes?");
  EXPECT_EQ(boxes.Shown()[0].caption, "ZunAlbum");
  EXPECT_FALSE(IsWindowVisible(viewer->Handle()));
  EXPECT_TRUE(IsWindowVisible(frame->Handle()));
}

TEST_F(AlbumWindows, AHandOffFromAnotherProcessOpensThePicture) {
  // The TV program's settings name the capture folder: the file it writes, named without
  // a folder, in the Windows directory (not beside the album's program).
  const std::string settings = "ZunDVBT.ini";
  const std::string capture = zun::win::WindowsPath(folder_);
  WritePrivateProfileString("CAPTUREIMAGE", "IsSaveFileNameAuto", "0", settings.c_str());
  WritePrivateProfileString("CAPTUREIMAGE", "BMPFile", (capture + "\\still.bmp").c_str(), settings.c_str());
  auto frame = MakeFrame("");
  ASSERT_TRUE(frame->Start());
  Pump();
  // A new still in the folder that is not shown yet: the folder opens.
  fs::copy_file(folder_ / "gradient.bmp", folder_ / "still.bmp");
  EXPECT_EQ(RunPumping(kSender, {capture + "\\still.bmp"}), 0);
  Pump();
  EXPECT_EQ(frame->FolderList().CurrentPath(), FolderPath(folder_));
  bool listed = false;
  for (const auto& item : frame->Items().Contents()->items) listed |= item.name == "still.bmp";
  EXPECT_TRUE(listed);
  // A second still into the folder shown: the folder is read again and the still is there.
  fs::copy_file(folder_ / "gradient.bmp", folder_ / "still2.bmp");
  EXPECT_EQ(RunPumping(kSender, {capture + "\\still2.bmp"}), 0);
  Pump();
  listed = false;
  for (const auto& item : frame->Items().Contents()->items) listed |= item.name == "still2.bmp";
  EXPECT_TRUE(listed);
  fs::remove(zun::win::WindowsDirectory() / settings);
}

// A message box that, while it is open, receives a hand-off: the album is busy then.
class HandOffDuringBox final : public zun::win::MessageBoxPresenter {
 public:
  HWND album = nullptr;
  std::string path;
  int boxes = 0;
  int Present(const zun::win::MessageBoxRequest& request) override {
    ++boxes;
    if (album != nullptr && !path.empty()) {
      COPYDATASTRUCT data{2, static_cast<DWORD>(path.size() + 1), path.data()};
      SendMessage(album, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
      path.clear();
    }
    return zun::win::DefaultAnswer(request.type);
  }
};

TEST_F(AlbumWindows, AHandOffWhileTheAlbumIsBusyIsKeptAndHandledAfter) {
  const std::string settings = "ZunDVBT.ini";
  const std::string capture = zun::win::WindowsPath(folder_);
  WritePrivateProfileString("CAPTUREIMAGE", "BMPFile", (capture + "\\gradient.bmp").c_str(), settings.c_str());
  // The start folder cannot be found: its message box is open while the hand-off comes.
  auto frame = MakeFrame("C:\\no such folder");
  WriteProfileString("DefaultPath", "C:\\no such folder either");
  HandOffDuringBox presenter;
  zun::win::ScopedMessageBoxPresenter scoped(presenter);
  presenter.album = frame->Handle();
  presenter.path = capture + "\\gradient.bmp";
  ASSERT_TRUE(frame->Start());
  EXPECT_EQ(presenter.boxes, 1);
  Pump();
  ASSERT_NE(frame->Items().Contents(), nullptr);
  EXPECT_EQ(frame->FolderList().CurrentPath(), FolderPath(folder_));
  fs::remove(settings);
}

TEST_F(AlbumWindows, CopyAndPasteIntoAnotherFolderThroughTheCommands) {
  auto frame = MakeFrame(zun::win::WindowsPath(folder_));
  ASSERT_TRUE(frame->Start());
  Pump();
  frame->Items().Select(frame->Items().Contents()->folder_count + 1, SelectMode::Single, 1);
  SendMessage(frame->Handle(), WM_COMMAND, kCmdCopy, 0);
  EXPECT_TRUE(frame->PasteFlag());
  const std::string name = frame->Items().Contents()->Current()->name;
  ASSERT_TRUE(frame->FolderList().GoToPath(zun::win::WindowsPath(folder_ / "Sub")));
  Pump();
  SendMessage(frame->Handle(), WM_COMMAND, kCmdPaste, 0);
  Pump();
  EXPECT_TRUE(fs::exists(folder_ / "Sub" / name));
  EXPECT_TRUE(fs::exists(folder_ / name));
  ASSERT_NE(frame->Items().Contents(), nullptr);
  EXPECT_EQ(frame->Items().Contents()->ItemCount(), 2);  // ".." and the pasted picture
}

// Sends a press, a move and a release of the left button to a window, in its coordinates.
void Drag(HWND hwnd, POINT from, POINT to) {
  SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
  SendMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
  SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
}

RECT WindowRectIn(HWND hwnd, HWND parent) {
  RECT rect;
  GetWindowRect(hwnd, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

TEST_F(AlbumWindows, TheDockingBarsSizeFloatHideAndKeepTheirPlace) {
  auto frame = MakeFrame(zun::win::WindowsPath(folder_));
  ASSERT_TRUE(frame->Start());
  Pump();
  CFolderListBar& folders = frame->FolderBar();
  CPreviewBar& preview = frame->PreviewBar();
  // The first-run layout: both bars at the left, the folder list above the preview.
  const RECT folders_rect = WindowRectIn(folders.Handle(), frame->Handle());
  const RECT preview_rect = WindowRectIn(preview.Handle(), frame->Handle());
  EXPECT_EQ(folders_rect.right - folders_rect.left, 300);
  EXPECT_EQ(preview_rect.top, folders_rect.bottom);
  EXPECT_EQ(WindowRectIn(frame->View().Handle(), frame->Handle()).left, 300);
  EXPECT_EQ(folders.DockedSide(), DockSide::Left);

  // Dragging the right sizing edge far to the left stops at the minimum width, and the
  // preview below keeps the row's width; the sizes are saved at once.
  const LONG edge_y = (folders_rect.bottom - folders_rect.top) / 2;
  Drag(folders.Handle(), POINT{297, edge_y}, POINT{-400, edge_y});
  EXPECT_EQ(
      WindowRectIn(folders.Handle(), frame->Handle()).right - WindowRectIn(folders.Handle(), frame->Handle()).left,
      100);
  EXPECT_EQ(WindowRectIn(preview.Handle(), frame->Handle()).right, 100);
  EXPECT_EQ(ReadProfileInt("VertCX", BarSection(kCurrentLayout, kFolderListBarId)), std::optional<DWORD>(100));
  // The edge between the two: the folder list grows, the preview gives it up.
  const RECT before = WindowRectIn(folders.Handle(), frame->Handle());
  Drag(folders.Handle(), POINT{50, before.bottom - before.top - 2}, POINT{50, before.bottom - before.top + 38});
  EXPECT_EQ(WindowRectIn(folders.Handle(), frame->Handle()).bottom, before.bottom + 40);
  EXPECT_EQ(WindowRectIn(preview.Handle(), frame->Handle()).top, before.bottom + 40);

  // The close button hides the bar; the view takes its place below the other.
  const RECT close = folders.Parts().close;
  SendMessage(folders.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(close.left + 5, close.top + 5));
  EXPECT_TRUE(folders.ClosePushed());
  SendMessage(folders.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(close.left + 5, close.top + 5));
  EXPECT_FALSE(frame->FolderBarVisible());
  EXPECT_FALSE(IsWindowVisible(folders.Handle()));
  EXPECT_EQ(WindowRectIn(preview.Handle(), frame->Handle()).top, ButtonBar::kHeight);
  SendMessage(frame->Handle(), WM_COMMAND, kCmdShowFolderList, 0);
  EXPECT_TRUE(frame->FolderBarVisible());

  // A double-click on the gripper floats the bar in a small frame titled with its title;
  // another docks it again.
  const RECT gripper = preview.Parts().gripper;
  SendMessage(preview.Handle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(gripper.left + 20, gripper.top + 6));
  ASSERT_TRUE(preview.Floating());
  EXPECT_EQ(GetParent(preview.Handle()), preview.FloatingFrame());
  char title[64] = {};
  GetWindowText(preview.FloatingFrame(), title, sizeof title);
  EXPECT_STREQ(title, "Picture Browser");
  EXPECT_EQ(WindowRectIn(folders.Handle(), frame->Handle()).bottom,
            WindowRectIn(frame->Status().Handle(), frame->Handle()).top);

  // The preview's menu shows the stored size and Auto Load; Viewer waits for a picture.
  HMENU menu = preview.BuildMenu();
  EXPECT_EQ(GetMenuState(menu, kCmdPreviewAuto, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(GetMenuState(menu, kCmdShowViewer, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  DestroyMenu(menu);
  EXPECT_TRUE(preview.OnMenuCommand(kCmdPreviewHalf));
  EXPECT_EQ(ReadPreviewSize(), 2);

  // Closing keeps the layout: a new frame starts with the preview floating.
  SendMessage(frame->Handle(), WM_CLOSE, 0, 0);
  frame.reset();
  auto again = MakeFrame(zun::win::WindowsPath(folder_));
  ASSERT_TRUE(again->Start());
  Pump();
  EXPECT_TRUE(again->PreviewBar().Floating());
  EXPECT_TRUE(again->FolderBarVisible());
  EXPECT_EQ(WindowRectIn(again->FolderBar().Handle(), again->Handle()).right, 100);
  // Docked again by a double-click, it goes back under the folder list.
  const RECT inside = again->PreviewBar().Parts().client;
  SendMessage(again->PreviewBar().Handle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(inside.left + 2, inside.top + 2));
  EXPECT_FALSE(again->PreviewBar().Floating());
  EXPECT_EQ(WindowRectIn(again->PreviewBar().Handle(), again->Handle()).top,
            WindowRectIn(again->FolderBar().Handle(), again->Handle()).bottom);
}

TEST_F(AlbumWindows, ThePreviewShowsTheCurrentPictureAndADoubleClickOnItOpensTheViewer) {
  auto frame = MakeFrame(zun::win::WindowsPath(folder_));
  ASSERT_TRUE(frame->Start());
  Pump();
  frame->Items().Select(frame->Items().Contents()->folder_count + 1, SelectMode::Single, 1);
  frame->SetPictureFlag(true);
  frame->UpdatePictureInfo();
  Pump();
  CPreviewBar& preview = frame->PreviewBar();
  const QImage shown = zun::ui::GrabWindow(preview.PictureWindow());
  const RECT picture = frame->View().Painter().PictureRect();
  ASSERT_FALSE(IsRectEmpty(&picture));
  // The gradient picture: red at its top, blue at its bottom.
  EXPECT_GT(shown.pixelColor((picture.left + picture.right) / 2, picture.top + 2).red(), 200);
  EXPECT_GT(shown.pixelColor((picture.left + picture.right) / 2, picture.bottom - 3).blue(), 200);
  HMENU menu = preview.BuildMenu();
  EXPECT_EQ(GetMenuState(menu, kCmdShowViewer, MF_BYCOMMAND) & MF_GRAYED, 0u);
  DestroyMenu(menu);
  // A double-click on the picture does not undock the bar: it opens the viewer.
  const POINT middle{(picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2};
  SendMessage(preview.PictureWindow(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(middle.x, middle.y));
  Pump();
  EXPECT_FALSE(preview.Floating());
  ASSERT_NE(frame->Viewer(), nullptr);
  EXPECT_TRUE(IsWindowVisible(frame->Viewer()->Handle()));
  // The bars make way for the viewer and come back after it.
  EXPECT_FALSE(frame->PreviewBarVisible());
  // Adjustments committed in the viewer end with it: the picture is read from its file the
  // next time, and the adjust dialogs start from 0 again.
  frame->Viewer()->Model().CommitColour(50, 20, -10);
  frame->Viewer()->Model().CommitBrightness(30);
  frame->Viewer()->HideViewer();
  EXPECT_TRUE(frame->PreviewBarVisible());
  EXPECT_TRUE(frame->FolderBarVisible());
  const ViewerModel& model = frame->Viewer()->Model();
  EXPECT_EQ(std::vector<int>({model.Red(), model.Green(), model.Blue(), model.Brightness()}),
            std::vector<int>({0, 0, 0, 0}));
}

TEST_F(AlbumWindows, TheChevronOffersTheToolbarButtonsThatDoNotFit) {
  auto frame = MakeFrame(zun::win::WindowsPath(folder_));
  ASSERT_TRUE(frame->Start());
  Pump();
  MoveWindow(frame->Handle(), 0, 0, 1400, 600, TRUE);
  Pump();
  EXPECT_FALSE(frame->ReBar().ChevronShown());
  EXPECT_EQ(frame->ReBar().BuildChevronMenu(false), nullptr);
  MoveWindow(frame->Handle(), 0, 0, 420, 600, TRUE);
  Pump();
  ASSERT_TRUE(frame->ReBar().ChevronShown());
  HMENU menu = frame->ReBar().BuildChevronMenu(false);
  ASSERT_NE(menu, nullptr);
  // The last buttons are offered: Wallpaper as its submenu, About as a command.
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 2);
  EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(kCmdAbout));
  HMENU wallpaper = GetSubMenu(menu, count - 2);
  ASSERT_NE(wallpaper, nullptr);
  EXPECT_EQ(GetMenuItemID(wallpaper, 0), static_cast<UINT>(kCmdWallpaperCenter));
  EXPECT_EQ(GetMenuState(wallpaper, kCmdWallpaperRestore, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  // Every offered button shows its image before its text.
  int with_icons = 0;
  int commands = 0;
  QTimer::singleShot(0, [&] {
    if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* action : popup->actions()) {
        if (action->isSeparator()) continue;
        ++commands;
        if (!action->icon().isNull()) ++with_icons;
      }
      popup->grab().save(QString::fromStdString((OutputDir() / "offscreen_chevron_menu.png").string()));
      popup->close();
    }
  });
  TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, frame->Handle(), nullptr);
  EXPECT_GE(commands, 2);
  EXPECT_EQ(with_icons, commands);
  DestroyMenu(menu);
}

TEST_F(AlbumWindows, TheTreesRightClickSelectsTheItemAndOffersItsMenu) {
  auto frame = MakeFrame(zun::win::WindowsPath(folder_));
  ASSERT_TRUE(frame->Start());
  Pump();
  auto* tree = qobject_cast<QTreeWidget*>(zun::ui::WidgetOf(frame->FolderList().TreeControl()));
  ASSERT_NE(tree, nullptr);
  const QList<QTreeWidgetItem*> found = tree->findItems("Sub", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  tree->scrollToItem(found[0]);
  std::vector<std::string> offered;
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* action : menu->actions()) offered.push_back(action->text().toStdString());
      menu->close();
    }
  });
  emit tree->customContextMenuRequested(tree->visualItemRect(found[0]).center());
  // The folder under the cursor is selected and loaded; its menu offers to open it.
  EXPECT_EQ(frame->FolderList().CurrentPath(), FolderPath(folder_ / "Sub"));
  EXPECT_EQ(offered, std::vector<std::string>{"&Open"});
  // Beside every item the selection goes and the grid stays.
  frame->FolderList().OnRightClick(nullptr, POINT{});
  EXPECT_EQ(frame->FolderList().SelectedNode(), -1);
  EXPECT_EQ(tree->currentItem(), nullptr);
  EXPECT_EQ(frame->FolderList().CurrentPath(), FolderPath(folder_ / "Sub"));
}

// The desktop's opener is a script here: it writes how many arguments it had and each one
// on a line of their own, so nothing real is launched.
class InjectedOpener {
 public:
  explicit InjectedOpener(const fs::path& folder) : script_(folder / "opener.sh"), record_(folder / "opened.txt") {
    WriteBytes(script_, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record_.string() + ".part\"\nmv \"" +
                            record_.string() + ".part\" \"" + record_.string() + "\"\n");
    fs::permissions(script_, fs::perms::owner_all);
    setenv("ZUN_OPENER", script_.c_str(), 1);
  }
  ~InjectedOpener() { unsetenv("ZUN_OPENER"); }
  InjectedOpener(const InjectedOpener&) = delete;
  InjectedOpener& operator=(const InjectedOpener&) = delete;
  // The arguments the opener had, once it has run (it runs in a process of its own).
  std::vector<std::string> Arguments() const {
    // The opener runs as a child process: wait for its record, at most ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(record_) && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(record_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  fs::path script_;
  fs::path record_;
};

// Chooses the item `text` of the popup menu the next event opens.
void ChooseFromNextMenu(const QString& text) {
  QTimer::singleShot(0, [text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
      if (action->text() == text && action->isEnabled()) action->trigger();
    }
    menu->close();
  });
}

TEST_F(AlbumWindows, OpenOnTheTreesMenuHandsTheFolderToTheDesktopsOpenerAsOneArgument) {
  // A name a shell would split or run: it must reach the opener whole.
  const fs::path odd = folder_ / "it's a; $(touch x) folder";
  fs::create_directories(odd);
  auto frame = MakeFrame(zun::win::WindowsPath(folder_));
  ASSERT_TRUE(frame->Start());
  Pump();
  auto* tree = qobject_cast<QTreeWidget*>(zun::ui::WidgetOf(frame->FolderList().TreeControl()));
  ASSERT_NE(tree, nullptr);
  const QList<QTreeWidgetItem*> found =
      tree->findItems(QString::fromStdString(odd.filename().string()), Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  tree->scrollToItem(found[0]);
  {
    const fs::path scratch = folder_.parent_path() / "opener";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const InjectedOpener opener(scratch);
    ChooseFromNextMenu("&Open");
    emit tree->customContextMenuRequested(tree->visualItemRect(found[0]).center());
    EXPECT_EQ(opener.Arguments(), (std::vector<std::string>{"1", odd.string()}));
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
  }
  // No opener at all: the command fails and says so with the error code.
  setenv("ZUN_OPENER", "/nonexistent/opener", 1);
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter scripted(boxes);
  ChooseFromNextMenu("&Open");
  emit tree->customContextMenuRequested(tree->visualItemRect(found[0]).center());
  unsetenv("ZUN_OPENER");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text.rfind("InvokeCommand failed. hr=", 0), 0u) << boxes.Shown()[0].text;
}

TEST_F(AlbumWindows, F1AndTheSmallestTrackingSize) {
  auto frame = MakeFrame("");
  ASSERT_TRUE(frame->Start());
  Pump();
  QWidget* widget = zun::ui::WidgetOf(frame->Handle());
  ASSERT_NE(widget, nullptr);
  QShortcut* manual = nullptr;
  for (QShortcut* shortcut : widget->findChildren<QShortcut*>()) {
    if (shortcut->key() == QKeySequence(Qt::Key_F1)) manual = shortcut;
  }
  ASSERT_NE(manual, nullptr);
  // Without the manual beside the program, Help > Manual is grey and F1 does nothing.
  EXPECT_EQ(GetMenuState(GetMenu(frame->Handle()), kCmdManual, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter scripted(boxes);
  emit manual->activated();
  EXPECT_TRUE(boxes.Shown().empty());
  // The frame is never made smaller than 400 x 300.
  MoveWindow(frame->Handle(), 10, 10, 200, 100, TRUE);
  Pump();
  RECT rect;
  GetWindowRect(frame->Handle(), &rect);
  EXPECT_GE(rect.right - rect.left, 400);
  EXPECT_GE(rect.bottom - rect.top, 300);
}

TEST_F(AlbumWindows, FilesDroppedOnTheBrowserAndTheViewer) {
  auto frame = MakeFrame(zun::win::WindowsPath(folder_));
  ASSERT_TRUE(frame->Start());
  Pump();
  // A folder dropped on the grid opens; only the first path of a drop counts.
  const std::string sub = (folder_ / "Sub").string() + "/";
  SendMessage(frame->View().Handle(), WM_DROPFILES,
              reinterpret_cast<WPARAM>(zun::ui::MakeDrop({sub, (folder_ / "gradient.bmp").string()}, POINT{10, 10})),
              0);
  Pump();
  EXPECT_EQ(frame->FolderList().CurrentPath(), FolderPath(folder_ / "Sub"));
  // Another kind of file does nothing.
  WriteBytes(folder_ / "dropped.txt", "text");
  SendMessage(frame->View().Handle(), WM_DROPFILES,
              reinterpret_cast<WPARAM>(zun::ui::MakeDrop({(folder_ / "dropped.txt").string()}, POINT{10, 10})), 0);
  EXPECT_EQ(frame->FolderList().CurrentPath(), FolderPath(folder_ / "Sub"));
  // A picture opens its folder with it current, in the viewer.
  SendMessage(frame->View().Handle(), WM_DROPFILES,
              reinterpret_cast<WPARAM>(zun::ui::MakeDrop({(folder_ / "small.tif").string()}, POINT{10, 10})), 0);
  Pump();
  EXPECT_EQ(frame->FolderList().CurrentPath(), FolderPath(folder_));
  ASSERT_NE(frame->Items().Contents()->Current(), nullptr);
  EXPECT_EQ(frame->Items().Contents()->Current()->name, "small.tif");
  CViewWindow* viewer = frame->Viewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(IsWindowVisible(viewer->Handle()));
  // A folder dropped on the viewer goes back to the browser with it.
  SendMessage(viewer->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(zun::ui::MakeDrop({sub}, POINT{10, 10})), 0);
  Pump();
  EXPECT_FALSE(IsWindowVisible(viewer->Handle()));
  EXPECT_EQ(frame->FolderList().CurrentPath(), FolderPath(folder_ / "Sub"));
}

TEST_F(AlbumWindows, DraggingSelectedPicturesOutOfTheGridCarriesTheirFiles) {
  auto frame = MakeFrame(zun::win::WindowsPath(folder_));
  ASSERT_TRUE(frame->Start());
  Pump();
  std::vector<std::vector<std::string>> drags;
  frame->View().SetFileDragger([&](HWND source, const std::vector<std::string>& files) {
    EXPECT_EQ(source, frame->View().Handle());
    drags.push_back(files);
  });
  const FolderContents* contents = frame->Items().Contents();
  ASSERT_NE(contents, nullptr);
  std::vector<const FolderItem*> pictures;
  for (const FolderItem& item : contents->items) {
    if (!item.IsFolder()) pictures.push_back(&item);
  }
  ASSERT_GE(pictures.size(), 2u);
  auto centre = [&](int index) {
    const RECT cell = *frame->View().Painter().Layout().CellRect(index);
    return POINT{cell.left + 50, cell.top + 50};
  };
  const HWND view = frame->View().Handle();
  auto press = [&](POINT at, WPARAM keys = 0) {
    SendMessage(view, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(at.x, at.y));
  };
  auto move = [&](POINT at, int dx, WPARAM keys = MK_LBUTTON) {
    SendMessage(view, WM_MOUSEMOVE, keys, MAKELPARAM(at.x + dx, at.y + dx));
  };
  auto release = [&](POINT at) { SendMessage(view, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y)); };
  const POINT first = centre(pictures[0]->index);
  const POINT second = centre(pictures[1]->index);
  const std::string first_file = (folder_ / pictures[0]->name).string();
  const std::string second_file = (folder_ / pictures[1]->name).string();

  // A press and a small move is still a click; further, the picture goes out as its file.
  press(first);
  move(first, 3);
  EXPECT_TRUE(drags.empty());
  move(first, 12);
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0], std::vector<std::string>{first_file});
  move(first, 30);  // one drag per press
  release(first);
  EXPECT_EQ(drags.size(), 1u);

  // Two pictures selected: a plain press on one keeps both, and the drag carries both.
  press(second, MK_CONTROL);
  release(second);
  ASSERT_EQ(frame->SelectedPaths().size(), 2u);
  press(first);
  EXPECT_EQ(frame->SelectedPaths().size(), 2u);
  move(first, 12);
  ASSERT_EQ(drags.size(), 2u);
  EXPECT_EQ(drags[1], (std::vector<std::string>{first_file, second_file}));
  release(first);
  EXPECT_EQ(frame->SelectedPaths().size(), 2u);
  // Released without a drag, the press selects that one picture.
  press(second);
  release(second);
  EXPECT_EQ(frame->SelectedPaths().size(), 1u);
  EXPECT_EQ(frame->Items().Contents()->current_index, pictures[1]->index);

  // A folder cell, or a move without the button, drags nothing.
  const POINT folder = centre(1);
  press(folder);
  move(folder, 20);
  release(folder);
  move(second, 20, 0);
  EXPECT_EQ(drags.size(), 2u);

  // The program's own drag: the files go as their locations, which a file manager takes.
  frame->View().SetFileDragger(nullptr);
  press(first);
  move(first, 12);
  release(first);
  auto* drag = zun::ui::WidgetOf(view)->findChild<QDrag*>();
  ASSERT_NE(drag, nullptr);
  ASSERT_NE(drag->mimeData(), nullptr);
  EXPECT_EQ(drag->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(first_file))});
}

class AlbumProgress : public zun::ui::testing::QtApp {};

TEST_F(AlbumProgress, TheProgressDialogEndsItselfAtItsLastStep) {
  auto progress = CProgressDlg::Open(nullptr, "Processing data, please waiting ...", 2);
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->Running());
  progress->Step();
  EXPECT_TRUE(progress->Running());
  progress->Step();
  EXPECT_FALSE(progress->Running());
  EXPECT_EQ(progress->Steps(), 2);
  progress->Step();  // nothing more once it has ended
  EXPECT_EQ(progress->Steps(), 2);
}

TEST(AlbumScreens, BrowserFolderTreeAndViewerOnAVirtualServer) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is needed for the fixture pictures";
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const fs::path folder = MakePictureFolder("screens");
  EXPECT_EQ(x.Run(kScreens, {OutputDir().string(), folder.string()}), 0);
  for (const char* name :
       {"album_browser.png", "album_folder_tree.png", "album_viewer.png", "album_bars_docked.png",
        "album_bars_floating.png", "album_bars_hidden.png", "album_options.png", "album_save_as_typed.png"}) {
    EXPECT_TRUE(fs::exists(OutputDir() / name)) << name;
  }
}

TEST(AlbumProgram, ASecondInstanceEndsAtOnce) {
  // The first instance's mutex is held by this process here.
  HANDLE first = CreateMutex(nullptr, FALSE, "ZunAlbum");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(RunPumping(zun::testing::ProgramPath("ZunAlbum").string(), {"/V"}), 1);
  CloseHandle(first);
}

}  // namespace
}  // namespace zun::album
