/*
 * Shows TV programs in a mosaic with one live cell at a time, the earlier ones staying as stills.
 * Create tunes the first program and starts the cell timer; a cell tick freezes the live cell and
 * tunes the next, then a retry, the next cell time or the settle timer follows. busy_ spans a tune
 * and its settling, closing_ shuts the handlers off once End has run, and parked_ tells real mouse
 * movement from a pointer placed by code. Keys and mouse, on the frame or its labels, change the
 * selection or call End, which gives the host a row or 0.
 */
#include "guide/preview_frame.h"

#include <cstdio>
#include <cstring>

#include "ui/gdi.h"
#include "ui/user.h"

namespace zun::guide {
namespace {

constexpr COLORREF kGrey = RGB(192, 192, 192);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
  const HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// LineTo leaves out the end point, so the pixel at (x1, y1) stays as it was. The pen is selected
// out again before it is deleted, as GDI needs.
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
  const HPEN pen = CreatePen(PS_SOLID, 1, colour);
  const HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Text in a colour and a bold type of `height` pixels, centred across `rect` from `top`.
void Text(HDC dc, const std::string& text, RECT rect, int top, int height, COLORREF colour) {
  const HFONT font = CreateFont(height, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, FF_SWISS, "Arial");
  const HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  rect.top = top;
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CENTER);
  SelectObject(dc, old);
  DeleteObject(font);
}

// The bars lie inside `r`, 3 pixels thick at the top and bottom and 4 at the sides, so a frame
// never paints beyond its rectangle.
void Frame(HDC dc, const RECT& r, COLORREF colour) {
  Fill(dc, {r.left, r.top, r.right, r.top + 3}, colour);
  Fill(dc, {r.left, r.bottom - 3, r.right, r.bottom}, colour);
  Fill(dc, {r.left, r.top, r.left + 4, r.bottom}, colour);
  Fill(dc, {r.right - 4, r.top, r.right, r.bottom}, colour);
}

}  // namespace

// ---- the label ------------------------------------------------------------------------------

bool CPreviewCellWnd::Make(HWND owner, const RECT& rect) {
  zun::ui::WindowParams params;
  params.title = "Program";
  // A popup is placed in screen coordinates even with an owner, so `rect` is taken as a screen
  // rectangle. The owner keeps the label above the frame.
  params.style = WS_POPUP | WS_VISIBLE;
  params.ex_style = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  params.x = rect.left;
  params.y = rect.top;
  params.width = rect.right - rect.left;
  params.height = rect.bottom - rect.top;
  params.parent = owner;
  params.background = kBlue;
  return Create(params);
}

void CPreviewCellWnd::SetRow(int row) {
  row_ = row;
  // Erasing matters here: the digits are drawn transparent, so without it a new row number would
  // appear on top of the old one.
  InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT CPreviewCellWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      const HDC dc = BeginPaint(Handle(), &paint);
      if (row_ != 0) {
        char text[16];
        // Row 0 means no program yet and leaves the label blank. Padding to four places turns 7
        // into three spaces and "7", which moves short numbers to the right of centre.
        std::snprintf(text, sizeof text, "%4d", row_);
        Text(dc, text, {1, 1, 32, 18}, 3, 12, kGreen);
      }
      EndPaint(Handle(), &paint);
      return 0;
    }
    case WM_KEYDOWN:
      mosaic_.OnKey(wParam);
      return 0;
    case WM_LBUTTONDBLCLK:
      // A double click on a label acts as Enter, so it picks the mosaic's selected cell and not
      // the cell the label belongs to.
      mosaic_.OnKey(VK_RETURN);
      return 0;
    case WM_RBUTTONDOWN:
      mosaic_.OnKey(VK_ESCAPE);
      return 0;
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

// ---- the mosaic -----------------------------------------------------------------------------

CPreviewFrame::~CPreviewFrame() {
  // The labels go first: they refer to this object, and their windows are owned by the frame's
  // window, whose destruction would take them along.
  labels_.clear();
  Destroy();
}

bool CPreviewFrame::Create(const std::string& title, int width, int height) {
  layout_ = MosaicLayout(width, height);
  zun::ui::WindowParams params;
  params.title = title;
  params.style = WS_POPUP | WS_VISIBLE;
  params.ex_style = WS_EX_TOPMOST;
  params.width = width;
  params.height = height;
  params.background = kGrey;
  if (!zun::ui::Window::Create(params)) return false;
  bool audio_only = false;
  // The tune comes before the cycle starts because the cycle begins from the row it returns.
  // live_name_ and live_audio_only_ describe this program until the first cell tick stores them.
  const int first = host_.NextPreviewProgram(&audio_only, &live_name_);
  live_audio_only_ = audio_only;
  cycle_.Start(first);
  for (int cell = 0; cell < kMosaicCells; ++cell) {
    // Labels are added in cell order, so labels_[n] is the label of cell n. SetRow calls here and
    // in OnCellTimer rely on that.
    labels_.push_back(std::make_unique<CPreviewCellWnd>(*this));
    labels_.back()->Make(Handle(), layout_.LabelRect(cell));
  }
  labels_[0]->SetRow(first);
  // The hidden pointer rests 20 pixels in from the lower right corner of a cell's size: a 256 by
  // 192 cell gives (236, 172). WM_MOUSEMOVE compares client coordinates with this screen point, so
  // the two origins must coincide.
  parked_ = {layout_.CellWidth() - 20, layout_.CellHeight() - 20};
  SetCursorPos(parked_.x, parked_.y);
  ShowCursor(FALSE);
  host_.PlaceVideo(Handle(), layout_.VideoRect(0));
  // With the capture held, mouse moves over the topmost labels still reach the frame.
  SetCapture(Handle());
  // Cell 1 is selected unless it was the one highlighted when the last preview ended.
  if (highlighted_ != 1) selection_ = 1;
  SetFocus(Handle());
  SetTimer(Handle(), kCellTimerId, kMosaicCellMs);
  return true;
}

void CPreviewFrame::OnKey(WPARAM key) {
  switch (key) {
    case VK_LEFT:
      Move(MosaicMove::kLeft);
      break;
    case VK_UP:
      Move(MosaicMove::kUp);
      break;
    case VK_RIGHT:
      Move(MosaicMove::kRight);
      break;
    case VK_DOWN:
      Move(MosaicMove::kDown);
      break;
    case VK_RETURN:
      End(true, selection_);
      break;
    case VK_ESCAPE:
      End(false, 0);
      break;
    default:
      break;
  }
}

void CPreviewFrame::Move(MosaicMove move) {
  if (closing_ || move == MosaicMove::kNone) return;
  if (move == MosaicMove::kEnter) {
    End(true, selection_);
    return;
  }
  Select(MovedSelection(selection_, move));
  const POINT origin = layout_.Origin(selection_);
  // The pointer follows the selection, so the next real movement starts from the chosen cell. An
  // origin of (256, 192) parks it at (306, 242); parked_ is set before the call so the resulting
  // mouse message is ignored.
  parked_ = {origin.x + 50, origin.y + 50};
  SetCursorPos(parked_.x, parked_.y);
}

void CPreviewFrame::Select(int cell) {
  if (closing_ || cell == selection_) return;
  selection_ = cell;
  InvalidateRect(Handle(), nullptr, FALSE);
}

void CPreviewFrame::OnCellTimer() {
  if (closing_ || busy_) return;
  // A window timer repeats until killed. Stopping it here makes the tick a single shot, and the
  // outcomes below set the next one.
  KillTimer(Handle(), kCellTimerId);
  busy_ = true;
  SetFocus(Handle());
  Cell& live = cells_[static_cast<size_t>(cycle_.Live())];
  // A retry after a failed tune keeps the still taken before it: the tuner has left the
  // live program since, and a new picture would be none.
  if (!retrying_) {
    live.still.clear();
    live.name = live_name_;
    if (live_audio_only_) {
      live.show = CellShow::kRadio;
    } else {
      live.show = host_.SaveSnapshot(&live.still) ? CellShow::kStill : CellShow::kNoSignal;
    }
  }
  const int next = cycle_.NextCell();
  // Marked before the tune, since a paint handled while tuning has to find the cell in this state
  // already.
  cells_[static_cast<size_t>(next)].show = CellShow::kTuning;
  InvalidateRect(Handle(), nullptr, FALSE);
  bool audio_only = false;
  // The results go into locals so that a failed tune leaves live_name_ and live_audio_only_
  // untouched.
  std::string name;
  const int row = host_.NextPreviewProgram(&audio_only, &name);
  // The preview can end while the tune runs. End has then killed the timers and dropped the
  // stills, so nothing may be set up again.
  if (closing_) return;
  if (row == 0) {
    // The cell says so until the retry (the tune may have pumped the "Tuning..." paint).
    cells_[static_cast<size_t>(next)].show = CellShow::kFailed;
    InvalidateRect(Handle(), nullptr, FALSE);
    SetTimer(Handle(), kCellTimerId, kMosaicRetryMs);
    retrying_ = true;
    busy_ = false;
    return;
  }
  retrying_ = false;
  // From here Live() is the newly tuned cell, which OnSettled depends on when it places the video.
  cycle_.Advance(row);
  live_name_ = name;
  live_audio_only_ = audio_only;
  labels_[static_cast<size_t>(next)]->SetRow(row);
  const RECT video = layout_.VideoRect(next);
  // The rectangle has no width or height, so the picture of the new program gets no area until
  // OnSettled passes the full one. A radio program never gets there.
  host_.PlaceVideo(Handle(), {video.left, video.top, video.left, video.top});
  if (audio_only) {
    cells_[static_cast<size_t>(next)].show = CellShow::kLiveRadio;
    busy_ = false;
    SetTimer(Handle(), kCellTimerId, kMosaicCellMs);
  } else {
    // The video settles for a second before it is placed; the UI thread never sleeps.
    SetTimer(Handle(), kSettleTimerId, kMosaicSettleMs);
  }
}

void CPreviewFrame::OnSettled() {
  KillTimer(Handle(), kSettleTimerId);
  if (closing_) return;
  // An empty cell paints nothing inside its border, which leaves the area to the live video.
  cells_[static_cast<size_t>(cycle_.Live())].show = CellShow::kEmpty;
  host_.PlaceVideo(Handle(), layout_.VideoRect(cycle_.Live()));
  busy_ = false;
  SetTimer(Handle(), kCellTimerId, kMosaicCellMs);
  InvalidateRect(Handle(), nullptr, FALSE);
}

void CPreviewFrame::End(bool picked, int cell) {
  if (closing_) return;
  KillTimer(Handle(), kCellTimerId);
  KillTimer(Handle(), kSettleTimerId);
  // Set before the capture is released and the windows are hidden, because those calls send
  // messages. WM_KILLFOCUS, for one, would otherwise take the focus straight back.
  closing_ = true;
  ReleaseCapture();
  for (Cell& c : cells_) c.still.clear();
  // Kept for the next Create, which looks at it when it decides on the first selection.
  highlighted_ = selection_;
  for (auto& label : labels_) ShowWindow(label->Handle(), SW_HIDE);
  ShowWindow(Handle(), SW_HIDE);
  ShowCursor(TRUE);
  // The TV window ends the preview, tunes the pick after its lock check and destroys us.
  host_.EndPreview(picked ? cycle_.RowOfCell(cell) : 0);
}

void CPreviewFrame::PaintCell(HDC dc, int cell) {
  const POINT o = layout_.Origin(cell);
  const int w = layout_.CellWidth(), h = layout_.CellHeight();
  // A raised border and an inner frame 8 and 6 pixels in.
  Line(dc, o.x, o.y, o.x + w - 1, o.y, RGB(255, 255, 255));
  Line(dc, o.x, o.y, o.x, o.y + h - 1, RGB(255, 255, 255));
  Line(dc, o.x, o.y + h - 1, o.x + w - 1, o.y + h - 1, RGB(0, 0, 0));
  Line(dc, o.x + w - 1, o.y, o.x + w - 1, o.y + h - 1, RGB(0, 0, 0));
  Line(dc, o.x + 6, o.y + 4, o.x + w - 8, o.y + 4, RGB(0, 0, 0));
  Line(dc, o.x + 6, o.y + 4, o.x + 6, o.y + h - 6, RGB(0, 0, 0));
  const Cell& c = cells_[static_cast<size_t>(cell)];
  const RECT video = layout_.VideoRect(cell);
  switch (c.show) {
    case CellShow::kEmpty:
      break;
    case CellShow::kTuning:
    case CellShow::kFailed:
      Fill(dc, layout_.TuningRect(cell), kBlue);
      Text(dc, "Tuning...", layout_.TuningRect(cell), o.y + h / 3, 20, kGreen);
      if (c.show == CellShow::kFailed) Text(dc, "Fail, Try  next", layout_.TuningRect(cell), o.y + h / 2, 20, kRed);
      break;
    case CellShow::kStill: {
      constexpr size_t kPixels = 14 + sizeof(BITMAPINFOHEADER);
      // The pixels are read from byte 54, that is 14 for the file header plus 40 for the info
      // header. The still must therefore have no colour table; one of 54 bytes or fewer shows just
      // its name.
      if (c.still.size() > kPixels) {
        // The file's header lies at offset 14, not aligned for the structure: copied out.
        BITMAPINFO info{};
        std::memcpy(&info.bmiHeader, c.still.data() + 14, sizeof info.bmiHeader);
        StretchDIBits(dc, video.left, video.top, video.right - video.left, video.bottom - video.top, 0, 0,
                      info.bmiHeader.biWidth, info.bmiHeader.biHeight, c.still.data() + kPixels, &info, DIB_RGB_COLORS,
                      SRCCOPY);
      }
      Text(dc, c.name, video, o.y + h / 2, 16, kGreen);
      break;
    }
    case CellShow::kRadio:
    case CellShow::kNoSignal:
      Fill(dc, layout_.NoPictureRect(cell), kBlue);
      Text(dc, c.show == CellShow::kRadio ? "RADIO" : "NO SIGNAL", layout_.NoPictureRect(cell), o.y + h / 2 - 20, 20,
           kRed);
      Text(dc, c.name, video, o.y + h / 2, 16, kGreen);
      break;
    case CellShow::kLiveRadio:
      Fill(dc, layout_.NoPictureRect(cell), kBlue);
      Text(dc, "RADIO", layout_.NoPictureRect(cell), o.y + h / 2 - 20, 40, kRed);
      break;
  }
  // Drawn last so that no cell content covers it. Unselected cells get the frame in the background
  // grey.
  Frame(dc, layout_.SelectionFrame(cell), cell == selection_ ? kRed : kGrey);
}

void CPreviewFrame::Paint(HDC dc) {
  RECT client{};
  GetClientRect(Handle(), &client);
  Fill(dc, client, kGrey);
  for (int cell = 0; cell < kMosaicCells; ++cell) PaintCell(dc, cell);
}

LRESULT CPreviewFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Paint fills the whole client area itself, so the default erase would just add flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      const HDC dc = BeginPaint(Handle(), &paint);
      Paint(dc);
      EndPaint(Handle(), &paint);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kCellTimerId) OnCellTimer();
      if (wParam == kSettleTimerId) OnSettled();
      return 0;
    case WM_KEYDOWN:
      if (!closing_) OnKey(wParam);
      return 0;
    case WM_MOUSEMOVE: {
      const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (!closing_ && (at.x != parked_.x || at.y != parked_.y)) Select(layout_.CellAt(at.x, at.y));
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      // The cell under the pointer is picked, which need not be the selected one.
      if (!closing_) End(true, layout_.CellAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_RBUTTONDOWN:
      End(false, 0);
      return 0;
    case WM_KILLFOCUS:
      // While the preview runs it takes the focus back, so that the keys keep arriving here.
      if (!closing_) SetFocus(Handle());
      return 0;
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

}  // namespace zun::guide
