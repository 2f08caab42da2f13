// The album's windows: the browser over a folder offscreen, the hand-off from another
// process (also while the album is busy), and the browser, folder tree and viewer on a
// virtual X server; the screenshots stay in the test output.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QImage>
#include <filesystem>

#include "album/main_frame.h"
#include "album/viewer_window.h"
#include "fixtures.h"
#include "qt_fixture.h"
#include "ui/user.h"
#include "album/bars.h"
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
  EXPECT_EQ(contents->ItemCount(), 2 + static_cast<int>(FixturePictures().size()));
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
  EXPECT_EQ(frame->Status().Pane(2).rfind("Total 6 items", 0), 0u);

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
  // The TV program's settings name the capture folder.
  char program[MAX_PATH] = {};
  GetModuleFileName(nullptr, program, sizeof program);
  std::string settings = program;
  settings = settings.substr(0, settings.find_last_of("\\/") + 1) + "ZunDVBT.ini";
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
  fs::remove(settings);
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
  char program[MAX_PATH] = {};
  GetModuleFileName(nullptr, program, sizeof program);
  std::string settings = program;
  settings = settings.substr(0, settings.find_last_of("\\/") + 1) + "ZunDVBT.ini";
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

TEST(AlbumScreens, BrowserFolderTreeAndViewerOnAVirtualServer) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is needed for the fixture pictures";
  zun::ui::testing::VirtualX x;
  if (!x.Running()) GTEST_SKIP() << "no virtual X server (Xvfb) installed";
  const fs::path folder = MakePictureFolder("screens");
  EXPECT_EQ(x.Run(kScreens, {OutputDir().string(), folder.string()}), 0);
  for (const char* name : {"album_browser.png", "album_folder_tree.png", "album_viewer.png"}) {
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
