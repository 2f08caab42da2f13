/*
 * Receives teletext samples on the input pin, decodes them on a worker thread and keeps a picture
 * for each attached window. Admit queues a sample, WorkerLoop copies the bytes out, and Process
 * either hands them to a tap or decodes them and redraws the views awaiting a completed page.
 * Locks are taken in the order filter_lock_, view_lock_, decoder lock, queue_lock_; another order
 * could deadlock against the worker. Windows are measured, copied to and asked to repaint only
 * with these locks released.
 */
#include "teletext/slicer_filter.h"

#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "com/task_memory.h"
#include "demux/demux.h"
#include "teletext/bitmap_file.h"
#include "teletext/charsets.h"
#include "ui/gdi.h"
#include "ui/user.h"
#include "ui/window.h"
#include "win/paths.h"

namespace zun::teletext {
namespace {

constexpr size_t kMaxHitText = 40;

// Fonts and drawing need the program's QGuiApplication; without one (a command-line tool)
// views keep their pages but draw nothing.
bool CanDraw() {
  return QGuiApplication::instance() != nullptr;
}

// The client size of a window of the window layer; empty for a handle that names no
// visible window (the view then takes the page size).
QSize ClientSizeOf(HWND window) {
  RECT client{};
  if (window == nullptr || !IsWindow(window) || !GetClientRect(window, &client)) return {};
  const QSize size(client.right - client.left, client.bottom - client.top);
  return size.isEmpty() ? QSize() : size;
}

// Copies a view's picture into its window through the window's device context. Handles
// that name no window of the layer, or windows that are not drawn by their program, get
// nothing.
void CopyToWindow(HWND window, const QImage& picture) {
  if (window == nullptr || picture.isNull() || !IsWindow(window)) return;
  const HDC dc = GetDC(window);
  if (dc == nullptr) return;
  // 32-bit RGB in memory is blue, green, red, unused: a top-down 32-bit DIB.
  const QImage rows = picture.convertToFormat(QImage::Format_RGB32);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = rows.width();
  info.bmiHeader.biHeight = -rows.height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  StretchDIBits(dc, 0, 0, rows.width(), rows.height(), 0, 0, rows.width(), rows.height(), rows.constBits(), &info,
                DIB_RGB_COLORS, SRCCOPY);
  ReleaseDC(window, dc);
}

// Asks a window to paint itself again, from any thread, without waiting for it: its
// painting calls Redraw, which copies the new picture on the window's own thread.
void AskToRepaint(HWND window) {
  if (window != nullptr) PostMessage(window, WM_PAINT, 0, 0);
}

}  // namespace

// Calls packet for each teletext unit and returns where whole units start and how many fit. The
// count comes from the size alone: two units plus one byte give offset 1 and two units, whatever
// the units hold. A null packet yields just the span.
DataUnitSpan WalkDataUnits(std::span<const uint8_t> payload,
                           const std::function<void(std::span<const uint8_t, kPacketSize>)>& packet) {
  // A payload of whole data units starts with one; otherwise its first byte is the
  // data_identifier (EN 300 472, 4.3).
  const size_t offset = payload.size() % kDataUnitSize == 0 ? 0 : 1;
  const DataUnitSpan span{offset, payload.size() >= offset ? (payload.size() - offset) / kDataUnitSize : 0};
  size_t position = offset;
  while (position + 2 <= payload.size()) {
    const uint8_t id = payload[position];
    const uint8_t length = payload[position + 1];
    // A unit that would run past the payload ends the walk.
    if (position + 2 + length > payload.size()) break;
    // The length is tested before the framing code, so payload[position + 3] lies inside the unit
    // when it is read. The packet itself follows id, length, one more byte and the framing code.
    if (id == kDataUnitTeletext && length == kDataUnitLength && payload[position + 3] == kFramingCode) {
      if (packet) packet(std::span<const uint8_t, kPacketSize>(payload.data() + position + 4, kPacketSize));
      position += kDataUnitSize;
    } else {
      // Other units are stepped over by their own length; the two added bytes keep the walk moving
      // even at length 0.
      position += static_cast<size_t>(length) + 2;
    }
  }
  return span;
}

CSlicerInputPin::CSlicerInputPin(CSlicerFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(L"Slicer input", filter, lock, result, L"VBI"), slicer_(filter) {}

HRESULT CSlicerInputPin::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  return *type->Type() == MEDIATYPE_ZunData && *type->Subtype() == MEDIASUBTYPE_ZunTeletext ? S_OK : S_FALSE;
}

HRESULT CSlicerInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&receive_lock_);
  const HRESULT checked = CBaseInputPin::Receive(sample);
  // Only S_OK lets the sample through, so one refused by the base class, as while flushing, never
  // reaches the queue.
  if (checked == S_OK) slicer_->Admit(sample);
  return checked;
}

HRESULT CSlicerInputPin::EndOfStream() {
  const HRESULT result = CBaseInputPin::EndOfStream();
  ended_.Set();
  return result;
}

HRESULT CSlicerInputPin::Active() {
  // Forgets the end of an earlier run, so that WaitForEndOfStream waits for this one.
  ended_.Reset();
  return CBaseInputPin::Active();
}

CSlicerFilter::CSlicerFilter(IUnknown* outer)
    : CBaseFilter(L"Quillorex Slicer", outer, &filter_lock_, CLSID_ZunSlicer) {
  HRESULT result = S_OK;
  input_ = std::make_unique<CSlicerInputPin>(this, &filter_lock_, &result);
  // Started last, when the pin exists; a failing thread start throws std::system_error, which
  // CreateInstance turns into E_OUTOFMEMORY.
  worker_ = std::thread([this] { WorkerLoop(); });
}

CSlicerFilter::~CSlicerFilter() {
  {
    std::lock_guard lock(queue_lock_);
    // Set under the lock the worker tests it with, so the wake-up cannot slip between its test and
    // its wait.
    stop_requested_ = true;
  }
  queue_changed_.notify_all();
  worker_.join();
  ClearQueue();
}

CUnknown* CSlicerFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CSlicerFilter(outer);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
  } catch (const std::system_error&) {
    *result = E_OUTOFMEMORY;
  }
  return nullptr;
}

HRESULT CSlicerFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IZunSlicer) return GetInterface(static_cast<IZunSlicer*>(this), object);
  if (riid == IID_IZunSlicerCharset) return GetInterface(static_cast<IZunSlicerCharset*>(this), object);
  if (riid == IID_IZunSlicerPages) return GetInterface(static_cast<IZunSlicerPages*>(this), object);
  if (riid == IID_IZunSlicerTap) return GetInterface(static_cast<IZunSlicerTap*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

CBasePin* CSlicerFilter::GetPin(int index) {
  return index == 0 ? input_.get() : nullptr;
}

// Takes the samples out under the lock but releases them after it, so no sample's Release runs
// while the queue is blocked.
void CSlicerFilter::ClearQueue() {
  std::deque<IMediaSample*> dropped;
  {
    std::lock_guard lock(queue_lock_);
    dropped.swap(queue_);
  }
  for (IMediaSample* sample : dropped) sample->Release();
}

HRESULT CSlicerFilter::Stop() {
  ClearQueue();
  return CBaseFilter::Stop();
}

HRESULT CSlicerFilter::Pause() {
  // Without a connection no end of stream will arrive, so it is signalled here and a waiting
  // caller is let go.
  if (!input_->IsConnected()) input_->EndOfStream();
  return CBaseFilter::Pause();
}

HRESULT CSlicerFilter::Run(REFERENCE_TIME start) {
  if (!input_->IsConnected()) input_->EndOfStream();
  return CBaseFilter::Run(start);
}

void CSlicerFilter::Admit(IMediaSample* sample) {
  CAutoLock lock(&filter_lock_);
  if (sample == nullptr) return;
  // Pages from before a gap in the stream are dropped before this sample is queued, or it would be
  // thrown away with them. ResetPages takes filter_lock_ again, which CCritSec allows on the same
  // thread.
  if (sample->IsDiscontinuity() == S_OK) ResetPages();
  BYTE* buffer = nullptr;
  if (sample->GetActualDataLength() <= 0 || FAILED(sample->GetPointer(&buffer)) || buffer == nullptr) return;
  // This reference belongs to the queue; WorkerLoop, ClearQueue or ResetPages gives it back. The
  // checks above also let the worker use the pointer without testing it.
  sample->AddRef();
  {
    std::lock_guard queue_lock(queue_lock_);
    queue_.push_back(sample);
  }
  queue_changed_.notify_all();
}

bool CSlicerFilter::WaitIdle(DWORD timeout_ms) {
  std::unique_lock lock(queue_lock_);
  // An empty queue is not enough: busy_ covers payloads already taken but still being processed.
  return queue_changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [this] { return queue_.empty() && !busy_; });
}

bool CSlicerFilter::WaitForEndOfStream(DWORD timeout_ms) {
  // The timeout applies to each wait, so a call with 1000 may take 2000 milliseconds.
  return input_->WaitForEndOfStream(timeout_ms) && WaitIdle(timeout_ms);
}

void CSlicerFilter::WorkerLoop() {
  std::unique_lock lock(queue_lock_);
  while (true) {
    queue_changed_.wait(lock, [this] { return stop_requested_ || !queue_.empty(); });
    if (stop_requested_) break;
    // Take the whole queue; each sample's bytes are copied and the sample released at once.
    std::vector<std::vector<uint8_t>> payloads;
    while (!queue_.empty()) {
      IMediaSample* sample = queue_.front();
      queue_.pop_front();
      BYTE* buffer = nullptr;
      sample->GetPointer(&buffer);
      payloads.emplace_back(buffer, buffer + sample->GetActualDataLength());
      sample->Release();
    }
    // Read under the same lock that emptied the queue, so it tells which store these payloads were
    // meant for.
    const uint64_t generation = generation_;
    busy_ = true;
    lock.unlock();
    for (const auto& payload : payloads) Process(payload, generation);
    lock.lock();
    busy_ = false;
    queue_changed_.notify_all();
  }
}

void CSlicerFilter::Process(const std::vector<uint8_t>& payload, uint64_t generation) {
  TtxDataCallback tap = nullptr;
  bool tap_enabled = false;
  TtxPageCallback page_callback = nullptr;
  {
    // Copied here and called without the lock, so a callback may itself call the setters that take
    // callback_lock_. In return, a callback replaced meanwhile may still be called for this
    // payload.
    std::lock_guard lock(callback_lock_);
    tap = tap_callback_;
    tap_enabled = tap_enabled_;
    page_callback = page_callback_;
  }
  // A tap replaces decoding: while one is set, no page reaches the store, even if the tap is
  // disabled.
  if (tap != nullptr) {
    if (tap_enabled) {
      const DataUnitSpan span = WalkDataUnits(payload, nullptr);
      if (span.units > 0) tap(payload.data() + span.offset, static_cast<int>(span.units * kDataUnitSize));
    }
    return;
  }
  std::vector<Decoder::Completion> completions;
  {
    // Held from the generation test to the end of decoding; ResetPages raises the generation under
    // this lock, so no reset can fall in between.
    std::lock_guard lock(decoder_.Lock());
    {
      // A sample queued before the store was emptied is not decoded into the new store.
      std::lock_guard queue_lock(queue_lock_);
      if (generation != generation_) return;
    }
    WalkDataUnits(payload, [this](std::span<const uint8_t, kPacketSize> packet) { decoder_.DecodePacket(packet); });
    completions = decoder_.TakeCompletions();
  }
  std::vector<HWND> redrawn;
  for (const Decoder::Completion& completion : completions) {
    if (page_callback != nullptr) page_callback(completion.page_number, 0);
    std::lock_guard views(view_lock_);
    for (auto& state : views_) {
      View& view = state->view;
      if ((view.flags & kViewHold) || !view.Awaits(completion.page_number, completion.subcode)) continue;
      {
        std::lock_guard lock(decoder_.Lock());
        view.TakeCompleted(decoder_.Store(), completion.subcode);
      }
      Draw(*state);
      if (std::find(redrawn.begin(), redrawn.end(), state->window) == redrawn.end()) redrawn.push_back(state->window);
    }
  }
  for (HWND window : redrawn) AskToRepaint(window);
}

// The caller must hold view_lock_ for as long as it uses the result. AddView accepts the same
// window twice, and the first of such views is the one found.
CSlicerFilter::ViewState* CSlicerFilter::FindView(HWND window) {
  for (auto& state : views_) {
    if (state->window == window) return state.get();
  }
  return nullptr;
}

void CSlicerFilter::BuildFonts(ViewState& state) {
  if (!CanDraw()) return;
  // True from the renderer means that the font could not meet the requested cell; the view carries
  // this as a flag that GetViewFlags reports.
  const bool mismatch = state.renderer.BuildFonts(state.face, state.height, (state.view.flags & kViewNarrowFont) != 0,
                                                  state.view.chosen_charset == kCharsetRussian);
  if (mismatch) {
    state.view.flags |= kViewFontMismatch;
  } else {
    state.view.flags &= ~kViewFontMismatch;
  }
}

void CSlicerFilter::Draw(ViewState& state) {
  if (!CanDraw()) return;
  state.client = state.renderer.Draw(state.view, state.client_size);
}

HRESULT CSlicerFilter::AddView(HWND window) {
  // The window is asked before any lock is taken (see the header).
  const QSize client_size = ClientSizeOf(window);
  QImage picture;
  {
    CAutoLock lock(&filter_lock_);
    try {
      auto state = std::make_unique<ViewState>();
      state->window = window;
      state->client_size = client_size;
      std::lock_guard views(view_lock_);
      state->face = default_face_;
      state->height = default_height_;
      state->view.decimal_only = default_decimal_only_;
      BuildFonts(*state);
      {
        std::lock_guard store(decoder_.Lock());
        state->view.ShowPage(decoder_.Store(), kHomePage);
      }
      Draw(*state);
      picture = state->client;
      views_.push_back(std::move(state));
    } catch (const std::bad_alloc&) {
      return S_OK;  // nothing is added
    }
  }
  CopyToWindow(window, picture);
  return S_OK;
}

HRESULT CSlicerFilter::RemoveView(HWND window) {
  CAutoLock lock(&filter_lock_);
  std::lock_guard views(view_lock_);
  auto found =
      std::find_if(views_.begin(), views_.end(), [window](const auto& state) { return state->window == window; });
  if (found != views_.end()) views_.erase(found);
  return S_OK;
}

// Changes which page the view shows but draws nothing; the picture follows with the next Redraw or
// when the worker completes an awaited page.
HRESULT CSlicerFilter::SetPage(HWND window, int page) {
  // Pages are 0x100..0x8FF (magazine 8 written as 8); anything else names no page.
  if (page < kFirstPageNumber || page > kLastPageNumber) return E_INVALIDARG;
  CAutoLock lock(&filter_lock_);
  std::lock_guard views(view_lock_);
  ViewState* state = FindView(window);
  if (state == nullptr) return E_FAIL;
  std::lock_guard store(decoder_.Lock());
  state->view.ShowPage(decoder_.Store(), page);  // a refused page leaves the view as it was
  return S_OK;
}

// Measures the window anew, so the picture follows a resize. view_lock_ alone is enough here,
// since drawing is given only the view and not the store.
HRESULT CSlicerFilter::Redraw(HWND window, DWORD /*ignored*/) {
  const QSize client_size = ClientSizeOf(window);
  QImage picture;
  {
    std::lock_guard views(view_lock_);
    ViewState* state = FindView(window);
    if (state == nullptr) return E_FAIL;
    state->client_size = client_size;
    Draw(*state);
    picture = state->client;
  }
  CopyToWindow(window, picture);
  return S_OK;
}

HRESULT CSlicerFilter::KeyCommand(HWND window, int key) {
  CAutoLock lock(&filter_lock_);
  std::lock_guard views(view_lock_);
  ViewState* state = FindView(window);
  if (state == nullptr) return E_FAIL;
  std::lock_guard store(decoder_.Lock());
  return state->view.KeyCommand(decoder_.Store(), key) ? S_OK : E_FAIL;
}

HitResult* CSlicerFilter::HitTest(HWND window, int x, int y) {
  CAutoLock lock(&filter_lock_);
  std::lock_guard views(view_lock_);
  ViewState* state = FindView(window);
  if (state == nullptr) return nullptr;
  // hit_ is shared by all calls, so the returned result holds only until the next HitTest;
  // clearing it leaves unused fields at 0.
  std::memset(&hit_, 0, sizeof hit_);
  Hit hit;
  {
    std::lock_guard store(decoder_.Lock());
    hit = state->view.HitTest(decoder_.Store(), x, y, state->renderer.CellWidth(), state->renderer.CellHeight());
  }
  hit_.kind = static_cast<BYTE>(hit.kind);
  if (hit.kind == HitKind::kPageNumber) hit_.page = hit.page;
  if (hit.kind == HitKind::kText) std::memcpy(hit_.text, hit.text.data(), std::min(hit.text.size(), kMaxHitText));
  return &hit_;
}

HRESULT CSlicerFilter::SetCharsetByCode(HWND window, DWORD code) {
  CAutoLock lock(&filter_lock_);
  std::lock_guard views(view_lock_);
  ViewState* state = FindView(window);
  if (state == nullptr) return E_FAIL;
  const int charset = CharsetOfLanguage(code);
  if (charset < 0) return E_FAIL;
  state->view.chosen_charset = charset;
  // Success is 1 rather than S_OK, so callers must not compare with S_OK. The charset shows from
  // the next drawing on.
  return 1;
}

HRESULT CSlicerFilter::SetViewFlags(HWND window, DWORD flags) {
  CAutoLock lock(&filter_lock_);
  std::lock_guard views(view_lock_);
  ViewState* state = FindView(window);
  if (state == nullptr) return E_FAIL;
  // Replaces the whole word, kViewFontMismatch included. Fonts are not rebuilt here, so a change
  // of kViewNarrowFont shows after the next SetFont.
  state->view.flags = flags;
  return 1;
}

HRESULT CSlicerFilter::GetViewFlags(HWND window) {
  CAutoLock lock(&filter_lock_);
  std::lock_guard views(view_lock_);
  ViewState* state = FindView(window);
  if (state == nullptr) return E_FAIL;
  // The flags travel in the HRESULT itself: it equals S_OK only for a view with no flag set.
  return static_cast<HRESULT>(state->view.flags);
}

HRESULT CSlicerFilter::SavePageBitmap(HWND window, const char* path) {
  CAutoLock lock(&filter_lock_);
  std::lock_guard views(view_lock_);
  ViewState* state = FindView(window);
  if (state == nullptr || path == nullptr) return E_FAIL;
  const QSize extent = state->renderer.DrawnExtent();
  // A blank view has an empty extent and is refused. What gets written is the last picture drawn,
  // at its full size, not a new drawing.
  if (extent.width() == 0 || extent.height() == 0 || state->client.isNull()) return E_FAIL;
  return WriteBitmapFile(state->client, win::HostPath(path)) ? S_OK : E_FAIL;
}

HRESULT CSlicerFilter::SetDecimalOnly(BOOL decimal_only) {
  CAutoLock lock(&filter_lock_);
  std::lock_guard views(view_lock_);
  default_decimal_only_ = decimal_only != FALSE;
  for (auto& state : views_) state->view.decimal_only = default_decimal_only_;
  return S_OK;
}

HRESULT CSlicerFilter::GetPageSize(HWND window, int* width, int* height) {
  std::lock_guard views(view_lock_);
  ViewState* state = FindView(window);
  if (state == nullptr) {
    if (width != nullptr) *width = -1;
    if (height != nullptr) *height = -1;
    return E_FAIL;
  }
  if (width != nullptr) *width = state->renderer.CellWidth() * kPageGridColumns;
  if (height != nullptr) *height = state->renderer.CellHeight() * kPageGridRows;
  return S_OK;
}

HRESULT CSlicerFilter::SetFont(LOGFONTA font) {
  std::vector<HWND> redrawn;
  {
    CAutoLock lock(&filter_lock_);
    std::lock_guard views(view_lock_);
    // The name may fill the array with no zero at its end, so one is put there before it is read
    // as a string.
    font.lfFaceName[sizeof font.lfFaceName - 1] = '\0';
    default_face_ = font.lfFaceName;
    // Keeps the low byte only, which limits heights to 0-255; MakeFont raises a size of 0 to 1.
    default_height_ = font.lfHeight & 0xFF;
    for (auto& state : views_) {
      state->face = default_face_;
      state->height = default_height_;
      BuildFonts(*state);
      Draw(*state);
      redrawn.push_back(state->window);
    }
  }
  // The views may belong to windows of several threads: each copies on its own.
  for (HWND window : redrawn) AskToRepaint(window);
  return S_OK;
}

HRESULT CSlicerFilter::SetPageCallback(TtxPageCallback callback) {
  CAutoLock lock(&filter_lock_);
  std::lock_guard callbacks(callback_lock_);
  page_callback_ = callback;
  return S_OK;
}

HRESULT CSlicerFilter::Reserved(DWORD, DWORD) {
  CAutoLock lock(&filter_lock_);
  std::lock_guard store(decoder_.Lock());
  return S_OK;
}

HRESULT CSlicerFilter::EnumCharsets(TtxCharsetCallback callback) {
  CAutoLock lock(&filter_lock_);
  if (callback == nullptr) return 0;
  for (const CharsetEntry& entry : kCharsets) {
    TtxCharset charset{PackLanguageCode(entry.first_code), PackLanguageCode(entry.second_code), {}};
    // The braces above zero the name and one byte is held back, so a long name is cut but still
    // ends in zero.
    std::strncpy(charset.name, entry.name, sizeof charset.name - 1);
    try {
      // Runs with filter_lock_ held; an exception from the callback ends the listing and yields 0.
      callback(charset);
    } catch (...) {
      return 0;
    }
  }
  return 1;
}

HRESULT CSlicerFilter::ResetPages() {
  CAutoLock lock(&filter_lock_);
  std::deque<IMediaSample*> dropped;
  {
    std::lock_guard views(view_lock_);
    std::lock_guard store(decoder_.Lock());
    {
      std::lock_guard queue_lock(queue_lock_);
      // Queue and generation change under one lock: a sample is either still queued and dropped
      // here, or already taken by the worker and then refused by the generation test in Process.
      dropped.swap(queue_);
      ++generation_;
    }
    decoder_.Reset();
    // The decoder's subpages are gone, so the views must let go of what they hold of the store
    // while both locks are still held.
    for (auto& state : views_) state->view.ForgetStore();
  }
  for (IMediaSample* sample : dropped) sample->Release();
  // Wakes WaitIdle, for which an emptied queue may be enough.
  queue_changed_.notify_all();
  return S_OK;
}

HRESULT CSlicerFilter::SetDataCallback(TtxDataCallback callback) {
  CAutoLock lock(&filter_lock_);
  std::lock_guard callbacks(callback_lock_);
  tap_callback_ = callback;
  return S_OK;
}

HRESULT CSlicerFilter::Enable() {
  CAutoLock lock(&filter_lock_);
  std::lock_guard callbacks(callback_lock_);
  tap_enabled_ = true;
  return S_OK;
}

HRESULT CSlicerFilter::Disable() {
  CAutoLock lock(&filter_lock_);
  std::lock_guard callbacks(callback_lock_);
  // Silences the tap without bringing decoding back; for that the callback must be set to null.
  tap_enabled_ = false;
  return S_OK;
}

HRESULT CSlicerFilter::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  // Ownership passes to the caller, who frees the array with CoTaskMemFree.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->cElems = 1;
  pages->pElems[0] = CLSID_ZunSlicerPage;
  return S_OK;
}

// A negative subcode picks the entry's first subpage, the one with the lowest subcode. An unknown
// page gives an empty result, otherwise 25 rows: the header's last 32 characters and rows 1 to 24.
std::vector<std::string> CSlicerFilter::PageText(int page, int subcode) {
  std::vector<std::string> rows;
  View view;
  view.decimal_only = false;
  {
    std::lock_guard store(decoder_.Lock());
    const Subpage* subpage =
        subcode < 0 ? decoder_.Store().EntryOfPage(page).First() : decoder_.Store().EntryOfPage(page).Find(subcode);
    if (subpage == nullptr || !view.ShowExact(decoder_.Store(), page, subpage->Subcode())) return rows;
  }
  const auto& buffer = view.PageBuffer();
  // The first eight header bytes hold the page address and flags, not text; the decoder has
  // overwritten the first four with magazine, page and subcode.
  rows.emplace_back(reinterpret_cast<const char*>(buffer.data()) + 8, 32);
  for (int row = 1; row <= 24; ++row)
    rows.emplace_back(reinterpret_cast<const char*>(buffer.data()) + row * kRowBytes, kRowBytes);
  return rows;
}

int CSlicerFilter::PageCharset(int page, int subcode, DWORD language) {
  View view;
  view.decimal_only = false;
  // A language without a charset gives a negative value, which std::max lifts to kCharsetEnglish.
  view.chosen_charset = std::max(CharsetOfLanguage(language), kCharsetEnglish);
  std::lock_guard store(decoder_.Lock());
  const Subpage* subpage =
      subcode < 0 ? decoder_.Store().EntryOfPage(page).First() : decoder_.Store().EntryOfPage(page).Find(subcode);
  if (subpage == nullptr || !view.ShowExact(decoder_.Store(), page, subpage->Subcode())) return -1;
  return view.DrawingCharset();
}

std::vector<std::string> CSlicerFilter::DrawnRows(HWND window) {
  std::lock_guard views(view_lock_);
  ViewState* state = FindView(window);
  if (state == nullptr) return {};
  std::vector<std::string> rows;
  for (const std::u32string& row : state->renderer.DrawnText())
    rows.push_back(QString::fromUcs4(row.data(), static_cast<qsizetype>(row.size())).toStdString());
  return rows;
}

std::vector<int> CSlicerFilter::StoredPages() {
  std::vector<int> pages;
  std::lock_guard store(decoder_.Lock());
  // Numbers below 0x100 are magazine 8, as in PageRenderer::Draw.
  for (int page = 0; page < kMagazines * kPagesPerMagazine; ++page) {
    if (!decoder_.Store().EntryOfPage(page).subpages.empty()) pages.push_back(page);
  }
  return pages;
}

}  // namespace zun::teletext
