// The program panel docking at the real control panel, on the display it is given (a
// virtual X server in the tests), both windows dragged by real input, screenshots kept in
// the folder given:
//   panel_dock_program <output folder> <blue skin>
// The control panel is the TV program's (TvControlPanel over the TV window's logic, whose
// other ports are recording fakes); the program panel asks it to be snapped as the TV
// program wires it. Dragged to within 10 pixels of its dock point the program panel snaps
// there and is docked; the control panel dragged by its background takes the docked panel
// along; dragged away the program panel is undocked and stays put when the control panel
// moves again. Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <cstdio>
#include <string>

#include "guide/program_panel.h"
#include "guide_programs.h"
#include "panel/panel_rules.h"
#include "panel/tv_control_panel.h"
#include "tv_panel_world.h"
#include "tvcore/layout/panel_layout.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "win/module.h"
#include "win/profile.h"

namespace {

using zun::guide::testing::Check;
using zun::ui::testing::UserInput;

// The control panel's place: partly beyond the screen's left edge, so that the program
// panel's dock point (50 pixels inside its right edge, the short panel's 247 above its
// bottom) lies on the 800 x 600 screen.
constexpr POINT kControlAt{-250, 390};
constexpr int kShortDockHeight = 247;

zun::guide::SkinBitmapSource SkinOf(const std::string& path) {
  const HMODULE module = LoadLibrary(path.c_str());
  auto load = reinterpret_cast<HBITMAP (*)(int)>(GetProcAddress(module, "ZunLoadBitmap"));
  return [load](int id) { return load != nullptr ? load(id) : nullptr; };
}

RECT RectOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

bool At(HWND window, int x, int y) {
  const RECT rect = RectOf(window);
  return rect.left == x && rect.top == y;
}

// A point of the control panel's background on the screen: inside its outline, on no part.
POINT ControlBackground(zun::panel::TvControlPanel& panel) {
  const RECT rect = RectOf(panel.Handle());
  const zun::panel::PanelLogic& logic = *panel.Logic();
  for (int y = 160; y > 30; y -= 2)
    for (int x = 300; x < 600; x += 2)
      if (rect.left + x > 10 && zun::panel::layout::InOutline(x, y) &&
          zun::panel::PartAt(x, y, logic.mode, logic.Context()) == zun::panel::layout::kNoPart)
        return {rect.left + x, rect.top + y};
  return {0, 0};
}

// A point of the program panel's background (between its bar and its buttons).
POINT ListBackground(HWND list) {
  const RECT rect = RectOf(list);
  return {rect.left + 160, rect.top + 198};
}

// Drags a window by `grip` through `by` as a person does: the window starts to move with
// the pointer's first step (from where that step ends), then follows it to the end.
void DragBy(UserInput& user, POINT grip, POINT by) {
  constexpr int kSteps = 12;
  user.MoveTo(grip);
  user.Press();
  const POINT start{grip.x + 1, grip.y};
  user.MoveTo(start);
  for (int step = 1; step <= kSteps; ++step)
    user.MoveTo({start.x + by.x * step / kSteps, start.y + by.y * step / kSteps});
  user.Release();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string folder = argv[1];
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  UserInput user;
  if (!user.Ready()) return 4;

  // The TV window's logic on its fakes, with the control panel as its panel port.
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  zun::panel::testing::PanelOnTvWindow world;
  zun::panel::TvControlPanel& panel = world.panel;
  if (!world.Start()) return 5;

  // The program panel, short, wired to the control panel as the TV program wires it.
  WritePrivateProfileString("HW_INFO", "ProgListSize", "0", zun::tvcore::kSettingsFile);
  zun::panel::testing::ProgramPanelSide side(panel);
  zun::guide::PanelModel model(side, 8);
  zun::guide::CProgramPanel list(model, side, side);
  if (!list.Create()) return 1;
  zun::panel::testing::WireProgramPanel(panel, list, side);

  const zun::guide::SkinBitmapSource blue = SkinOf(argv[2]);
  const HWND control = panel.Handle();
  if (control == nullptr || panel.Window() == nullptr) return 1;
  panel.Window()->SetSkinBitmaps(blue);
  list.SetSkinBitmaps(blue);
  MoveWindow(control, kControlAt.x, kControlAt.y, zun::panel::layout::kWidth, zun::panel::layout::kHeight, TRUE);
  ShowWindow(control, SW_SHOW);
  SetWindowPos(list.Handle(), nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(list.Handle(), SW_SHOW);
  side.docked = false;
  zun::ui::testing::Settle();

  bool good = true;
  const auto dock_point = [&] {
    const RECT rect = RectOf(control);
    return POINT{rect.right - 50, rect.bottom - kShortDockHeight};
  };
  good &= Check(RectOf(control).left == kControlAt.x && At(list.Handle(), 40, 40) && !side.docked,
                "the control panel and the undocked program panel are where they were put");

  // Dragged to 4 pixels right of and 3 above its dock point, the program panel snaps there.
  POINT dock = dock_point();
  POINT grip = ListBackground(list.Handle());
  DragBy(user, grip, {dock.x + 4 - 40, dock.y - 3 - 40});
  good &= Check(user.WaitFor([&] { return At(list.Handle(), dock.x, dock.y) && side.docked; }, 20000),
                "dragged near its dock point the program panel snaps there and is docked");
  std::printf("  dock point %ld,%ld; program panel at %ld,%ld\n", static_cast<long>(dock.x), static_cast<long>(dock.y),
              static_cast<long>(RectOf(list.Handle()).left), static_cast<long>(RectOf(list.Handle()).top));
  user.MoveTo({799, 10});
  user.Pause();
  zun::ui::testing::Screenshot(folder, "xvfb_dock_snapped.png");

  // The control panel dragged by its background takes the docked program panel along.
  const POINT background = ControlBackground(panel);
  good &= Check(background.x != 0, "the control panel shows background to take hold of");
  DragBy(user, background, {60, -50});
  good &= Check(user.WaitFor([&] { return RectOf(control).left == kControlAt.x + 60; }, 20000),
                "the control panel follows the drag");
  std::printf("  control panel at %ld,%ld after the drag from %ld,%ld\n", static_cast<long>(RectOf(control).left),
              static_cast<long>(RectOf(control).top), static_cast<long>(background.x), static_cast<long>(background.y));
  dock = dock_point();
  good &= Check(user.WaitFor([&] { return At(list.Handle(), dock.x, dock.y); }, 20000) && side.docked,
                "the docked program panel follows the control panel");
  user.MoveTo({799, 10});
  user.Pause();
  zun::ui::testing::Screenshot(folder, "xvfb_dock_followed.png");

  // Dragged far away it is undocked, and stays where it was put when the control panel
  // moves again.
  grip = ListBackground(list.Handle());
  const RECT before = RectOf(list.Handle());
  DragBy(user, grip, {30 - before.left, 20 - before.top});
  good &= Check(user.WaitFor([&] { return RectOf(list.Handle()).left < 100 && !side.docked; }, 20000),
                "dragged away the program panel is undocked");
  const RECT away = RectOf(list.Handle());
  const POINT hold = ControlBackground(panel);
  DragBy(user, hold, {-60, 50});
  good &= Check(user.WaitFor([&] { return RectOf(control).left == kControlAt.x; }, 20000),
                "the control panel is dragged back");
  good &= Check(At(list.Handle(), away.left, away.top) && !side.docked, "the undocked program panel stays put");
  return good ? 0 : 3;
}
