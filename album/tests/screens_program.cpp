// The album on a real display, for the tests on a virtual X server: the browser over a
// folder with its thumbnails and folder tree, the frame with its docking bars docked,
// floating and hidden, the Options sheet, then the viewer with a picture. Each is kept as
// a screenshot and checked at a few pixels; last the user types a name into Save As over
// the viewer. Arguments: the output folder and the
// picture folder (Windows or host path). Exit 0 when everything showed as it should.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <filesystem>
#include <string>

#include "album/docking_bars.h"
#include "album/frame_logic.h"
#include "album/main_frame.h"
#include "album/options_pages.h"
#include "album/viewer_window.h"
#include "ui/qt_pump.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"

namespace {

int failures = 0;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

void Pump() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

void Save(const QImage& image, const std::string& out, const char* name) {
  image.save(QString::fromStdString(out + "/" + name));
}

// The whole screen: a floating bar is a window of its own beside the frame.
QImage Screen() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

RECT ScreenRect(HWND hwnd) {
  RECT rect;
  GetWindowRect(hwnd, &rect);
  return rect;
}

bool Near(QColor a, QColor b, int tolerance = 8) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The user opens Save As from the viewer's menu with the keyboard, types a file name over
// the one it offers and saves: the picture is written under the typed name.
void SaveAsOverTheViewer(zun::album::CViewWindow& viewer, const std::string& out) {
  zun::ui::testing::UserInput user;
  Check(user.Ready(), "the X display takes input");
  if (!user.Ready()) return;
  const std::string typed = out + "/typed by the user.bmp";
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    if (QString::fromStdString(entry.path().filename().string()).toLower() == "typed by the user.bmp") {
      std::filesystem::remove(entry.path());
    }
  }
  bool typed_shown = false;
  zun::ui::testing::UserScript script([&] {
    user.Click(user.ClientPoint(viewer.Handle(), 200, 200));
    user.Key("Alt+f");
    user.Pause();
    user.Key("a");
    const HWND dialog = user.WaitForWindow("Save As");
    if (dialog == nullptr) return false;
    const HWND path = GetDlgItem(dialog, 1003);
    RECT edit{};
    GetWindowRect(path, &edit);
    const QImage before = user.Screenshot();
    user.Click(user.Centre(path));
    user.Key("Control+a");
    user.Type(typed);
    user.Pause();
    const QImage shot = user.Screenshot(out, "album_save_as_typed.png");
    typed_shown = zun::ui::testing::AreaChanged(before, shot, edit) && IsWindowVisible(viewer.Handle());
    user.Click(user.ControlCentre(dialog, IDOK));
    return user.WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
  });
  Check(script.Finish(), "Save As opened from the menu, took the name and closed with Save");
  Check(typed_shown, "the typed name shows in Save As over the viewer");
  // The album writes the name in capitals, as its file names are on the platform it models.
  bool saved = false;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    saved = saved || QString::fromStdString(entry.path().filename().string()).toLower() == "typed by the user.bmp";
  }
  Check(saved, "the picture was saved under the typed name");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string out = argv[1];
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const char* command[] = {"ZunAlbum", argv[2]};
  zun::album::CMainFrame frame(zun::album::BuildCommandLine(2, command), false);
  if (!frame.CreateFrame()) return 3;
  // The browser first: the frame's own start shows the viewer for a named picture only.
  SendMessage(frame.Handle(), zun::album::WM_ALBUM_OPEN_START, zun::album::kOpenStartMagic, 0);
  ShowWindow(frame.Handle(), SW_SHOW);
  Pump();
  const QImage browser = zun::ui::GrabWindow(frame.Handle());
  browser.save(QString::fromStdString(out + "/album_browser.png"));
  const zun::album::FolderContents* contents = frame.Items().Contents();
  Check(contents != nullptr && contents->ItemCount() >= 3, "the folder's items are listed");
  // The first picture cell's caption strip has the colour of its kind.
  if (contents != nullptr) {
    for (const auto& item : contents->items) {
      if (item.IsFolder()) continue;
      const auto cell = frame.View().Painter().Layout().CellRect(item.index);
      Check(cell.has_value(), "the picture has a cell");
      if (!cell) break;
      POINT caption{cell->left + 3, cell->bottom + 8};
      MapWindowPoints(frame.View().Handle(), frame.Handle(), &caption, 1);
      const QImage view = zun::ui::GrabWindow(frame.View().Handle());
      const QColor strip = view.pixelColor(cell->left + 3, cell->bottom + 8);
      const QColor expected = item.kind == zun::album::PictureKind::Bmp    ? QColor(240, 230, 50)
                              : item.kind == zun::album::PictureKind::Jpeg ? QColor(100, 200, 200)
                              : item.kind == zun::album::PictureKind::Tiff ? QColor(255, 200, 100)
                                                                           : QColor(200, 100, 0);
      Check(Near(strip, expected), "the caption strip has the kind's colour");
      // The thumbnail is drawn in the middle of the cell (not the cell's grey).
      const QColor middle = view.pixelColor(cell->left + 50, cell->top + 50);
      Check(!Near(middle, QColor(212, 208, 200), 2), "the thumbnail is drawn");
      break;
    }
  }
  // The ".." folder shows the album's folder icon.
  if (const auto parent = frame.View().Painter().Layout().CellRect(1)) {
    const QImage view = zun::ui::GrabWindow(frame.View().Handle());
    Check(Near(view.pixelColor(parent->left + 34 + 16, parent->top + 34 + 20), QColor(240, 200, 80)),
          "the folder cell shows the folder icon");
  }
  const QImage tree = zun::ui::GrabWindow(frame.FolderList().Handle());
  tree.save(QString::fromStdString(out + "/album_folder_tree.png"));
  Check(tree.width() > 100 && tree.height() > 100, "the folder tree shows");

  // The docking bars with the first picture current: docked at the left, then floating
  // beside the frame, then hidden.
  if (contents != nullptr) {
    frame.Items().Select(contents->folder_count + 1, zun::album::SelectMode::Single, frame.Columns());
    frame.SetPictureFlag(true);
    frame.UpdatePictureInfo();
  }
  // The virtual screen is 800 x 600: the frame leaves room at its right for floating bars.
  MoveWindow(frame.Handle(), 0, 0, 530, 560, TRUE);
  Pump();
  zun::album::CPreviewBar& preview = frame.PreviewBar();
  zun::album::CFolderListBar& folders = frame.FolderBar();
  const QImage docked = Screen();
  Save(docked, out, "album_bars_docked.png");
  const RECT preview_rect = ScreenRect(preview.PictureWindow());
  const RECT picture = frame.View().Painter().PictureRect();
  const QColor shown =
      docked.pixelColor(preview_rect.left + (picture.left + picture.right) / 2, preview_rect.top + picture.top + 3);
  Check(shown.red() > 200 && shown.blue() < 80, "the preview shows the current picture");
  const RECT gripper = folders.Parts().gripper;
  const RECT folders_rect = ScreenRect(folders.Handle());
  Check(Near(docked.pixelColor(folders_rect.left + gripper.left + 40, folders_rect.top + gripper.top + 2),
             QColor(255, 255, 255), 2),
        "the gripper's raised line");
  frame.Dock().Float(folders, POINT{560, 20});
  frame.Dock().Float(preview, POINT{560, 300});
  Pump();
  const QImage floating = Screen();
  Save(floating, out, "album_bars_floating.png");
  Check(folders.Floating() && preview.Floating(), "both bars float");
  const RECT view_rect = ScreenRect(frame.View().Handle());
  Check(view_rect.left == ScreenRect(frame.Handle()).left, "the view takes the frame's width");
  const RECT floating_preview = ScreenRect(preview.PictureWindow());
  Check(!Near(floating.pixelColor((floating_preview.left + floating_preview.right) / 2,
                                  (floating_preview.top + floating_preview.bottom) / 2),
              QColor(0, 0, 0), 2),
        "the floating preview is drawn beside the frame");
  frame.Dock().Dock(folders, zun::album::DockSide::Left);
  frame.Dock().Dock(preview, zun::album::DockSide::Left);
  frame.ShowFolderBar(false);
  frame.ShowPreviewBar(false);
  Pump();
  const QImage hidden = zun::ui::GrabWindow(frame.Handle());
  Save(hidden, out, "album_bars_hidden.png");
  Check(!IsWindowVisible(folders.Handle()) && !IsWindowVisible(preview.Handle()), "both bars hidden");
  frame.ShowFolderBar(true);
  frame.ShowPreviewBar(true);
  Pump();

  // The Options sheet on the Viewer page.
  {
    zun::album::AlbumOptions options = zun::album::AlbumOptions::Read();
    zun::album::COptionsShow viewer_page(options);
    zun::album::COptionsBrowser browser_page(options, frame.LastFolder(), zun::album::MyPicturesFolder());
    zun::album::CFileAssocPage associations(options, "/opt/zun/ZunAlbum");
    zun::ui::PropertySheet sheet("Options");
    sheet.AddPage(browser_page);
    sheet.AddPage(viewer_page);
    sheet.AddPage(associations);
    Check(sheet.CreateModeless(frame.Handle()), "the Options sheet opens");
    sheet.SetActivePage(1);
    ShowWindow(sheet.Handle(), SW_SHOW);
    Pump();
    const QImage options_shot = zun::ui::GrabWindow(sheet.Handle());
    Save(options_shot, out, "album_options.png");
    Check(options_shot.width() > 200 && options_shot.height() > 200, "the Options sheet shows");
    sheet.PressButton(IDCANCEL);
  }

  // The viewer with the first picture.
  if (contents != nullptr) {
    frame.Items().Select(contents->folder_count + 1, zun::album::SelectMode::Single, frame.Columns());
    Check(frame.EnsureViewWindow(), "the viewer is made");
    Pump();
    zun::album::CViewWindow* viewer = frame.Viewer();
    Check(viewer != nullptr && IsWindowVisible(viewer->Handle()), "the viewer shows");
    Check(!IsWindowVisible(frame.Handle()), "the browser makes way");
    if (viewer != nullptr) {
      const QImage shown = zun::ui::GrabWindow(viewer->Handle());
      shown.save(QString::fromStdString(out + "/album_viewer.png"));
      const QImage picture = zun::ui::GrabWindow(viewer->View().Handle());
      const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
      Check(!Near(centre, QColor(0, 0, 0), 2), "the picture is drawn in the viewer");
      Check(Near(picture.pixelColor(1, 1), QColor(0, 0, 0), 2) || picture.width() <= 330,
            "the viewer's background is black");
      SaveAsOverTheViewer(*viewer, out);
    }
  }
  return failures == 0 ? 0 : 1;
}
