// The docking bars apart from their windows: sizes with their minimums and profile values,
// the parts of a bar's frame, sizing by a drag, the placement around the view, the saved
// docking layout; the chevron's offer; the preview bar's sizes, menu values and panning.
#include <gtest/gtest.h>

#include <tuple>

#include "album/chevron.h"
#include "album/docking.h"
#include "album/pic_painter.h"
#include "album/preview.h"
#include "album/profile.h"
#include "fixtures.h"
#include "win/paths.h"
#include "win/registry.h"

namespace zun::album {
namespace {

using namespace zun::album::testing;

auto Tuple(const RECT& r) {
  return std::make_tuple(r.left, r.top, r.right, r.bottom);
}
auto Tuple(const SIZE& s) {
  return std::make_tuple(s.cx, s.cy);
}

TEST(BarSizes, AStoredValueIsTakenOnlyAtItsMinimum) {
  struct Case {
    const char* value;
    DWORD stored;
    LONG expected;
  };
  const std::string section = BarSection(kCurrentLayout, kFolderListBarId);
  EXPECT_EQ(section, "SizeInfo\\@Current\\SizeInfo-1000");
  for (const Case& c : {Case{"VertCX", 50, 300}, Case{"VertCX", 150, 150}, Case{"VertCY", 94, 200},
                        Case{"VertCY", 95, 95}, Case{"HorzCX", 99, 200}, Case{"HorzCY", 95, 95},
                        Case{"FloatCX", 100, 100}, Case{"FloatCY", 89, 200}, Case{"FloatCY", 90, 90}}) {
    SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.stored));
    WriteProfileInt(c.value, c.stored, section);
    BarSizes sizes;
    sizes.Load(kCurrentLayout, kFolderListBarId);
    const std::string name = c.value;
    const SIZE& size = name[0] == 'V' ? sizes.vert : name[0] == 'H' ? sizes.horz : sizes.floating;
    EXPECT_EQ(name.back() == 'X' ? size.cx : size.cy, c.expected);
  }
  // Saved and read back; an absent value keeps the size.
  BarSizes saved;
  saved.horz = SIZE{400, 120};
  saved.vert = SIZE{250, 333};
  saved.floating = SIZE{180, 140};
  saved.Save(kCurrentLayout, kPreviewBarId);
  BarSizes read;
  read.Load(kCurrentLayout, kPreviewBarId);
  EXPECT_EQ(Tuple(read.horz), Tuple(saved.horz));
  EXPECT_EQ(Tuple(read.vert), Tuple(saved.vert));
  EXPECT_EQ(Tuple(read.floating), Tuple(saved.floating));
  BarSizes untouched;
  untouched.Load(kCurrentLayout, 4242);
  EXPECT_EQ(Tuple(untouched.vert), std::make_tuple(300, 200));
}

TEST(BarFrame, PartsAndHitsForEachSide) {
  struct Case {
    DockSide side;
    SIZE size;
    unsigned edges;
    RECT client;
    RECT gripper;
    RECT close;
  };
  const Case cases[] = {
      // Docked left under a neighbour: sizing edges right and bottom, the gripper on top.
      {DockSide::Left, {300, 326}, kEdgeRight | kEdgeBottom, {5, 17, 290, 316}, {5, 5, 290, 17}, {279, 5, 290, 16}},
      // Docked at the top: its sizing edge at the bottom, the gripper at the left.
      {DockSide::Top, {400, 100}, kEdgeBottom, {17, 5, 395, 90}, {5, 5, 17, 90}, {5, 5, 16, 16}},
      // Docked right: the sizing edge at its left.
      {DockSide::Right, {200, 300}, kEdgeLeft, {10, 17, 195, 295}, {10, 5, 195, 17}, {184, 5, 195, 16}},
      // Floating: no sizing edges, no gripper, only the inset.
      {DockSide::Floating, {200, 200}, 0, {3, 5, 197, 197}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.side));
    const BarFrame frame = ComputeBarFrame(c.size, c.side, c.edges, true);
    EXPECT_EQ(Tuple(frame.client), Tuple(c.client));
    EXPECT_EQ(Tuple(frame.gripper), Tuple(c.gripper));
    EXPECT_EQ(Tuple(frame.close), Tuple(c.close));
  }
  const BarFrame left = ComputeBarFrame(SIZE{300, 326}, DockSide::Left, kEdgeRight | kEdgeBottom, true);
  EXPECT_EQ(left.HitTest(POINT{297, 100}), BarHit::Right);
  EXPECT_EQ(left.HitTest(POINT{100, 323}), BarHit::Bottom);
  EXPECT_EQ(left.HitTest(POINT{2, 100}), BarHit::Client);  // no sizing edge at the left
  EXPECT_EQ(left.HitTest(POINT{284, 10}), BarHit::Close);
  EXPECT_EQ(left.HitTest(POINT{100, 10}), BarHit::Client);  // the gripper drags the bar
  EXPECT_EQ(left.HitTest(POINT{100, 100}), BarHit::Client);
}

TEST(BarFrame, SizingEdgesTowardTheViewAndTheNeighbours) {
  struct Case {
    DockSide side;
    bool previous;
    bool next;
    unsigned edges;
  };
  for (const Case& c : {Case{DockSide::Top, false, false, kEdgeBottom}, Case{DockSide::Bottom, false, false, kEdgeTop},
                        Case{DockSide::Left, false, false, kEdgeRight}, Case{DockSide::Right, false, false, kEdgeLeft},
                        Case{DockSide::Left, false, true, kEdgeRight | kEdgeBottom},
                        Case{DockSide::Left, true, false, kEdgeRight | kEdgeTop},
                        Case{DockSide::Top, true, true, kEdgeBottom | kEdgeLeft | kEdgeRight},
                        Case{DockSide::Floating, true, true, 0u}}) {
    EXPECT_EQ(SizingEdges(c.side, c.previous, c.next), c.edges) << static_cast<int>(c.side);
  }
}

TEST(BarSizing, ADragStopsAtTheMinimumAndNeighboursShare) {
  EXPECT_EQ(TrackedSize(300, -250, 100), 100);
  EXPECT_EQ(TrackedSize(300, 40, 100), 340);
  struct Case {
    int first, second, delta;
    int expect_first, expect_second;
  };
  for (const Case& c : {Case{326, 322, 50, 376, 272}, Case{326, 322, -300, 95, 553}, Case{326, 322, 400, 553, 95},
                        Case{100, 40, 10, 100, 40}}) {
    const auto [a, b] = ShareWithNeighbour(c.first, c.second, c.delta, 95, 95);
    EXPECT_EQ(std::make_tuple(a, b), std::make_tuple(c.expect_first, c.expect_second)) << c.delta;
    EXPECT_EQ(a + b, c.first + c.second);
  }
}

TEST(DockLayout, RowsAroundTheView) {
  BarSizes folders;
  folders.vert = SIZE{300, 326};
  BarSizes preview;
  preview.vert = SIZE{250, 322};
  const RECT area{0, 38, 800, 578};
  // The first-run layout: both bars at the left, one above the other.
  DockRow left{DockSide::Left, {{kFolderListBarId, &folders}, {kPreviewBarId, &preview}}};
  DockLayoutResult result = LayoutDocks(area, {left});
  ASSERT_EQ(result.bars.size(), 2u);
  EXPECT_EQ(Tuple(result.bars[0].rect), std::make_tuple(0, 38, 300, 364));
  EXPECT_EQ(result.bars[0].edges, kEdgeRight | kEdgeBottom);
  EXPECT_EQ(Tuple(result.bars[1].rect), std::make_tuple(0, 364, 300, 578));  // the last takes the rest
  EXPECT_EQ(result.bars[1].edges, kEdgeRight | kEdgeTop);
  EXPECT_EQ(Tuple(result.view), std::make_tuple(300, 38, 800, 578));
  // A short frame leaves the later bar its minimum.
  result = LayoutDocks(RECT{0, 0, 800, 300}, {left});
  EXPECT_EQ(result.bars[1].rect.bottom - result.bars[1].rect.top, 95);
  // One bar at the top across the width, the other at the right below it.
  folders.horz = SIZE{200, 120};
  DockRow top{DockSide::Top, {{kFolderListBarId, &folders}}};
  DockRow right{DockSide::Right, {{kPreviewBarId, &preview}}};
  result = LayoutDocks(area, {right, top});
  ASSERT_EQ(result.bars.size(), 2u);
  EXPECT_EQ(Tuple(result.bars[0].rect), std::make_tuple(0, 38, 800, 158));
  EXPECT_EQ(Tuple(result.bars[1].rect), std::make_tuple(550, 158, 800, 578));
  EXPECT_EQ(Tuple(result.view), std::make_tuple(0, 158, 550, 578));
}

TEST(DockLayout, TheFirstRunLayoutAndASavedOneReadBack) {
  WriteDefaultSettings();
  const std::vector<int> ids = {kFolderListBarId, kPreviewBarId};
  const auto first = LoadDockLayout(kDefaultLayout, ids);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[0].id, kFolderListBarId);
  EXPECT_EQ((*first)[1].id, kPreviewBarId);
  for (const BarPlacement& bar : *first) {
    EXPECT_EQ(bar.side, DockSide::Left);
    EXPECT_TRUE(bar.visible);
    EXPECT_FALSE(bar.floating);
  }
  const std::string name = "SizeInfo\\@Test\\SizeInfo";
  EXPECT_FALSE(LoadDockLayout(name, ids).has_value());  // none saved
  SaveDockLayout(name, {{kPreviewBarId, DockSide::Right, true, false, {}},
                        {kFolderListBarId, DockSide::Top, false, true, POINT{120, 80}}});
  const auto saved = LoadDockLayout(name, ids);
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->size(), 2u);
  EXPECT_EQ((*saved)[0].id, kPreviewBarId);
  EXPECT_EQ((*saved)[0].side, DockSide::Right);
  EXPECT_FALSE((*saved)[0].floating);
  EXPECT_EQ((*saved)[1].id, kFolderListBarId);
  EXPECT_TRUE((*saved)[1].floating);
  EXPECT_FALSE((*saved)[1].visible);
  EXPECT_EQ((*saved)[1].side, DockSide::Top);
  EXPECT_EQ(std::make_tuple((*saved)[1].float_position.x, (*saved)[1].float_position.y), std::make_tuple(120, 80));
  // A layout naming a bar the frame does not have is not loaded.
  EXPECT_FALSE(LoadDockLayout(name, {kPreviewBarId}).has_value());
}

TEST(Chevron, OffersTheButtonsThatDoNotFit) {
  auto button = [](UINT command, const char* text, LONG left, LONG right, bool dropdown = false, bool enabled = true) {
    ToolButton b;
    b.command = command;
    b.text = text;
    b.dropdown = dropdown;
    b.enabled = enabled;
    b.rect = RECT{left, 2, right, 36};
    return b;
  };
  const std::vector<ToolButton> buttons = {button(1, "Back", 2, 52),
                                           button(0, "", 53, 61),
                                           button(2, "Save", 61, 111, false, false),
                                           button(0, "", 112, 120),
                                           button(3, "Wallpaper", 120, 190, true),
                                           button(4, "About", 191, 241)};
  EXPECT_TRUE(ChevronItems(buttons, RECT{0, 0, 300, 38}).empty());
  // Cut inside "Save": it and everything after; the separator before it is left out.
  std::vector<ChevronItem> items = ChevronItems(buttons, RECT{0, 0, 100, 38});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].kind, ChevronItem::Kind::Command);
  EXPECT_EQ(items[0].command, 2u);
  EXPECT_FALSE(items[0].enabled);
  EXPECT_EQ(items[1].kind, ChevronItem::Kind::Separator);
  EXPECT_EQ(items[2].kind, ChevronItem::Kind::Submenu);
  EXPECT_EQ(items[2].text, "Wallpaper");
  EXPECT_EQ(items[3].command, 4u);
  // A leading separator is never offered.
  items = ChevronItems(buttons, RECT{0, 0, 58, 38});
  EXPECT_EQ(items.front().kind, ChevronItem::Kind::Command);
}

TEST(PreviewBar, SizeCommandsAndAutoLoad) {
  struct Case {
    UINT command;
    int size;
  };
  for (const Case& c : {Case{kCmdPreviewAuto, 1}, Case{kCmdPreviewFull, 0}, Case{kCmdPreviewHalf, 2},
                        Case{kCmdPreviewQuarter, 4}, Case{kCmdPreviewEighth, 8}}) {
    EXPECT_TRUE(ApplyPreviewSizeCommand(c.command));
    EXPECT_EQ(ReadPreviewSize(), c.size);
    EXPECT_EQ(ReadProfileInt("LargePictureShowSize"), std::optional<DWORD>(c.size));
    EXPECT_EQ(PreviewCommandOfSize(c.size), c.command);
  }
  EXPECT_FALSE(ApplyPreviewSizeCommand(kCmdPreviewAutoLoad));
  // Absent, Auto Load shows no check mark but turns off when toggled (read with 1).
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kProfileKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  RegDeleteValue(key, "AutoLoad");
  RegCloseKey(key);
  EXPECT_FALSE(AutoLoadChecked());
  ToggleAutoLoad();
  EXPECT_EQ(ReadProfileInt("AutoLoad"), std::optional<DWORD>(0));
  ToggleAutoLoad();
  EXPECT_TRUE(AutoLoadChecked());
  const PanStep step = PanStepOf(POINT{50, 50}, POINT{40, 60});
  EXPECT_EQ(std::make_tuple(step.x, step.y, step.moved), std::make_tuple(10, -10, true));
  EXPECT_FALSE(PanStepOf(POINT{50, 50}, POINT{60, 60}).moved);
}

TEST(PreviewBar, ZoomCodesPlaceThePicture) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is needed for the fixture pictures";
  const fs::path folder = zun::testing::ScratchDir() / "preview";
  fs::create_directories(folder);
  ASSERT_TRUE(Magick("-size 100x80 gradient:red-blue -depth 8 BMP3:" + Quote(folder / "a_small.bmp")));
  ASSERT_TRUE(Magick("-size 1600x1200 gradient:red-blue -depth 8 BMP3:" + Quote(folder / "b_large.bmp")));
  std::vector<std::string> selected;
  CFolderItemList list(nullptr, selected);
  list.LoadFolder(zun::win::WindowsPath(folder) + "\\", nullptr, nullptr);
  CPicPainter painter(list, nullptr);
  // A 300 x 200 bar: its picture goes 5 pixels inside.
  const RECT destination{5, 5, 295, 195};
  auto select = [&](const char* name) {
    for (const FolderItem& item : list.Contents()->items) {
      if (item.name == name) list.Select(item.index, SelectMode::Single, 1);
    }
    painter.SetReload(true);
    painter.ResetPan();
    return painter.EnsurePicture();
  };
  struct Case {
    const char* picture;
    ZoomCode size;
    RECT drawn;
    LONG source_width;
    LONG source_height;
    bool larger;
  };
  const Case cases[] = {
      {"a_small.bmp", 0, {100, 60, 200, 140}, 100, 80, false},    // full size, centred
      {"a_small.bmp", 1, {100, 60, 200, 140}, 100, 80, false},    // auto: fitting only shrinks
      {"b_large.bmp", 2, {5, 5, 295, 195}, 580, 380, true},       // a half covers the bar: 580 x 380 picture pixels
      {"b_large.bmp", 4, {5, 5, 295, 195}, 1160, 760, true},      // a quarter still covers it
      {"b_large.bmp", 8, {50, 25, 250, 175}, 1600, 1200, false},  // an eighth fits, centred
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " at " + std::to_string(c.size));
    ASSERT_TRUE(select(c.picture));
    const Placement placement = painter.Place(destination, c.size, 0, 0, true, 0);
    EXPECT_EQ(Tuple(placement.destination), Tuple(c.drawn));
    EXPECT_EQ(std::make_tuple(placement.source.right, placement.source.bottom),
              std::make_tuple(c.source_width, c.source_height));
    EXPECT_EQ(placement.larger, c.larger);
  }
  // The large picture at a half pans; a repaint without a move keeps the place; choosing a
  // size puts it back at the top-left corner.
  ASSERT_TRUE(select("b_large.bmp"));
  EXPECT_EQ(painter.Place(destination, 2, 100, 50, true, 0).source.left, 100);
  EXPECT_EQ(painter.Place(destination, 2, 0, 0, true, 0).source.left, 100);
  painter.ResetPan();
  EXPECT_EQ(painter.Place(destination, 2, 0, 0, true, 0).source.left, 0);
}

}  // namespace
}  // namespace zun::album
