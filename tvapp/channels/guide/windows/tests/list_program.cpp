// The program list window on the display it is given (a virtual X server in the tests),
// driven by real input: a press moves the focus row, a double click tunes that row's
// program, the right button's Rename asks for a new name (refusing an empty one) and
// renames the program in both lists; the Add Program dialog lists what the group lacks and
// adds the clicked programs. The rows' colours are probed on screenshots kept in the
// folder it is given.
//   guide_list_program <output folder>
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "channelsettings/prompt_dialog.h"
#include "channelsettings/state_icons.h"
#include "clustora/clustora.h"
#include "guide/add_program_dialog.h"
#include "guide/program_list_wnd.h"
#include "guide_programs.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "win/msgbox.h"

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
  FreqProgram* ProgramAtRow(int index) override { return programs_.At(index); }
  FreqProgram* FullProgram(int number) override { return full_.At(number - 1); }
  void EnableOwners(bool enable) override { enables.push_back(enable); }
  void ProgramRenamed() override { ++renamed; }

  std::vector<int> tuned;
  std::vector<bool> enables;
  int renamed = 0;
  zun::guide::testing::TestPrograms programs_;
  zun::guide::testing::TestPrograms full_{12};
};

// The TV window's tables for the Add Program dialog: a page of five programs and a group
// holding the second.
class AddHost : public zun::guide::AddProgramHost {
 public:
  AddHost() : programs_(5, [](FreqProgram& program) { program.videoPid = program.programNumber == 4 ? 0 : 0x100; }) {
    std::snprintf(page_.name, sizeof page_.name, "Home");
    page_.id = 1;
    group_.id = 1;
    ref_.programNumber = 2;
    group_.firstRef = group_.lastRef = &ref_;
    group_.refCount = 1;
    groups_.groupCount = 1;
    groups_.currentGroupId = 1;
    groups_.firstGroup = groups_.currentGroup = groups_.lastGroup = &group_;
  }
  ~AddHost() override {
    // The references the dialog added.
    for (GroupProgramRef* ref = ref_.next; ref != nullptr;) {
      GroupProgramRef* next = ref->next;
      FreeOneGProgram(ref);
      ref = next;
    }
  }
  const FreqProgram* FullProgramList() override { return programs_.First(); }
  GroupIndex& Groups() override { return groups_; }
  const FreqPage* CurrentPage() override { return &page_; }
  bool AllChannelTable() override { return false; }
  void RebuildProgramList() override { ++rebuilt; }
  std::vector<int> Numbers() const {
    std::vector<int> numbers;
    for (const GroupProgramRef* ref = group_.firstRef; ref != nullptr; ref = ref->next)
      numbers.push_back(ref->programNumber);
    return numbers;
  }
  int rebuilt = 0;

 private:
  zun::guide::testing::TestPrograms programs_;
  FreqPage page_{};
  GroupEntry group_{};
  GroupProgramRef ref_{};
  GroupIndex groups_{};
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
  // The outermost pixel columns belong to no row.
  user.Click(user.ClientPoint(list.Handle(), 0, 6 * 16 + 8));
  user.Click(user.ClientPoint(list.Handle(), zun::guide::kListWidth - 1, 7 * 16 + 8));
  user.Pause();
  good &= Check(model.Rows().Focus() == 4, "a press on the list's edge columns leaves the focus");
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

  // Rename with the right button: an empty name is refused with the warning, then the new
  // name goes into both program lists and the row.
  zun::win::ScriptedMessageBoxes boxes;
  {
    zun::win::ScopedMessageBoxPresenter presenter(boxes);
    zun::ui::testing::UserScript script([&] {
      user.Pause(600);
      user.Key("Down");
      user.Key("Return");
      HWND prompt = user.WaitForWindow("Please input the program name");
      if (prompt == nullptr) return false;
      user.Pause();
      user.Click(user.ControlCentre(prompt, zun::channels::kPromptInputEdit));
      user.Key("End");
      for (int i = 0; i < 12; ++i) user.Key("BackSpace");
      user.Key("Return");
      if (!user.WaitFor([&] { return boxes.Shown().size() == 1; })) return false;
      user.Pause();
      prompt = user.WaitForWindow("Please input the program name");
      if (prompt == nullptr) return false;
      user.Pause();
      user.Click(user.ControlCentre(prompt, zun::channels::kPromptInputEdit));
      user.Key("End");
      for (int i = 0; i < 12; ++i) user.Key("BackSpace");
      user.Type("Renamed Three");
      user.Key("Return");
      return true;
    });
    user.Click(user.ClientPoint(list.Handle(), 60, 2 * 16 + 8), UserInput::Button::Right);
    good &= Check(script.Finish(), "the menu's Rename asks for the name twice");
  }
  const auto shown = boxes.Shown();
  good &=
      Check(shown.size() == 1 && shown[0].text == "Please input the program name" && shown[0].caption == "ZunDTV DVB-T",
            "an empty name shows the warning");
  good &= Check(model.Rows().Row(2).text == "3:  Renamed Three", "the row shows the new name");
  good &= Check(std::string(host.programs_.At(2)->name) == "Renamed Three" &&
                    std::string(host.full_.At(2)->name) == "Renamed Three",
                "both program lists hold it");
  good &= Check(host.enables == std::vector<bool>{false, true} && host.renamed == 1,
                "the TV window and control panel were disabled meanwhile; the name area repaints");
  zun::ui::testing::Settle(300);
  zun::ui::testing::Screenshot(folder, "xvfb_list_renamed.png");

  // Add Program: the group lacks 1, 3, 4 and 5; clicks on 1, 3 and 5, and on 1 again, add
  // 3 and 5 in list order.
  {
    AddHost tables;
    zun::guide::CAddProgramDlg dialog(tables);
    zun::ui::testing::UserScript script([&] {
      const HWND window = user.WaitForWindow("Add Program");
      if (window == nullptr) return false;
      user.Pause();
      const HWND items = GetDlgItem(window, zun::guide::kAddProgramList);
      auto row = [&](int index) {
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        SendMessage(items, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&bounds));
        return user.ClientPoint(items, 20, (bounds.top + bounds.bottom) / 2);
      };
      for (int index : {0, 1, 3, 0}) {
        user.Click(row(index));
        user.Pause(700);
      }
      const QImage shot = user.Screenshot(folder, "xvfb_add_program.png");
      // The pictures the rows show: the box ticked for 3 and 5 only (1 was clicked twice),
      // the television for 3 and 5, the radio for 4.
      auto count = [&](int index, int left, int right, COLORREF colour) {
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        SendMessage(items, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&bounds));
        int found = 0;
        for (int y = bounds.top; y < bounds.bottom; ++y) {
          for (int x = left; x < right; ++x) {
            const POINT at = user.ClientPoint(items, x, y);
            const QColor seen = shot.pixelColor(at.x, at.y);
            found += std::abs(seen.red() - GetRValue(colour)) <= 8 && std::abs(seen.green() - GetGValue(colour)) <= 8 &&
                     std::abs(seen.blue() - GetBValue(colour)) <= 8;
          }
        }
        return found;
      };
      bool drawn = true;
      for (const int index : {0, 1, 2, 3}) {
        const bool ticked = count(index, 0, 50, zun::channels::kTickColour) > 6;
        drawn &= Check(ticked == (index == 1 || index == 3),
                       ticked ? "a checked row shows the ticked box" : "an unchecked row shows the empty box");
      }
      for (const int index : {1, 2, 3}) {
        const bool radio = index == 2;
        drawn &= Check((count(index, 50, 82, zun::channels::kScreenColour) > 40) == !radio &&
                           (count(index, 50, 82, zun::channels::kRadioBodyColour) > 40) == radio,
                       radio ? "the radio program shows the radio" : "a TV program shows the television");
      }
      user.Click(user.ControlCentre(window, IDOK));
      return drawn;
    });
    const INT_PTR result = dialog.Run(panel.Handle());
    good &= Check(script.Finish() && result == IDOK, "the dialog ends with OK");
    std::vector<int> listed;
    for (const auto& entry : dialog.Listing().Entries()) listed.push_back(entry.program_number);
    good &= Check(listed == std::vector<int>{1, 3, 4, 5}, "it listed what the group lacks");
    good &= Check(tables.Numbers() == std::vector<int>{2, 3, 5}, "the clicked programs joined the group in order");
    good &= Check(tables.rebuilt == 1, "the TV window rebuilt its list");
  }
  return good ? 0 : 3;
}
