// The program panel on the display it is given (a virtual X server in the tests), driven
// by real input and probed on screenshots kept in the folder it is given:
//   guide_panel_program <output folder> <flat skin> <blue skin>
// With the flat test skin: the highlight from bitmap 141, the press from 136, the disabled
// horizontal bar painted over; clicks on Program Down and Up tune the rows below and above
// (wrapping), the wheel scrolls, a click on the title strip makes the panel tall with its
// bottom edge in place; Loop back to a locked program asks for its password in the Check
// Password dialog (195), answered by typed keys: a wrong one or Cancel keeps the program, the
// right one tunes it. Hovering over a button shows its balloon tooltip, in both layouts; over
// the title strip the pointer is a hand.
// The blue skin's panel is kept in both layouts.
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "channelsettings/tv_ports.h"
#include "guide/program_panel.h"
#include "guide_programs.h"
#include "ui/gdi.h"
#include "ui/qt_pump.h"
#include "ui/testing/pointer.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "win/module.h"

namespace {

using namespace zun::guide;
using zun::ui::testing::ColourNear;
using zun::ui::testing::UserInput;

using zun::guide::testing::Check;

constexpr int kLockedProgram = 3;
constexpr const char* kPassword = "1234";

class Host : public PanelHost, public ProgramListHost, public ProgramPanelOwner {
 public:
  // Program 3 is locked with the password "1234".
  explicit Host(int count)
      : programs_(count, [](FreqProgram& program) {
          if (program.programNumber != kLockedProgram) return;
          program.lockMode = FREQ_LOCK_ALWAYS;
          std::snprintf(program.password, sizeof program.password, "%s", kPassword);
        }) {}
  const FreqProgram* First() const { return programs_.First(); }
  // PanelHost
  bool ChangeAllowed() override { return true; }
  const FreqProgram* FindProgram(int number) override { return programs_.Find(number); }
  // The TV window's lock gate: a locked program asks for its password in the real dialog.
  bool CheckProgramLock(const FreqProgram& program) override {
    if (program.lockMode == FREQ_LOCK_NONE) return true;
    ++asked;
    return password.RunModal() == IDOK && password.Text() == program.password;
  }
  void SelectProgram(int number) override { tuned.push_back(number); }
  const FreqProgram* RemoveProgramFromGroup(int) override { return First(); }
  // ProgramListHost
  bool IsTuning() override { return false; }
  void StopTuningThread() override {}
  // ProgramPanelOwner
  bool ControlPanelRect(RECT*) override { return false; }
  bool Docked() override { return false; }
  void SetDocked(bool) override {}
  void SendDock() override {}
  void RunAddProgram(HWND) override {}
  void RefillRows() override {
    for (const FreqProgram* p = First(); p != nullptr; p = p->next) panel->AddListItem(*p);
  }
  void KeyDown(WPARAM key, LPARAM) override { keys.push_back(static_cast<int>(key)); }
  void KeyUp(WPARAM, LPARAM) override {}
  void ClosePanel() override {}

  CProgramPanel* panel = nullptr;
  std::vector<int> tuned, keys;
  int asked = 0;
  zun::channels::CheckPassword password{[this] { return panel != nullptr ? panel->Handle() : nullptr; }};

 private:
  zun::guide::testing::TestPrograms programs_;
};

SkinBitmapSource SkinOf(const std::string& path) {
  const HMODULE module = LoadLibrary(path.c_str());
  auto load = reinterpret_cast<HBITMAP (*)(int)>(GetProcAddress(module, "ZunLoadBitmap"));
  return [load](int id) { return load != nullptr ? load(id) : nullptr; };
}

// The buttons' tooltips at points of the short layout (the tall one's lie 160 lower).
struct TipCase {
  POINT at;
  const char* text;
};
constexpr TipCase kTips[] = {{{112, 214}, "Program Loop"},
                             {{75, 215}, "Delete Program"},
                             {{46, 215}, "Add Program"},
                             {{219, 205}, "Program Up (Up Arrow)"},
                             {{219, 227}, "Program Down (Down Arrow)"},
                             {{140, 214}, ""}};

bool TipsInPlace(CProgramPanel& panel, int extra) {
  bool all = true;
  for (const TipCase& tip : kTips) {
    const std::string shown = panel.TipAt({tip.at.x, tip.at.y + extra});
    if (shown != tip.text) {
      std::printf("  at %ld,%ld the tooltip says \"%s\"\n", static_cast<long>(tip.at.x),
                  static_cast<long>(tip.at.y + extra), shown.c_str());
      all = false;
    }
  }
  return all;
}

QColor ColourOf(const SkinBitmapSource& skin, int id, int x, int y) {
  const HBITMAP bitmap = skin(id);
  if (bitmap == nullptr) return QColor(1, 2, 3);
  const QColor colour = zun::ui::ImageOf(bitmap).pixelColor(x, y);
  DeleteObject(bitmap);
  return colour;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string folder = argv[1];
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  UserInput user;
  if (!user.Ready()) return 4;
  const SkinBitmapSource flat = SkinOf(argv[2]), blue = SkinOf(argv[3]);
  Host host(14);
  PanelModel model(host, 10);
  CProgramPanel panel(model, host, host);
  host.panel = &panel;
  if (!panel.Create()) return 1;
  host.RefillRows();
  model.SetNumbers(0, 1);
  panel.UpdateSelection();
  panel.SetSkinBitmaps(flat);
  ShowWindow(panel.Handle(), SW_SHOW);
  zun::ui::testing::Settle();

  bool good = true;
  RECT before{};
  GetWindowRect(panel.Handle(), &before);
  good &= Check(before.right - before.left == 252 && before.bottom - before.top == 239, "the short panel is 252 x 239");
  const QColor normal = ColourOf(flat, kPanelNormalBitmap, 110, 210);
  const QColor lit = ColourOf(flat, kPanelHighlightBitmap, 110, 210);
  const QColor pressed = ColourOf(flat, kPanelPressedBitmap, 110, 210);
  good &= Check(normal != lit && lit != pressed && normal != pressed, "the flat skin's three bitmaps differ");

  const POINT loop = user.ClientPoint(panel.Handle(), 112, 214);
  user.MoveTo(loop);
  user.Pause();
  QImage shot = zun::ui::testing::Screenshot(folder, "xvfb_panel_flat_highlight.png");
  good &= Check(ColourNear(shot, loop, lit), "the part under the mouse is drawn from bitmap 141");
  good &= Check(ColourNear(shot, user.ClientPoint(panel.Handle(), 40, 150), normal) ||
                    !ColourNear(shot, user.ClientPoint(panel.Handle(), 140, 214), lit),
                "the rest is not highlighted");
  user.Press();
  user.Pause();
  shot = zun::ui::testing::Screenshot(folder, "xvfb_panel_flat_pressed.png");
  good &= Check(ColourNear(shot, loop, pressed), "the pressed part is drawn from bitmap 136");
  user.Release();
  user.Pause();
  good &= Check(host.tuned.empty(), "Loop without a previous program does nothing");
  shot = zun::ui::testing::Screenshot(folder, "xvfb_panel_flat_bars.png");
  good &=
      Check(ColourNear(shot, user.ClientPoint(panel.Handle(), 120, 188), ColourOf(flat, kPanelNormalBitmap, 6, 188)),
            "the disabled horizontal bar is painted over");
  good &= Check(ColourNear(shot, user.ClientPoint(panel.Handle(), 229, 40), pressed), "the vertical thumb is drawn");

  user.Click(user.ClientPoint(panel.Handle(), 219, 227));
  good &= Check(user.WaitFor([&] { return host.tuned == std::vector<int>{2}; }), "Program Down tunes the next row");
  user.Click(user.ClientPoint(panel.Handle(), 219, 205));
  user.Click(user.ClientPoint(panel.Handle(), 219, 205));
  good &= Check(user.WaitFor([&] {
    return host.tuned == std::vector<int>{2, 1, 14};
  }),
                "Program Up tunes the row above, from the first the last");
  good &= Check(model.VerticalPosition() == 4, "the current row is scrolled into view");
  user.Click(user.ClientPoint(panel.Handle(), 112, 214));
  good &= Check(user.WaitFor([&] { return host.tuned.back() == 1; }), "Loop returns to the previous program");
  model.Rows().ScrollTo(1);
  panel.RepaintAll();
  user.MoveTo(user.ClientPoint(panel.Handle(), 120, 100));
  user.Press(static_cast<UserInput::Button>(5));
  user.Release(static_cast<UserInput::Button>(5));
  good &= Check(user.WaitFor([&] { return model.VerticalPosition() == 1; }), "the wheel scrolls one row down");
  user.Key("Right");
  good &= Check(user.WaitFor([&] { return !host.keys.empty(); }), "keys go to the TV window");

  // Loop back to the locked program: each time the password dialog asks, and the typed
  // answer decides.
  struct PasswordCase {
    const char* typed;  // null: Cancel by Escape
    bool tunes;
    const char* what;
  };
  for (const PasswordCase& c : {PasswordCase{"9999", false, "a wrong password keeps the program"},
                                PasswordCase{nullptr, false, "Cancel keeps the program"},
                                PasswordCase{kPassword, true, "the right password tunes the locked program"}}) {
    model.SetNumbers(kLockedProgram, 5);
    const size_t tunes_before = host.tuned.size();
    const int asked_before = host.asked;
    zun::ui::testing::UserScript script([&] {
      user.Click(user.ClientPoint(panel.Handle(), 112, 214));
      const HWND box = user.WaitForWindow("Check Password", 20000);
      if (box == nullptr) return false;
      user.Pause(300);
      user.Click(user.ControlCentre(box, zun::channels::kCheckPasswordEdit));
      if (c.typed != nullptr) {
        user.Type(c.typed);
        if (c.tunes) user.Screenshot(folder, "xvfb_panel_password.png");
        user.Key("Return");
      } else {
        user.Key("Escape");
      }
      return user.WaitFor([&] { return !IsWindowVisible(box); }, 20000);
    });
    good &=
        Check(script.Finish(60000) && host.asked == asked_before + 1, "Loop to a locked program asks for its password");
    if (c.tunes) {
      good &= Check(
          user.WaitFor([&] { return host.tuned.size() == tunes_before + 1 && host.tuned.back() == kLockedProgram; },
                       20000) &&
              model.Current() == kLockedProgram && model.Previous() == 5,
          c.what);
    } else {
      // The refusal came back before the script's end: nothing was tuned.
      good &= Check(host.tuned.size() == tunes_before && model.Current() == 5 && model.Previous() == kLockedProgram,
                    c.what);
    }
  }

  // A hover over Loop shows its balloon below the pointer; each button has its text.
  user.MoveTo(user.ClientPoint(panel.Handle(), 300, 300));
  user.Pause();
  const QImage no_tip = user.Screenshot();
  const POINT loop_again = user.ClientPoint(panel.Handle(), 112, 214);
  user.MoveTo(loop_again);
  const RECT below{loop_again.x - 10, loop_again.y + 16, loop_again.x + 60, loop_again.y + 40};
  good &= Check(user.WaitFor([&] { return zun::ui::testing::AreaChanged(no_tip, user.Screenshot(), below); }),
                "a hover over Loop shows a balloon below the pointer");
  user.Screenshot(folder, "xvfb_panel_tooltip.png");
  good &= Check(TipsInPlace(panel, 0), "each button's tooltip names it");

  // Over the title strip the pointer becomes the panel's hand; over the list it is the arrow.
  user.MoveTo(user.ClientPoint(panel.Handle(), 120, 100));
  user.Pause();
  const QImage arrow = zun::ui::testing::PointerImage();
  user.MoveTo(user.ClientPoint(panel.Handle(), 120, 10));
  good &= Check(user.WaitFor([&] {
    const QImage pointer = zun::ui::testing::PointerImage();
    return !arrow.isNull() && pointer != arrow && zun::ui::testing::PointerInk(pointer) > 20;
  }),
                "the pointer over the title strip is the hand");
  user.MoveTo(user.ClientPoint(panel.Handle(), 120, 100));
  good &= Check(user.WaitFor([&] { return zun::ui::testing::PointerImage() == arrow; }),
                "and the arrow again over the list");

  panel.SetSkinBitmaps(blue);
  user.MoveTo(user.ClientPoint(panel.Handle(), 300, 300));
  user.Pause();
  zun::ui::testing::Screenshot(folder, "xvfb_panel_short_blue.png");
  user.Click(user.ClientPoint(panel.Handle(), 120, 10));
  good &= Check(user.WaitFor([&] {
    RECT after{};
    GetWindowRect(panel.Handle(), &after);
    return after.bottom - after.top == 399 && after.bottom == before.bottom;
  }),
                "the title strip makes the panel tall above its bottom edge");
  good &= Check(model.Rows().Visible() == 20 && model.Rows().Count() == 14, "the tall list holds twenty rows");
  good &= Check(TipsInPlace(panel, kTallExtra), "the tooltips follow the buttons into the tall layout");
  user.MoveTo(user.ClientPoint(panel.Handle(), 300, 300));
  user.Pause();
  zun::ui::testing::Screenshot(folder, "xvfb_panel_tall_blue.png");
  return good ? 0 : 3;
}
