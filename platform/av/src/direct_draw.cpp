#include "av/direct_draw.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "av/color_convert.h"
#include "ui/user.h"

namespace zun::av {

namespace {

// The primary surface's memory: a small 32-bit picture (only its first pixels matter: the
// colour-key match reads them).
constexpr int kPrimaryPixels = 16;
constexpr int kProbeWidth = 320;
constexpr int kProbeHeight = 240;
constexpr int kProbeBackBuffers = 2;

struct DisplayState {
  std::mutex mutex;
  DisplayConfig config;
  std::map<DisplayCall, std::deque<HRESULT>> queued;
  std::map<DisplayCall, int> counts;
  int generation = 0;
};

DisplayState& Display() {
  static DisplayState state;
  return state;
}

// Counts the call and answers a queued result (S_OK when none is queued).
HRESULT Take(DisplayCall call) {
  DisplayState& display = Display();
  std::lock_guard lock(display.mutex);
  ++display.counts[call];
  auto& queue = display.queued[call];
  if (queue.empty()) return S_OK;
  const HRESULT result = queue.front();
  queue.pop_front();
  return result;
}

// Counts a step of the display that has no result to choose.
void CountKeyLookup() {
  DisplayState& display = Display();
  std::lock_guard lock(display.mutex);
  ++display.counts[DisplayCall::kKeyLookup];
}

int CurrentGeneration() {
  std::lock_guard lock(Display().mutex);
  return Display().generation;
}

bool GuiAvailable() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

// The memory and the on-screen state of a surface (shared by the overlay object and the
// back-buffer object of its chain).
struct OverlayState {
  mutable std::mutex mutex;
  int width = 0;
  int height = 0;
  std::size_t pitch = 0;
  PixelFormat format;
  std::vector<std::vector<std::uint8_t>> buffers;  // [0] front, [1] back, ...
  bool locked = false;
  bool shown = false;
  RECT source{};
  RECT destination{};
  DWORD key = 0;
  int flips = 0;
  std::vector<DWORD> flip_flags;
  QPointer<QWidget> widget;

  ~OverlayState() {
    if (widget) widget->deleteLater();
  }

  QImage Compose() const;
  void Present(const std::shared_ptr<OverlayState>& self);
};

namespace {

// How long after a repaint the overlay looks again, while repaints keep changing nothing
// beneath it: from the first delay, doubled at each such look, up to the longest.
constexpr int kFirstRepaintDelayMs = 40;
constexpr int kLongestRepaintDelayMs = 640;

// The key as a screen pixel: the primary surface stores blue, green, red and an unused
// byte, so the key's value holds red in bits 16..23 as a Qt pixel does.
QRgb KeyPixel(DWORD key) {
  return 0xFF000000u | (key & 0xFFFFFFu);
}

bool IsOverlayWidget(const QWidget* widget);

// The top-level windows of this process over `area` (screen coordinates), bottom first:
// the window layer's windows in its z-order, then Qt's own windows (message boxes and
// the like, which open above); the overlays themselves are not among them.
std::vector<QWidget*> WindowsUnder(const QRect& area) {
  std::vector<std::pair<int, QWidget*>> ranked;
  std::vector<HWND> order;  // top first
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || IsOverlayWidget(top)) continue;
    if (!QRect(top->mapToGlobal(QPoint(0, 0)), top->size()).intersects(area)) continue;
    const HWND hwnd = ui::WindowOfWidget(top);
    if (hwnd != nullptr && order.empty()) {
      for (HWND next = GetWindow(hwnd, GW_HWNDFIRST); next != nullptr; next = GetWindow(next, GW_HWNDNEXT)) {
        order.push_back(next);
      }
    }
    const auto at = std::find(order.begin(), order.end(), hwnd);
    ranked.emplace_back(hwnd == nullptr || at == order.end() ? -1 : static_cast<int>(at - order.begin()), top);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<QWidget*> result;
  for (const auto& entry : ranked) result.push_back(entry.second);
  return result;
}

// Where the windows of this process show `key` inside `area` (screen coordinates), in
// coordinates of the area: the part of the screen a destination-keyed overlay shows on.
// Each row's runs of key pixels, rows with the same runs merged into one band.
std::vector<QRect> KeyedRects(const QRect& area, QRgb key) {
  QImage screen(area.size(), QImage::Format_RGB32);
  screen.fill(key ^ 0x00FFFFFFu);
  {
    QPainter painter(&screen);
    for (QWidget* top : WindowsUnder(area)) {
      const QPoint offset = top->mapToGlobal(QPoint(0, 0)) - area.topLeft();
      // The whole window is rendered, not only its part over the area: a window paints
      // what it is asked to paint, and a window that paints beyond that (all of its
      // client area, as the video renderer does) would ask Qt to show the rest, which
      // would bring another look, without end.
      QRegion shown(top->rect());
      if (!top->mask().isEmpty()) shown &= top->mask();
      if (!shown.intersects(QRect(-offset, area.size()))) continue;
      painter.save();
      painter.setClipRegion(shown.translated(offset));
      // The region's bounding box goes to the given place, not the widget's corner.
      top->render(&painter, offset + shown.boundingRect().topLeft(), shown);
      painter.restore();
    }
  }
  std::vector<QRect> rects;
  std::vector<QRect> band;  // the runs of the rows above, still growing downward
  std::vector<QRect> row;
  auto close_band = [&] { rects.insert(rects.end(), band.begin(), band.end()); };
  for (int y = 0; y < screen.height(); ++y) {
    row.clear();
    const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
    for (int x = 0; x < screen.width();) {
      if ((line[x] | 0xFF000000u) != key) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < screen.width() && (line[x] | 0xFF000000u) == key) ++x;
      row.emplace_back(start, y, x - start, 1);
    }
    const bool same = row.size() == band.size() &&
                      std::equal(row.begin(), row.end(), band.begin(), [](const QRect& a, const QRect& b) {
                        return a.left() == b.left() && a.width() == b.width();
                      });
    if (same) {
      for (QRect& run : band) run.setBottom(y);
    } else {
      close_band();
      band = row;
    }
  }
  close_band();
  return rects;
}

class OverlayWidget : public QWidget {
 public:
  explicit OverlayWidget(std::weak_ptr<OverlayState> state)
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                             Qt::WindowTransparentForInput),
        state_(std::move(state)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Several changes in one pass of the event loop (a window moved and the windows it
    // uncovered repainted) make one look at the key after them.
    follow_.setSingleShot(true);
    QObject::connect(&follow_, &QTimer::timeout, this, [this] {
      if (!isHidden()) FollowKey();
    });
    // The windows of the program tell through their events when what lies under the
    // overlay may have changed; nothing is looked at while the screen stays as it is.
    QCoreApplication::instance()->installEventFilter(this);
  }

  ~OverlayWidget() override {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
  }

  // Shows the picture only where the windows beneath show the key colour, as a
  // destination colour key does: what the program draws over its video window (a
  // display, a dialog) stays in front of the picture.
  void FollowKey() {
    follow_.stop();
    auto state = state_.lock();
    if (!state) return;
    DWORD key = 0;
    {
      std::lock_guard lock(state->mutex);
      key = state->key;
    }
    CountKeyLookup();
    followed_key_ = key;
    std::vector<QRect> rects;
    {
      // Rendering the windows sends them paint events, which are no change of the screen.
      looking_ = true;
      rects = KeyedRects(geometry(), KeyPixel(key));
      looking_ = false;
    }
    const bool paint_only = paint_only_;
    paint_only_ = false;
    if (masked_ && rects == keyed_) {
      // A window that paints more than it was asked to (a frame a pixel beyond its text)
      // asks for another repaint when it is rendered: repaints that change nothing are
      // looked at later and later, so such a window does not keep the overlay looking.
      if (paint_only) paint_delay_ms_ = std::clamp(paint_delay_ms_ * 2, kFirstRepaintDelayMs, kLongestRepaintDelayMs);
      return;
    }
    paint_delay_ms_ = 0;
    keyed_ = std::move(rects);
    masked_ = true;
    QRegion area;
    area.setRects(keyed_.data(), static_cast<int>(keyed_.size()));
    // An empty mask would show the whole window: a point outside it shows nothing.
    setMask(area.isEmpty() ? QRegion(-1, -1, 1, 1) : area);
  }

  // Whether the mask was worked out for `key`.
  bool Follows(DWORD key) const { return masked_ && followed_key_ == key; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (auto state = state_.lock()) {
      QPainter painter(this);
      painter.drawImage(0, 0, state->Compose());
    }
  }

  // A window of the program shown, hidden, moved, resized, restacked or repainted over the
  // overlay may change where the key shows: the key is looked at again once the event loop
  // has handled what came with it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (looking_ || isHidden() || !watched->isWidgetType()) return false;
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::ZOrderChange:
      case QEvent::WindowStateChange:
      case QEvent::ParentChange:
      case QEvent::ChildRemoved:
      case QEvent::Paint:
        break;
      default:
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (IsOverlayWidget(widget->window())) return false;
    if (event->type() != QEvent::Paint) {
      // A window came, went or moved: looked at as soon as the event loop has handled it.
      paint_only_ = false;
      paint_delay_ms_ = 0;
      if (!follow_.isActive() || follow_.interval() > 0) follow_.start(0);
      return false;
    }
    if (follow_.isActive()) return false;
    // A repaint beside the overlay changes nothing beneath it.
    const QRect painted = static_cast<QPaintEvent*>(event)->rect();
    if (!QRect(widget->mapToGlobal(painted.topLeft()), painted.size()).intersects(geometry())) return false;
    paint_only_ = true;
    follow_.start(paint_delay_ms_);
    return false;
  }

 private:
  std::weak_ptr<OverlayState> state_;
  QTimer follow_;
  bool looking_ = false;
  // The look follows repaints alone (no window came, went or moved) ...
  bool paint_only_ = false;
  // ... this long after the repaint.
  int paint_delay_ms_ = 0;
  DWORD followed_key_ = 0;
  std::vector<QRect> keyed_;
  bool masked_ = false;
};

bool IsOverlayWidget(const QWidget* widget) {
  return dynamic_cast<const OverlayWidget*>(widget) != nullptr;
}

}  // namespace

QImage OverlayState::Compose() const {
  std::lock_guard lock(mutex);
  if (!shown || buffers.empty()) return QImage();
  const RECT src = source;
  const int src_width = std::clamp<int>(src.right - src.left, 0, width);
  const int src_height = std::clamp<int>(src.bottom - src.top, 0, height);
  const int dst_width = destination.right - destination.left;
  const int dst_height = destination.bottom - destination.top;
  if (src_width < 2 || src_height <= 0 || dst_width <= 0 || dst_height <= 0) return QImage();
  const int left = std::clamp<int>(src.left, 0, width - src_width) & ~1;
  const int top = std::clamp<int>(src.top, 0, height - src_height);
  QImage picture(src_width & ~1, src_height, QImage::Format_RGB32);
  const std::vector<std::uint8_t>& front = buffers[0];
  std::vector<std::uint8_t> swapped(static_cast<std::size_t>(src_width) * 2);
  for (int row = 0; row < src_height; ++row) {
    const std::uint8_t* line = front.data() + static_cast<std::size_t>(top + row) * pitch + left * 2;
    if (format.fourcc == kFourccUyvy) {
      // U Y V Y into Y U Y V.
      for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
        swapped[i] = line[i + 1];
        swapped[i + 1] = line[i];
      }
      line = swapped.data();
    }
    Yuy2RowToRgb32(line, picture.scanLine(row), picture.width());
  }
  return picture.scaled(dst_width, dst_height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Shows the overlay's state on the screen through the Qt window (on the Qt thread).
void OverlayState::Present(const std::shared_ptr<OverlayState>& self) {
  if (!GuiAvailable()) return;
  std::weak_ptr<OverlayState> weak = self;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak] {
        auto state = weak.lock();
        if (!state) return;
        bool shown = false;
        RECT destination{};
        DWORD key = 0;
        {
          std::lock_guard lock(state->mutex);
          shown = state->shown;
          destination = state->destination;
          key = state->key;
        }
        if (!state->widget) {
          if (!shown) return;
          state->widget = new OverlayWidget(weak);
        }
        auto* widget = static_cast<OverlayWidget*>(state->widget.data());
        if (!shown) {
          widget->hide();
          return;
        }
        const QRect place(destination.left, destination.top, destination.right - destination.left,
                          destination.bottom - destination.top);
        const bool placed = widget->isHidden() || widget->geometry() != place || !widget->Follows(key);
        widget->setGeometry(place);
        // Where the key shows is known before the picture first shows, moves or takes
        // another key.
        if (placed) widget->FollowKey();
        widget->show();
        widget->update();
      },
      Qt::QueuedConnection);
}

// ---- configuration --------------------------------------------------------------------

void SetDisplayConfig(const DisplayConfig& config) {
  DisplayState& display = Display();
  std::lock_guard lock(display.mutex);
  display.config = config;
  display.queued.clear();
  display.counts.clear();
}

DisplayConfig GetDisplayConfig() {
  std::lock_guard lock(Display().mutex);
  return Display().config;
}

void QueueDisplayResult(DisplayCall call, HRESULT result, int count) {
  std::lock_guard lock(Display().mutex);
  for (int i = 0; i < count; ++i) Display().queued[call].push_back(result);
}

void LoseAllSurfaces() {
  std::lock_guard lock(Display().mutex);
  ++Display().generation;
}

int DisplayCallCount(DisplayCall call) {
  std::lock_guard lock(Display().mutex);
  return Display().counts[call];
}

// ---- DirectDraw ---------------------------------------------------------------------

HRESULT DirectDraw::Create(std::unique_ptr<DirectDraw>* created) {
  if (created == nullptr) return E_POINTER;
  const HRESULT result = Take(DisplayCall::kCreate);
  if (FAILED(result)) return result;
  if (!GetDisplayConfig().has_directdraw) return DDERR_NODIRECTDRAWHW;
  *created = std::unique_ptr<DirectDraw>(new DirectDraw());
  return S_OK;
}

HRESULT DirectDraw::GetCaps(DDCAPS* caps) {
  if (caps == nullptr) return E_POINTER;
  const HRESULT result = Take(DisplayCall::kGetCaps);
  if (FAILED(result)) return result;
  const DisplayConfig config = GetDisplayConfig();
  caps->dwCaps = config.caps;
  caps->dwCKeyCaps = config.colour_key_caps;
  caps->dwAlignSizeSrc = config.align_source;
  caps->dwAlignSizeDest = config.align_destination;
  caps->dwMaxOverlayStretch = config.max_stretch;
  caps->dwMinOverlayStretch = config.min_stretch;
  return S_OK;
}

HRESULT DirectDraw::SetCooperativeLevel() {
  return Take(DisplayCall::kSetCooperativeLevel);
}

HRESULT DirectDraw::CreatePrimarySurface(SurfacePtr* surface) {
  if (surface == nullptr) return E_POINTER;
  const HRESULT result = Take(DisplayCall::kCreatePrimary);
  if (FAILED(result)) return result;
  auto made = SurfacePtr(new DirectDrawSurface());
  made->primary_ = true;
  made->width_ = kPrimaryPixels;
  made->height_ = kPrimaryPixels;
  made->format_ = PixelFormat{0, 32, 0xFF0000, 0xFF00, 0xFF};
  made->generation_ = CurrentGeneration();
  made->state_ = std::make_shared<OverlayState>();
  OverlayState& state = *made->state_;
  state.width = kPrimaryPixels;
  state.height = kPrimaryPixels;
  state.pitch = kPrimaryPixels * 4;
  state.buffers.assign(1, std::vector<std::uint8_t>(state.pitch * kPrimaryPixels));
  *surface = std::move(made);
  return S_OK;
}

HRESULT DirectDraw::CreateOverlaySurface(int width, int height, const PixelFormat& format, int back_buffers,
                                         SurfacePtr* surface) {
  if (surface == nullptr) return E_POINTER;
  const HRESULT result = Take(DisplayCall::kCreateOverlay);
  if (FAILED(result)) return result;
  const DisplayConfig config = GetDisplayConfig();
  if (config.overlay_formats.empty() || (config.caps & DDCAPS_OVERLAY) == 0) return DDERR_NOOVERLAYHW;
  if (std::find(config.overlay_formats.begin(), config.overlay_formats.end(), format) == config.overlay_formats.end()) {
    return DDERR_INVALIDPIXELFORMAT;
  }
  if (width <= 0 || height <= 0 || back_buffers < 0) return E_INVALIDARG;
  auto made = SurfacePtr(new DirectDrawSurface());
  made->width_ = width;
  made->height_ = height;
  made->format_ = format;
  made->generation_ = CurrentGeneration();
  made->state_ = std::make_shared<OverlayState>();
  OverlayState& state = *made->state_;
  state.width = width;
  state.height = height;
  state.format = format;
  state.pitch = (static_cast<std::size_t>(width) * format.bits / 8 + 15) & ~std::size_t{15};
  state.key = config.overlay_key;
  const int buffers = 1 + std::min(back_buffers, config.max_back_buffers);
  state.buffers.assign(static_cast<std::size_t>(buffers), std::vector<std::uint8_t>(state.pitch * height));
  *surface = std::move(made);
  return S_OK;
}

// ---- surfaces -----------------------------------------------------------------------

DirectDrawSurface::~DirectDrawSurface() = default;

HRESULT DirectDrawSurface::IsLost() const {
  return generation_ != CurrentGeneration() ? DDERR_SURFACELOST : S_OK;
}

HRESULT DirectDrawSurface::Lock(SurfaceLock* lock, DWORD) {
  if (lock == nullptr) return E_POINTER;
  if (!primary_) {
    const HRESULT result = Take(DisplayCall::kLock);
    if (FAILED(result)) return result;
  }
  if (FAILED(IsLost())) return DDERR_SURFACELOST;
  std::lock_guard guard(state_->mutex);
  if (state_->locked) return DDERR_SURFACEBUSY;
  state_->locked = true;
  const std::size_t index =
      std::min<std::size_t>(static_cast<std::size_t>(chain_position_), state_->buffers.size() - 1);
  lock->bits = state_->buffers[index].data();
  lock->pitch = static_cast<LONG>(state_->pitch);
  lock->width = width_;
  lock->height = height_;
  return S_OK;
}

HRESULT DirectDrawSurface::Unlock() {
  std::lock_guard guard(state_->mutex);
  state_->locked = false;
  return S_OK;
}

HRESULT DirectDrawSurface::GetAttachedSurface(SurfacePtr* back) {
  if (back == nullptr) return E_POINTER;
  const HRESULT result = Take(DisplayCall::kGetAttachedSurface);
  if (FAILED(result)) return result;
  if (primary_ || state_->buffers.size() < 2) return E_FAIL;
  auto attached = SurfacePtr(new DirectDrawSurface());
  attached->width_ = width_;
  attached->height_ = height_;
  attached->format_ = format_;
  attached->generation_ = generation_;
  attached->chain_position_ = 1;
  attached->state_ = state_;
  *back = std::move(attached);
  return S_OK;
}

HRESULT DirectDrawSurface::Flip(DWORD flags) {
  const HRESULT result = Take(DisplayCall::kFlip);
  if (result != S_OK) return result;
  if (FAILED(IsLost())) return DDERR_SURFACELOST;
  {
    std::lock_guard guard(state_->mutex);
    if (primary_ || state_->buffers.size() < 2) return DDERR_NOTFLIPPABLE;
    // The back buffer comes to the front; the old front goes to the end of the chain.
    std::rotate(state_->buffers.begin(), state_->buffers.begin() + 1, state_->buffers.end());
    ++state_->flips;
    state_->flip_flags.push_back(flags);
  }
  state_->Present(state_);
  return S_OK;
}

HRESULT DirectDrawSurface::UpdateOverlay(const RECT* source, DirectDrawSurface* primary, const RECT* destination,
                                         DWORD flags, DWORD key) {
  const HRESULT result = Take(DisplayCall::kUpdateOverlay);
  if (FAILED(result)) return result;
  if (primary_ || primary == nullptr || !primary->primary_) return E_INVALIDARG;
  if (FAILED(IsLost())) return DDERR_SURFACELOST;
  if ((flags & DDOVER_KEYDESTOVERRIDE) != 0 && !GetDisplayConfig().key_override) return E_NOTIMPL;
  {
    std::lock_guard guard(state_->mutex);
    if (source != nullptr) state_->source = *source;
    if (destination != nullptr) state_->destination = *destination;
    if ((flags & DDOVER_KEYDESTOVERRIDE) != 0) state_->key = key;
    if ((flags & DDOVER_HIDE) != 0) state_->shown = false;
    if ((flags & DDOVER_SHOW) != 0) state_->shown = true;
  }
  state_->Present(state_);
  return S_OK;
}

HRESULT DirectDrawSurface::GetColorKey(COLORREF* key) const {
  if (key == nullptr) return E_POINTER;
  *key = GetDisplayConfig().overlay_key;
  return S_OK;
}

COLORREF DirectDrawSurface::GetPixel(int x, int y) const {
  std::lock_guard guard(state_->mutex);
  if (!primary_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const std::uint8_t* pixel = state_->buffers[0].data() + static_cast<std::size_t>(y) * state_->pitch + x * 4;
  return static_cast<COLORREF>(pixel[2] | (pixel[1] << 8) | (pixel[0] << 16));
}

void DirectDrawSurface::SetPixel(int x, int y, COLORREF colour) {
  std::lock_guard guard(state_->mutex);
  if (!primary_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // Stored as blue, green, red and an unused byte.
  std::uint8_t* pixel = state_->buffers[0].data() + static_cast<std::size_t>(y) * state_->pitch + x * 4;
  pixel[0] = static_cast<std::uint8_t>(colour >> 16);
  pixel[1] = static_cast<std::uint8_t>(colour >> 8);
  pixel[2] = static_cast<std::uint8_t>(colour);
  pixel[3] = 0;
}

bool DirectDrawSurface::Shown() const {
  std::lock_guard guard(state_->mutex);
  return state_->shown;
}

RECT DirectDrawSurface::Source() const {
  std::lock_guard guard(state_->mutex);
  return state_->source;
}

RECT DirectDrawSurface::Destination() const {
  std::lock_guard guard(state_->mutex);
  return state_->destination;
}

DWORD DirectDrawSurface::Key() const {
  std::lock_guard guard(state_->mutex);
  return state_->key;
}

int DirectDrawSurface::Flips() const {
  std::lock_guard guard(state_->mutex);
  return state_->flips;
}

std::vector<DWORD> DirectDrawSurface::FlipFlags() const {
  std::lock_guard guard(state_->mutex);
  return state_->flip_flags;
}

QImage DirectDrawSurface::ComposeOverlay() const {
  return state_->Compose();
}

std::vector<std::uint8_t> DirectDrawSurface::FrontBytes() const {
  std::lock_guard guard(state_->mutex);
  return state_->buffers.empty() ? std::vector<std::uint8_t>{} : state_->buffers[0];
}

bool ProbeOverlaySurface() {
  std::unique_ptr<DirectDraw> directdraw;
  if (FAILED(DirectDraw::Create(&directdraw)) || FAILED(directdraw->SetCooperativeLevel())) return false;
  const PixelFormat formats[] = {PixelFormat{0, 16, 0x7C00, 0x03E0, 0x001F}, PixelFormat{0, 16, 0xF800, 0x07E0, 0x001F},
                                 PixelFormat{kFourccUyvy, 16, 0, 0, 0}, kYuy2Format};
  for (const PixelFormat& format : formats) {
    SurfacePtr surface;
    if (SUCCEEDED(directdraw->CreateOverlaySurface(kProbeWidth, kProbeHeight, format, kProbeBackBuffers, &surface))) {
      return true;
    }
  }
  return false;
}

}  // namespace zun::av
