// The video window lent to the TV window: SetVideoOwner answers the window the renderer's
// picture sits in (the owner's first child), which the OSD, the still picture and the
// position notices use, and the owner itself only when it has no child.
#include <gtest/gtest.h>

#include "tvcore/graph_manager.h"
#include "ui/testing/qt_app.h"
#include "ui/window.h"

namespace zun::tvcore::testing {
namespace {

class VideoOwnerTest : public ui::testing::QtApp {};

TEST_F(VideoOwnerTest, TheVideoChildWindowIsTheOwnersFirstChild) {
  ui::Window owner;
  ui::WindowParams frame;
  frame.title = "ZunTV DVB-T";
  frame.style = WS_POPUP;
  frame.width = 364;
  frame.height = 330;
  ASSERT_TRUE(owner.Create(frame));

  CGraphManager manager("");
  EXPECT_EQ(manager.SetVideoOwner(owner.Handle()), owner.Handle()) << "no child yet: the owner itself";

  ui::Window video;
  ui::WindowParams child;
  child.title = "Video";
  child.style = WS_CHILD | WS_VISIBLE;
  child.parent = owner.Handle();
  child.x = 6;
  child.y = 6;
  child.width = 352;
  child.height = 288;
  ASSERT_TRUE(video.Create(child));
  EXPECT_EQ(manager.SetVideoOwner(owner.Handle()), video.Handle());
}

}  // namespace
}  // namespace zun::tvcore::testing
