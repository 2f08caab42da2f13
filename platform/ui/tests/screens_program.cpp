// Shows a scene on the display it is given (a virtual X server in the tests), takes a
// screenshot and checks where things are on the screen.
//   ui_test_screens <output folder> shaped   a shaped, topmost popup window
//   ui_test_screens <output folder> page     the video decoder's property page in a sheet
//   ui_test_screens <output folder> filter   a filter's page object shown in a sheet
//   ui_test_screens <output folder> mdi      a frame with toolbar, status bar and MDI
//                                            children, cascaded then tiled
//   ui_test_screens <output folder> bars     a frame with two toolbars, a status bar and
//                                            two docking bars round its view, then with
//                                            one bar floating and a toolbar on the left
// Exits with 0 when the screenshot shows what it should.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include <QMdiArea>
#include <QMdiSubWindow>

#include "fake_filter_page.h"
#include "ui/frame.h"
#include "ui/property_sheet.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/user.h"
#include "ui/window.h"
#include "video_decoder_page.h"

namespace {

using zun::ui::testing::Screenshot;
using zun::ui::testing::Settle;

// Builds one scene of real windows, lets it settle, saves a screenshot of the display and compares
// pixels or window geometry with what the scene laid out. main picks the scene by name after
// creating the application and the pump, which each scene relies on. A scene returns 2 when its
// windows can't be created and 3 when the result is wrong, and that number becomes the exit code.
// Screenshots are saved before they are judged, so a failing run still leaves its picture.
class Popup : public zun::ui::Window {
 public:
  ~Popup() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_PAINT) {
      PAINTSTRUCT paint{};
      HDC hdc = BeginPaint(Handle(), &paint);
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      // Only rows 60 to 89 are painted red; the rest keeps the background colour given in the
      // window's parameters.
      RECT band{0, 60, 200, 90};
      FillRect(hdc, &band, red);
      DeleteObject(red);
      EndPaint(Handle(), &paint);
      // The message ends here, as BeginPaint and EndPaint have already validated the window.
      return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

int ShapedPopup(const std::string& folder) {
  Popup popup;
  zun::ui::WindowParams params;
  params.title = "Shaped";
  params.style = WS_POPUP;
  params.ex_style = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  params.x = 100;
  params.y = 100;
  params.width = 200;
  params.height = 150;
  params.background = RGB(0, 160, 0);
  if (!popup.Create(params)) return 2;
  // The region is set before the window is shown, so it does not appear as a full rectangle first.
  // The window owns the region from then on, which is why it isn't deleted here.
  SetWindowRgn(popup.Handle(), CreateEllipticRgn(0, 0, 200, 150), TRUE);
  ShowWindow(popup.Handle(), SW_SHOW);
  Settle();
  const QImage shot = Screenshot(folder, "xvfb_shaped_popup.png");
  // The window starts at 100,100 and has no border, so each sample is that origin plus a point in
  // the window. 100,20 lies in the ellipse above the band, 100,75 in the band, and 3,3 outside the
  // ellipse.
  const QColor inside = shot.pixelColor(100 + 100, 100 + 20);
  const QColor band = shot.pixelColor(100 + 100, 100 + 75);
  const QColor corner = shot.pixelColor(100 + 3, 100 + 3);
  std::printf("inside %s band %s corner %s\n", qPrintable(inside.name()), qPrintable(band.name()),
              qPrintable(corner.name()));
  // The corner need only differ from the window's green, since it shows whatever is behind the
  // popup.
  return inside == QColor(0, 160, 0) && band == QColor(255, 0, 0) && corner != inside ? 0 : 3;
}

int VideoDecoderPage(const std::string& folder) {
  zun::ui::testing::FakeVideoDecoder decoder;
  // The qualified name is needed, because the function itself hides the page class of the same
  // name. The decoder is declared before the page and the page before the sheet, so what each one
  // uses is destroyed after it.
  zun::ui::testing::VideoDecoderPage page(decoder);
  zun::ui::PropertySheet sheet("Quillorex MPEG Video Decoder Properties");
  sheet.AddPage(page);
  if (!sheet.CreateModeless(nullptr)) return 2;
  MoveWindow(sheet.Handle(), 40, 40, 460, 420, TRUE);
  Settle();
  const QImage shot = Screenshot(folder, "xvfb_video_decoder_page.png");
  // Each button sits where the template puts it, and shows something there.
  using namespace zun::ui::testing;
  return ControlsInPlace(shot, page, {kIdcCapture, kIdcZoomSet, kIdcZoomNormal}) ? 0 : 3;
}

int FilterPage(const std::string& folder) {
  using namespace zun::ui::testing;
  zun::com::ComPtr<FakeLevelFilter> filter(new FakeLevelFilter);
  zun::com::ComPtr<FakeLevelPage> object(new FakeLevelPage);
  // The cast hands the page the filter's IZunLevel interface. Both objects are declared before the
  // page, so they are still held when it goes away.
  LevelPageDialog page(object.Get(), static_cast<IZunLevel*>(filter.Get()));
  zun::ui::PropertySheet sheet("Level Properties");
  sheet.AddPage(page);
  if (!sheet.CreateModeless(nullptr)) return 2;
  MoveWindow(sheet.Handle(), 40, 40, 360, 220, TRUE);
  Settle();
  const QImage shot = Screenshot(folder, "xvfb_filter_page.png");
  return ControlsInPlace(shot, page, {kIdcLevel, kIdcReset, kIdcBoost, kIdcRange}) ? 0 : 3;
}

int MdiFrame(const std::string& folder) {
  zun::ui::FrameWindow frame;
  zun::ui::WindowParams params;
  params.title = "Display";
  params.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE;
  params.x = 20;
  params.y = 20;
  params.width = 600;
  params.height = 450;
  if (!frame.CreateFrame(params)) return 2;
  frame.CreateToolBar(ID_VIEW_TOOLBAR, {{12473, -1, TBSTYLE_BUTTON, "Home"}, {12475, -1, TBSTYLE_BUTTON, "Next"}},
                      nullptr, 0);
  frame.CreateStatusBar(ID_VIEW_STATUS_BAR, {100, -1});
  const HWND client = frame.CreateMdiClient();
  if (client == nullptr) return 2;
  // Declared after the frame, so the children are destroyed before the window that contains them.
  zun::ui::MdiChild children[3];
  for (int i = 0; i < 3; ++i) {
    char title[32];
    std::snprintf(title, sizeof title, "ZunTlt%d", i + 1);
    if (!children[i].Create(client, title, 200, 150)) return 2;
  }
  // The positions are read from Qt's own subwindows, so the widget behind the client handle is
  // needed.
  auto* area = qobject_cast<QMdiArea*>(zun::ui::WidgetOf(client));
  Settle(300);
  // Sent as a command to the frame, the way a menu item would arrive, and handled before the call
  // returns.
  SendMessage(frame.Handle(), WM_COMMAND, MAKEWPARAM(ID_WINDOW_CASCADE, 0), 0);
  Settle();
  Screenshot(folder, "xvfb_mdi_cascade.png");
  std::vector<QRect> cascade;
  // Creation order keeps index 0 to 2 on the same child whichever one is active; the comparisons
  // below depend on it.
  for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) cascade.push_back(sub->geometry());
  SendMessage(frame.Handle(), WM_COMMAND, MAKEWPARAM(ID_WINDOW_TILE_HORZ, 0), 0);
  Settle();
  Screenshot(folder, "xvfb_mdi_tile.png");
  std::vector<QRect> tile;
  for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) tile.push_back(sub->geometry());
  // One axis is checked for each neighbouring pair: the second child must start lower than the
  // first, the third further right than the second.
  bool cascaded = cascade.size() == 3 && cascade[0].top() < cascade[1].top() && cascade[1].left() < cascade[2].left();
  bool tiled = tile.size() == 3;
  for (std::size_t a = 0; a < tile.size(); ++a) {
    // Starting b after a compares each pair once, for three children 0-1, 0-2 and 1-2. Tiles that
    // merely touch do not intersect.
    for (std::size_t b = a + 1; b < tile.size(); ++b) tiled = tiled && !tile[a].intersects(tile[b]);
  }
  std::printf("cascaded %d tiled %d\n", cascaded, tiled);
  return cascaded && tiled ? 0 : 3;
}

// True when the screen shows `color` in the middle of the window.
bool ShowsColor(const QImage& shot, HWND hwnd, QColor color) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  // The window's rectangle is in screen coordinates and indexes the screenshot directly, so the
  // window must not have moved since it was taken. Another window lying over the middle makes the
  // check fail too.
  const QColor seen = shot.pixelColor((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  std::printf("window at %ld,%ld-%ld,%ld shows %s\n", static_cast<long>(rect.left), static_cast<long>(rect.top),
              static_cast<long>(rect.right), static_cast<long>(rect.bottom), qPrintable(seen.name()));
  return seen == color;
}

// True when the screen inside the window holds more than one colour (something is drawn).
bool ShowsSomething(const QImage& shot, HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  const QImage area = shot.copy(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  for (int y = 0; y < area.height(); ++y) {
    for (int x = 0; x < area.width(); ++x) {
      // The top left pixel is the reference, and the first pixel that differs settles it. An empty
      // area has no pixels to compare and counts as nothing drawn.
      if (area.pixel(x, y) != area.pixel(0, 0)) return true;
    }
  }
  std::printf("window at %ld,%ld shows nothing\n", static_cast<long>(rect.left), static_cast<long>(rect.top));
  return false;
}

int FrameWithBars(const std::string& folder) {
  zun::ui::FrameWindow frame;
  zun::ui::WindowParams params;
  params.title = "Browser - Zun Album";
  params.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE;
  params.x = 20;
  params.y = 20;
  params.width = 640;
  params.height = 460;
  if (!frame.CreateFrame(params)) return 2;
  const HWND browser = frame.CreateToolBar(ID_VIEW_TOOLBAR,
                                           {{32791, -1, TBSTYLE_BUTTON, "Backward"},
                                            {32792, -1, TBSTYLE_BUTTON, "Forward"},
                                            {0, -1, TBSTYLE_SEP},
                                            {32781, -1, TBSTYLE_DROPDOWN, "Wallpaper"}},
                                           nullptr, 0, "Browser ToolBar");
  const HWND text = frame.CreateToolBar(
      59398, {{32800, -1, TBSTYLE_CHECK, "Bold"}, {32801, -1, TBSTYLE_CHECK, "Italic"}}, nullptr, 0, "Text");
  const HWND status = frame.CreateStatusBar(ID_VIEW_STATUS_BAR, {120, 240, -1});
  SendMessage(status, SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Ready"));
  zun::ui::Window folders, preview, view;
  zun::ui::WindowParams child;
  // One set of parameters serves all three children; only the background changes, so a pixel's
  // colour tells which window is at that place.
  child.style = WS_CHILD | WS_VISIBLE;
  child.parent = frame.Handle();
  child.background = RGB(255, 255, 255);
  if (!folders.Create(child)) return 2;
  child.background = RGB(0, 0, 160);
  if (!preview.Create(child)) return 2;
  child.background = RGB(0, 128, 0);
  if (!view.Create(child)) return 2;
  frame.SetView(view.Handle());
  // The bars' contents ask for room, as the album's folder tree and preview do.
  zun::ui::WidgetOf(folders.Handle())->setMinimumSize(150, 160);
  zun::ui::WidgetOf(preview.Handle())->setMinimumSize(150, 120);
  const HWND folder_bar = frame.CreateDockingBar(1000, "Folder List", folders.Handle(), zun::ui::DockSide::Left);
  const HWND preview_bar = frame.CreateDockingBar(1001, "Picture Browser", preview.Handle(), zun::ui::DockSide::Left);
  if (browser == nullptr || text == nullptr || folder_bar == nullptr || preview_bar == nullptr) return 2;
  for (HWND hwnd : {folders.Handle(), preview.Handle(), view.Handle()}) InvalidateRect(hwnd, nullptr, TRUE);
  Settle();
  const QImage docked = Screenshot(folder, "xvfb_frame_bars_docked.png");
  // The checks stop at the first failure, so the last window printed is the one to look at.
  bool good = ShowsColor(docked, view.Handle(), QColor(0, 128, 0)) &&
              ShowsColor(docked, folders.Handle(), QColor(255, 255, 255)) &&
              ShowsColor(docked, preview.Handle(), QColor(0, 0, 160)) && ShowsSomething(docked, browser) &&
              ShowsSomething(docked, text) && ShowsSomething(docked, status);

  // Bar 1001 holds the preview. The middle of the view is sampled again below, so the bar must
  // float where it leaves that point uncovered.
  frame.FloatControlBar(1001, POINT{420, 330});
  frame.DockControlBar(59398, zun::ui::DockSide::Left);
  InvalidateRect(preview.Handle(), nullptr, TRUE);
  Settle();
  const QImage floated = Screenshot(folder, "xvfb_frame_bars_floated.png");
  // A failure in the docked layout is carried over and skips these checks, but the second
  // screenshot has been saved by then.
  good = good && frame.ControlBarFloating(1001) && ShowsColor(floated, preview.Handle(), QColor(0, 0, 160)) &&
         ShowsColor(floated, view.Handle(), QColor(0, 128, 0)) && ShowsSomething(floated, text);
  std::printf("bars %s\n", good ? "in place" : "wrong");
  return good ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // The application comes first, then the pump, and the windows live inside the scene functions,
  // so they are gone before either is destroyed.
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string scene = argv[2];
  if (scene == "shaped") return ShapedPopup(argv[1]);
  if (scene == "page") return VideoDecoderPage(argv[1]);
  if (scene == "filter") return FilterPage(argv[1]);
  if (scene == "mdi") return MdiFrame(argv[1]);
  if (scene == "bars") return FrameWithBars(argv[1]);
  // An unknown scene name gives the same code as a wrong number of arguments.
  return 2;
}
