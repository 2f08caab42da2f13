// The slicer filter object: one input pin "VBI", a worker thread that decodes the queued
// samples, the views, and the four custom interfaces of teletext/slicer.h.
//
// Samples are only queued on the streaming thread; the worker wakes for them, drains the
// whole queue, copies each sample's data and releases the sample at once, so neither
// decoding nor drawing holds the demultiplexer's buffers. Views are touched under one view
// lock; the store under the decoder's lock, always taken after the view lock.
//
// A view draws its page into a picture of its own. The picture reaches the window only on
// the thread that calls AddView and Redraw (the window's own, as the views paint through
// Redraw): the worker never touches a window, it draws the picture and posts WM_PAINT to
// the window, whose painting calls Redraw. No window call is made under a lock, so a
// window thread that waits for the slicer never holds up a window call.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/base_pins.h"
#include "media/interfaces.h"
#include "teletext/decoder.h"
#include "teletext/renderer.h"
#include "teletext/slicer.h"
#include "teletext/view.h"

namespace zun::teletext {

inline constexpr size_t kDataUnitSize = 46;
inline constexpr uint8_t kDataUnitTeletext = 0x02;
inline constexpr uint8_t kDataUnitLength = 0x2C;
inline constexpr uint8_t kFramingCode = 0xE4;

// Calls `packet` for each accepted teletext data unit of a PES payload; returns the offset
// of the first data unit and the number of whole units (for the tap).
struct DataUnitSpan {
  size_t offset;
  size_t units;
};
DataUnitSpan WalkDataUnits(std::span<const uint8_t> payload,
                           const std::function<void(std::span<const uint8_t, kPacketSize>)>& packet);

class CSlicerFilter;

class CSlicerInputPin final : public CBaseInputPin {
 public:
  CSlicerInputPin(CSlicerFilter* filter, CCritSec* lock, HRESULT* result);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveCanBlock() override { return S_FALSE; }
  HRESULT EndOfStream() override;
  HRESULT Active() override;
  // True once an end of stream has arrived since the pin became active (within the time-out).
  bool WaitForEndOfStream(DWORD timeout_ms) { return ended_.Wait(timeout_ms); }

 private:
  CSlicerFilter* const slicer_;
  CCritSec receive_lock_;
  CAMEvent ended_{true};
};

class CSlicerFilter final : public CBaseFilter,
                            public IZunSlicer,
                            public IZunSlicerCharset,
                            public IZunSlicerPages,
                            public IZunSlicerTap,
                            public ISpecifyPropertyPages {
 public:
  explicit CSlicerFilter(IUnknown* outer);
  ~CSlicerFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  // IZunSlicer
  HRESULT AddView(HWND window) override;
  HRESULT RemoveView(HWND window) override;
  HRESULT SetPage(HWND window, int page) override;
  HRESULT Redraw(HWND window, DWORD ignored) override;
  HRESULT KeyCommand(HWND window, int key) override;
  HitResult* HitTest(HWND window, int x, int y) override;
  HRESULT SetCharsetByCode(HWND window, DWORD code) override;
  HRESULT SetViewFlags(HWND window, DWORD flags) override;
  HRESULT SavePageBitmap(HWND window, const char* path) override;
  HRESULT GetViewFlags(HWND window) override;
  HRESULT SetDecimalOnly(BOOL decimal_only) override;
  HRESULT GetPageSize(HWND window, int* width, int* height) override;
  HRESULT SetFont(LOGFONTA font) override;
  // IZunSlicerCharset
  HRESULT SetPageCallback(TtxPageCallback callback) override;
  HRESULT Reserved(DWORD first, DWORD second) override;
  HRESULT EnumCharsets(TtxCharsetCallback callback) override;
  // IZunSlicerPages
  HRESULT ResetPages() override;
  // IZunSlicerTap
  HRESULT SetDataCallback(TtxDataCallback callback) override;
  HRESULT Enable() override;
  HRESULT Disable() override;
  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // A sample from the input pin.
  void Admit(IMediaSample* sample);
  // Waits until the worker has handled every sample queued so far (for tools and tests);
  // false when it has not within the time-out.
  bool WaitIdle(DWORD timeout_ms);
  // Waits for the end of the stream at the input, then until the worker is idle (for
  // tools); false when no end of stream came within the time-out.
  bool WaitForEndOfStream(DWORD timeout_ms);
  // The rows of a stored page as text, row 0's 32 header characters first (for ttxdump):
  // empty when the page has no stored subpage.
  std::vector<std::string> PageText(int page, int subcode);
  // The character set a view would draw a stored page in, `language` (an ISO 639 code in the
  // packed form, 0 for none) being the language the service announces (for ttxdump); -1 when
  // the page has no stored subpage.
  int PageCharset(int page, int subcode, DWORD language);
  // The rows 0-24 a view's window shows as its last drawing left them, in UTF-8: row 0 the
  // page number label, spacing attributes and mosaic cells as spaces (for tests); empty when
  // no view has that window.
  std::vector<std::string> DrawnRows(HWND window);
  std::vector<int> StoredPages();

 private:
  struct ViewState {
    HWND window = nullptr;
    View view;
    PageRenderer renderer;
    std::string face = kDefaultFontFace;
    int height = kDefaultFontHeight;
    QSize client_size;  // the window's client area when last asked (empty: the page size)
    QImage client;      // the picture of the window's content as last drawn
  };
  ViewState* FindView(HWND window);
  void BuildFonts(ViewState& state);
  // Draws the view's page into its picture (any thread, under the view lock).
  void Draw(ViewState& state);
  void WorkerLoop();
  void Process(const std::vector<uint8_t>& payload, uint64_t generation);
  void ClearQueue();

  CCritSec filter_lock_;
  std::unique_ptr<CSlicerInputPin> input_;
  Decoder decoder_;

  std::mutex view_lock_;
  std::vector<std::unique_ptr<ViewState>> views_;
  std::string default_face_ = kDefaultFontFace;
  int default_height_ = kDefaultFontHeight;
  bool default_decimal_only_ = true;
  HitResult hit_{};

  std::mutex queue_lock_;
  std::condition_variable queue_changed_;
  std::deque<IMediaSample*> queue_;  // each with a reference
  uint64_t generation_ = 0;          // counts emptyings of the store
  bool busy_ = false;
  bool stop_requested_ = false;
  std::thread worker_;

  std::mutex callback_lock_;
  TtxPageCallback page_callback_ = nullptr;
  TtxDataCallback tap_callback_ = nullptr;
  bool tap_enabled_ = false;
};

}  // namespace zun::teletext
