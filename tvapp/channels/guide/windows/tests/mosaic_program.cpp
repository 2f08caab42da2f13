// The preview mosaic on the display it is given (a virtual X server in the tests), kept as
// a screenshot in the folder given:
//   guide_mosaic_program <output folder>
// Cell changes (timer 0) freeze each live program into a still with its name, a radio
// program shows RADIO, a failed tune shows the retry, the 17th program returns to cell 0,
// the video is placed in the live cell; arrow keys and the mouse move the selection and
// Enter picks it. Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "guide/preview_frame.h"
#include "guide_programs.h"
#include "text_probe.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"

namespace {

using namespace zun::guide;
using zun::ui::testing::ColourNear;
using zun::ui::testing::UserInput;

using zun::guide::testing::Check;
using zun::guide::testing::TextShown;

// The names the host gives its programs.
std::vector<std::string> ProgramNames() {
  std::vector<std::string> names;
  for (int row = 1; row <= 20; ++row) names.push_back("Program " + std::to_string(row));
  return names;
}

// Twenty programs; row 3 is radio, the fifth tune fails, row 4 gives no picture.
class Host : public PreviewHost {
 public:
  int NextPreviewProgram(bool* audio_only, std::string* name) override {
    ++tunes;
    if (tunes == 5) return 0;
    next = next % 20 + 1;
    *audio_only = next == 3;
    *name = "Program " + std::to_string(next);
    return next;
  }
  bool SaveSnapshot(std::vector<BYTE>* picture) override {
    if (next == 4) return false;
    // A 16 x 16 BMP of one colour, its red part telling the program.
    constexpr int kSide = 16;
    picture->assign(14 + sizeof(BITMAPINFOHEADER) + kSide * kSide * 3, 0);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = kSide;
    header.biHeight = kSide;
    header.biPlanes = 1;
    header.biBitCount = 24;
    std::memcpy(picture->data() + 14, &header, sizeof header);
    for (size_t i = 14 + sizeof header; i + 2 < picture->size(); i += 3) {
      (*picture)[i] = 40;                                     // blue
      (*picture)[i + 1] = 40;                                 // green
      (*picture)[i + 2] = static_cast<BYTE>(100 + next * 5);  // red
    }
    stills.push_back(next);
    return true;
  }
  void PlaceVideo(HWND, const RECT& rect) override { placed.push_back(rect); }
  void EndPreview(int row) override {
    ended = true;
    picked = row;
  }

  int tunes = 0, next = 0, picked = -1;
  bool ended = false;
  std::vector<int> stills;
  std::vector<RECT> placed;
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
  int highlighted = 0;
  CPreviewFrame mosaic(host, highlighted);
  if (!mosaic.Create("Preview", 800, 600)) return 1;
  zun::ui::testing::Settle();
  const MosaicLayout& layout = mosaic.Layout();
  bool good = true;
  using namespace zun::guide::testing;
  good &= Check(mosaic.Selection() == 1, "cell 1 is selected at the start");
  good &= Check(host.placed.size() == 1 && host.placed[0].left == 7, "the video starts in cell 0");

  // Cell changes until the 17th program is live in cell 0 (the fifth tune fails).
  for (int change = 0; change < 17; ++change) {
    SendMessage(mosaic.Handle(), WM_TIMER, kCellTimerId, 0);
    if (change == 1) {
      // Row 3, a radio program, is live in cell 2.
      user.WaitFor([&] { return !mosaic.Busy(); }, 3000);
      good &= Check(user.WaitFor([&] { return TextThere(user.Screenshot(), MosaicLiveRadio(layout, 2)); }, 5000),
                    "the live radio program's cell shows RADIO in large type");
    }
    if (change == 3) {
      // The fifth tune failed: its cell says so until the retry.
      good &= Check(user.WaitFor(
                        [&] {
                          const QImage shot = user.Screenshot();
                          return TextThere(shot, MosaicTuning(layout, 4)) && TextThere(shot, MosaicFailed(layout, 4));
                        },
                        5000),
                    "the failed tune's cell shows Tuning... and Fail, Try  next");
      zun::ui::testing::Screenshot(folder, "xvfb_mosaic_retry.png");
    }
    user.WaitFor([&] { return !mosaic.Busy(); }, 3000);
  }
  good &= Check(mosaic.Cycle().Live() == 0 && mosaic.Cycle().CycleDone(), "after sixteen cells the next is cell 0");
  good &= Check(mosaic.Cycle().RowOfCell(0) == 17 && mosaic.Cycle().RowOfCell(15) == 16, "cells follow the rows");
  const RECT live = layout.VideoRect(0);
  good &= Check(host.placed.back().left == live.left && host.placed.back().bottom == live.bottom,
                "the video is placed in the live cell");
  user.MoveTo({799, 599});
  user.Pause(300);
  const QImage shot = zun::ui::testing::Screenshot(folder, "xvfb_mosaic.png");
  const RECT still = layout.VideoRect(1);
  good &= Check(ColourNear(shot, {still.left + 3, still.top + 3}, QColor(100 + 2 * 5, 40, 40), 6),
                "cell 1 holds the still of its program");
  const RECT radio = layout.NoPictureRect(2);
  good &=
      Check(ColourNear(shot, {radio.left + 2, radio.top + 2}, QColor(0, 0, 255)), "a radio cell shows its blue field");
  good &= Check(ColourNear(shot, {layout.Origin(3).x + 100, layout.Origin(3).y + 2}, QColor(192, 192, 192)),
                "the background is grey");
  // The texts: each still cell's program name, RADIO and NO SIGNAL for the radio program and
  // the one without a picture, and every cell's label with its program's row.
  const std::vector<std::string> names = ProgramNames();
  bool named = true;
  for (int cell = 1; cell < kMosaicCells; ++cell)
    named &= TextShown(shot, MosaicName(layout, cell, names[static_cast<size_t>(mosaic.Cycle().RowOfCell(cell) - 1)]),
                       names);
  good &= Check(named, "every still cell shows its program's name");
  good &=
      Check(TextShown(shot, MosaicNoPicture(layout, 2, "RADIO"), {"NO SIGNAL"}), "the radio program's cell says RADIO");
  good &= Check(TextShown(shot, MosaicNoPicture(layout, 3, "NO SIGNAL"), {"RADIO"}),
                "the cell without a picture says NO SIGNAL");
  bool labelled = true;
  for (int cell = 0; cell < kMosaicCells; ++cell)
    labelled &= AreaShowsText(shot, MosaicLabel(layout, cell, mosaic.Cycle().RowOfCell(cell)), kMosaicLabelBackground);
  good &= Check(labelled, "every cell's label shows its program's row");

  // The selection by the mouse and keys, then Enter picks it.
  user.Click({layout.Origin(5).x + 30, layout.Origin(5).y + 30});
  good &= Check(user.WaitFor([&] { return mosaic.Selection() == 5; }), "the mouse selects the cell under it");
  user.Key("Right");
  user.Key("Down");
  good &= Check(user.WaitFor([&] { return mosaic.Selection() == 10; }), "Right and Down move the selection");
  for (int i = 0; i < 3; ++i) user.Key("Up");
  good &= Check(user.WaitFor([&] { return mosaic.Selection() == 2; }), "Up stops at the top row");
  for (int i = 0; i < 3; ++i) user.Key("Right");
  good &= Check(user.WaitFor([&] { return mosaic.Selection() == 3; }), "Right stops at the last column");
  user.MoveTo({layout.Origin(9).x + 30, layout.Origin(9).y + 30});
  good &= Check(user.WaitFor([&] { return mosaic.Selection() == 9; }), "the mouse selects the cell under it");
  user.Pause(200);
  const QImage selected = zun::ui::testing::Screenshot(folder, "xvfb_mosaic_selected.png");
  const RECT frame = layout.SelectionFrame(9);
  good &= Check(ColourNear(selected, {frame.left + 1, (frame.top + frame.bottom) / 2}, QColor(255, 0, 0)),
                "the selected cell is framed in red");
  user.Key("Return");
  good &= Check(user.WaitFor([&] { return host.ended; }), "Enter ends the mosaic");
  good &= Check(host.picked == mosaic.Cycle().RowOfCell(9), "with the selected cell's program");
  good &= Check(highlighted == 9, "the highlighted cell is remembered");
  return good ? 0 : 3;
}
