// The TV program's teletext windows as a person uses them, on a virtual X server with the
// device host and the tray program as `./zun run` starts them: the control panel's
// teletext button opens the teletext frame over the shipped broadcast, and the card's
// remote (through the device host's "key" command, the tray program and the TV window)
// and the keyboard enter page numbers. The page a window shows is read from its label as
// the teletext windows draw it, found on the screen; screenshots are kept in
// test-output/tvteletext.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <optional>
#include <string>

#include "devicehost/testing/host_process.h"
#include "teletext/renderer.h"
#include "tv_run_fixture.h"
#include "tvcore/layout/panel_layout.h"
#include "ui/testing/user_input.h"
#include "x_cursor.h"
#include "zun/testing/busy_load.h"

namespace {

// The remote control's key codes of the digits 0 and 1.
constexpr int kRemoteZero = 162;
constexpr int kRemoteOne = 138;
// The tray program passes a digit on only when it reads it more than 300 ms after the last
// digit it passed on, and it reads a key up to 300 ms after its press when every processor
// is busy (its 100 ms poll and the host's answers): keys pressed 600 ms apart may be read
// 300 ms apart, the first late and the next at once, and the next is lost. 900 ms apart
// they are read at least 600 ms apart, and the third of three, pressed 1.8 s after the
// first, reaches the teletext window within its 2.5 s digit entry unless it takes 700 ms
// longer than the first to get there.
constexpr int kBetweenRemoteKeysMs = 900;
constexpr const char* kTeletextTitle = "Display";
// How long a page entered may take to show: the entry's own 2.5 s timer, then the page
// drawn, on a loaded machine too.
constexpr int kPageShownMs = 20000;

// The page number label of a teletext window (" P101" for page 101) as the windows draw it:
// white on black in their font, at the top left of the page.
QImage Label(const std::string& text) {
  zun::teletext::PageRenderer renderer;
  renderer.BuildFonts(zun::teletext::kDefaultFontFace, zun::teletext::kDefaultFontHeight, false, false);
  QImage label(renderer.CellWidth() * static_cast<int>(text.size()), renderer.CellHeight(), QImage::Format_RGB32);
  label.fill(Qt::black);
  QPainter painter(&label);
  painter.setFont(renderer.NormalFont());
  painter.setPen(Qt::white);
  painter.drawText(0, renderer.Ascent(), QString::fromStdString(text));
  return label;
}

// Whether `label` shows in `area` of the screen, pixel for pixel (within a little).
bool LabelShows(const QImage& shot, const XPlace& area, const QImage& label) {
  const QImage screen = shot.convertToFormat(QImage::Format_RGB32);
  const int right = std::min(area.left + area.width, screen.width()) - label.width();
  const int bottom = std::min(area.top + area.height, screen.height()) - label.height();
  for (int top = std::max(area.top, 0); top <= bottom; ++top) {
    for (int left = std::max(area.left, 0); left <= right; ++left) {
      bool same = true;
      for (int y = 0; y < label.height() && same; ++y) {
        const QRgb* want = reinterpret_cast<const QRgb*>(label.constScanLine(y));
        const QRgb* have = reinterpret_cast<const QRgb*>(screen.constScanLine(top + y)) + left;
        for (int x = 0; x < label.width() && same; ++x) same = std::abs(qGreen(want[x]) - qGreen(have[x])) <= 24;
      }
      if (same) return true;
    }
  }
  return false;
}

class TvTeletextScreens : public TvRunScreens {
 protected:
  void SetUp() override {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    StartRun();
  }

  // Whether a teletext window shows the label of `page` within `timeout_ms`.
  bool ShowsPage(const std::string& page, int timeout_ms, const std::string& shot_name) {
    const QImage label = Label(" P" + page);
    const bool shown = user_->WaitFor(
        [&] {
          const std::optional<XPlace> frame = XWindowPlace(kTeletextTitle);
          return frame.has_value() && LabelShows(user_->Screenshot(), *frame, label);
        },
        timeout_ms);
    user_->Screenshot(out_, shot_name);
    return shown;
  }

  // Opens the teletext frame with the control panel's button and waits until it shows
  // page 100, the page it starts on. The button is clicked where the panel stands once the
  // start's picture gave the TV window its shape (the docked panel moves with the window).
  void OpenTeletext() {
    ASSERT_TRUE(Started()) << "the TV program starts";
    std::string where;
    ASSERT_TRUE(DockedAtThePicture(&where)) << "the panel stands docked at the picture's window: " << where;
    const std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
    ASSERT_TRUE(panel.has_value());
    const zun::panel::layout::Look button = zun::panel::layout::FindPart(zun::panel::layout::kPartTeletext)->look;
    user_->Click({panel->left + button.x + button.width / 2, panel->top + button.y + button.height / 2});
    ASSERT_TRUE(user_->WaitFor([&] { return XWindowPlace(kTeletextTitle).has_value(); }, 20000))
        << "the teletext button opens the teletext frame";
    ASSERT_TRUE(ShowsPage("100", 20000, "tv_teletext_100.png")) << "its window shows page 100";
  }

  void RemoteDigits(std::initializer_list<int> codes) {
    for (const int code : codes) {
      ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(code)), "ok");
      user_->Pause(kBetweenRemoteKeysMs);
    }
  }
};

TEST_F(TvTeletextScreens, TheRemotesAndTheKeyboardsDigitsEnterAPageNumber) {
  OpenTeletext();
  if (HasFatalFailure()) return;

  // The remote's 1, 0, 1 and the pause: page 101.
  RemoteDigits({kRemoteOne, kRemoteZero, kRemoteOne});
  EXPECT_TRUE(ShowsPage("101", kPageShownMs, "tv_teletext_remote_101.png")) << "the remote's digits enter page 101";

  // The keyboard's 1, 0, 0 typed in the teletext window and the pause: page 100 again. The
  // keys go where the keyboard's focus is once the click has been taken, so they are typed
  // only then.
  const std::optional<XPlace> frame = XWindowPlace(kTeletextTitle);
  ASSERT_TRUE(frame.has_value());
  user_->Click({frame->left + frame->width / 3, frame->top + frame->height * 2 / 3});
  ASSERT_TRUE(user_->WaitFor([] { return XFocusedTitle() == kTeletextTitle; }, 20000))
      << "the click gives the teletext frame the keyboard; it has \"" << XFocusedTitle() << "\"";
  for (const char* key : {"1", "0", "0"}) user_->Key(key);
  EXPECT_TRUE(ShowsPage("100", kPageShownMs, "tv_teletext_keyboard_100.png")) << "the keyboard's digits enter page 100";
}

// With every processor kept busy, the remote's three digits, pressed 0.9 s apart, still reach
// the teletext frame within its 2.5 s digit entry, none lost as a held key's repeat: each
// key reaches the TV program within the tray program's 100 ms poll and its handling.
TEST_F(TvTeletextScreens, TheRemotesDigitsEnterAPageNumberOnALoadedMachine) {
  OpenTeletext();
  if (HasFatalFailure()) return;
  const zun::testing::BusyLoad load;
  RemoteDigits({kRemoteOne, kRemoteZero, kRemoteOne});
  EXPECT_TRUE(ShowsPage("101", kPageShownMs, "tv_teletext_loaded_remote_101.png"))
      << "the remote's digits enter page 101 with " << load.processes() << " busy processes";
}

}  // namespace
