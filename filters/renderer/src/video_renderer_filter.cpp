/*
 * Shows each picture on a hardware overlay or, without one, through a DrawDib paint of the window.
 * CheckMediaType stores the size and format that the later steps read, and DoRenderSample sends
 * every sample down one of three paths, all of which keep a copy for stills. overlay_mode_ chooses
 * between overlay and DrawDib; it can fall to 0 while streaming and return to 1 at a resume.
 * Window moves and sizes arrive at SetDestinationRect, which works out the overlay's rectangles.
 * Where the render and still locks are both held, the render lock is taken first.
 */
#include "video_renderer_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "av/color_convert.h"
#include "com/factory.h"
#include "com/task_memory.h"
#include "imaging/bmp_file.h"
#include "media/events.h"
#include "media/guids.h"
#include "media/registry.h"
#include "vbi_pin.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/msgbox.h"
#include "win/paths.h"

namespace zun::renderer {

namespace {

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr int kInitialWidth = 320;
constexpr int kInitialHeight = 240;
constexpr int kWindowFrameWidth = 8;
constexpr int kWindowFrameHeight = 27;
constexpr int kFieldPathHeight = 288;  // taller pictures start with half weave
constexpr int kStillNumbers = 100;
constexpr DWORD kResumeSettleMs = 500;
// The screen's size: the window layer's, else the display's configured one (headless).
int ScreenWidth() {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  return width > 0 ? width : av::GetDisplayConfig().screen_width;
}

int ScreenHeight() {
  const int height = GetSystemMetrics(SM_CYSCREEN);
  return height > 0 ? height : av::GetDisplayConfig().screen_height;
}

constexpr std::size_t kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);
constexpr int kDibBits = 24;
// The largest picture drawn with DrawDib, each way.
constexpr int kMaxDibDimension = 4096;

// Rounds a 24-bit row up to a multiple of four bytes: a width of 322 gives 966 bytes, and (966 +
// 3) with its two low bits cleared is 968.
std::size_t PaddedRow(int width) {
  return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}

// The height stays positive, which in a DIB header means that the bottom row comes first.
BITMAPINFOHEADER DibHeader(int width, int height, std::size_t image_bytes) {
  BITMAPINFOHEADER header{};
  header.biSize = kInfoHeaderBytes;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = kDibBits;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(image_bytes);
  return header;
}

}  // namespace

CUnknown* CVideoRendererFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  // An allocation that fails inside the constructor, for the pin or the window say, is caught here
  // too and reaches the caller as a result code instead of an exception.
  try {
    return new CVideoRendererFilter(outer, result);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

CVideoRendererFilter::CVideoRendererFilter(IUnknown* outer, HRESULT* result)
    : CBaseRenderer(CLSID_ZunVideoRenderer, kRendererFilterName, outer, result) {
  HRESULT pin_result = S_OK;
  vbi_pin_ = std::make_unique<CVbiInputPin>(this, &interface_lock_, &pin_result);
  av::VideoWindow::Handlers handlers;
  handlers.paint = [this](HDC hdc, const RECT& client) { Paint(hdc, client); };
  handlers.message = [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer) {
    return OnWindowMessage(message, wParam, lParam, answer);
  };
  window_ = std::make_unique<av::VideoWindow>("Quillorex Video Renderer", kWindowStyle, kInitialWidth, kInitialHeight,
                                              std::move(handlers));
  // The callback goes through window_, so it is set only once the window exists.
  captions_.SetRedraw([this] { window_->Repaint(); });
  // Without an overlay the renderer draws with DrawDib for its whole life.
  overlay_made_ = overlay_.Init() && overlay_.Create();
  if (!overlay_made_) {
    overlay_mode_ = 0;
    // S_FALSE reports the missing overlay without failing the creation, and an error already in
    // *result is kept.
    if (result != nullptr && SUCCEEDED(*result)) *result = S_FALSE;
  }
}

CVideoRendererFilter::~CVideoRendererFilter() {
  // The window's handlers hold this object and use the DrawDib context, the captions and the
  // overlay, so the window is destroyed before any of them.
  window_.reset();
  if (drawdib_ != nullptr) DrawDibClose(drawdib_);
  captions_.SetOutputFile(nullptr, false);
  overlay_.Release();
}

HRESULT CVideoRendererFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  // With several interface bases the cast matters: each base has its own address within the
  // object, and the caller must get the one that belongs to the interface it asked for.
  if (riid == IID_IZunRenderer) return GetInterface(static_cast<IZunRenderer*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), object);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
}

CBasePin* CVideoRendererFilter::GetPin(int index) {
  if (index == 1) return vbi_pin_.get();
  return CBaseRenderer::GetPin(index);
}

// ---- media type ------------------------------------------------------------------------

HRESULT CVideoRendererFilter::CheckMediaType(const CMediaType* type) {
  // More than a test: an accepted type becomes the picture that the render paths use from then on.
  // All refusals come before the first store, so a refused type leaves the earlier settings as
  // they were.
  if (type == nullptr) return E_POINTER;
  CAutoLock lock(&interface_lock_);
  // 1-2. YUY2, and RGB24 only without the overlay.
  if (type->majortype != MEDIATYPE_Video) return E_INVALIDARG;
  int kind = 0;
  if (type->subtype == MEDIASUBTYPE_YUY2) {
    kind = kInputKindYuy2;
  } else if (type->subtype == MEDIASUBTYPE_RGB24 && overlay_mode_ == 0) {
    kind = kInputKindRgb24;
  } else {
    return E_INVALIDARG;
  }
  // 3. The picture header, from a format block long enough to hold it.
  const BITMAPINFOHEADER* picture = nullptr;
  if (type->formattype == FORMAT_VideoInfo2 && type->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    picture = &reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat)->bmiHeader;
  } else if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
    picture = &reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
  }
  // Up to here picture is only an address worked out from pbFormat; both are tested before
  // anything is read through it.
  if (picture == nullptr || type->pbFormat == nullptr) return E_INVALIDARG;
  const int width = std::abs(picture->biWidth);
  const int height = std::abs(picture->biHeight);
  const int bits = kind == kInputKindYuy2 ? 16 : 24;
  if (width == 0 || height == 0 || picture->biBitCount != bits) return E_INVALIDARG;
  // The overlay and the line tables hold 720 x 576; DrawDib any picture of sane size.
  if (overlay_mode_ != 0 ? (width > kOverlayWidth || height > kOverlayHeight)
                         : (width > kMaxDibDimension || height > kMaxDibDimension)) {
    return E_INVALIDARG;
  }
  input_kind_ = kind;
  video_width_ = width;
  video_height_ = height;
  // A 720 x 576 YUY2 picture gives 2 * 720 = 1440 bytes a line and 576 / 2 = 288 lines a field.
  line_bytes_ = static_cast<std::size_t>(bits / 8) * static_cast<std::size_t>(width);
  field_lines_ = height / 2;
  // 4. A new type starts the history again and chooses the de-interlacing.
  history_reset_ = true;
  // 576 lines start with half weave, 288 or fewer with none. This replaces a mode set earlier
  // through SetDeinterlaceMode.
  deinterlace_mode_ = height > kFieldPathHeight ? kDeinterlaceHalfWeave : kDeinterlaceNone;
  // 5. The window takes the picture's size.
  window_->SetWindowPosition(0, 0, width + kWindowFrameWidth, height + kWindowFrameHeight);
  // 6. DrawDib: one context and one buffer of the picture's size.
  if (overlay_mode_ == 0) {
    // Paint reads the context and the buffer under this lock, so neither can change in the middle
    // of a draw.
    std::lock_guard render(render_mutex_);
    AllocateDib();
  }
  return S_OK;
}

// Header and pixels share one block, so Paint can take the picture's size from the buffer itself:
// 320 x 240 needs 40 + 230400 bytes. The pixels start as zeros, which shows black until a frame is
// copied in.
void CVideoRendererFilter::AllocateDib() {
  if (drawdib_ != nullptr) DrawDibClose(drawdib_);
  drawdib_ = DrawDibOpen();
  const int width = video_width_;
  const int height = video_height_;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  dib_buffer_.assign(kInfoHeaderBytes + pixels, 0);
  const BITMAPINFOHEADER header = DibHeader(width, height, pixels);
  std::memcpy(dib_buffer_.data(), &header, sizeof header);
}

// ---- frames ------------------------------------------------------------------------------

HRESULT CVideoRendererFilter::DoRenderSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  if (sample == nullptr || FAILED(sample->GetPointer(&data)) || data == nullptr) return E_FAIL;
  // A negative length becomes 0 first; converted directly to an unsigned size it would turn huge
  // and pass the length tests of the paths.
  const std::size_t length = static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0));
  // The overlay is tested first, so the de-interlace mode has no effect while DrawDib is in use.
  // With the overlay, every mode except the field one goes to FramePath.
  if (overlay_mode_ == 0) return DrawDibPath(data, length);
  if (deinterlace_mode_ == kDeinterlaceFieldBob) return FieldPath(data, length);
  return FramePath(data, length);
}

bool CVideoRendererFilter::TakeFrame(const BYTE* data, std::size_t length, std::size_t stride, int lines) {
  const std::size_t bytes = stride * static_cast<std::size_t>(lines);
  if (length < bytes) return false;  // a short sample is dropped
  std::vector<std::uint8_t>& frame = frames_[current_frame_];
  frame.assign(data, data + bytes);
  // The lock covers only the copy that GetCurrentImage and SaveStill read. The frame buffer above
  // is filled without it, so a still being converted delays the streaming thread no earlier than
  // here.
  std::lock_guard still(still_mutex_);
  last_frame_ = frame;
  last_frame_is_dib_ = false;
  has_frame_ = true;
  return true;
}

void CVideoRendererFilter::ShowAgainAfterRecreation() {
  if (!overlay_.TakeRecreated()) return;
  const RECT source = SourceRect();
  const RECT destination = DestinationRect();
  overlay_.Update(&source, &destination, DDOVER_SHOW, true);
}

HRESULT CVideoRendererFilter::FramePath(const BYTE* data, std::size_t length) {
  // 1-2. The frame, its line tables and (after a reset) the history.
  if (suspended_) return S_OK;
  const int width = video_width_;
  const int height = video_height_;
  const std::size_t stride = static_cast<std::size_t>(width) * 2;
  if (!TakeFrame(data, length, stride, height)) return S_OK;
  FillCurrentLines(&tables_, frames_[current_frame_].data(), stride, height);
  // exchange reads and clears the flag in one step, so a reset requested by CheckMediaType at the
  // same moment is not lost. The size test catches tables emptied by BreakConnect and a changed
  // height. In either case the frame serves as its own history, so no lines of an older picture
  // are mixed in.
  if (history_reset_.exchange(false) || tables_.previous_even.size() != tables_.current_even.size()) {
    tables_.previous_even = tables_.current_even;
    tables_.previous_odd = tables_.current_odd;
  }
  // 3. The back buffer; a frame that cannot be drawn is dropped.
  av::SurfaceLock lock;
  if (!overlay_.LockBack(&lock, DDLOCK_WAIT | DDLOCK_NOSYSLOCK)) {
    // FramePath does not hold the render lock while drawing, but OverlayFailed may replace the
    // DrawDib buffer and needs it.
    std::lock_guard render(render_mutex_);
    OverlayFailed();
    return S_OK;
  }
  // 4-5. The chosen algorithm into the back buffer, then the flip.
  RenderFrame(deinterlace_mode_, tables_, height, stride, BackBuffer{lock.bits, static_cast<std::size_t>(lock.pitch)});
  // DirectDraw does not flip a locked surface, so the back buffer is unlocked first. With
  // DDFLIP_DONOTWAIT the flip returns at once when the hardware is still busy with the last one.
  overlay_.UnlockBack();
  overlay_.Flip(DDFLIP_DONOTWAIT);
  // 6. This frame is the history of the next, which goes into the other buffer.
  tables_.previous_even = tables_.current_even;
  tables_.previous_odd = tables_.current_odd;
  current_frame_ = 1 - current_frame_;
  // 7. Surfaces made again meanwhile are shown again.
  ShowAgainAfterRecreation();
  return S_OK;
}

HRESULT CVideoRendererFilter::FieldPath(const BYTE* data, std::size_t length) {
  std::lock_guard render(render_mutex_);
  if (suspended_) return S_OK;
  if (data == nullptr) return E_FAIL;
  const int lines = field_lines_;
  const std::size_t stride = line_bytes_;
  if (!TakeFrame(data, length, stride, lines * 2)) return S_OK;
  FillCurrentLines(&tables_, frames_[current_frame_].data(), stride, lines * 2);
  // One frame is shown as two pictures, first from parity 0 and then from parity 1, each with its
  // own lock and flip. A failure at the second leaves the first on the screen.
  for (int parity = 0; parity < 2; ++parity) {
    av::SurfaceLock lock;
    if (!overlay_.LockBack(&lock, DDLOCK_WAIT | DDLOCK_NOSYSLOCK)) {
      OverlayFailed();  // the render lock is held
      return S_OK;
    }
    RenderField(parity, tables_, lines, stride, BackBuffer{lock.bits, static_cast<std::size_t>(lock.pitch)});
    overlay_.UnlockBack();
    overlay_.Flip(DDFLIP_DONOTWAIT | (parity == 0 ? DDFLIP_EVEN : DDFLIP_ODD));
  }
  ShowAgainAfterRecreation();
  return S_OK;
}

HRESULT CVideoRendererFilter::DrawDibPath(const BYTE* data, std::size_t length) {
  {
    std::lock_guard render(render_mutex_);
    if (suspended_) return S_OK;
    if (data == nullptr) return E_FAIL;
    const int width = video_width_;
    const int height = video_height_;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    // The size is tested for each frame because BreakConnect empties the buffer, and because
    // CheckMediaType stores a new size before it takes the render lock to allocate.
    if (dib_buffer_.size() != kInfoHeaderBytes + pixels) AllocateDib();
    std::uint8_t* target = dib_buffer_.data() + kInfoHeaderBytes;
    if (input_kind_ == kInputKindYuy2) {
      const std::size_t stride = static_cast<std::size_t>(width) * 2;
      if (length < stride * static_cast<std::size_t>(height)) return S_OK;
      av::ConvertYuy2ToRgb24(target, data, stride, width, height);
    } else {
      // RGB24 rows arrive padded to four bytes; the dib buffer keeps them packed.
      const std::size_t stride = PaddedRow(width);
      const std::size_t row = static_cast<std::size_t>(width) * 3;
      // The last row may arrive without its padding. For 322 x 240 the least length is 968 * 239 +
      // 966 = 232318 bytes, two fewer than 240 padded rows.
      if (length < stride * static_cast<std::size_t>(height - 1) + row) return S_OK;
      for (int line = 0; line < height; ++line) {
        std::memcpy(target + row * static_cast<std::size_t>(line), data + stride * static_cast<std::size_t>(line), row);
      }
    }
    // The still lock is taken inside the render lock. Code that holds the still lock must not ask
    // for the render lock, or the two threads could wait for each other.
    std::lock_guard still(still_mutex_);
    last_frame_.assign(target, target + pixels);
    last_frame_is_dib_ = true;
    has_frame_ = true;
  }
  // Called after the block has released the render lock: Paint takes the same lock, and a
  // std::mutex cannot be taken twice by one thread, so a repaint that draws at once would hang.
  window_->Repaint();
  return S_OK;
}

void CVideoRendererFilter::OverlayFailed() {
  // A suspend released the overlay during this frame: the frame is dropped, and the
  // resume makes the overlay again.
  if (suspended_ || overlay_.HasOverlay() || overlay_mode_ == 0) return;
  // Reached only when the overlay is really gone, since a lock that fails while it still exists
  // costs just this frame. CheckMediaType allocates the DrawDib buffer only in mode 0, so it has
  // to be made here.
  overlay_mode_ = 0;
  AllocateDib();
}

bool CVideoRendererFilter::MakeOverlayAgain() {
  // A renderer that never had an overlay draws with DrawDib for its life.
  if (!overlay_made_) return true;
  // On false the caller leaves suspended_ set, so frames go on being dropped until a later resume
  // succeeds.
  if (!overlay_.HasOverlay() && !overlay_.Create()) return false;
  {
    std::lock_guard render(render_mutex_);
    // Frames that went to DrawDib since the overlay was lost go to the overlay again,
    // unless the input has meanwhile become one the overlay does not take.
    if (overlay_mode_ == 0 && input_kind_ == kInputKindYuy2) overlay_mode_ = 1;
  }
  if (overlay_mode_ != 0) {
    const RECT source = SourceRect();
    const RECT destination = DestinationRect();
    overlay_.Update(&source, &destination, DDOVER_SHOW, true);
    window_->Repaint();  // the colour key again where DrawDib drew
  }
  return true;
}

// ---- painting and the window -------------------------------------------------------------

void CVideoRendererFilter::Paint(HDC hdc, const RECT& client) {
  {
    std::lock_guard render(render_mutex_);
    if (overlay_mode_ != 0) {
      // The overlay shows through wherever the window has the key colour, so painting the whole
      // client area with it uncovers the picture.
      HBRUSH key = CreateSolidBrush(kOverlayKeyColour);
      FillRect(hdc, &client, key);
      DeleteObject(key);
    } else if (drawdib_ != nullptr && dib_buffer_.size() > kInfoHeaderBytes) {
      const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib_buffer_.data());
      DrawDibDraw(drawdib_, hdc, client.left, client.top, client.right - client.left, client.bottom - client.top,
                  header, dib_buffer_.data() + kInfoHeaderBytes, 0, 0, header->biWidth, header->biHeight, 0);
    }
  }
  // Captions are drawn after the picture or the key colour so that they lie on top, and outside
  // the render lock, so that drawing text does not hold up a frame.
  if (caption_mode_ != kCaptionOff) captions_.Paint(hdc, client);
  captions_.ClearRedrawPending();
}

// Returns true only when the message is answered here and *result is set; on false *result is
// untouched. WM_MOVE brings only a position and WM_SIZE only a size, so each is stored and joined
// with the last value of the other.
bool CVideoRendererFilter::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_MOVE:
      // The macros keep the sign, so a window partly off the left or top edge gives negative
      // coordinates, which SetDestinationRect clips.
      window_x_ = GET_X_LPARAM(lParam);
      window_y_ = GET_Y_LPARAM(lParam);
      SetDestinationRect(window_x_, window_y_, window_width_, window_height_);
      return false;
    case WM_SIZE:
      // A maximised window takes the screen's size, not the one in the message. Other values, such
      // as a minimise, keep the last stored size.
      if (wParam == SIZE_MAXIMIZED) {
        window_width_ = ScreenWidth();
        window_height_ = ScreenHeight();
      } else if (wParam == SIZE_RESTORED) {
        window_width_ = LOWORD(static_cast<DWORD_PTR>(lParam));
        window_height_ = HIWORD(static_cast<DWORD_PTR>(lParam));
      }
      SetDestinationRect(window_x_, window_y_, window_width_, window_height_);
      return false;
    case av::kWmActivateApp:
      NotifyEvent(EC_ACTIVATE, static_cast<LONG_PTR>(wParam),
                  reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
      *result = 0;
      return true;
    case kWmPowerBroadcast:
      if (wParam == kPbtApmSuspend) {
        // The flag must be set before the release: a frame that then fails to lock the back buffer
        // finds it in OverlayFailed and is dropped, instead of switching the renderer to DrawDib.
        suspended_ = true;
        overlay_.Release();
      } else if (wParam == kPbtApmResumeSuspend) {
        // This wait runs inside the message handler, so the thread that delivers the message
        // handles nothing else for half a second.
        Sleep(kResumeSettleMs);
        if (MakeOverlayAgain()) {
          // Cleared only once MakeOverlayAgain has finished, so no frame is drawn while the
          // surfaces are still being made.
          suspended_ = false;
        } else {
          // Only a failed resume is worth a box.
          MessageBox(nullptr, "Resume from suspend mode!", "Error Message", MB_TOPMOST | MB_ICONERROR);
        }
      }
      *result = TRUE;
      return true;
    case WM_CLOSE:
      NotifyEvent(EC_USERABORT, 0, 0);
      return false;  // the window hides itself
    default:
      return false;
  }
}

void CVideoRendererFilter::PositionFromWindow() {
  OAHWND owner = 0;
  window_->get_Owner(&owner);
  HWND hwnd = window_->Handle();
  // The corner comes from the window's screen rectangle, because SetDestinationRect clips against
  // the screen, and the size from its client area. A window without an owner keeps the rectangles
  // it has.
  if (owner == 0 || hwnd == nullptr) return;
  RECT screen{};
  GetWindowRect(hwnd, &screen);
  const RECT client = window_->ClientRect();
  SetDestinationRect(screen.left, screen.top, client.right - client.left, client.bottom - client.top);
}

HRESULT CVideoRendererFilter::Active() {
  window_->put_Visible(OATRUE);
  if (overlay_mode_ != 0) PositionFromWindow();
  return S_OK;
}

HRESULT CVideoRendererFilter::BreakConnect() {
  CAutoLock lock(&interface_lock_);
  {
    std::lock_guard render(render_mutex_);
    // Paint skips a buffer no larger than the header, so after this the DrawDib picture is no
    // longer drawn. Clearing the line tables makes the next frame start its history afresh.
    dib_buffer_.clear();
  }
  tables_.current_even.clear();
  tables_.current_odd.clear();
  tables_.previous_even.clear();
  tables_.previous_odd.clear();
  {
    std::lock_guard still(still_mutex_);
    last_frame_.clear();
    // From here GetCurrentImage and SaveStill answer S_FALSE until a new frame arrives.
    has_frame_ = false;
  }
  if (vbi_pin_->IsConnected()) {
    PIN_INFO info{};
    if (SUCCEEDED(vbi_pin_->GetConnected()->QueryPinInfo(&info)) && info.pFilter != nullptr) {
      zun::com::ComPtr<IMediaEventSink> sink;
      if (SUCCEEDED(info.pFilter->QueryInterface(IID_IMediaEventSink, sink.PutVoid()))) {
        sink->Notify(EC_NOTIFY_WINDOW, 0, 0);
      }
      // QueryPinInfo hands out the filter with a reference added, which must be given back whether
      // or not the filter takes events.
      info.pFilter->Release();
    }
    NotifyEvent(EC_NOTIFY_WINDOW, 0, 0);
  }
  return S_OK;
}

// ---- IZunRenderer ------------------------------------------------------------------------

RECT CVideoRendererFilter::SourceRect() const {
  // The copy is made under the lock, so a caller never gets edges from two different updates.
  std::lock_guard lock(rect_mutex_);
  return source_rect_;
}

RECT CVideoRendererFilter::DestinationRect() const {
  std::lock_guard lock(rect_mutex_);
  return destination_rect_;
}

HRESULT CVideoRendererFilter::SetSourceRect(int left, int top, int right, int bottom) {
  std::lock_guard lock(rect_mutex_);
  source_rect_ = RECT{left, top, right, bottom};
  // The request is kept apart because SetDestinationRect overwrites source_rect_ with a clipped
  // and aligned result. Starting again from the request keeps those cuts from adding up over
  // successive moves. The overlay itself is not touched here.
  requested_source_rect_ = source_rect_;
  return S_OK;
}

HRESULT CVideoRendererFilter::SetDestinationRect(int x, int y, int width, int height) {
  const int screen_width = ScreenWidth();
  const int screen_height = ScreenHeight();
  // 1. Wholly off the screen: nothing changes.
  if (x + width < 0 || x >= screen_width || y + height < 0 || y >= screen_height) return E_FAIL;
  const int video_width = video_width_;
  const int video_height = video_height_;
  RECT dst{x, y, x + width, y + height};
  RECT src{};
  {
    std::lock_guard lock(rect_mutex_);
    const RECT& requested = requested_source_rect_;
    // 3. A requested source inside the picture, else the picture less its first line.
    if (requested.left > 0 && requested.left < video_width + 20 && requested.top > 0 &&
        requested.top < video_height + 25) {
      // Both left and top must be above zero, so the all-zero rectangle the renderer starts with
      // counts as no request.
      src = requested;
    } else {
      src = RECT{0, 1, video_width, video_height};
    }
  }
  // 4. Clipping to the screen: the source loses the clipped share.
  if (width > 0) {
    // A 720-wide picture shown 360 wide at x = -90 loses 90 screen pixels, so its source starts at
    // 90 * 720 / 360 = 180. On a 1024-wide screen at x = 800 the right edge is 1160, 136 too far,
    // and the source ends at 720 - 272 = 448. Multiplying before dividing keeps the precision, and
    // the width test above prevents a division by zero.
    if (dst.left < 0) {
      src.left = -(dst.left * video_width / width);
      dst.left = 0;
    }
    if (dst.right >= screen_width) {
      src.right -= (dst.right - screen_width) * video_width / width;
      dst.right = screen_width;
    }
  }
  if (height > 0) {
    if (dst.top < 0) {
      src.top = -(dst.top * video_height / height);
      dst.top = 0;
    }
    if (dst.bottom >= screen_height) {
      src.bottom -= (dst.bottom - screen_height) * video_height / height;
      dst.bottom = screen_height;
    }
  }
  // 5. The overlay's size alignments.
  const auto align = [](RECT& rect, LONG a) {
    // An alignment of 0 would divide by zero below, and 1 needs no change. Otherwise left and top
    // move up while right and bottom move down: with 8, a left of 5 becomes 8 and a right of 447
    // becomes 440.
    if (a <= 1) return;
    rect.left += a - rect.left % a;
    rect.top += a - rect.top % a;
    rect.right -= rect.right % a;
    rect.bottom -= rect.bottom % a;
  };
  align(src, static_cast<LONG>(overlay_.SourceAlignment()));
  align(dst, static_cast<LONG>(overlay_.DestinationAlignment()));
  // 6. At least one pixel each way.
  for (RECT* rect : {&src, &dst}) {
    // Alignment can turn a small rectangle inside out: with 8, left 5 and right 7 become 8 and 0,
    // and right is then set to 9.
    if (rect->left >= rect->right) rect->right = rect->left + 1;
    if (rect->top >= rect->bottom) rect->bottom = rect->top + 1;
  }
  {
    // Stored before the overlay is updated, so that surfaces made again later are shown with these
    // same rectangles.
    std::lock_guard lock(rect_mutex_);
    source_rect_ = src;
    destination_rect_ = dst;
  }
  // 7. The overlay there, behind the colour key.
  overlay_.Update(&src, &dst, DDOVER_SHOW, true);
  return S_OK;
}

std::vector<std::uint8_t> CVideoRendererFilter::StillRows(int* width, int* height) const {
  // Bottom-up 24-bit rows without padding.
  *width = video_width_;
  *height = video_height_;
  const std::size_t bytes = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 3;
  // The format is remembered with the frame, because overlay_mode_ may have changed since it was
  // stored. An empty result means that the frame is too short for the current size, as it can be
  // between a new type and its first frame.
  if (last_frame_is_dib_) {
    if (last_frame_.size() < bytes) return {};
    return std::vector<std::uint8_t>(last_frame_.begin(), last_frame_.begin() + static_cast<std::ptrdiff_t>(bytes));
  }
  const std::size_t stride = static_cast<std::size_t>(*width) * 2;
  if (last_frame_.size() < stride * static_cast<std::size_t>(*height)) return {};
  std::vector<std::uint8_t> rows(bytes);
  av::ConvertYuy2ToRgb24(rows.data(), last_frame_.data(), stride, *width, *height);
  return rows;
}

HRESULT CVideoRendererFilter::GetCurrentImage(BYTE* destination, DWORD capacity) {
  if (destination == nullptr) return E_POINTER;
  std::lock_guard still(still_mutex_);
  // S_FALSE is a success code, so a caller must compare with S_OK to know that it has a picture.
  if (!has_frame_) return S_FALSE;
  int width = 0, height = 0;
  const std::vector<std::uint8_t> rows = StillRows(&width, &height);
  if (rows.empty()) return S_FALSE;
  // The capacity is in bytes, 230400 for 320 x 240; a buffer that is too small gets nothing, not a
  // part of the picture.
  if (rows.size() > capacity) return E_INVALIDARG;
  std::memcpy(destination, rows.data(), rows.size());
  return S_OK;
}

HRESULT CVideoRendererFilter::SaveStill(const char* path) {
  std::vector<std::uint8_t> rows;
  int width = 0, height = 0;
  {
    // Only the conversion needs the lock. Encoding and writing work on the private copy, so a slow
    // disk does not hold up the streaming thread.
    std::lock_guard still(still_mutex_);
    if (!has_frame_) return S_FALSE;
    rows = StillRows(&width, &height);
  }
  if (rows.empty()) return S_FALSE;
  std::string name = path != nullptr ? path : "";
  if (path == nullptr) {
    // Without a path the first free name from C:\tv000001.bmp to C:\tv000100.bmp is taken; the
    // loop ends as soon as name is filled.
    for (int number = 1; number <= kStillNumbers && name.empty(); ++number) {
      char candidate[32];
      std::snprintf(candidate, sizeof candidate, "C:\\tv%06d.bmp", number);
      std::error_code error;
      if (!std::filesystem::exists(zun::win::HostPath(candidate), error)) name = candidate;
    }
    if (name.empty()) {
      MessageBox(nullptr, "Could not create a file.  You may have too many captures already.", "Error", MB_OK);
      return S_OK;
    }
  }
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  const std::string file = imaging::EncodeBmp24(
      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
      [&](std::uint32_t line, std::uint8_t* pixels) { std::memcpy(pixels, rows.data() + row * line, row); });
  if (win::ReplaceFileContents(win::HostPath(name), file) != ERROR_SUCCESS) {
    MessageBox(nullptr, "Could not open file in SaveStill", "Error", MB_OK);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CVideoRendererFilter::GetCapsText(char*** texts) {
  if (texts == nullptr) return E_POINTER;
  *texts = overlay_.Texts();
  return S_OK;
}

HRESULT CVideoRendererFilter::GetOverlayMode(int* mode) {
  if (mode == nullptr) return E_POINTER;
  *mode = overlay_mode_;
  return S_OK;
}

HRESULT CVideoRendererFilter::SetDeinterlaceMode(int mode) {
  // DoRenderSample reads the mode for each sample, so a change applies from the next frame, until
  // another accepted media type sets it anew.
  deinterlace_mode_ = mode;
  return S_OK;
}

HRESULT CVideoRendererFilter::GetDeinterlaceMode(int* mode) {
  if (mode == nullptr) return E_POINTER;
  *mode = deinterlace_mode_;
  return S_OK;
}

HRESULT CVideoRendererFilter::SetCaptionMode(int mode) {
  caption_mode_ = mode;
  // The repaint makes the text appear or vanish at once, without waiting for new caption data.
  window_->Repaint();
  return S_OK;
}

HRESULT CVideoRendererFilter::GetCaptionMode(int* mode) {
  if (mode == nullptr) return E_POINTER;
  *mode = caption_mode_;
  return S_OK;
}

HRESULT CVideoRendererFilter::SetCaptionOutputFile(const char* path, int enable) {
  captions_.SetOutputFile(path, enable != 0);
  return S_OK;
}

HRESULT CVideoRendererFilter::GetCaptionOutputEnable(int* enable) {
  if (enable == nullptr) return E_POINTER;
  *enable = captions_.OutputEnabled() ? 1 : 0;
  return S_OK;
}

HRESULT CVideoRendererFilter::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  // The caller frees the array with CoTaskMemFree, so it has to come from the COM task allocator.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
  if (pages->pElems == nullptr) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->cElems = 2;
  pages->pElems[0] = CLSID_ZunRendererPropertyPage;
  pages->pElems[1] = CLSID_ZunCaptionPropertyPage;
  return S_OK;
}

}  // namespace zun::renderer
