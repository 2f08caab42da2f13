#include "av/video_renderer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "av/color_convert.h"
#include "av/video_placement.h"
#include "com/factory.h"
#include "media/events.h"
#include "media/guids.h"
#include "media/registry.h"
#include "media/results.h"

namespace zun::av {

namespace {

constexpr int kInitialWidth = 320;
constexpr int kInitialHeight = 240;
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr COLORREF kBlack = 0x000000;
constexpr int kBitsYuy2 = 16;
constexpr int kBitsRgb24 = 24;
constexpr int kBitsRgb32 = 32;
constexpr REFERENCE_TIME kSettleTime = 10000000;  // one second in 100 ns units
// Pictures against the sound heard count from this long after a run or a flush: the new
// program's sound and pictures have begun by then.
constexpr REFERENCE_TIME kHeardSettleTime = 5000000;  // half a second
// After a discontinuity the stream's stamps may have moved (a jump of the stream's time is
// anchored anew to the clock): the pictures of this long after it are no lip-sync.
constexpr REFERENCE_TIME kJumpSettleTime = 5000000;  // half a second
constexpr double kUnitsPerMillisecond = 10000.0;
// At most this many late pictures in a row are left out (half a second at 25 a second).
constexpr int kMostLeftOutInARow = 12;

int BitsOf(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_YUY2) return kBitsYuy2;
  if (subtype == MEDIASUBTYPE_RGB24) return kBitsRgb24;
  if (subtype == MEDIASUBTYPE_RGB32) return kBitsRgb32;
  return 0;
}

}  // namespace

void OffsetFigure::Add(double offset_ms) {
  latest_ms = pictures == 0 ? offset_ms : std::max(latest_ms, offset_ms);
  earliest_ms = pictures == 0 ? offset_ms : std::min(earliest_ms, offset_ms);
  sum_ms += offset_ms;
  ++pictures;
}

CUnknown* CVideoRenderer::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CVideoRenderer(outer, result);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

CVideoRenderer::CVideoRenderer(IUnknown* outer, HRESULT* result)
    : CBaseRenderer(CLSID_VideoRenderer, kVideoRendererName, outer, result) {
  VideoWindow::Handlers handlers;
  handlers.paint = [this](HDC hdc, const RECT& client) { Paint(hdc, client); };
  handlers.message = [this](UINT message, WPARAM wParam, LPARAM, LRESULT* answer) {
    if (message == WM_CLOSE) {
      NotifyEvent(EC_USERABORT, 0, 0);
    } else if (message == kWmActivateApp) {
      NotifyEvent(EC_ACTIVATE, static_cast<LONG_PTR>(wParam),
                  reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
      *answer = 0;
      return true;
    }
    return false;
  };
  window_ =
      std::make_unique<VideoWindow>("Video Renderer", kWindowStyle, kInitialWidth, kInitialHeight, std::move(handlers));
}

CVideoRenderer::~CVideoRenderer() {
  // The window goes first: its paint routine reads the frame.
  window_.reset();
}

HRESULT CVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), object);
  if (riid == IID_IZunVideoClear) return GetInterface(static_cast<IZunVideoClear*>(this), object);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
}

HRESULT CVideoRenderer::ReadFormat(const AM_MEDIA_TYPE& type, Format* format) {
  if (type.majortype != MEDIATYPE_Video) return E_INVALIDARG;
  const int bits = BitsOf(type.subtype);
  if (bits == 0) return E_INVALIDARG;
  const BITMAPINFOHEADER* picture = PictureHeaderOf(type);
  if (picture == nullptr || picture->biBitCount != bits) return E_INVALIDARG;
  const int width = picture->biWidth;
  const int height = picture->biHeight < 0 ? -picture->biHeight : picture->biHeight;
  if (width <= 0 || height <= 0 || width > kMaxVideoDimension || height > kMaxVideoDimension) return E_INVALIDARG;
  if (type.subtype == MEDIASUBTYPE_YUY2 && width % 2 != 0) return E_INVALIDARG;
  format->subtype = type.subtype;
  format->width = width;
  format->height = height;
  // YUY2 rows run top-down; RGB rows bottom-up unless the height is negative.
  format->top_down = type.subtype == MEDIASUBTYPE_YUY2 || picture->biHeight < 0;
  format->stride = type.subtype == MEDIASUBTYPE_YUY2
                       ? static_cast<std::size_t>(width) * 2
                       : ((static_cast<std::size_t>(width) * bits / 8 + 3) & ~std::size_t{3});
  format->aspect = PictureAspectOf(type);
  return S_OK;
}

HRESULT CVideoRenderer::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  Format format;
  return ReadFormat(*type, &format);
}

HRESULT CVideoRenderer::SetMediaType(const CMediaType* type) {
  Format format;
  const HRESULT checked = ReadFormat(*type, &format);
  if (FAILED(checked)) return checked;
  std::lock_guard lock(frame_mutex_);
  format_ = format;
  return S_OK;
}

void CVideoRenderer::ConvertToRgb32(const BYTE* data, const Format& format, Rgb32Frame& frame) {
  frame.width = format.width;
  frame.height = format.height;
  const std::size_t row_bytes = static_cast<std::size_t>(format.width) * 4;
  frame.pixels.resize(row_bytes * static_cast<std::size_t>(format.height));
  for (int row = 0; row < format.height; ++row) {
    const int source_row = format.top_down ? row : format.height - 1 - row;
    const BYTE* source = data + static_cast<std::size_t>(source_row) * format.stride;
    std::uint8_t* target = frame.pixels.data() + static_cast<std::size_t>(row) * row_bytes;
    if (format.subtype == MEDIASUBTYPE_YUY2) {
      Yuy2RowToRgb32(source, target, format.width);
    } else {
      // RGB24 or RGB32: blue, green, red of each pixel, the fourth byte opaque.
      const int bytes = format.subtype == MEDIASUBTYPE_RGB32 ? 4 : 3;
      for (int x = 0; x < format.width; ++x) {
        std::memcpy(target + 4 * x, source + bytes * x, 3);
        target[4 * x + 3] = 0xFF;
      }
    }
  }
}

HRESULT CVideoRenderer::DoRenderSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  if (sample == nullptr || FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
  const std::size_t length = static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0));
  {
    std::lock_guard lock(frame_mutex_);
    const Format& format = format_;
    if (cleared_ || format.width == 0 || length < format.stride * static_cast<std::size_t>(format.height)) return S_OK;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const bool timed = sample->GetTime(&start, &stop) == S_OK;
    if (timed && sample->IsDiscontinuity() == S_OK) jump_settled_at_ = start + kJumpSettleTime;
    // Reads the stream time into `now`; false when the run's clock does not give it.
    REFERENCE_TIME now = 0;
    auto read_now = [&] {
      if (!timed || !run_clock_ || FAILED(run_clock_->GetTime(&now))) return false;
      now -= StartTime();
      return true;
    };
    // The picture's time is over at `now`.
    auto time_over = [&] { return stop > start && now >= stop; };
    // The picture against the sound heard at this moment (`now` read).
    auto hold_against_sound = [&] {
      REFERENCE_TIME heard = 0;
      if (!heard_sound_ || now < settled_from_ + kHeardSettleTime || heard_sound_->GetHeardStamp(&heard) != S_OK)
        return;
      heard_offsets_.Add(static_cast<double>(start - heard) / kUnitsPerMillisecond);
    };
    // A picture whose time is over by the time it is ready to be shown, while the one drawn
    // before was on time (a thread was held up for a moment, before or while the picture was
    // converted), is left out, so the pictures after it are shown on their time again
    // instead of each as late. Never the first since the picture was taken away, and never
    // so many in a row that the picture stands still; pictures that all come late (a stream
    // behind the clock) are shown as they come.
    const bool may_leave_out =
        !first_at_once_ && after_flush_.first_picture && last_drawn_on_time_ && left_out_in_a_row_ < kMostLeftOutInARow;
    auto leave_out = [&] {
      ++left_out_in_a_row_;
      ++offsets_.left_out_late;
      hold_against_sound();
      return S_OK;
    };
    // Over already when it comes: not even converted.
    if (may_leave_out && read_now() && time_over()) return leave_out();
    ConvertToRgb32(data, format, back_frame_);
    const bool clock_read = read_now();
    const bool over = clock_read && time_over();
    if (over && may_leave_out) return leave_out();
    left_out_in_a_row_ = 0;
    last_drawn_on_time_ = !over;
    std::swap(frame_, back_frame_);
    ++frames_;
    if (draw_watch_) draw_watch_(frame_);
    if (!after_flush_.first_picture) after_flush_.first_picture = std::chrono::steady_clock::now();
    // The first picture after the picture was taken away is drawn ahead of its time on
    // purpose: its offset is no lip-sync.
    const bool ahead = std::exchange(first_at_once_, false);
    // The offsets are read once the picture is ready to be shown.
    if (!ahead && clock_read && start >= jump_settled_at_ && now >= settled_from_ + kSettleTime) {
      offsets_.Add(static_cast<double>(now - start) / kUnitsPerMillisecond);
    }
    if (!ahead && clock_read) hold_against_sound();
  }
  window_->Repaint();
  return S_OK;
}

HRESULT CVideoRenderer::Run(REFERENCE_TIME start) {
  zun::com::ComPtr<IReferenceClock> clock;
  {
    CAutoLock lock(lock_);
    clock = clock_;
  }
  // The run's clock and marks are in place before the base wakes the waiting samples: a
  // sample drawn at once would otherwise be counted against the marks of the run before.
  zun::com::ComPtr<IZunHeardSound> heard_sound;
  if (clock) clock->QueryInterface(IID_IZunHeardSound, heard_sound.PutVoid());
  {
    std::lock_guard frame_lock(frame_mutex_);
    run_clock_ = clock;
    heard_sound_ = heard_sound;
    settled_from_ = 0;
    jump_settled_at_ = 0;
  }
  return CBaseRenderer::Run(start);
}

HRESULT CVideoRenderer::EndFlush() {
  const HRESULT result = CBaseRenderer::EndFlush();
  std::lock_guard lock(frame_mutex_);
  cleared_ = false;
  ++after_flush_.flushes;
  after_flush_.first_picture.reset();
  REFERENCE_TIME now = 0;
  if (run_clock_ && SUCCEEDED(run_clock_->GetTime(&now))) settled_from_ = now - StartTime();
  jump_settled_at_ = 0;
  return result;
}

void CVideoRenderer::WatchDrawing(DrawWatch watch) {
  std::lock_guard lock(frame_mutex_);
  draw_watch_ = std::move(watch);
}

CVideoRenderer::AfterFlush CVideoRenderer::SinceLastFlush() const {
  std::lock_guard lock(frame_mutex_);
  return after_flush_;
}

HRESULT CVideoRenderer::Active() {
  {
    std::lock_guard lock(frame_mutex_);
    cleared_ = false;
  }
  window_->put_Visible(OATRUE);
  return S_OK;
}

bool CVideoRenderer::ShouldSchedule() {
  std::lock_guard lock(frame_mutex_);
  // Only once the window has shown the black: a picture drawn at once on a window whose
  // thread has not painted the black yet would follow the picture before without it, as
  // if the change had not taken it away. Such a picture waits for its time as the rest do.
  return cleared_ || !first_at_once_ || !(black_painted_ || window_->Headless());
}

HRESULT CVideoRenderer::ClearPicture() {
  {
    std::lock_guard lock(frame_mutex_);
    frame_ = Rgb32Frame{};
    cleared_ = true;
    first_at_once_ = true;
    black_painted_ = false;
  }
  window_->Repaint();
  return S_OK;
}

HRESULT CVideoRenderer::BreakConnect() {
  std::lock_guard lock(frame_mutex_);
  format_ = Format{};
  frame_ = Rgb32Frame{};
  back_frame_ = Rgb32Frame{};
  cleared_ = false;
  first_at_once_ = false;
  frames_ = 0;
  left_out_in_a_row_ = 0;
  last_drawn_on_time_ = true;
  offsets_ = PresentationOffsets{};
  heard_offsets_ = HeardOffsets{};
  after_flush_ = AfterFlush{};
  run_clock_ = nullptr;
  heard_sound_ = nullptr;
  return S_OK;
}

Rgb32Frame CVideoRenderer::LastFrame() const {
  std::lock_guard lock(frame_mutex_);
  return frame_;
}

PresentationOffsets CVideoRenderer::Offsets() const {
  std::lock_guard lock(frame_mutex_);
  return offsets_;
}

HeardOffsets CVideoRenderer::OffsetsAsHeard() const {
  std::lock_guard lock(frame_mutex_);
  return heard_offsets_;
}

long CVideoRenderer::FramesRendered() const {
  std::lock_guard lock(frame_mutex_);
  return frames_;
}

RECT CVideoRenderer::PictureRect() const {
  return PictureRectIn(window_->ClientRect());
}

RECT CVideoRenderer::PictureRectIn(const RECT& client) const {
  AM_ASPECT_RATIO_MODE mode = AM_ARMODE_STRETCHED;
  SIZE aspect{0, 0};
  // Behind the Overlay Mixer its input's mode and the picture's aspect decide.
  if (IPin* peer = const_cast<CVideoRenderer*>(this)->InputPin()->GetConnected()) {
    zun::com::ComPtr<IZunVideoPlacement> placement;
    if (SUCCEEDED(peer->QueryInterface(IID_IZunVideoPlacement, placement.PutVoid()))) {
      placement->GetPlacement(&mode, &aspect);
    }
  }
  return PlaceVideo(mode, aspect, client);
}

void CVideoRenderer::Paint(HDC hdc, const RECT& client) {
  const RECT picture = PictureRectIn(client);
  std::lock_guard lock(frame_mutex_);
  // Black where the picture does not reach; the picture's own pixels are drawn once.
  HRGN bars = CreateRectRgnIndirect(&client);
  if (frame_.width != 0) {
    HRGN shown = CreateRectRgnIndirect(&picture);
    CombineRgn(bars, bars, shown, RGN_DIFF);
    DeleteObject(shown);
  }
  HBRUSH black = CreateSolidBrush(kBlack);
  FillRgn(hdc, bars, black);
  DeleteObject(black);
  DeleteObject(bars);
  if (frame_.width == 0) {
    black_painted_ = true;
    return;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = frame_.width;
  info.bmiHeader.biHeight = -frame_.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = kBitsRgb32;
  info.bmiHeader.biCompression = BI_RGB;
  StretchDIBits(hdc, picture.left, picture.top, picture.right - picture.left, picture.bottom - picture.top, 0, 0,
                frame_.width, frame_.height, frame_.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

namespace {

zun::media::FilterRegistration VideoRendererRegistration() {
  zun::media::PinRegistration input;
  input.name = L"Input";
  input.rendered = true;
  input.media_types = {{MEDIATYPE_Video, GUID_NULL}};
  return zun::media::FilterRegistration{CLSID_VideoRenderer, kVideoRendererName, MERIT_PREFERRED, {input}};
}

const zun::com::ClassRegistration video_renderer_class{CLSID_VideoRenderer, kVideoRendererName,
                                                       &CVideoRenderer::CreateInstance};
const zun::media::FilterRegistrationScope video_renderer_filter{VideoRendererRegistration()};

}  // namespace

}  // namespace zun::av
