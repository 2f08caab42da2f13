/*
 * Draws the program rows as a child window of the panel and turns mouse input into focus changes,
 * program switches and renames. The rows, the focus and the scroll offsets live in the model
 * shared with the panel; this window reads them when it paints and asks for a repaint after
 * changing them. A double click activates the focused row through the model, and the right
 * button's menu leads to Rename, which updates the records, the row and the host in turn.
 */
#include "guide/program_list_wnd.h"

#include <algorithm>
#include <cstring>

#include "channelsettings/prompt_dialog.h"
#include "channelsettings/strings.h"
#include "tvcore/layout/program_panel_geometry.h"

#include "ui/gdi.h"
#include "ui/user.h"

namespace zun::guide {
namespace {

COLORREF TextColour(const ProgramRow& row, int current) {
  // The current program's colour wins over the kind, so a locked program that is being watched
  // shows as current.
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

// Fills the fixed-size field with zeros, then copies as many bytes as fit. A name as long as the
// field leaves no terminator, so readers must bound the length. A null program is ignored, which
// lets Rename pass the full record unchecked.
void SetName(FreqProgram* program, const std::string& name) {
  if (program == nullptr) return;
  std::memset(program->name, 0, sizeof program->name);
  std::memcpy(program->name, name.data(), std::min(name.size(), sizeof program->name));
}

}  // namespace

CProgramListWnd::~CProgramListWnd() {
  Destroy();
  // Destroying the menu also destroys the popup attached to it.
  if (menu_ != nullptr) DestroyMenu(menu_);
}

bool CProgramListWnd::Create(HWND panel, int x, int y) {
  zun::ui::WindowParams params;
  params.title = "ProgramList";
  params.style = WS_CHILD | WS_VISIBLE;
  params.x = x;
  params.y = y;
  params.width = kListWidth;
  // The height comes from the visible row count, so the model's rows must be reset for the layout
  // before this window is created.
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
      // Places past the last row are painted black because WM_ERASEBKGND erases nothing; old text
      // would stay there otherwise.
      FillRect(dc, &cell, black);
      continue;
    }
    const ProgramRow& row = rows.Row(index);
    const bool focused = index == rows.Focus();
    FillRect(dc, &cell, focused ? focus : black);
    // TextOut fills behind the letters with this colour, so it has to match the row's brush.
    SetBkColor(dc, focused ? kFocusBackground : RGB(0, 0, 0));
    SetTextColor(dc, TextColour(row, model_.Current()));
    // Scrolling sideways drops leading characters: at offset 5, "News 24" is drawn as "24". The
    // test also keeps substr within the text, and a row no longer than the offset shows nothing.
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
  // InvalidateRect with a null handle would repaint every window on the screen, hence the check.
  if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, FALSE);
}

void CProgramListWnd::OnDoubleClick(int x, int y) {
  model_.Rows().FocusAt(x, y, kListWidth);
  // A negative focus means no row is focused. During a tune the click still moves the focus but
  // starts no second one.
  if (model_.Rows().Focus() < 0 || host_.IsTuning()) return;
  host_.StopTuningThread();
  model_.ActivateFocusRow();
  Repaint();
}

void CProgramListWnd::Rename() {
  const int focus = model_.Rows().Focus();
  if (focus < 0) return;
  FreqProgram* program = host_.ProgramAtRow(focus);
  if (program == nullptr) return;
  // The name is held in the row's program and in the full record with the same number, so both are
  // changed together.
  FreqProgram* full = host_.FullProgram(program->programNumber);
  const std::string old_name = ProgramName(*program);
  // The owners stay disabled through the dialog and any warning. Each way out of the loop is a
  // break, so the enabling call below is always reached.
  host_.EnableOwners(false);
  std::string name = old_name;
  bool changed = false;
  for (;;) {
    zun::channels::CPromptDlg prompt(name, zun::channels::kStrProgramNamePrompt, Handle());
    if (prompt.DoModal() != IDOK) break;
    name = prompt.Input();
    if (name.empty()) {
      host_.WarnEmptyName(Handle(), zun::channels::ChannelString(zun::channels::kStrProgramNamePrompt));
      // An empty entry is refused and the prompt opens again with the old name.
      name = old_name;
      continue;
    }
    if (name != old_name) {
      // Cut after the comparison, so that the row text and both records start from the same
      // shortened name.
      name = name.substr(0, kRowNameChars);
      SetName(program, name);
      SetName(full, name);
      model_.Rows().Rename(focus, name);
      model_.RecomputeHorizontal();
      changed = true;
    }
    break;
  }
  host_.EnableOwners(true);
  if (!changed) return;
  Repaint();
  // The panel's horizontal bar follows the new longest row.
  if (const HWND panel = GetParent(Handle())) InvalidateRect(panel, nullptr, FALSE);
  host_.ProgramRenamed();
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
      if (model_.Rows().FocusAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), kListWidth)) Repaint();
      return 0;
    case WM_MOUSEMOVE:
      // Dragging moves the focus just for a left press that began in this list, not for a button
      // already down on entry.
      if ((wParam & MK_LBUTTON) != 0 && button_held_ &&
          model_.Rows().FocusAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), kListWidth))
        Repaint();
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      button_held_ = false;
      return 0;
    case WM_LBUTTONDBLCLK:
      OnDoubleClick(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_RBUTTONUP: {
      // Only a press that started in the list opens the menu.
      if (!button_held_) return 0;
      ReleaseCapture();
      button_held_ = false;
      if (menu_ == nullptr) {
        // Built on first use and kept for the destructor. TrackPopupMenu needs a popup menu, so
        // the bar created here merely holds the one that is shown.
        menu_ = CreateMenu();
        const HMENU popup = CreatePopupMenu();
        AppendMenu(popup, MF_STRING, kCmdRename, "Rename");
        AppendMenu(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "Program");
      }
      POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(Handle(), &at);
      TrackPopupMenu(GetSubMenu(menu_, 0), TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, Handle(), nullptr);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdRename) Rename();
      return 0;
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

}  // namespace zun::guide
