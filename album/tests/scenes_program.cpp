// The album as a person uses it, on a virtual X server: real clicks and keys through the X
// test extension, screenshots kept in the output folder and probed at their pixels.
//
//   album_test_scenes browse  <output> <folder>            every readable picture has its
//       thumbnail; one is opened, turned, saved under a typed name and opened again
//   album_test_scenes loading <output> <folder>            the folder holds a sub-folder
//       "many" of large pictures: the user opens it and the progress box and the grid fill
//       as the pictures load; started on "many" itself, the frame shows before the load ends
//   album_test_scenes options <output> <folder>            the user changes the Options
//   album_test_scenes options-kept <output> <folder>       ... and they show after a restart
//   album_test_scenes handoff <output> <folder> <still> <sender>   the TV program's hand-off
//       of a still (by the sender program) opens the capture folder the settings name
//
// Exit 0 when everything showed as it should; each failed check is printed.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "album/frame_logic.h"
#include "album/main_frame.h"
#include "album/options_pages.h"
#include "album/pic_painter.h"
#include "album/thumbnail_cache.h"
#include "album/viewer_window.h"
#include "progress_dialog.h"
#include "title/title.h"
#include "ui/controls.h"
#include "ui/qt_pump.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "win/paths.h"
#include "win/profile.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zun::ui::testing::AreaChanged;
using zun::ui::testing::AreaDrawn;
using zun::ui::testing::UserInput;
using zun::ui::testing::UserScript;

int failures = 0;

void Check(bool condition, const std::string& what) {
  std::printf("%s: %s\n", condition ? "ok" : "failed", what.c_str());
  if (!condition) ++failures;
}

QImage Screen() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

void Keep(const QImage& shot, const std::string& out, const std::string& name) {
  shot.save(QString::fromStdString(out + "/" + name));
}

// Lets the program's thread run (Qt's events and the window layer's messages) for a while.
void Run(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

std::string BrowserTitle() {
  char title[MAX_PATH] = {};
  GetAlbumBrowserTitle(title, sizeof title);
  return title;
}

// The frame as the program starts it, on `folder` (the command line's folder).
std::unique_ptr<zun::album::CMainFrame> StartAlbum(const std::string& folder) {
  const char* command[] = {"ZunAlbum", folder.c_str()};
  auto frame = std::make_unique<zun::album::CMainFrame>(zun::album::BuildCommandLine(2, command), false);
  if (!frame->CreateFrame()) return nullptr;
  return frame;
}

// A cell of the grid as it was painted last, in screen pixels; empty when it was not.
RECT ScreenCell(zun::album::CMainFrame& frame, int index) {
  const auto cell = frame.View().Painter().Layout().CellRect(index);
  if (!cell) return RECT{-1, -1, -1, -1};
  RECT rect = *cell;
  MapWindowPoints(frame.View().Handle(), nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Where the grid draws an item's thumbnail, in screen pixels.
RECT ScreenThumbnail(zun::album::CMainFrame& frame, const zun::album::FolderItem& item) {
  const RECT cell = ScreenCell(frame, item.index);
  if (cell.left < 0) return cell;
  const int x = cell.left + (zun::album::kCellWidth - item.thumbnail_width) / 2;
  const int y = cell.top + (zun::album::kCellWidth - item.thumbnail_height) / 2;
  return RECT{x, y, x + item.thumbnail_width, y + item.thumbnail_height};
}

POINT CentreOf(const RECT& rect) {
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

const zun::album::FolderItem* ItemNamed(zun::album::CMainFrame& frame, const std::string& name) {
  const zun::album::FolderContents* contents = frame.Items().Contents();
  if (contents == nullptr) return nullptr;
  for (const auto& item : contents->items) {
    if (zun::win::EqualsIgnoreCase(item.name, name)) return &item;
  }
  return nullptr;
}

// The control `id` anywhere below `window` (a property sheet's page lies inside it).
HWND FindControl(HWND window, int id) {
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
    if (HWND inner = FindControl(child, id); inner != nullptr) return inner;
  }
  return nullptr;
}

// ---- browse ----------------------------------------------------------------------------

// The frame over the whole virtual screen, so the grid shows every cell of a small folder.
void FillScreen(zun::album::CMainFrame& frame) {
  MoveWindow(frame.Handle(), 0, 0, 800, 600, TRUE);
  Run(500);
}

bool OnScreen(const QImage& shot, const RECT& rect) {
  return rect.left >= 0 && rect.top >= 0 && rect.right <= shot.width() && rect.bottom <= shot.height() &&
         rect.right > rect.left && rect.bottom > rect.top;
}

int Browse(const std::string& out, const std::string& folder) {
  auto frame = StartAlbum(folder);
  if (!frame || !frame->Start()) return 3;
  FillScreen(*frame);
  const QImage grid = Screen();
  Keep(grid, out, "album_scene_folder.png");
  const zun::album::FolderContents* contents = frame->Items().Contents();
  Check(contents != nullptr, "the folder is listed");
  if (contents == nullptr) return 1;
  // Every picture the imaging library reads has its thumbnail drawn in its cell; the corrupt
  // and the empty file have no cell.
  std::vector<std::string> names;
  for (const auto& item : contents->items) {
    if (item.IsFolder()) continue;
    names.push_back(item.name);
    const RECT thumbnail = ScreenThumbnail(*frame, item);
    Check(item.thumbnail_header != nullptr && OnScreen(grid, thumbnail) && AreaDrawn(grid, thumbnail),
          "the thumbnail of " + item.name + " shows");
  }
  for (const char* name :
       {"photo.jpg", "default.bmp", "old.bmp", "scan.tif", "paint.pcx", "caf\xC3\xA9 \xE6\x97\xA5.jpg"}) {
    Check(ItemNamed(*frame, name) != nullptr, std::string("listed: ") + name);
  }
  for (const char* name : {"corrupt.jpg", "empty.bmp"}) {
    Check(ItemNamed(*frame, name) == nullptr, std::string("left out: ") + name);
  }

  // The user opens the photo, turns it clockwise, saves it under a typed name and opens
  // the saved picture.
  UserInput user;
  Check(user.Ready(), "the X display takes input");
  if (!user.Ready()) return 1;
  const zun::album::FolderItem* photo = ItemNamed(*frame, "photo.jpg");
  if (photo == nullptr) return 1;
  const POINT photo_cell = CentreOf(ScreenThumbnail(*frame, *photo));
  // The folder's items are read anew by F5 below: the photo's size is kept here.
  const int photo_width = photo->width;
  const int photo_height = photo->height;
  // Saved as the picture's own type, JPEG (the type list decides the extension).
  const std::string typed = folder + (folder[0] == '/' ? "/" : "\\") + "turned by the user.jpg";
  bool viewer_shown = false;
  bool saved_dialog = false;
  UserScript script([&] {
    user.DoubleClick(photo_cell);
    const HWND viewer = user.WaitForWindow("Viewer - Zun Album");
    viewer_shown = viewer != nullptr;
    if (viewer == nullptr) return false;
    user.Pause();
    user.Screenshot(out, "album_scene_viewer.png");
    user.Click(user.ClientPoint(viewer, 100, 100));
    user.Key("Alt+e");
    user.Pause();
    user.Key("d");  // Rotate Direct
    user.Pause();
    user.Screenshot(out, "album_scene_turned.png");
    user.Key("Alt+f");
    user.Pause();
    user.Key("a");  // Save As...
    const HWND dialog = user.WaitForWindow("Save As");
    if (dialog == nullptr) return false;
    user.Click(user.Centre(GetDlgItem(dialog, 1003)));
    user.Key("Control+a");
    user.Type(typed);
    user.Pause();
    user.Screenshot(out, "album_scene_save_as.png");
    user.Click(user.ControlCentre(dialog, IDOK));
    saved_dialog = user.WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
    // Back in the browser, F5 reads the folder again with the saved picture in it.
    user.Click(user.ClientPoint(viewer, 100, 100));
    user.Key("Escape");
    return user.WaitForWindow(BrowserTitle()) != nullptr;
  });
  Check(script.Finish(), "opened, turned and saved with the mouse and the keyboard");
  Check(viewer_shown && saved_dialog, "the viewer and Save As showed");
  Run(300);
  SetFocus(frame->View().Handle());
  UserScript reload([&] {
    user.Click(user.ClientPoint(frame->View().Handle(), 5, 3));
    user.Key("F5");
    user.Pause(800);
    return true;
  });
  reload.Finish();
  Run(300);
  const zun::album::FolderItem* turned = ItemNamed(*frame, "turned by the user.jpg");
  Check(turned != nullptr, "the saved picture is listed after F5");
  if (turned == nullptr) return 1;
  Check(turned->width == photo_height && turned->height == photo_width, "the saved picture is turned");
  const POINT turned_cell = CentreOf(ScreenThumbnail(*frame, *turned));
  QImage reopened;
  UserScript reopen([&] {
    user.DoubleClick(turned_cell);
    const HWND viewer = user.WaitForWindow("Viewer - Zun Album");
    if (viewer == nullptr) return false;
    user.Pause();
    reopened = user.Screenshot(out, "album_scene_reopened.png");
    user.Key("Escape");
    return true;
  });
  Check(reopen.Finish(), "the saved picture opens in the viewer");
  return failures == 0 ? 0 : 1;
}

// ---- loading ---------------------------------------------------------------------------

// Screenshots the user's script takes every few milliseconds while the program's thread
// loads a folder, until `done` is set (after the load) or the bounded wait passes.
std::vector<QImage> ShootWhile(const UserInput& user, const std::atomic<bool>& done) {
  std::vector<QImage> shots;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60000);
  while (!done && std::chrono::steady_clock::now() < until) {
    QImage shot = user.Screenshot();
    if (shots.size() < 80) shots.push_back(std::move(shot));
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  return shots;
}

// Empties the thumbnail cache, so the next load decodes every picture.
void ForgetThumbnails() {
  const fs::path data = zun::album::GetAlbumDataFolder();
  std::error_code ec;
  fs::remove(data / "Image.idx", ec);
  fs::remove(data / "Image.dat", ec);
}

// The progress box as it stands on the screen (centred at its own size), with its bar and
// a screenshot of it painted with no text and an empty bar.
struct ProgressBox {
  RECT box{};
  RECT bar{};
  QImage painted;
};

std::optional<ProgressBox> MeasureProgressBox() {
  ProgressBox measured;
  auto probe = zun::album::CProgressDlg::Open(nullptr, "", 1);
  if (!probe) return std::nullopt;
  Run(300);
  GetWindowRect(probe->Handle(), &measured.box);
  GetWindowRect(GetDlgItem(probe->Handle(), 1031), &measured.bar);
  measured.painted = Screen();
  return measured;
}

// The box shows painted in `shot`: its margins left of and below the bar (clear of the
// text) are there as they were painted alone.
bool BoxPainted(const QImage& shot, const ProgressBox& box) {
  int same = 0;
  int all = 0;
  auto compare = [&](const RECT& area) {
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) {
        ++all;
        same += shot.pixel(x, y) == box.painted.pixel(x, y) ? 1 : 0;
      }
    }
  };
  compare(RECT{box.box.left + 1, box.box.top + 1, box.bar.left - 1, box.box.bottom - 1});
  compare(RECT{box.box.left + 1, box.bar.bottom + 1, box.box.right - 1, box.box.bottom - 1});
  return all > 0 && same * 10 >= all * 9;
}

int Loading(const std::string& out, const std::string& folder) {
  const fs::path many = fs::path(zun::win::HostPath(folder)) / "many";
  int pictures = 0;
  for (const auto& entry : fs::directory_iterator(many)) pictures += entry.is_regular_file() ? 1 : 0;
  const auto box = MeasureProgressBox();
  if (!box) return 3;
  Keep(box->painted, out, "album_scene_loading_box.png");
  Run(200);
  UserInput user;
  Check(user.Ready(), "the X display takes input");
  if (!user.Ready()) return 1;

  // The user opens "many" from the grid.
  {
    ForgetThumbnails();
    auto frame = StartAlbum(folder);
    if (!frame || !frame->Start()) return 3;
    FillScreen(*frame);
    const zun::album::FolderItem* sub = ItemNamed(*frame, "many");
    Check(sub != nullptr, "the sub-folder has its cell");
    if (sub == nullptr) return 1;
    const POINT folder_cell = CentreOf(ScreenCell(*frame, sub->index));
    // Set on the program's thread once "many" has loaded.
    std::atomic<bool> loaded{false};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const zun::album::FolderContents* contents = frame->Items().Contents();
      const bool there = frame->FolderList().CurrentPath().find("many") != std::string::npos;
      if (there && contents != nullptr && contents->ItemCount() - contents->folder_count == pictures) loaded = true;
    });
    watch.start(20);
    std::vector<QImage> shots;
    UserScript script([&] {
      user.DoubleClick(folder_cell);
      shots = ShootWhile(user, loaded);
      return loaded.load();
    });
    Check(script.Finish(90000), "the folder opened by a double click loaded");
    watch.stop();
    // The shots taken while the box stood on the screen.
    std::vector<const QImage*> loading;
    for (const QImage& shot : shots) {
      if (BoxPainted(shot, *box)) loading.push_back(&shot);
    }
    Check(loading.size() >= 2, "the progress box was seen painted while the folder loaded");
    if (loading.size() < 2) return 1;
    const QImage& first = *loading.front();
    const QImage& last = *loading.back();
    Keep(first, out, "album_scene_loading_early.png");
    Keep(last, out, "album_scene_loading_later.png");
    Check(AreaChanged(first, last, box->bar), "the progress bar counts as pictures load");
    zun::album::GridLayout layout;
    RECT view{};
    GetClientRect(frame->View().Handle(), &view);
    layout.Layout(pictures + 2, view.right);
    auto cell_on_screen = [&](int index) {
      RECT cell = *layout.CellRect(index);
      MapWindowPoints(frame->View().Handle(), nullptr, reinterpret_cast<POINT*>(&cell), 2);
      return RECT{cell.left + 20, cell.top + 30, cell.right - 20, cell.bottom - 40};
    };
    // Cell 2 holds the first picture (after ".."); the last cell the view shows whole, clear
    // of the progress box, comes later in the load.
    int later = 3;
    RECT view_on_screen = view;
    MapWindowPoints(frame->View().Handle(), nullptr, reinterpret_cast<POINT*>(&view_on_screen), 2);
    for (int index = 3; index <= pictures + 1; ++index) {
      const RECT cell = cell_on_screen(index);
      RECT overlap{};
      if (cell.bottom <= view_on_screen.bottom && !IntersectRect(&overlap, &cell, &box->box)) later = index;
    }
    bool filling = false;
    for (const QImage* shot : loading) {
      filling = filling || (AreaDrawn(*shot, cell_on_screen(2)) && !AreaDrawn(*shot, cell_on_screen(later)));
    }
    Check(filling, "the grid shows the first thumbnails while the folder still loads");
    const QImage after = Screen();
    Keep(after, out, "album_scene_loading_done.png");
    Check(AreaDrawn(after, cell_on_screen(later)) && !BoxPainted(after, *box),
          "the box is gone and the grid is whole after the load");
  }
  Run(300);

  // Started on "many" itself, the frame shows at once and fills (the thumbnails made anew).
  {
    ForgetThumbnails();
    auto frame = StartAlbum(zun::win::WindowsPath(many));
    if (!frame) return 3;
    RECT placed{};
    GetWindowRect(frame->Handle(), &placed);
    std::atomic<bool> started{false};
    std::vector<QImage> shots;
    UserScript script([&] {
      shots = ShootWhile(user, started);
      return true;
    });
    const bool shown = frame->Start();
    started = true;
    Check(script.Finish(90000) && shown, "the album started");
    const RECT toolbar{placed.left + 10, placed.top + 30, placed.left + 200, placed.top + 60};
    const QImage* early = nullptr;
    for (const QImage& shot : shots) {
      if (early == nullptr && BoxPainted(shot, *box) && AreaDrawn(shot, toolbar)) early = &shot;
    }
    Check(early != nullptr, "the frame shows with the progress box over it before its folder has loaded");
    if (early != nullptr) Keep(*early, out, "album_scene_start_loading.png");
  }
  return failures == 0 ? 0 : 1;
}

// ---- options ---------------------------------------------------------------------------

// The Browser page's controls.
constexpr int kRemoveConfirm = 1105;
constexpr int kLastDirectory = 1099;

int Options(const std::string& out, const std::string& folder, bool kept) {
  auto frame = StartAlbum(folder);
  if (!frame || !frame->Start()) return 3;
  Run(500);
  UserInput user;
  bool confirm_checked = true;
  bool last_checked = false;
  UserScript script([&] {
    user.Click(user.ClientPoint(frame->View().Handle(), 5, 3));
    user.Key("Alt+t");
    user.Pause();
    user.Key("o");  // Options...
    const HWND sheet = user.WaitForWindow("Options");
    if (sheet == nullptr) return false;
    user.Pause();
    const HWND confirm = FindControl(sheet, kRemoveConfirm);
    const HWND last = FindControl(sheet, kLastDirectory);
    if (confirm == nullptr || last == nullptr) return false;
    if (!kept) {
      user.Click(user.Centre(last));
      user.Click(user.Centre(confirm));
      user.Pause();
    }
    user.Screenshot(out, kept ? "album_scene_options_kept.png" : "album_scene_options_changed.png");
    confirm_checked = SendMessage(confirm, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
    last_checked = SendMessage(last, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
    user.Click(user.ControlCentre(sheet, kept ? IDCANCEL : IDOK));
    return user.WaitFor([&] { return !IsWindow(sheet) || !IsWindowVisible(sheet); });
  });
  Check(script.Finish(), "the Options sheet opened from the menu and closed");
  Check(!confirm_checked, kept ? "the remove confirmation stays off after the restart" : "the confirmation is off");
  Check(last_checked, kept ? "the last folder stays the start folder after the restart" : "the last folder is chosen");
  if (!kept) {
    const auto options = zun::album::AlbumOptions::Read();
    Check(options.remove_confirm == 0 && options.default_directory == 1, "the profile keeps the options");
  }
  SendMessage(frame->Handle(), WM_CLOSE, 0, 0);
  Run(300);
  return failures == 0 ? 0 : 1;
}

// ---- handoff ---------------------------------------------------------------------------

// Runs a program while this thread keeps answering its windows' messages; its exit status.
int RunServing(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) Run(20);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int HandOff(const std::string& out, const std::string& folder, const std::string& still, const std::string& sender) {
  auto frame = StartAlbum(folder);
  if (!frame || !frame->Start()) return 3;
  FillScreen(*frame);
  Check(RunServing(sender, {still}) == 0, "the TV program's hand-off was answered");
  Run(500);
  const std::string capture = still.substr(0, still.find_last_of("\\/") + 1);
  Check(zun::win::EqualsIgnoreCase(frame->FolderList().CurrentPath(), capture), "the capture folder is shown");
  const std::string name = still.substr(still.find_last_of("\\/") + 1);
  const QImage shot = Screen();
  Keep(shot, out, "album_scene_handoff.png");
  const zun::album::FolderItem* item = ItemNamed(*frame, name);
  Check(item != nullptr && OnScreen(shot, ScreenThumbnail(*frame, *item)) &&
            AreaDrawn(shot, ScreenThumbnail(*frame, *item)),
        "the still shows in the grid");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string scene = argv[1];
  const std::string out = argv[2];
  const std::string folder = argv[3];
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  if (scene == "browse") return Browse(out, folder);
  if (scene == "loading") return Loading(out, folder);
  if (scene == "options") return Options(out, folder, false);
  if (scene == "options-kept") return Options(out, folder, true);
  if (scene == "handoff" && argc > 5) return HandOff(out, folder, argv[4], argv[5]);
  return 2;
}
