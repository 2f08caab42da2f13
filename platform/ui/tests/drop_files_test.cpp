// Files dropped on windows: Qt's drag events, sent through the top-level window as the
// desktop's drag-and-drop sends them, reach the window that takes files as WM_DROPFILES,
// and the drop handle reads back the paths and the point.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "ui/drop_files.h"
#include "ui/message_loop.h"
#include "ui/testing/qt_app.h"
#include "ui/window.h"

namespace {

// The window here keeps a record of each WM_DROPFILES it receives, read out of the drop handle
// while that handle is still valid. The window tests build mime data, send it as a drag enter and
// then a drop to the top-level QWindow, and pump the message queue before they look at the record,
// because the message is posted. A drag refused at the enter event posts nothing. The last test
// needs no window: it makes a drop handle itself and checks the query rules on it.
class DropWindow : public zun::ui::Window {
 public:
  struct Dropped {
    std::vector<std::string> paths;
    POINT point{};
    BOOL client = FALSE;
  };
  std::vector<Dropped> dropped;
  // Read while WM_CREATE is handled, so it has to be set before Create; setting it later changes
  // nothing.
  bool accept_on_create = false;
  // Destroyed here, while this class is still whole, so that a message sent during destruction
  // still finds its WindowProc and `dropped`.
  ~DropWindow() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CREATE && accept_on_create) DragAcceptFiles(Handle(), TRUE);
    if (message == WM_DROPFILES) {
      auto drop = reinterpret_cast<HDROP>(wParam);
      Dropped got;
      // The index 0xFFFFFFFF asks for the number of files instead of a path.
      const UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        // With a null buffer the call answers the path's length without the terminator. The second
        // call passes one more than that, since a string's storage has room for the terminator
        // after its last character.
        std::string path(DragQueryFile(drop, i, nullptr, 0), '\0');
        DragQueryFile(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
        got.paths.push_back(path);
      }
      got.client = DragQueryPoint(drop, &got.point);
      // Ends the life of the handle, so the paths and the point are copied out before it.
      DragFinish(drop);
      dropped.push_back(got);
      return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

zun::ui::WindowParams Params(DWORD style, DWORD ex_style, HWND parent, int x, int y, int width, int height) {
  zun::ui::WindowParams params;
  params.style = style;
  params.ex_style = ex_style;
  params.parent = parent;
  params.x = x;
  params.y = y;
  params.width = width;
  params.height = height;
  return params;
}

std::unique_ptr<QMimeData> Files(const std::vector<std::string>& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const auto& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
  data->setUrls(urls);
  return data;
}

std::unique_ptr<QMimeData> Text(const char* text) {
  auto data = std::make_unique<QMimeData>();
  data->setText(text);
  return data;
}

// Drags `data` over the top-level window of `hwnd` at `at` (window coordinates) and drops
// it there; answers whether the drag was taken.
bool DragAndDrop(HWND top, const QMimeData& data, QPoint at) {
  // The events go to the top-level QWindow and name no child, so finding the window under the
  // point is left to the code being tested.
  QWindow* window = zun::ui::WidgetOf(top)->windowHandle();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) return false;
  // Both events only point at `data`, which must live until the second is sent. A temporary such
  // as `*Files(paths)` lasts until the end of the calling statement, which is long enough.
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

class DropFiles : public zun::ui::testing::QtApp {};

TEST_F(DropFiles, DroppedFilesArriveAsAPostedMessageWithTheirPathsAndPoint) {
  DropWindow browser;
  browser.accept_on_create = true;
  ASSERT_TRUE(browser.Create(Params(WS_OVERLAPPED | WS_VISIBLE, 0, nullptr, 10, 10, 300, 200)));
  EXPECT_NE(GetWindowLong(browser.Handle(), GWL_EXSTYLE) & static_cast<LONG>(WS_EX_ACCEPTFILES), 0);

  // A space and UTF-8 bytes beyond ASCII, since the paths travel as file URLs and must come back
  // byte for byte.
  const std::vector<std::string> paths = {"/tmp/pictures/a picture.jpg", "/tmp/pictures/\xC3\xA9t\xC3\xA9.bmp"};
  ASSERT_TRUE(DragAndDrop(browser.Handle(), *Files(paths), QPoint(40, 50)));
  // Posted: nothing arrives while the drag is being ended.
  EXPECT_TRUE(browser.dropped.empty());
  zun::ui::PumpMessages();
  ASSERT_EQ(browser.dropped.size(), 1u);
  EXPECT_EQ(browser.dropped[0].paths, paths);
  EXPECT_EQ(browser.dropped[0].point.x, 40);
  EXPECT_EQ(browser.dropped[0].point.y, 50);
  EXPECT_TRUE(browser.dropped[0].client);

  // What carries no local file is refused while it is dragged.
  EXPECT_FALSE(DragAndDrop(browser.Handle(), *Text("just text"), QPoint(40, 50)));
  auto remote = std::make_unique<QMimeData>();
  remote->setUrls({QUrl("https://example.org/picture.jpg")});
  EXPECT_FALSE(DragAndDrop(browser.Handle(), *remote, QPoint(40, 50)));

  // Stopped: the window takes no more files.
  DragAcceptFiles(browser.Handle(), FALSE);
  EXPECT_EQ(GetWindowLong(browser.Handle(), GWL_EXSTYLE) & static_cast<LONG>(WS_EX_ACCEPTFILES), 0);
  EXPECT_FALSE(DragAndDrop(browser.Handle(), *Files(paths), QPoint(40, 50)));
  zun::ui::PumpMessages();
  // Still the one drop from the start of the test: none of the three refused drags added to it.
  EXPECT_EQ(browser.dropped.size(), 1u);
}

TEST_F(DropFiles, ADropOnAChildThatTakesNoFilesGoesToItsParentInTheParentsCoordinates) {
  DropWindow frame;
  DropWindow view;
  ASSERT_TRUE(frame.Create(Params(WS_OVERLAPPED | WS_VISIBLE, WS_EX_ACCEPTFILES, nullptr, 0, 0, 300, 200)));
  ASSERT_TRUE(view.Create(Params(WS_CHILD | WS_VISIBLE, 0, frame.Handle(), 100, 60, 150, 100)));
  // The view covers x 100 to 250 and y 60 to 160 of the frame, so this point lies on the child
  // although the frame gets the drop.
  ASSERT_TRUE(DragAndDrop(frame.Handle(), *Files({"/tmp/a.bmp"}), QPoint(120, 70)));
  zun::ui::PumpMessages();
  ASSERT_EQ(frame.dropped.size(), 1u);
  EXPECT_TRUE(view.dropped.empty());
  EXPECT_EQ(frame.dropped[0].point.x, 120);
  EXPECT_EQ(frame.dropped[0].point.y, 70);

  // Once the child takes files itself, it gets them, in its own coordinates.
  DragAcceptFiles(view.Handle(), TRUE);
  ASSERT_TRUE(DragAndDrop(frame.Handle(), *Files({"/tmp/b.bmp"}), QPoint(120, 70)));
  zun::ui::PumpMessages();
  EXPECT_EQ(frame.dropped.size(), 1u);
  ASSERT_EQ(view.dropped.size(), 1u);
  EXPECT_EQ(view.dropped[0].paths, std::vector<std::string>{"/tmp/b.bmp"});
  // The view starts at (100, 60): 120 - 100 = 20 and 70 - 60 = 10.
  EXPECT_EQ(view.dropped[0].point.x, 20);
  EXPECT_EQ(view.dropped[0].point.y, 10);
}

TEST(DropHandle, QueriesCopyCutAndRefuseWhatIsNotADrop) {
  HDROP drop = zun::ui::MakeDrop({"/home/user/My Pictures", "/x.pcx"}, POINT{3, 4});
  EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFile(drop, 0, nullptr, 0), 22u);
  char small[8] = "-------";
  // Eight bytes hold seven characters and the terminator, so the path is cut and the answer is the
  // number copied, not the full length of 22.
  EXPECT_EQ(DragQueryFile(drop, 0, small, sizeof small), 7u);
  EXPECT_STREQ(small, "/home/u");
  // A buffer of size zero takes nothing and answers 0; only a null buffer asks for the length.
  EXPECT_EQ(DragQueryFile(drop, 1, small, 0), 0u);
  // Two files have the indexes 0 and 1, so 2 is past the end.
  EXPECT_EQ(DragQueryFile(drop, 2, small, sizeof small), 0u);
  POINT point{};
  EXPECT_TRUE(DragQueryPoint(drop, &point));
  EXPECT_EQ(point.x, 3);
  EXPECT_EQ(point.y, 4);
  DragFinish(drop);
  // Finished: the handle names nothing any more, and finishing again is harmless.
  EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_FALSE(DragQueryPoint(drop, &point));
  DragFinish(drop);
  EXPECT_EQ(DragQueryFile(nullptr, 0xFFFFFFFF, nullptr, 0), 0u);
}

}  // namespace
