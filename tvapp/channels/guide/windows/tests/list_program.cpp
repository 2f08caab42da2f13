// The program list window on the display it is given (a virtual X server in the tests),
// driven by real input: a press moves the focus row, a double click tunes that row's
// program; the rows' colours are probed on screenshots kept in the folder it is given.
//   guide_list_program <output folder>
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "guide/program_list_wnd.h"
#include "guide_programs.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"

namespace {

using zun::guide::CProgramListWnd;
using zun::guide::PanelModel;
using zun::ui::testing::ColourNear;
using zun::ui::testing::UserInput;

using zun::guide::testing::Check;

// The TV window's program list of twelve programs (3 radio, 4 scrambled, 6 locked).
class Host : public zun::guide::PanelHost, public zun::guide::ProgramListHost {
 public:
  Host()
      : programs_(12, [](FreqProgram& program) {
          program.videoPid = program.programNumber == 3 ? 0 : 0x100;
          program.scrambled = program.programNumber == 4;
          program.lockMode = program.programNumber == 6;
        }) {}
  const FreqProgram* First() const { return programs_.First(); }
  bool ChangeAllowed() override { return true; }
  const FreqProgram* FindProgram(int number) override { return programs_.Find(number); }
  bool CheckProgramLock(const FreqProgram&) override { return true; }
  void SelectProgram(int number) override { tuned.push_back(number); }
  const FreqProgram* RemoveProgramFromGroup(int) override { return First(); }
  bool IsTuning() override { return false; }
  void StopTuningThread() override {}

  std::vector<int> tuned;

 private:
  zun::guide::testing::TestPrograms programs_;
};

class Panel : public zun::ui::Window {
 public:
  ~Panel() override { Destroy(); }
  bool Make() {
    zun::ui::WindowParams params;
    params.title = "Program Panel";
    params.style = WS_POPUP | WS_VISIBLE;
    params.x = 100;
    params.y = 80;
    params.width = 252;
    params.height = 239;
    params.background = RGB(40, 40, 90);
    return Create(params);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  UserInput user;
  if (!user.Ready()) return 4;
  Host host;
  PanelModel model(host, 10);
  for (const FreqProgram* p = host.First(); p != nullptr; p = p->next) model.AddListItem(*p);
  model.SetNumbers(0, 2);
  Panel panel;
  if (!panel.Make()) return 1;
  CProgramListWnd list(model, host);
  if (!list.Create(panel.Handle(), 35, 23)) return 1;
  zun::ui::testing::Settle();

  bool good = true;
  // A press on the fifth row makes it the focus row.
  user.Click(user.ClientPoint(list.Handle(), 60, 4 * 16 + 8));
  good &= Check(user.WaitFor([&] { return model.Rows().Focus() == 4; }), "a press moves the focus");
  zun::ui::testing::Settle(300);
  QImage shot = zun::ui::testing::Screenshot(folder, "xvfb_program_list_focus.png");
  const POINT origin = user.ClientPoint(list.Handle(), 0, 0);
  auto at = [&](int x, int y) { return POINT{origin.x + x, origin.y + y}; };
  auto has = [&](int row, QColor colour) {
    for (int y = row * 16; y < row * 16 + 16; ++y)
      for (int x = 10; x < 180; ++x)
        if (ColourNear(shot, at(x, y), colour, 4)) return true;
    return false;
  };
  good &= Check(ColourNear(shot, at(3, 4 * 16 + 1), QColor(0, 0, 100)), "the focus row is dark blue");
  good &= Check(ColourNear(shot, at(3, 0 * 16 + 1), QColor(0, 0, 0)), "other rows are black");
  good &= Check(has(1, QColor(255, 255, 0)), "the current program's row is yellow");
  good &= Check(has(2, QColor(0, 255, 0)), "a radio row is green");
  good &= Check(has(3, QColor(255, 0, 0)), "a scrambled row is red");
  good &= Check(has(5, QColor(255, 0, 255)), "a locked row is magenta");
  good &= Check(has(0, QColor(255, 255, 255)), "a TV row is white");

  // A double click on the eighth row tunes its program.
  user.DoubleClick(user.ClientPoint(list.Handle(), 60, 7 * 16 + 8));
  good &= Check(user.WaitFor([&] { return host.tuned == std::vector<int>{8}; }), "a double click tunes the row");
  good &= Check(model.Current() == 8 && model.Previous() == 2, "the tuned program is current");
  zun::ui::testing::Settle(300);
  shot = zun::ui::testing::Screenshot(folder, "xvfb_program_list_tuned.png");
  good &= Check(has(7, QColor(255, 255, 0)), "the new current row is yellow");
  good &= Check(has(1, QColor(255, 255, 255)) && !has(1, QColor(255, 255, 0)), "the old one is white again");
  // A double click on the current row tunes nothing.
  user.DoubleClick(user.ClientPoint(list.Handle(), 60, 7 * 16 + 8));
  zun::ui::testing::Settle(300);
  good &= Check(host.tuned.size() == 1, "the current row's double click tunes nothing");
  return good ? 0 : 3;
}
