// The window's geometry on fakes: the fixed sizes and their cycle, the minimum size, the
// cut ellipse, the grab point of a drag, the docked and snapping control panel, full
// screen there and back, always on top with both panels, the focus raising them, and the
// position notice to the video window.
#include "window_fakes.h"

namespace zun::tvcore::testing {
namespace {

using GeometryTest = WindowHarness;

RECT Rect(int left, int top, int right, int bottom) {
  return RECT{left, top, right, bottom};
}

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(GeometryTest, FixedSizesPlaceTheWindowAroundTheirClientArea) {
  StartedWithGraph();
  struct Case {
    UINT command;
    int width;
    int height;
  };
  for (const Case& c :
       {Case{kMenuSizeMedium, 652, 522}, Case{kMenuSizeLarge, 732, 618}, Case{kMenuSizeSmall, 364, 330}}) {
    log_.clear();
    window_.geometry.SetFixedSize(c.command);
    EXPECT_EQ(window_.state.width, c.width);
    EXPECT_EQ(window_.state.height, c.height);
    EXPECT_TRUE(Same(frame_.window, Rect(47, 47, 47 + c.width + 6, 47 + c.height + 6))) << c.command;
    EXPECT_EQ(Entries("graph SetVideoPosition").back(),
              "graph SetVideoPosition 6,6," + std::to_string(c.width - 12) + "," + std::to_string(c.height - 42));
    EXPECT_EQ(frame_.menu[c.command], std::make_pair(true, true));
    ASSERT_TRUE(frame_.cut.has_value());
    EXPECT_TRUE(Same(*frame_.cut, Rect(c.width - 189, c.height - 21, c.width - 53, c.height + 88)));
  }
}

TEST_F(GeometryTest, TheSizeCycleFollowsTheClientWidth) {
  StartedWithGraph();
  struct Case {
    int width;
    int next;
  };
  for (const Case& c : {Case{364, 652}, Case{369, 652}, Case{370, 732}, Case{657, 732}, Case{658, 364}, Case{737, 364},
                        Case{738, 652}, Case{900, 652}}) {
    window_.state.width = c.width;
    window_.geometry.CycleWindowSize();
    EXPECT_EQ(window_.state.width, c.next) << c.width;
  }
}

TEST_F(GeometryTest, SizesBelowTheMinimumAreRaisedAndMinimizingKeepsTheSize) {
  StartedWithGraph();
  window_.geometry.OnSize(200, 100);
  EXPECT_EQ(window_.state.width, 364);
  EXPECT_EQ(window_.state.height, 330);
  window_.geometry.OnSize(652, 522);
  window_.geometry.OnSize(0, 0);
  EXPECT_TRUE(window_.state.minimized);
  EXPECT_EQ(window_.state.previous_width, 652);
  EXPECT_EQ(window_.state.previous_height, 522);
}

TEST_F(GeometryTest, DraggingKeepsTheGrabPointUnderThePointer) {
  StartedWithGraph();
  struct Case {
    POINT press;
    POINT grab;
  };
  const int w = window_.state.width;
  const int h = window_.state.height;
  for (const Case& c :
       {Case{{100, 100}, {106, 106}}, Case{{3, 100}, {3, 100}}, Case{{100, 4}, {100, 4}},
        Case{{w - 11, 100}, {w - 11, 100}}, Case{{w - 12, 100}, {w - 6, 106}}, Case{{100, h - 44}, {100, h - 44}}}) {
    const POINT grab = window_.geometry.GrabPoint(c.press);
    EXPECT_EQ(grab.x, c.grab.x) << c.press.x << "," << c.press.y;
    EXPECT_EQ(grab.y, c.grab.y) << c.press.x << "," << c.press.y;
  }
  window_.router.OnLeftButtonDown({100, 100});
  window_.geometry.DragTo({400, 300});
  EXPECT_EQ(window_.state.left, 294);
  EXPECT_EQ(window_.state.top, 194);
  EXPECT_TRUE(Same(frame_.window, Rect(291, 191, 291 + 370, 191 + 336)));
  EXPECT_EQ(frame_.notices.back(), static_cast<LPARAM>((200 << 16) | 300)) << "the framed video's screen position";
  window_.router.OnLeftButtonUp({100, 100});
  window_.geometry.DragTo({500, 500});
  EXPECT_EQ(window_.state.left, 294) << "the drag ended";
}

TEST_F(GeometryTest, TheControlPanelFollowsWhenDockedAndSnapsWhenNear) {
  StartedWithGraph();
  // Window (47, 47) .. (417, 383): the dock spot is (417 - 626, 383 - 32), left of the
  // screen; the panel goes there, the window's moves leave it there.
  panel_.position = {-205, 345};
  window_.geometry.OnMove(50, 50);
  EXPECT_EQ(panel_.position.x, -209) << "within 10 pixels: snapped";
  EXPECT_EQ(panel_.position.y, 351);
  panel_.position = {300, 0};
  window_.geometry.OnMove(60, 50);
  EXPECT_EQ(panel_.position.x, 300) << "far away and not docked: stays";
  panel_.docked = true;
  window_.geometry.OnMove(900, 500);
  EXPECT_EQ(panel_.position.x, 900 + 367 - 626) << "beyond the screen's edges too";
  EXPECT_EQ(panel_.position.y, 500 + 333 - 32);
}

// Where a docked panel would leave the 1024 x 768 screen, the window moves by as little as
// brings the docked panels (720 x 176 at the window's right - 626 and bottom - 32, and the
// program panel beside it up to the window's right + 296) onto it; the panels stay at
// their dock spots. The window itself never moves past the screen's edge: where it and its
// panels are wider than the screen, it stops whole at the left edge and the program panel
// reaches beyond the right one. A panel that is hidden or not docked moves nothing.
TEST_F(GeometryTest, TheWindowMovesWhereItsDockedPanelsFitAndStaysWholeOnTheScreen) {
  StartedWithGraph();
  struct Case {
    UINT size;
    int left, top;
    bool docked, visible, program_panel;
    int fit_left, fit_top;
  };
  const Case cases[] = {
      // 364 x 330: the outer right is left + 367, the bottom top + 333.
      {kMenuSizeSmall, 50, 50, true, true, false, 259, 50},     // panel at x = -209: moves right
      {kMenuSizeSmall, 400, 250, true, true, false, 400, 250},  // fits
      {kMenuSizeSmall, 900, 500, true, true, false, 563, 291},  // right and below the screen: left and up
      {kMenuSizeSmall, 400, 250, true, true, true, 361, 250},   // the program panel reaches to 400 + 367 + 296
      {kMenuSizeSmall, 50, 50, false, true, false, 50, 50},     // undocked
      {kMenuSizeSmall, 50, 50, true, false, false, 50, 50},     // hidden
      // 732 x 618: the outer right is left + 735, the bottom top + 621; with the program
      // panel the three are 1034 wide, wider than the screen.
      {kMenuSizeLarge, 40, 20, true, true, true, 3, 3},     // the window at the left and top edges
      {kMenuSizeLarge, 190, 3, true, true, false, 190, 3},  // the control panel alone fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " at " << c.left << "," << c.top << " docked " << c.docked
                                      << " shown " << c.visible << " program panel " << c.program_panel);
    panel_.docked = c.docked;
    panel_.visible = c.visible;
    panel_.program_panel_docked_shown = c.program_panel;
    window_.geometry.SetFixedSize(c.size);
    window_.geometry.OnMove(c.left, c.top);
    window_.geometry.KeepDockedPanelsOnScreen();
    const int width = window_.state.width + 6;
    const int height = window_.state.height + 6;
    EXPECT_EQ(window_.state.left, c.fit_left);
    EXPECT_EQ(window_.state.top, c.fit_top);
    EXPECT_TRUE(
        Same(frame_.window, Rect(c.fit_left - 3, c.fit_top - 3, c.fit_left - 3 + width, c.fit_top - 3 + height)) ||
        (c.fit_left == c.left && c.fit_top == c.top))
        << "the window moved there";
    EXPECT_TRUE(c.fit_left - 3 >= 0 && c.fit_top - 3 >= 0 && c.fit_left - 3 + width <= 1024 &&
                c.fit_top - 3 + height <= 768)
        << "the window whole on the screen";
    if (c.docked) {
      EXPECT_EQ(panel_.position.x, c.fit_left - 3 + width - 626) << "the panel at its dock spot";
      EXPECT_EQ(panel_.position.y, c.fit_top - 3 + height - 32);
    }
  }
  window_.geometry.SetFixedSize(kMenuSizeSmall);
  // The program's own size changes and a drag keep them fitting too.
  panel_.docked = true;
  panel_.visible = true;
  panel_.program_panel_docked_shown = false;
  window_.geometry.OnMove(50, 50);
  window_.picture.SetAspect16x9();
  EXPECT_EQ(window_.state.width, 524);
  EXPECT_EQ(window_.state.left, 50 + 209 - 160) << "the wider window stands 160 pixels less far right";
  window_.geometry.SetFixedSize(kMenuSizeSmall);
  EXPECT_EQ(window_.state.left, 259);
  window_.router.OnLeftButtonDown({100, 100});
  window_.geometry.DragTo({50, 300});
  EXPECT_EQ(window_.state.left, 259) << "the drag stops where the panel reaches the screen's edge";
  EXPECT_EQ(window_.state.top, 194);
  EXPECT_EQ(panel_.position.x, 0);
  window_.router.OnLeftButtonUp({100, 100});
}

// The video window hears where the framed video went; a graph without a video window (a
// file with sound only) names the TV window itself, which is not told its own move again.
TEST_F(GeometryTest, OnlyAVideoWindowOfItsOwnIsToldOfAMove) {
  StartedWithGraph();
  window_.state.video_child = reinterpret_cast<HWND>(0x7790);
  frame_.notices.clear();
  window_.geometry.OnMove(100, 60);
  EXPECT_EQ(frame_.notices, (std::vector<LPARAM>{(66 << 16) | 106}));
  window_.state.video_child = frame_.Handle();
  frame_.notices.clear();
  window_.geometry.OnMove(120, 60);
  window_.geometry.OnSize(window_.state.width, window_.state.height);
  EXPECT_TRUE(frame_.notices.empty());
}

TEST_F(GeometryTest, FullScreenAndBackRestoresTheFramedGeometry) {
  StartedWithGraph();
  window_.geometry.SetFixedSize(kMenuSizeMedium);
  panel_.docked = true;
  // The window layer tells of the passing sizes and places: the changed frame style at
  // the old place, each move as it is made.
  frame_.on_framed = [&](bool framed) {
    const int border = framed ? 3 : 0;
    window_.geometry.OnSize(frame_.window.right - frame_.window.left - 2 * border,
                            frame_.window.bottom - frame_.window.top - 2 * border);
    window_.geometry.OnMove(frame_.window.left + border, frame_.window.top + border);
  };
  frame_.on_moved = [&](const RECT& window) {
    if (frame_.framed) window_.geometry.OnMove(window.left + 3, window.top + 3);
  };
  window_.geometry.ToggleFullScreen();
  EXPECT_TRUE(window_.state.full_screen);
  EXPECT_TRUE(Same(frame_.window, Rect(0, 0, 1024 + 12, 768 + 12)));
  EXPECT_FALSE(frame_.framed);
  EXPECT_TRUE(frame_.topmost);
  EXPECT_FALSE(frame_.cut.has_value()) << "no ellipse in full screen";
  EXPECT_TRUE(timers_.Running(kTimerCursor));
  EXPECT_FALSE(panel_.visible);
  EXPECT_EQ(frame_.menu[kMenuAspect16x9].first, false);
  EXPECT_EQ(GetPrivateProfileInt("MAINFRM_INFO", "MainFrmPos_right", 0, settings_.File().c_str()), 652u);
  window_.geometry.ToggleFullScreen();
  EXPECT_FALSE(window_.state.full_screen);
  EXPECT_EQ(window_.state.width, 652);
  EXPECT_EQ(window_.state.height, 522);
  EXPECT_TRUE(Same(frame_.window, Rect(47, 47, 47 + 658, 47 + 528)));
  EXPECT_TRUE(frame_.framed);
  EXPECT_FALSE(frame_.topmost);
  EXPECT_TRUE(panel_.visible);
  EXPECT_EQ(panel_.position.x, 47 + 658 - 626) << "the panel docked at the window as it stands";
  EXPECT_EQ(panel_.position.y, 47 + 528 - 32);
  EXPECT_EQ(Entries("panel z-order"), (Log{"panel z-order top"})) << "the panel above the window again";
  EXPECT_FALSE(timers_.Running(kTimerCursor));
  frame_.on_framed = nullptr;
  frame_.on_moved = nullptr;

  panel_.play_mode = PlayMode::kTimeShift;
  window_.geometry.ToggleFullScreen();
  EXPECT_FALSE(window_.state.full_screen) << "refused during time-shift";
}

TEST_F(GeometryTest, OnTopTakesBothPanelsAlongAndTheFocusRaisesThem) {
  StartedWithGraph();
  struct Case {
    VideoSource source;
    const char* program_panel_on;
    const char* program_panel_off;
  };
  for (const Case& c : {Case{VideoSource::kDvbt, "program panel z-order topmost", "program panel z-order not topmost"},
                        Case{VideoSource::kComposite, "program panel z-order topmost hidden",
                             "program panel z-order not topmost hidden"}}) {
    SCOPED_TRACE(static_cast<int>(c.source));
    window_.state.video_source = c.source;
    log_.clear();
    window_.geometry.ToggleOnTop();
    EXPECT_TRUE(window_.state.on_top);
    EXPECT_EQ(Entries("p"),
              (Log{"panel z-order topmost", c.program_panel_on, "panel z-order top", "program panel z-order top"}));
    EXPECT_EQ(Entries("frame"), (Log{"frame topmost"}));
    EXPECT_EQ(frame_.menu[kMenuOnTop], std::make_pair(true, true));
    log_.clear();
    window_.geometry.ToggleOnTop();
    EXPECT_FALSE(window_.state.on_top);
    EXPECT_EQ(Entries("p"), (Log{"panel z-order not topmost", c.program_panel_off, "panel z-order top",
                                 "program panel z-order top"}));
    EXPECT_EQ(Entries("frame"), (Log{"frame not topmost"}));
    EXPECT_EQ(frame_.menu[kMenuOnTop], std::make_pair(true, false));
  }
  log_.clear();
  window_.geometry.OnFocus();
  EXPECT_EQ(log_, (Log{"panel z-order top", "program panel z-order top"}));
}

}  // namespace
}  // namespace zun::tvcore::testing
