#include "guide/program_list_wnd.h"

#include "guide/panel_geometry.h"

#include "ui/gdi.h"
#include "ui/user.h"

namespace zun::guide {
namespace {

COLORREF TextColour(const ProgramRow& row, int current) {
  if (row.program_number == current) return kCurrentText;
  switch (row.kind) {
    case kRowLocked:
      return kLockedText;
    case kRowScrambled:
      return kScrambledText;
    case kRowRadio:
      return kRadioText;
    default:
      return kPlainText;
  }
}

}  // namespace

bool CProgramListWnd::Create(HWND panel, int x, int y) {
  zun::ui::WindowParams params;
  params.title = "ProgramList";
  params.style = WS_CHILD | WS_VISIBLE;
  params.x = x;
  params.y = y;
  params.width = kListWidth;
  params.height = model_.Rows().Visible() * kRowHeight;
  params.parent = panel;
  params.background = RGB(0, 0, 0);
  return zun::ui::Window::Create(params);
}

void CProgramListWnd::DrawList(HDC dc) {
  RECT client{};
  GetClientRect(Handle(), &client);
  const HFONT font = CreateFont(12, 0, 0, 0, 900, 0, 0, 0, 0, 0, 0, 0, FF_SWISS, "MS Sans Serif");
  const HGDIOBJ old_font = SelectObject(dc, font);
  const HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  const HBRUSH focus = CreateSolidBrush(kFocusBackground);
  const ProgramRows& rows = model_.Rows();
  for (int i = 0; i <= rows.Visible(); ++i) {
    const int index = rows.Top() + i;
    const RECT cell{0, i * kRowHeight, client.right, i * kRowHeight + kRowHeight};
    if (index >= rows.Count()) {
      FillRect(dc, &cell, black);
      continue;
    }
    const ProgramRow& row = rows.Row(index);
    const bool focused = index == rows.Focus();
    FillRect(dc, &cell, focused ? focus : black);
    SetBkColor(dc, focused ? kFocusBackground : RGB(0, 0, 0));
    SetTextColor(dc, TextColour(row, model_.Current()));
    if (static_cast<int>(row.text.size()) > rows.Horizontal()) {
      const std::string shown = row.text.substr(static_cast<size_t>(rows.Horizontal()));
      TextOut(dc, 10, i * kRowHeight + 2, shown.c_str(), static_cast<int>(shown.size()));
    }
  }
  SelectObject(dc, old_font);
  DeleteObject(font);
  DeleteObject(black);
  DeleteObject(focus);
}

void CProgramListWnd::Repaint() {
  if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, FALSE);
}

void CProgramListWnd::OnDoubleClick(int y) {
  model_.Rows().FocusAt(y);
  if (model_.Rows().Focus() < 0 || host_.IsTuning()) return;
  host_.StopTuningThread();
  model_.ActivateFocusRow();
  Repaint();
}

LRESULT CProgramListWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      const HDC dc = BeginPaint(Handle(), &paint);
      DrawList(dc);
      EndPaint(Handle(), &paint);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      SetCapture(Handle());
      button_held_ = true;
      if (model_.Rows().FocusAt(GET_Y_LPARAM(lParam))) Repaint();
      return 0;
    case WM_MOUSEMOVE:
      if ((wParam & MK_LBUTTON) != 0 && button_held_ && model_.Rows().FocusAt(GET_Y_LPARAM(lParam))) Repaint();
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      button_held_ = false;
      return 0;
    case WM_LBUTTONDBLCLK:
      OnDoubleClick(GET_Y_LPARAM(lParam));
      return 0;
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

}  // namespace zun::guide
