// Cursors: the system's shapes and a program's own cursor files by id, and the shape a
// window shows: WM_SETCURSOR is sent before each mouse move and DefWindowProc answers it
// with the window's class cursor, after the parent of a child had its say.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "ui/resources.h"
#include "ui/testing/qt_app.h"
#include "ui/window.h"
#include "win/module.h"

namespace {

// A cursor file of one 16 x 16 picture in 32 bits, the left half `left`, the right half
// `right`, with its hot spot at (hot_x, hot_y).
std::vector<BYTE> CursorFile(QRgb left, QRgb right, int hot_x, int hot_y) {
  constexpr int kSide = 16;
  constexpr int kInfoSize = 40;
  constexpr int kMaskRowBytes = 4;  // 16 bits padded to 32
  std::vector<BYTE> file;
  auto word = [&](unsigned value) {
    file.push_back(static_cast<BYTE>(value));
    file.push_back(static_cast<BYTE>(value >> 8));
  };
  auto dword = [&](std::uint32_t value) {
    word(value & 0xFFFF);
    word(value >> 16);
  };
  const std::uint32_t picture_size = kInfoSize + kSide * kSide * 4 + kSide * kMaskRowBytes;
  word(0);  // the directory: reserved, type (cursor), count
  word(2);
  word(1);
  file.push_back(kSide);  // the entry: size, colours, reserved, hot spot, bytes, offset
  file.push_back(kSide);
  file.push_back(0);
  file.push_back(0);
  word(static_cast<unsigned>(hot_x));
  word(static_cast<unsigned>(hot_y));
  dword(picture_size);
  dword(static_cast<std::uint32_t>(file.size() + 4));
  dword(kInfoSize);  // the picture: its header (twice the height: colours and mask)
  dword(kSide);
  dword(2 * kSide);
  word(1);
  word(32);
  for (int i = 0; i < 6; ++i) dword(0);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const QRgb colour = x < kSide / 2 ? left : right;
      file.push_back(static_cast<BYTE>(qBlue(colour)));
      file.push_back(static_cast<BYTE>(qGreen(colour)));
      file.push_back(static_cast<BYTE>(qRed(colour)));
      file.push_back(0xFF);
    }
  }
  file.insert(file.end(), kSide * kMaskRowBytes, 0);  // opaque everywhere
  return file;
}

class Cursors : public zun::ui::testing::QtApp {};

TEST_F(Cursors, SystemShapesAndAProgramsOwnCursorById) {
  struct Case {
    LPCSTR name;
    Qt::CursorShape shape;
  };
  for (const Case& c : {Case{IDC_ARROW, Qt::ArrowCursor}, Case{IDC_IBEAM, Qt::IBeamCursor},
                        Case{IDC_WAIT, Qt::WaitCursor}, Case{IDC_HAND, Qt::PointingHandCursor},
                        Case{IDC_SIZEWE, Qt::SizeHorCursor}, Case{IDC_SIZENS, Qt::SizeVerCursor}}) {
    HCURSOR cursor = LoadCursor(nullptr, c.name);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(zun::ui::ShapeOf(cursor).shape(), c.shape);
    EXPECT_EQ(LoadCursor(nullptr, c.name), cursor);
    EXPECT_FALSE(DestroyCursor(cursor));
  }
  EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(32700)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

  zun::ui::ResourceTable table;
  table.cursors = {{167, CursorFile(qRgb(255, 0, 255), qRgb(0, 0, 255), 5, 2)},
                   {168, {0, 0, 2, 0, 1, 0}},
                   {169, CursorFile(qRgb(0, 0, 0), qRgb(0, 0, 0), 16, 0)}};
  const zun::ui::ResourceRegistrar registrar(zun::win::ThisModule(), {{LANG_ENGLISH_US, table}});
  HCURSOR hand = LoadCursor(zun::win::ThisModule(), MAKEINTRESOURCE(167));
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(LoadCursor(zun::win::ThisModule(), "#167"), hand);
  const QCursor shape = zun::ui::ShapeOf(hand);
  EXPECT_EQ(shape.shape(), Qt::BitmapCursor);
  EXPECT_EQ(shape.hotSpot(), QPoint(5, 2));
  const QImage picture = shape.pixmap().toImage();
  ASSERT_EQ(picture.size(), QSize(16, 16));
  EXPECT_EQ(picture.pixelColor(2, 8), QColor(255, 0, 255));
  EXPECT_EQ(picture.pixelColor(12, 8), QColor(0, 0, 255));
  // Cut short, or with its hot spot outside the picture: no cursor.
  EXPECT_EQ(LoadCursor(zun::win::ThisModule(), MAKEINTRESOURCE(168)), nullptr);
  EXPECT_EQ(LoadCursor(zun::win::ThisModule(), MAKEINTRESOURCE(169)), nullptr);
  EXPECT_EQ(LoadCursor(zun::win::ThisModule(), MAKEINTRESOURCE(170)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

// A window whose procedure may choose the cursor itself (`own`, answering TRUE or FALSE).
class CursorWindow : public zun::ui::Window {
 public:
  ~CursorWindow() override { Destroy(); }
  HCURSOR own = nullptr;
  BOOL answer = TRUE;
  int asked = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SETCURSOR) {
      ++asked;
      if (own != nullptr) {
        SetCursor(own);
        return answer;
      }
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

zun::ui::WindowParams Params(DWORD style, HWND parent, HCURSOR cursor, int x, int y, int width, int height) {
  zun::ui::WindowParams params;
  params.style = style;
  params.parent = parent;
  params.cursor = cursor;
  params.x = x;
  params.y = y;
  params.width = width;
  params.height = height;
  return params;
}

void MoveMouseOver(HWND hwnd, QPoint local) {
  QWidget* widget = zun::ui::WidgetOf(hwnd);
  QMouseEvent move(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

TEST_F(Cursors, TheClassCursorShowsUnlessTheProcedureOrTheParentChoosesAnother) {
  const HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
  const HCURSOR beam = LoadCursor(nullptr, IDC_IBEAM);
  const HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
  CursorWindow plain;
  CursorWindow panel;
  ASSERT_TRUE(plain.Create(Params(WS_POPUP | WS_VISIBLE, nullptr, nullptr, 0, 0, 100, 80)));
  ASSERT_TRUE(panel.Create(Params(WS_POPUP | WS_VISIBLE, nullptr, hand, 200, 0, 200, 150)));
  CursorWindow edit;
  ASSERT_TRUE(edit.Create(Params(WS_CHILD | WS_VISIBLE, panel.Handle(), beam, 10, 10, 80, 20)));

  // No class cursor: the arrow.
  MoveMouseOver(plain.Handle(), QPoint(5, 5));
  EXPECT_EQ(plain.asked, 1);
  EXPECT_EQ(zun::ui::WidgetOf(plain.Handle())->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));

  MoveMouseOver(panel.Handle(), QPoint(150, 100));
  EXPECT_EQ(zun::ui::WidgetOf(panel.Handle())->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(GetCursor(), hand);

  // Over the child its parent is asked first; the parent leaves it, so the child's class
  // cursor shows.
  MoveMouseOver(edit.Handle(), QPoint(5, 5));
  EXPECT_EQ(panel.asked, 2);
  EXPECT_EQ(edit.asked, 1);
  EXPECT_EQ(zun::ui::WidgetOf(edit.Handle())->cursor().shape(), Qt::IBeamCursor);

  // The parent chooses and says so: that stands.
  panel.own = wait;
  MoveMouseOver(edit.Handle(), QPoint(6, 5));
  EXPECT_EQ(zun::ui::WidgetOf(edit.Handle())->cursor().shape(), Qt::WaitCursor);
  // The parent chooses but lets the child go on: the child's class cursor wins.
  panel.answer = FALSE;
  MoveMouseOver(edit.Handle(), QPoint(7, 5));
  EXPECT_EQ(zun::ui::WidgetOf(edit.Handle())->cursor().shape(), Qt::IBeamCursor);

  // The procedure's own choice on a window without a child in the way.
  plain.own = wait;
  MoveMouseOver(plain.Handle(), QPoint(6, 6));
  EXPECT_EQ(zun::ui::WidgetOf(plain.Handle())->cursor().shape(), Qt::WaitCursor);
  // SetCursor answers the one before; a null cursor shows none.
  EXPECT_EQ(SetCursor(nullptr), wait);
  EXPECT_EQ(zun::ui::WidgetOf(plain.Handle())->cursor().shape(), Qt::BlankCursor);
  EXPECT_EQ(GetCursor(), nullptr);
}

}  // namespace
