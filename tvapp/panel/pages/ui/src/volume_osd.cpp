/*
 * Draws the volume and channel display and the blinking recording-style indicator as black windows
 * cut to the shapes they show. VolumeOsd holds at most one of each and replaces or removes them
 * through Retire, which frees the objects later from the event loop. While a display is up, volume
 * and mute changes go through it; otherwise they go straight to the settings. A window that times
 * out or closes asks its owner to remove it.
 */
#include "pages/volume_osd.h"

#include <QCoreApplication>
#include <QObject>
#include <algorithm>

#include "pages/pages_strings.h"
#include "tvcore/window/window_state.h"
#include "ui/gdi.h"
#include "ui/user.h"

namespace zun::pages {
namespace {

constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr const char* kOsdTitle = "OSD";

// The caller owns the returned region and must delete it.
HRGN ShapeRegion(const OsdShape& shape) {
  const RECT& r = shape.rect;
  if (shape.kind == OsdShape::Kind::kEllipse) return CreateEllipticRgn(r.left, r.top, r.right, r.bottom);
  return CreateRoundRectRgn(r.left, r.top, r.right, r.bottom, shape.corner, shape.corner);
}

// Fills a shape with a colour (its outline in the same colour).
void FillShape(HDC hdc, const OsdShape& shape, COLORREF colour) {
  HRGN region = ShapeRegion(shape);
  HBRUSH brush = CreateSolidBrush(colour);
  FillRgn(hdc, region, brush);
  DeleteObject(brush);
  DeleteObject(region);
}

// The rectangle is taken by value because DrawText receives a pointer to it. DT_NOPREFIX keeps an
// ampersand in a channel name visible.
void CentredText(HDC hdc, const std::string& text, RECT area) {
  DrawText(hdc, text.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

// ---- the window ------------------------------------------------------------------------

CVolumeOsdWnd::CVolumeOsdWnd(OsdOwner& owner, zun::tvcore::TvSettings settings)
    : owner_(owner), settings_(std::move(settings)), volume_(settings_.Volume()), state_(settings_.AudioState()) {}

// Usually the second call of Finish, after the one in Retire; finished_ makes it write nothing
// then.
CVolumeOsdWnd::~CVolumeOsdWnd() {
  Finish();
}

void CVolumeOsdWnd::Finish() {
  // The destroy handler runs here, while the object is whole; a window already going (its
  // parent went first) is not destroyed again from its own handler.
  if (!destroying_) Destroy();
  // Writes back only once. A retired window is freed later, and a second write could replace a
  // newer volume with its old one.
  if (finished_) return;
  finished_ = true;
  // The indicator never holds the volume: values it read when it was made would undo
  // what the display wrote since.
  if (kind_ == kOsdKindIndicator) return;
  settings_.SetVolume(volume_);
  settings_.SetAudioState(state_);
}

// The kind must be set before this call, since the window's shape and timer period depend on it.
// On failure the caller drops the object.
bool CVolumeOsdWnd::CreateOsd(HWND parent, const RECT& rect) {
  zun::ui::WindowParams params;
  params.title = kOsdTitle;
  params.x = rect.left;
  params.y = rect.top;
  params.width = rect.right - rect.left;
  params.height = rect.bottom - rect.top;
  params.background = RGB(0, 0, 0);
  // With a parent the display is a child window inside it; without one it becomes a topmost popup
  // that stays off the taskbar.
  if (parent != nullptr) {
    params.style = WS_CHILD;
    params.parent = parent;
  } else {
    params.style = WS_POPUP;
    params.ex_style = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  }
  if (!Create(params)) return false;
  geometry_ = OsdGeometryFor(params.width, params.height);
  // Starts empty and grows by each shape, so the area between the shapes is not part of the
  // window.
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  for (const OsdShape& part : OsdRegionShapes(geometry_, kind_)) {
    HRGN piece = ShapeRegion(part);
    CombineRgn(shape, shape, piece, RGN_OR);
    DeleteObject(piece);
  }
  // The window owns the region from here on, so it is not deleted, unlike the pieces.
  SetWindowRgn(Handle(), shape, FALSE);
  if (kind_ == kOsdKindIndicator) indicator_shown_ = true;
  ShowWindow(Handle(), SW_SHOW);
  if (parent == nullptr) SetForegroundWindow(Handle());
  BringWindowToTop(Handle());
  SetTimer(Handle(), kOsdTimer, OsdTimerPeriod(kind_));
  return true;
}

// Stored at once as well as kept in volume_, so the setting is current before Finish runs. The
// value is not clamped here; only the drawing limits it.
void CVolumeOsdWnd::SetVolume(int volume) {
  volume_ = volume;
  settings_.SetVolume(volume);
  if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
}

void CVolumeOsdWnd::SetMuteState(int state) {
  state_ = state;
  settings_.SetAudioState(state);
  if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
}

void CVolumeOsdWnd::SetText(const std::string& text) {
  text_ = text;
  if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
}

void CVolumeOsdWnd::RestartWait() {
  timer_.Restart();
  if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
}

void CVolumeOsdWnd::PaintDots(HDC hdc) {
  // A volume of 3 lights dots 0 to 2; a negative one lights none and one above kOsdDots lights
  // all.
  const int lit = std::clamp(volume_, 0, kOsdDots);
  for (int i = 0; i < kOsdDots; ++i) FillShape(hdc, geometry_.dots[static_cast<size_t>(i)], i < lit ? kGreen : kBlue);
}

void CVolumeOsdWnd::Paint(HDC hdc) {
  if (kind_ == kOsdKindIndicator) {
    FillShape(hdc, geometry_.indicator, kRed);
    return;
  }
  HFONT font = CreateFont(kOsdFontHeight, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HGDIOBJ old_font = SelectObject(hdc, font);
  SetTextColor(hdc, kGreen);
  SetBkColor(hdc, kBlue);
  SetBkMode(hdc, TRANSPARENT);
  if (ShowsText(kind_)) {
    FillShape(hdc, geometry_.text, kBlue);
    const UINT source_text = OsdSourceTextId(owner_.VideoSource());
    // A text tied to the video source wins over the one given by SetText. If the result is empty,
    // the searching text is shown instead.
    std::string shown = source_text != 0 ? PagesText(source_text) : text_;
    if (shown.empty()) shown = PagesText(kStrSearching);
    CentredText(hdc, shown, geometry_.text.rect);
  }
  if (ShowsVolume(kind_)) {
    PaintDots(hdc);
    FillShape(hdc, geometry_.label, kBlue);
    const UINT mode_text = ChannelModeTextId(state_);
    if (mode_text != 0) CentredText(hdc, PagesText(mode_text), geometry_.label.rect);
  }
  // The font must be out of the device context before it is deleted.
  SelectObject(hdc, old_font);
  DeleteObject(font);
}

void CVolumeOsdWnd::OnTimer() {
  switch (timer_.Tick(kind_)) {
    case OsdTick::kNothing:
      break;
    case OsdTick::kToggleIndicator:
      indicator_shown_ = !indicator_shown_;
      ShowWindow(Handle(), indicator_shown_ ? SW_SHOW : SW_HIDE);
      break;
    case OsdTick::kEnd:
      // The owner may drop this window during the call. Retire keeps the object alive until the
      // event loop runs again, so returning from here is still valid.
      owner_.ShowOsd(zun::tvcore::kOsdDestroy);
      break;
  }
}

LRESULT CVolumeOsdWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC hdc = BeginPaint(Handle(), &paint);
      Paint(hdc);
      EndPaint(Handle(), &paint);
      return 0;
    }
    // Returning 1 reports the background as handled. The dots are drawn already at this stage,
    // ahead of the full paint.
    case WM_ERASEBKGND:
      if (ShowsVolume(kind_)) PaintDots(reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_TIMER:
      if (wParam == kOsdTimer) OnTimer();
      return 0;
    // The popup form takes the foreground, so keys arrive here and are passed on to keep the TV
    // controls working.
    case WM_KEYDOWN:
      owner_.RelayKeyDown(static_cast<UINT>(wParam), lParam);
      return 0;
    case WM_SYSKEYDOWN:
      // F10 also arrives as a system key without Alt held, so the Alt flag is passed only when Alt
      // is really down.
      owner_.RelayKeyDown(static_cast<UINT>(wParam), GetKeyState(VK_MENU) < 0 ? kKeyContextAlt : 0);
      return 0;
    case WM_KEYUP:
      owner_.RelayKeyUp(static_cast<UINT>(wParam));
      return 0;
    case WM_CLOSE:
    case WM_DESTROY:
      // Set before the owner is told, because its answer can lead to Finish, which must not
      // destroy a window already being destroyed.
      if (message == WM_DESTROY) destroying_ = true;
      KillTimer(Handle(), kOsdTimer);
      // The TV window destroys a display it still holds (for WM_CLOSE) and finds none when
      // it destroyed this one itself.
      owner_.ShowOsd(kind_ == kOsdKindIndicator ? zun::tvcore::kOsdDestroyIndicator : zun::tvcore::kOsdDestroy);
      return 0;
    default:
      break;
  }
  return Window::WindowProc(message, wParam, lParam);
}

// ---- the OSD port ------------------------------------------------------------------------

VolumeOsd::VolumeOsd(OsdOwner& owner, zun::tvcore::TvSettings settings)
    : owner_(owner), settings_(std::move(settings)), context_(std::make_unique<QObject>()) {}

// The list is emptied by hand, since clears still queued on context_ are dropped when that object
// goes.
VolumeOsd::~VolumeOsd() {
  DestroyIndicator();
  Destroy();
  retired_.clear();
}

// The window may be in the middle of its own message handler when it is retired, so deleting it
// here would pull the object from under running code. It is finished now, parked in retired_ and
// freed by a queued call.
void VolumeOsd::Retire(std::unique_ptr<CVolumeOsdWnd> gone) {
  if (gone == nullptr) return;
  gone->Finish();
  retired_.push_back(std::move(gone));
  QMetaObject::invokeMethod(
      context_.get(), [this] { retired_.clear(); }, Qt::QueuedConnection);
}

void VolumeOsd::Create(int kind, const std::string& text) {
  // The old display goes first, so its volume is written back before the new one reads the
  // settings.
  Destroy();
  auto display = std::make_unique<CVolumeOsdWnd>(owner_, settings_);
  display->SetKind(kind);
  display->SetText(text);
  RECT area = owner_.OsdArea();
  const HWND parent = owner_.OsdParent();
  if (!display->CreateOsd(parent, area)) return;
  display_ = std::move(display);
}

void VolumeOsd::Destroy() {
  // Forgotten first: the window's destroy handler tells the TV window it is gone, which
  // then finds no display.
  Retire(std::move(display_));
}

void VolumeOsd::Restart() {
  if (display_ != nullptr) display_->RestartWait();
}

void VolumeOsd::SetText(const std::string& text) {
  if (display_ != nullptr) display_->SetText(text);
}

// An open display must be told, not just the settings: its Finish writes its own copy back and
// would undo a change it never saw.
void VolumeOsd::SetVolume(int level) {
  if (display_ != nullptr) {
    display_->SetVolume(level);
  } else {
    settings_.SetVolume(level);
  }
}

void VolumeOsd::SetMuteState(int state) {
  if (display_ != nullptr) {
    display_->SetMuteState(state);
  } else {
    settings_.SetAudioState(state);
  }
}

int VolumeOsd::MuteState() {
  return display_ != nullptr ? display_->GetMuteState() : settings_.AudioState();
}

// Kept apart from the display, so both can be on screen together and each is replaced without
// affecting the other.
void VolumeOsd::CreateIndicator(int left, int top, int right, int bottom) {
  DestroyIndicator();
  auto indicator = std::make_unique<CVolumeOsdWnd>(owner_, settings_);
  indicator->SetKind(kOsdKindIndicator);
  if (!indicator->CreateOsd(owner_.OsdParent(), RECT{left, top, right, bottom})) return;
  indicator_ = std::move(indicator);
}

void VolumeOsd::DestroyIndicator() {
  Retire(std::move(indicator_));
}

}  // namespace zun::pages
