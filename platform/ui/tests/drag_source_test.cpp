// Files dragged out of a window. The offscreen platform has no drag and drop, so the drags
// themselves run on a virtual X server with the pointer moved by xdotool: within one
// process (onto a window that takes files, and onto a plain Qt window that takes them as a
// move) and from a second process onto a window that takes files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ui/drag_source.h"
#include "ui/testing/qt_app.h"
#include "ui/testing/virtual_x.h"
#include "ui/window.h"
#include "zun/testing/test_paths.h"

namespace {

class PlainWindow : public zun::ui::Window {
 public:
  ~PlainWindow() override { Destroy(); }
};

zun::ui::WindowParams TopLevel() {
  zun::ui::WindowParams params;
  params.style = WS_POPUP | WS_VISIBLE;
  params.width = 200;
  params.height = 150;
  return params;
}

class DragSource : public zun::ui::testing::QtApp {};

TEST_F(DragSource, NothingToDragOrNoEffectOrNoWindowIsRefused) {
  PlainWindow album;
  ASSERT_TRUE(album.Create(TopLevel()));
  DWORD effect = 0xFF;
  EXPECT_EQ(zun::ui::DoDragDrop(album.Handle(), zun::ui::DragData(), DROPEFFECT_COPY, &effect), E_INVALIDARG);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  const zun::ui::DragData data({"/tmp/album/a.bmp"});
  EXPECT_EQ(zun::ui::DoDragDrop(album.Handle(), data, DROPEFFECT_NONE, &effect), E_INVALIDARG);
  EXPECT_EQ(zun::ui::DoDragDrop(album.Handle(), data, DROPEFFECT_COPY, nullptr), E_INVALIDARG);
  EXPECT_EQ(zun::ui::DoDragDrop(nullptr, data, DROPEFFECT_COPY, &effect), E_HANDLE);
  EXPECT_EQ(zun::ui::DoDragDrop(reinterpret_cast<HWND>(0x7777), data, DROPEFFECT_COPY, &effect), E_HANDLE);
  EXPECT_FALSE(zun::ui::DragData().HasFormat(CF_HDROP));
  EXPECT_TRUE(data.HasFormat(CF_HDROP));
  EXPECT_FALSE(data.HasFormat(1));
}

const std::string kDrag = zun::testing::ProgramPath("ui_test_drag").string();

bool HaveXdotool() {
  return std::filesystem::exists("/usr/bin/xdotool") || std::filesystem::exists("/usr/local/bin/xdotool");
}

TEST(VirtualScreenDrag, FilesDraggedOutOfAWindowReachAnotherWindowAndAPlainQtWindow) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  if (!HaveXdotool()) GTEST_SKIP() << "no xdotool installed";
  EXPECT_EQ(x.Run(kDrag, {zun::ui::testing::TestOutputDir().string(), "within"}), 0);
}

TEST(VirtualScreenDrag, AnotherProgramDragsFilesOntoAWindowThatTakesThem) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  if (!HaveXdotool()) GTEST_SKIP() << "no xdotool installed";
  EXPECT_EQ(x.Run(kDrag, {zun::ui::testing::TestOutputDir().string(), "between"}), 0);
}

}  // namespace
