/*
 * Turns mouse and window messages on the bars into docking, floating, sizing and hiding. A bar
 * recognises the gesture and calls its BarDock, which changes the bar's side, sizes or visibility
 * and asks for a relayout; Layout then runs the docking geometry and moves the windows. The order
 * of the dock's entries is the order of bars within a row. A floating bar is a child of its own
 * MiniFrame, which reports size and position back to it. The folder-list and preview bars supply
 * the content window that fills the client part.
 */
#include "album/docking_bars.h"

#include <QCursor>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "album/bars.h"
#include "album/main_frame.h"
#include "album/preview.h"
#include "ui/menu.h"
#include "ui/user.h"

namespace zun::album {
namespace {

constexpr COLORREF kButtonText = RGB(0, 0, 0);
// The gripper's two raised lines: 3 pixels wide, 3 pixels apart.
constexpr int kGripLine = 3;
// Counted from the start of one line to the start of the next, so the two lines begin 2 and 5
// pixels into the gripper.
constexpr int kGripGap = 3;
// How far the mouse moves before a press on a bar becomes a drag of it.
constexpr int kDragThreshold = 4;
// How near a side of the frame a dropped bar docks there.
constexpr int kDockSnap = 32;
// The preview's picture sits this far inside its window.
constexpr int kPreviewInset = 5;

// The macros keep the sign: with the mouse captured, points left of or above the window are
// negative.
POINT PointOf(LPARAM lParam) {
  return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// Drags are measured in screen coordinates because the bar's own origin can move while it is being
// sized.
POINT ScreenPoint(HWND hwnd, POINT point) {
  ClientToScreen(hwnd, &point);
  return point;
}

void SetShape(HWND hwnd, Qt::CursorShape shape) {
  if (QWidget* widget = zun::ui::WidgetOf(hwnd)) widget->setCursor(QCursor(shape));
}

Qt::CursorShape ShapeOf(BarHit hit) {
  switch (hit) {
    case BarHit::Left:
    case BarHit::Right:
      return Qt::SizeHorCursor;
    case BarHit::Top:
    case BarHit::Bottom:
      return Qt::SizeVerCursor;
    default:
      return Qt::ArrowCursor;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The small frame of a floating bar.

class CSizingControlBarG::MiniFrame : public zun::ui::Window {
 public:
  // The bar owns this frame through mini_frame_, so the reference holds for the frame's life.
  explicit MiniFrame(CSizingControlBarG& bar) : bar_(bar) {}
  // Destroyed here because, once the base destructor runs, virtual calls no longer reach this
  // class's WindowProc.
  ~MiniFrame() override { Destroy(); }

  bool Create(HWND owner, POINT at, SIZE size) {
    zun::ui::WindowParams params;
    params.title = bar_.BarTitle();
    params.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    params.ex_style = WS_EX_TOOLWINDOW;
    params.parent = owner;
    params.x = at.x;
    params.y = at.y;
    params.width = size.cx;
    params.height = size.cy;
    params.background = kBarFace;
    return zun::ui::Window::Create(params);
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_SIZE:
        // While Float is still creating the frame, the bar belongs to the main frame, and this
        // test keeps the early sizes away from it.
        if (bar_.Handle() != nullptr && GetParent(bar_.Handle()) == Handle()) {
          const SIZE size{LOWORD(lParam), HIWORD(lParam)};
          // An empty size is passed on to the bar but not remembered, so the last usable floating
          // size survives.
          if (size.cx > 0 && size.cy > 0) {
            bar_.sizes_.floating =
                SIZE{std::max(size.cx, BarSizes::kMinFloat.cx), std::max(size.cy, BarSizes::kMinFloat.cy)};
          }
          MoveWindow(bar_.Handle(), 0, 0, size.cx, size.cy, TRUE);
        }
        return 0;
      case WM_MOVE: {
        RECT window;
        GetWindowRect(Handle(), &window);
        // Held in screen coordinates, the form Float takes and SaveLayout stores.
        bar_.float_position_ = POINT{window.left, window.top};
        return 0;
      }
      case WM_CLOSE:
        // The floating frame's close hides the bar.
        if (bar_.Dock() != nullptr) bar_.Dock()->Show(bar_, false);
        // The base class is not called, so the close request ends here with the bar still
        // floating, and Show can bring the frame back.
        return 0;
      default:
        return zun::ui::Window::WindowProc(message, wParam, lParam);
    }
  }

 private:
  CSizingControlBarG& bar_;
};

// ---------------------------------------------------------------------------------------
// The sizing bar.

CSizingControlBarG::CSizingControlBarG(int id, std::string title) : id_(id), title_(std::move(title)) {}

CSizingControlBarG::~CSizingControlBarG() {
  // The bar goes before its floating frame.
  Destroy();
  // A window takes its children with it when it is destroyed, and a floating bar is a child of
  // this frame.
  mini_frame_.reset();
}

bool CSizingControlBarG::CreateBar(BarDock& dock, HWND frame) {
  // Set before the window exists, so that handlers reached during creation already find the dock.
  // The pointer is not owned.
  dock_ = &dock;
  zun::ui::WindowParams params = ChildWindowParams(frame, id_, sizes_.vert.cx, sizes_.vert.cy, WS_CLIPCHILDREN);
  params.background = kBarFace;
  return zun::ui::Window::Create(params);
}

// Null while docked: Float makes the small frame and Dock drops it.
HWND CSizingControlBarG::FloatingFrame() const {
  return mini_frame_ ? mini_frame_->Handle() : nullptr;
}

// Keeps the edges as well as the parts, because WM_SIZE brings a size alone and recomputes the
// parts from edges_.
void CSizingControlBarG::SetParts(SIZE size, DockSide side, unsigned edges) {
  edges_ = edges;
  parts_ = ComputeBarFrame(size, side, edges, true);
}

void CSizingControlBarG::FitContent() {
  HWND content = Content();
  // A derived bar has no content until its child window is made, and sizes can arrive before that.
  if (content == nullptr) return;
  const RECT& client = parts_.client;
  MoveWindow(content, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
}

void CSizingControlBarG::Paint() {
  PAINTSTRUCT paint;
  HDC hdc = BeginPaint(Handle(), &paint);
  RECT window;
  GetClientRect(Handle(), &window);
  FillBarFace(hdc, window);
  for (int i = 0; i < 4; ++i) {
    if ((parts_.edges & (1u << i)) != 0) DrawBarEdge(hdc, parts_.edge[i], false);
  }
  // A floating bar has no gripper, and so no lines or close button are drawn for it.
  if (!IsRectEmpty(&parts_.gripper)) {
    const RECT& g = parts_.gripper;
    const RECT& c = parts_.close;
    if (IsHorizontal(side_)) {
      // Down the gripper below the close button.
      for (int line = 0; line < 2; ++line) {
        const LONG x = g.left + 2 + line * kGripGap;
        DrawBarEdge(hdc, RECT{x, c.bottom + 2, x + kGripLine, g.bottom}, false);
      }
    } else {
      // Along the gripper up to the close button.
      for (int line = 0; line < 2; ++line) {
        const LONG y = g.top + 2 + line * kGripGap;
        DrawBarEdge(hdc, RECT{g.left, y, c.left - 2, y + kGripLine}, false);
      }
    }
    // The button's border appears only under the mouse or while pressed; the cross is drawn either
    // way.
    if (close_pushed_ || close_hovered_) DrawBarEdge(hdc, c, close_pushed_);
    // The close glyph: a cross 2 pixels inside the button.
    HPEN pen = CreatePen(PS_SOLID, 1, kButtonText);
    HGDIOBJ old = SelectObject(hdc, pen);
    // A pressed button's cross moves one pixel right and down.
    const int shift = close_pushed_ ? 1 : 0;
    MoveToEx(hdc, c.left + 3 + shift, c.top + 3 + shift, nullptr);
    LineTo(hdc, c.right - 3 + shift, c.bottom - 3 + shift);
    MoveToEx(hdc, c.right - 4 + shift, c.top + 3 + shift, nullptr);
    LineTo(hdc, c.left + 2 + shift, c.bottom - 2 + shift);
    // The old pen goes back first, since a pen must not be deleted while it is selected.
    SelectObject(hdc, old);
    DeleteObject(pen);
  }
  EndPaint(Handle(), &paint);
}

// Starts one of three gestures: pressing close, sizing an edge, or moving the bar. Each takes the
// capture so that its release arrives here even outside the bar.
void CSizingControlBarG::OnButtonDown(POINT point) {
  const BarHit hit = parts_.HitTest(point);
  drag_start_ = ScreenPoint(Handle(), point);
  if (hit == BarHit::Close) {
    close_pushed_ = true;
    SetCapture(Handle());
    InvalidateRect(Handle(), nullptr, FALSE);
    return;
  }
  if (hit != BarHit::Client) {
    // This return keeps sizing_ from being set without a dock, which OnMouseMove relies on when it
    // uses dock_ unchecked.
    if (Floating() || dock_ == nullptr) return;
    sizing_ = true;
    tracking_ = hit;
    // The dock must record the starting sizes before the first move is tracked.
    dock_->BeginSizing(*this);
    SetCapture(Handle());
    return;
  }
  // Nothing moves yet: OnButtonUp decides from the distance whether this was a drag or a plain
  // click.
  moving_ = true;
  SetCapture(Handle());
}

// A double click on the gripper also counts, since HitTest reports it as Client.
void CSizingControlBarG::OnDoubleClick(POINT point) {
  if (parts_.HitTest(point) == BarHit::Client && dock_ != nullptr) dock_->ToggleFloating(*this);
}

void CSizingControlBarG::OnMouseMove(POINT point, bool left_down) {
  const POINT screen = ScreenPoint(Handle(), point);
  if (sizing_) {
    // Passes the whole distance since the press, not the step since the last move; TrackSizing
    // starts again from the recorded sizes each time.
    dock_->TrackSizing(*this, tracking_, screen.x - drag_start_.x, screen.y - drag_start_.y);
    return;
  }
  const BarHit hit = parts_.HitTest(point);
  const bool pushed = close_pushed_ && hit == BarHit::Close && left_down;
  const bool hovered = hit == BarHit::Close && !left_down;
  // With no button held, pushed is false, so a press whose release did not arrive is dropped here.
  if (GetCapture() == Handle() && close_pushed_ != pushed && !left_down) close_pushed_ = false;
  if (hovered != close_hovered_) {
    close_hovered_ = hovered;
    InvalidateRect(Handle(), nullptr, FALSE);
  }
  // During a move the cursor stays as it was, whatever edge it passes over.
  if (!moving_) SetShape(Handle(), Floating() ? Qt::ArrowCursor : ShapeOf(hit));
}

// The sizes are already in the bars by now; apply adds a last relayout.
void CSizingControlBarG::EndTracking(bool apply) {
  if (!sizing_) return;
  // Cleared before the capture is released, because the release brings WM_CAPTURECHANGED, which
  // calls this method again; the test above then ends that second call.
  sizing_ = false;
  if (GetCapture() == Handle()) ReleaseCapture();
  if (apply && dock_ != nullptr) dock_->Relayout();
}

void CSizingControlBarG::OnButtonUp(POINT point) {
  const POINT screen = ScreenPoint(Handle(), point);
  if (close_pushed_) {
    close_pushed_ = false;
    if (GetCapture() == Handle()) ReleaseCapture();
    InvalidateRect(Handle(), nullptr, FALSE);
    // Letting go anywhere else cancels the press.
    if (parts_.HitTest(point) == BarHit::Close && dock_ != nullptr) dock_->Show(*this, false);
    return;
  }
  if (sizing_) {
    EndTracking(true);
    return;
  }
  if (moving_) {
    // The capture change that follows would clear this flag too, so the rest of the block works
    // from local values.
    moving_ = false;
    if (GetCapture() == Handle()) ReleaseCapture();
    // Either axis is enough: 4 pixels across and none down is a drag, 3 and 3 is not.
    const bool dragged =
        std::abs(screen.x - drag_start_.x) >= kDragThreshold || std::abs(screen.y - drag_start_.y) >= kDragThreshold;
    if (!dragged || dock_ == nullptr) return;
    const DockSide target = dock_->DropTarget(screen);
    if (target == DockSide::Floating) {
      // The small frame's top left corner is placed at the mouse.
      dock_->Float(*this, screen);
    } else {
      dock_->Dock(*this, target);
    }
  }
}

LRESULT CSizingControlBarG::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: {
      const SIZE size{LOWORD(lParam), HIWORD(lParam)};
      // A docked bar is recomputed with the edges the dock last gave it; a floating one has none,
      // as its frame does the sizing.
      SetParts(size, Floating() ? DockSide::Floating : side_, Floating() ? 0 : edges_);
      FitContent();
      InvalidateRect(Handle(), nullptr, TRUE);
      OnResized();
      return 0;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_LBUTTONDOWN:
      OnButtonDown(PointOf(lParam));
      return 0;
    case WM_LBUTTONDBLCLK:
      OnDoubleClick(PointOf(lParam));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(PointOf(lParam), (wParam & MK_LBUTTON) != 0);
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(PointOf(lParam));
      return 0;
    case WM_RBUTTONDOWN:
      // The right button ends a sizing early and keeps the size reached so far.
      EndTracking(true);
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture keeps a sizing's result but abandons a move, so the bar is not dropped
      // anywhere.
      EndTracking(true);
      moving_ = false;
      return 0;
    case WM_MOUSELEAVE:
      if (close_hovered_) {
        close_hovered_ = false;
        InvalidateRect(Handle(), nullptr, FALSE);
      }
      return 0;
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------------------
// The dock.

BarDock::Entry* BarDock::Find(const CSizingControlBarG& bar) {
  for (Entry& entry : bars_) {
    if (entry.bar == &bar) return &entry;
  }
  return nullptr;
}

const BarDock::Entry* BarDock::Find(const CSizingControlBarG& bar) const {
  return const_cast<BarDock*>(this)->Find(bar);
}

// Bars start visible and join the end of the list. The dock does not own them and lays nothing out
// here.
void BarDock::Add(CSizingControlBarG& bar, DockSide side) {
  bar.side_ = side;
  bars_.push_back(Entry{&bar, true});
}

// Gives the visible docked bars of a side in list order. Layout and BeginSizing both use it, so
// they agree on who is next to whom.
std::vector<CSizingControlBarG*> BarDock::Row(DockSide side) const {
  std::vector<CSizingControlBarG*> row;
  for (const Entry& entry : bars_) {
    if (entry.visible && !entry.bar->Floating() && entry.bar->side_ == side) row.push_back(entry.bar);
  }
  return row;
}

RECT BarDock::Layout(const RECT& area) {
  // Kept for DropTarget, which measures against the whole docking area and not the view left over.
  area_ = area;
  std::vector<DockRow> rows;
  for (DockSide side : {DockSide::Top, DockSide::Bottom, DockSide::Left, DockSide::Right}) {
    DockRow row;
    row.side = side;
    // The row holds pointers to the bars' own sizes, so the bars must outlive the LayoutDocks
    // call.
    for (CSizingControlBarG* bar : Row(side)) row.bars.emplace_back(bar->Id(), &bar->sizes_);
    if (!row.bars.empty()) rows.push_back(std::move(row));
  }
  const DockLayoutResult result = LayoutDocks(area, rows);
  for (const DockedPlacement& placement : result.bars) {
    for (Entry& entry : bars_) {
      // Placements are matched by id, so two bars in one dock must not share one.
      if (entry.bar->Id() != placement.id) continue;
      CSizingControlBarG& bar = *entry.bar;
      const RECT& r = placement.rect;
      // Must come before MoveWindow: the WM_SIZE it causes recomputes the parts from the edges
      // stored here.
      bar.SetParts(SIZE{r.right - r.left, r.bottom - r.top}, bar.side_, placement.edges);
      MoveWindow(bar.Handle(), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
      // A bar can gain or lose an edge without changing size, and then MoveWindow may send no
      // WM_SIZE to refit the content.
      bar.FitContent();
      InvalidateRect(bar.Handle(), nullptr, TRUE);
    }
  }
  return result.view;
}

void BarDock::Show(CSizingControlBarG& bar, bool show) {
  Entry* entry = Find(bar);
  if (entry == nullptr) return;
  // Set before the relayout, since Row reads it to decide who takes space.
  entry->visible = show;
  // For a floating bar the frame is shown or hidden, and the bar inside goes with it.
  if (bar.Floating()) {
    ShowWindow(bar.FloatingFrame(), show ? SW_SHOWNA : SW_HIDE);
  } else {
    ShowWindow(bar.Handle(), show ? SW_SHOWNA : SW_HIDE);
  }
  bar.OnShown(show);
  Relayout();
}

bool BarDock::Visible(const CSizingControlBarG& bar) const {
  const Entry* entry = Find(bar);
  return entry != nullptr && entry->visible;
}

// Gives a docked bar a small frame at the point, or moves the frame it already has. The bar's
// side_ is left alone, so ToggleFloating can return it there.
void BarDock::Float(CSizingControlBarG& bar, POINT screen) {
  Entry* entry = Find(bar);
  if (entry == nullptr) return;
  const SIZE size = bar.sizes_.floating;
  if (!bar.Floating()) {
    auto mini = std::make_unique<CSizingControlBarG::MiniFrame>(bar);
    // On failure the bar is still docked and nothing has changed.
    if (!mini->Create(frame_, screen, size)) return;
    // Stored before the bar is moved, so that the sizes that follow are handled as those of a
    // floating bar.
    bar.mini_frame_ = std::move(mini);
    SetParent(bar.Handle(), bar.mini_frame_->Handle());
    RECT client;
    GetClientRect(bar.mini_frame_->Handle(), &client);
    bar.SetParts(SIZE{client.right, client.bottom}, DockSide::Floating, 0);
    MoveWindow(bar.Handle(), 0, 0, client.right, client.bottom, TRUE);
    // The bar's own window may have been hidden while docked. From here its frame decides whether
    // it is seen.
    ShowWindow(bar.Handle(), SW_SHOWNA);
  } else {
    SetWindowPos(bar.FloatingFrame(), nullptr, screen.x, screen.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  bar.float_position_ = screen;
  if (entry->visible) ShowWindow(bar.FloatingFrame(), SW_SHOWNA);
  Relayout();
}

void BarDock::Dock(CSizingControlBarG& bar, DockSide side) {
  Entry* entry = Find(bar);
  if (entry == nullptr || side == DockSide::Floating) return;
  // A copy, because the erase below leaves the pointer aimed at another entry or past the end.
  const Entry moved = *entry;
  if (bar.Floating()) {
    // The bar has to leave the small frame before that is destroyed, or its window would go with
    // it.
    SetParent(bar.Handle(), frame_);
    bar.mini_frame_.reset();
  }
  bar.side_ = side;
  // The bar joins the end of the side's row.
  bars_.erase(bars_.begin() + (entry - bars_.data()));
  bars_.push_back(moved);
  // While floating, showing and hiding acted on the frame, so the bar's own window must now be
  // brought into line.
  ShowWindow(bar.Handle(), moved.visible ? SW_SHOWNA : SW_HIDE);
  Relayout();
}

void BarDock::ToggleFloating(CSizingControlBarG& bar) {
  if (bar.Floating()) {
    // side_ still holds the side it was last docked on. It rejoins that row at the end, not at its
    // old place.
    Dock(bar, bar.side_);
    return;
  }
  POINT at = bar.float_position_;
  // Zero for both means no position is known yet, so the bar floats where it stands now. A stored
  // position of exactly 0, 0 is treated the same way.
  if (at.x == 0 && at.y == 0) {
    RECT window;
    GetWindowRect(bar.Handle(), &window);
    at = POINT{window.left, window.top};
  }
  Float(bar, at);
}

// Gives Floating both for a point outside the area and for one in its middle. Left and right are
// tested first, so 10 pixels from both the left and the top docks left.
DockSide BarDock::DropTarget(POINT screen) const {
  POINT point = screen;
  ScreenToClient(frame_, &point);
  if (!PtInRect(&area_, point)) return DockSide::Floating;
  if (point.x - area_.left < kDockSnap) return DockSide::Left;
  if (area_.right - point.x < kDockSnap) return DockSide::Right;
  if (point.y - area_.top < kDockSnap) return DockSide::Top;
  if (area_.bottom - point.y < kDockSnap) return DockSide::Bottom;
  return DockSide::Floating;
}

void BarDock::BeginSizing(CSizingControlBarG& bar) {
  start_sizes_.clear();
  start_lengths_.clear();
  for (const Entry& entry : bars_) start_sizes_.emplace_back(entry.bar, entry.bar->sizes_);
  for (CSizingControlBarG* member : Row(bar.side_)) {
    RECT window;
    GetWindowRect(member->Handle(), &window);
    // The length on screen is measured because it can differ from the stored size: the last bar of
    // a row is stretched or cut to fit.
    const int length = IsHorizontal(bar.side_) ? window.right - window.left : window.bottom - window.top;
    start_lengths_.emplace_back(member, length);
  }
}

void BarDock::TrackSizing(CSizingControlBarG& bar, BarHit edge, int dx, int dy) {
  // dx and dy count from the press, so each call begins from the recorded sizes; otherwise the
  // movement would be added again with every mouse message.
  for (auto& [member, sizes] : start_sizes_) member->sizes_ = sizes;
  const DockSide side = bar.side_;
  const bool horizontal = IsHorizontal(side);
  const SIZE minimum = BarSizes::Minimum(side);
  // The outer edge faces the view and changes the row's thickness. The others lie between two bars
  // and change their lengths.
  const bool outer =
      (side == DockSide::Left && edge == BarHit::Right) || (side == DockSide::Right && edge == BarHit::Left) ||
      (side == DockSide::Top && edge == BarHit::Bottom) || (side == DockSide::Bottom && edge == BarHit::Top);
  if (outer) {
    // The delta is positive when the row grows. For a bar on the right, dragging its left edge by
    // dx = -20 makes it 20 thicker.
    const int delta = side == DockSide::Left ? dx : side == DockSide::Right ? -dx : side == DockSide::Top ? dy : -dy;
    const SIZE& start = bar.sizes_.For(side);
    const int thickness = TrackedSize(horizontal ? start.cy : start.cx, delta, horizontal ? minimum.cy : minimum.cx);
    // The bars of a row keep one thickness.
    for (CSizingControlBarG* member : Row(side)) {
      // LayoutDocks takes the thickest bar of the row, so shrinking one bar alone would have no
      // effect.
      SIZE& size = member->sizes_.For(side);
      (horizontal ? size.cy : size.cx) = thickness;
    }
  } else {
    // An edge toward a neighbour in the row: the two share the change.
    std::size_t index = 0;
    while (index < start_lengths_.size() && start_lengths_[index].first != &bar) ++index;
    // The bar was not in the row when sizing began.
    if (index == start_lengths_.size()) return;
    const bool toward_next = edge == (horizontal ? BarHit::Right : BarHit::Bottom);
    if (!toward_next && index == 0) return;
    // Names the bar before the boundary, so one boundary gives one pair from either side. In a
    // vertical row, the top edge of bar 1 gives bars 0 and 1, its bottom edge bars 1 and 2.
    const std::size_t first = toward_next ? index : index - 1;
    if (first + 1 >= start_lengths_.size()) return;
    const int min_length = horizontal ? minimum.cx : minimum.cy;
    const auto [a, b] = ShareWithNeighbour(start_lengths_[first].second, start_lengths_[first + 1].second,
                                           horizontal ? dx : dy, min_length, min_length);
    // Both new lengths are written, and their sum is unchanged, so the drag moves one boundary.
    SIZE& size_a = start_lengths_[first].first->sizes_.For(side);
    SIZE& size_b = start_lengths_[first + 1].first->sizes_.For(side);
    (horizontal ? size_a.cx : size_a.cy) = a;
    (horizontal ? size_b.cx : size_b.cy) = b;
  }
  Relayout();
}

void BarDock::SaveSizes(const std::string& name) const {
  for (const Entry& entry : bars_) entry.bar->SaveState(name);
}

// Entries are written in list order, which is how the order within each row reaches the profile.
void BarDock::SaveLayout(const std::string& name) const {
  std::vector<BarPlacement> placements;
  for (const Entry& entry : bars_) {
    BarPlacement placement;
    placement.id = entry.bar->Id();
    placement.side = entry.bar->side_;
    placement.visible = entry.visible;
    placement.floating = entry.bar->Floating();
    placement.float_position = entry.bar->float_position_;
    placements.push_back(placement);
  }
  SaveDockLayout(name, placements);
}

bool BarDock::LoadState(const std::string& sizes_name, const std::string& layout_name) {
  // Sizes are read first because Float below uses the floating size. They stay loaded even when
  // the layout is refused and this returns false.
  for (const Entry& entry : bars_) entry.bar->LoadState(sizes_name);
  std::vector<int> ids;
  for (const Entry& entry : bars_) ids.push_back(entry.bar->Id());
  const auto layout = LoadDockLayout(layout_name, ids);
  if (!layout) return false;
  std::vector<Entry> ordered;
  for (const BarPlacement& placement : *layout) {
    auto entry = std::find_if(bars_.begin(), bars_.end(), [&](const Entry& e) { return e.bar->Id() == placement.id; });
    if (entry == bars_.end()) continue;
    entry->bar->side_ = placement.side;
    ordered.push_back(Entry{entry->bar, placement.visible});
    // Taking the entry out means a saved id can match once, and what is left in bars_ are bars the
    // layout does not mention.
    bars_.erase(entry);
  }
  // Those bars keep their side and visibility and follow the saved ones.
  ordered.insert(ordered.end(), bars_.begin(), bars_.end());
  bars_ = std::move(ordered);
  // A second pass, since Float and Show look bars up in bars_ and relayout, which needs the
  // complete list. Neither adds or removes entries, so the loop stays valid.
  for (const BarPlacement& placement : *layout) {
    for (Entry& entry : bars_) {
      if (entry.bar->Id() != placement.id) continue;
      if (placement.floating) Float(*entry.bar, placement.float_position);
      if (!entry.visible) Show(*entry.bar, false);
    }
  }
  Relayout();
  return true;
}

// ---------------------------------------------------------------------------------------
// The folder-list bar.

HWND CFolderListBar::Content() const {
  return dialog_ != nullptr ? dialog_->Handle() : nullptr;
}

void CFolderListBar::OnResized() {
  // Saves the sizes of every bar in the dock, not just this one, because one drag can change
  // several.
  if (Dock() != nullptr) Dock()->SaveSizes(kCurrentLayout);
}

void CFolderListBar::OnShown(bool) {
  // Runs on hiding as well as showing, before Show's relayout, so that layout uses the sizes read
  // here.
  LoadState(kCurrentLayout);
}

// ---------------------------------------------------------------------------------------
// The preview bar.

class CPreviewBar::PictureView : public zun::ui::Window {
 public:
  explicit PictureView(CPreviewBar& bar) : bar_(bar) {}
  ~PictureView() override { Destroy(); }

  // The size is a placeholder until the bar's FitContent sets the real one.
  bool Create(HWND parent) { return zun::ui::Window::Create(ChildWindowParams(parent, 0, 100, 100)); }
  void ResetPan() { pan_x_ = pan_y_ = 0; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC hdc = BeginPaint(Handle(), &paint);
        RECT client;
        GetClientRect(Handle(), &client);
        RECT destination = client;
        InflateRect(&destination, -kPreviewInset, -kPreviewInset);
        Painter().DrawPicture(hdc, client, destination, static_cast<ZoomCode>(ReadPreviewSize()), pan_x_, pan_y_, true,
                              bar_.frame_.Options().fill_image);
        // The pan step is used up by the paint.
        pan_x_ = pan_y_ = 0;
        EndPaint(Handle(), &paint);
        return 0;
      }
      case WM_LBUTTONDOWN: {
        const POINT point = PointOf(lParam);
        // A press beside the picture goes to the bar, which takes the capture, so the margin
        // around the picture drags the bar.
        if (!Painter().HitRect(point)) {
          bar_.OnButtonDown(ToBar(point));
          return 0;
        }
        SetShape(Handle(), Qt::ClosedHandCursor);
        dragging_ = true;
        pan_x_ = pan_y_ = 0;
        last_ = point;
        SetCapture(Handle());
        return 0;
      }
      case WM_MOUSEMOVE: {
        const POINT point = PointOf(lParam);
        // Pans while the left button alone is held; with another one down the move just updates
        // the cursor.
        if (dragging_ && (wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == MK_LBUTTON) {
          Painter().SetReload(false);
          SetShape(Handle(), Qt::ClosedHandCursor);
          const PanStep step = PanStepOf(last_, point);
          // Steps add up because several moves can arrive before one paint.
          pan_x_ += step.x;
          pan_y_ += step.y;
          last_ = point;
          InvalidateRect(Handle(), nullptr, FALSE);
        } else {
          SetShape(Handle(), Painter().HitRect(point) ? Qt::OpenHandCursor : Qt::ArrowCursor);
        }
        return 0;
      }
      case WM_LBUTTONUP:
        if (dragging_) {
          dragging_ = false;
          if (GetCapture() == Handle()) ReleaseCapture();
          if (Painter().HitRect(PointOf(lParam))) SetShape(Handle(), Qt::OpenHandCursor);
        }
        return 0;
      case WM_LBUTTONDBLCLK: {
        const POINT point = PointOf(lParam);
        if (Painter().HitRect(point)) {
          bar_.frame_.View().ShowViewer();
        } else {
          bar_.OnDoubleClick(ToBar(point));
        }
        return 0;
      }
      case WM_RBUTTONDOWN: {
        POINT at = PointOf(lParam);
        ClientToScreen(Handle(), &at);
        HMENU menu = bar_.BuildMenu();
        // TPM_RETURNCMD hands back the chosen id instead of sending WM_COMMAND; 0 means nothing
        // was chosen.
        const UINT command = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, Handle(), nullptr));
        DestroyMenu(menu);
        if (command != 0) bar_.OnMenuCommand(command);
        return 0;
      }
      default:
        return zun::ui::Window::WindowProc(message, wParam, lParam);
    }
  }

 private:
  // The browser's painter (the view is made after the bars, so it is asked for each time).
  CPicPainter& Painter() const { return bar_.frame_.View().Painter(); }
  // The bar's handlers expect points in its own client coordinates, and this view is offset inside
  // it.
  POINT ToBar(POINT point) const {
    MapWindowPoints(Handle(), bar_.Handle(), &point, 1);
    return point;
  }

  CPreviewBar& bar_;
  int pan_x_ = 0;
  int pan_y_ = 0;
  bool dragging_ = false;
  POINT last_{};
};

CPreviewBar::CPreviewBar(CMainFrame& frame, std::string title)
    : CSizingControlBarG(kPreviewBarId, std::move(title)), frame_(frame) {}

CPreviewBar::~CPreviewBar() {
  // The view goes first: it is a child of the bar's window and holds a reference to the bar.
  view_.reset();
  Destroy();
}

// Needs the bar's own window, so CreateBar has to come first.
bool CPreviewBar::CreatePreview() {
  view_ = std::make_unique<PictureView>(*this);
  return view_->Create(Handle());
}

HWND CPreviewBar::PictureWindow() const {
  return view_ ? view_->Handle() : nullptr;
}

HWND CPreviewBar::Content() const {
  return PictureWindow();
}

void CPreviewBar::OnResized() {
  if (Dock() != nullptr) Dock()->SaveSizes(kCurrentLayout);
  // The bar can be sized before CreatePreview has made the view.
  if (view_) InvalidateRect(view_->Handle(), nullptr, FALSE);
}

// Built anew for each click, so the check marks and the greyed Viewer entry match the present
// settings. The caller destroys the menu.
HMENU CPreviewBar::BuildMenu() const {
  HMENU menu = CreatePopupMenu();
  const UINT checked = PreviewCommandOfSize(ReadPreviewSize());
  auto add = [&](UINT command, const char* text) {
    AppendMenu(menu, MF_STRING | (command == checked ? MF_CHECKED : 0), command, text);
  };
  add(kCmdPreviewAuto, "Auto\tSize");
  add(kCmdPreviewFull, "Full\tSize");
  add(kCmdPreviewHalf, "1/2\tSize");
  add(kCmdPreviewQuarter, "1/4\tSize");
  add(kCmdPreviewEighth, "1/8\tSize");
  AppendMenu(menu, MF_STRING | (frame_.PictureFlag() ? 0 : MF_GRAYED), kCmdShowViewer, "Viewer");
  AppendMenu(menu, MF_STRING | (AutoLoadChecked() ? MF_CHECKED : 0), kCmdPreviewAutoLoad, "Auto\tLoad");
  return menu;
}

// Returns false for a command it does not know, so the caller can tell it was not handled.
bool CPreviewBar::OnMenuCommand(UINT command) {
  if (ApplyPreviewSizeCommand(command)) {
    // The view's pending step and the painter's pan are both dropped, so a picture shown at a new
    // size does not start out shifted.
    if (view_) view_->ResetPan();
    frame_.View().Painter().ResetPan();
    if (view_) InvalidateRect(view_->Handle(), nullptr, FALSE);
    return true;
  }
  if (command == kCmdPreviewAutoLoad) {
    ToggleAutoLoad();
    return true;
  }
  if (command == kCmdShowViewer) {
    // Goes through the main frame's command handling, while a double click on the picture calls
    // the view directly.
    SendMessage(frame_.Handle(), WM_COMMAND, kCmdShowViewer, 0);
    return true;
  }
  return false;
}

}  // namespace zun::album
