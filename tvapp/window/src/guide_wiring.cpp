/*
 * Joins the TV window's logic to its teletext frame and its program mosaic. Teletext calls go
 * through a port that looks up the graph manager anew each time, so a rebuilt graph is picked up
 * without telling the views. The teletext frame is made on first use and then hidden and shown
 * again, while the preview frame is made for each run and destroyed after the event being handled.
 * While the mosaic runs, it calls back here for the next program, a snapshot and the place of the
 * video, and EndPreview hands its result to the selector. Attach must come first: without the
 * logic these calls do nothing or answer zero, false or null.
 */
#include "guide_wiring.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "com/task_memory.h"
#include "tvcore/window/core_ports.h"
#include "tvcore/window/window_state.h"
#include "ui/user.h"

namespace zun::tvwindow {
namespace {

using zun::tvcore::TvWindowLogic;

constexpr std::size_t kFileHeaderBytes = 14;
// Where the 14-byte file header keeps the 4-byte distance from the start of the image to its first
// pixel.
constexpr std::size_t kPixelOffsetField = 10;
constexpr int kTrueColourBits = 24;

// Runs `work` once the message being handled is over (a window may not end itself inside
// its own handler).
void Later(std::function<void()> work) {
  // The queued connection makes the work wait for the event loop even when the caller is on the
  // application's own thread; a direct call would run it inside the current handler.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace

// Both a missing graph and a graph port of another kind give null here, since dynamic_cast passes
// a null pointer through and answers null for a type that does not match.
zun::tvcore::CGraphManager* ManagerOf(TvWindowLogic& logic) {
  auto* port = dynamic_cast<zun::tvcore::GraphManagerPort*>(logic.graph.get());
  return port != nullptr ? &port->Manager() : nullptr;
}

// ---- teletext ----------------------------------------------------------------------------

zun::tvcore::CGraphManager* WindowTeletextPort::Manager() const {
  return logic_ != nullptr ? ManagerOf(*logic_) : nullptr;
}

// This and the wrappers below fetch the manager on each call and keep no pointer to it, because a
// rebuilt graph would leave a stored one dangling. With no manager they answer 0, or null for the
// hit test.
int WindowTeletextPort::TtxAddView(HWND window) {
  auto* m = Manager();
  return m != nullptr ? m->TtxAddView(window) : 0;
}
int WindowTeletextPort::TtxRemoveView(HWND window) {
  auto* m = Manager();
  return m != nullptr ? m->TtxRemoveView(window) : 0;
}
int WindowTeletextPort::TtxRedraw(HWND window, DWORD second) {
  auto* m = Manager();
  return m != nullptr ? m->TtxRedraw(window, second) : 0;
}
int WindowTeletextPort::TtxKeyCommand(HWND window, int key) {
  auto* m = Manager();
  return m != nullptr ? m->TtxKeyCommand(window, key) : 0;
}
int WindowTeletextPort::TtxSetPage(HWND window, int page) {
  auto* m = Manager();
  return m != nullptr ? m->TtxSetPage(window, page) : 0;
}
HitResult* WindowTeletextPort::TtxHitTest(HWND window, int x, int y) {
  auto* m = Manager();
  return m != nullptr ? m->TtxHitTest(window, x, y) : nullptr;
}
int WindowTeletextPort::TtxSetCharset(HWND window, DWORD code) {
  auto* m = Manager();
  return m != nullptr ? m->TtxSetCharset(window, code) : 0;
}
int WindowTeletextPort::TtxSetViewFlags(HWND window, DWORD flags) {
  auto* m = Manager();
  return m != nullptr ? m->TtxSetViewFlags(window, flags) : 0;
}
DWORD WindowTeletextPort::TtxGetViewFlags(HWND window) {
  auto* m = Manager();
  return m != nullptr ? m->TtxGetViewFlags(window) : 0;
}

// Without a manager the two sizes are left as they were, so a caller must look at the result
// before using them.
int WindowTeletextPort::TtxGetPageSize(HWND window, int* width, int* height) {
  auto* m = Manager();
  return m != nullptr ? m->TtxGetPageSize(window, width, height) : 0;
}

TeletextWiring::TeletextWiring() = default;
TeletextWiring::~TeletextWiring() = default;

void TeletextWiring::Attach(TvWindowLogic& logic) {
  port_.Attach(logic);
}

zun::guide::CTltFrameWnd* TeletextWiring::Made() {
  if (frame_ == nullptr) {
    // The frame is built in a local and stored only once Create has succeeded. A failure leaves
    // frame_ null, and the next call tries again.
    auto frame = std::make_unique<zun::guide::CTltFrameWnd>();
    if (!frame->Create()) return nullptr;
    // The frame is given the address of port_. That member is declared before frame_, so it is
    // destroyed after the frame that refers to it.
    frame->SetGraph(&port_);
    // A charset or About box set before the frame existed was only stored, and is applied now.
    frame->SetCharsetCode(charset_);
    frame->SetAbout(about_);
    frame_ = std::move(frame);
  }
  return frame_.get();
}

bool TeletextWiring::Visible() {
  return frame_ != nullptr && IsWindowVisible(frame_->Handle()) != 0;
}

// The frame is hidden, not destroyed, so Toggle can show the same one again.
void TeletextWiring::Close() {
  if (frame_ == nullptr) return;
  frame_->CloseAll();
  ShowWindow(frame_->Handle(), SW_HIDE);
}

void TeletextWiring::SetCharsetCode(DWORD code) {
  charset_ = code;
  if (frame_ != nullptr) frame_->SetCharsetCode(code);
}

void TeletextWiring::Forward(UINT message, WPARAM wparam, LPARAM lparam) {
  // Visible() is false without a frame, which makes the Handle() call valid here.
  if (Visible()) SendMessage(frame_->Handle(), message, wparam, lparam);
}

void TeletextWiring::SetAbout(std::function<void(HWND)> about) {
  about_ = std::move(about);
  if (frame_ != nullptr) frame_->SetAbout(about_);
}

void TeletextWiring::Toggle() {
  if (Visible()) {
    Close();
    return;
  }
  zun::guide::CTltFrameWnd* frame = Made();
  if (frame == nullptr) return;
  ShowWindow(frame->Handle(), SW_SHOW);
  // Close() empties the frame before hiding it, so a frame shown again normally needs a new
  // teletext window; one that still has a window gets no second.
  if (frame->WindowCount() == 0) frame->NewWindow();
}

// ---- preview -----------------------------------------------------------------------------

PreviewWiring::PreviewWiring() = default;
PreviewWiring::~PreviewWiring() = default;

void PreviewWiring::Create(int screen_width, int screen_height) {
  auto frame = std::make_unique<zun::guide::CPreviewFrame>(static_cast<zun::guide::PreviewHost&>(*this), highlighted_);
  // The frame is kept before it is made: making it tunes the first cell's program.
  frame_ = std::move(frame);
  if (!frame_->Create(zun::tvcore::kPreviewTitle, screen_width, screen_height)) frame_.reset();
}

void PreviewWiring::Destroy() {
  // frame_ is emptied first, so Stop and HandleNavKey calls that arrive before the deferred end
  // find no frame and do nothing.
  std::unique_ptr<zun::guide::CPreviewFrame> gone = std::move(frame_);
  if (gone == nullptr) return;
  // The frame may be in its own handler (its end calls back here): it goes afterwards.
  std::shared_ptr<zun::guide::CPreviewFrame> frame = std::move(gone);
  // The work is empty; what counts is its copy of the pointer, which keeps the frame alive until
  // the event loop has dealt with it. The pointer is shared because std::function needs something
  // it can copy.
  Later([frame] {});
}

void PreviewWiring::Stop() {
  if (frame_ != nullptr) frame_->Stop();
}

void PreviewWiring::HandleNavKey(int code) {
  if (frame_ != nullptr) frame_->HandleNavKey(code);
}

int PreviewWiring::NextPreviewProgram(bool* audio_only, std::string* name) {
  if (logic_ == nullptr) return 0;
  return logic_->selector.NextPreviewProgram(audio_only, name);
}

bool PreviewWiring::SaveSnapshot(std::vector<BYTE>* picture) {
  zun::tvcore::CGraphManager* manager = logic_ != nullptr ? ManagerOf(*logic_) : nullptr;
  if (manager == nullptr) return false;
  BYTE* image = nullptr;
  if (manager->SaveSnapshot(nullptr, 0, &image, 1, nullptr) == 0 || image == nullptr) return false;
  // The file image's length: its pixels' offset and the rows of 24-bit pixels after it.
  DWORD offset = 0;
  BITMAPINFOHEADER header{};
  // Copied byte by byte because neither offset 10 nor offset 14 is a multiple of four, so reading
  // through a typed pointer could be misaligned.
  std::memcpy(&offset, image + kPixelOffsetField, sizeof offset);
  std::memcpy(&header, image + kFileHeaderBytes, sizeof header);
  bool made = false;
  if (header.biBitCount == kTrueColourBits && header.biWidth > 0 && header.biHeight != 0) {
    // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, and (15 + 3) & ~3
    // = 16.
    const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * 3 + 3) & ~std::size_t{3};
    // A negative height marks an image stored top row first; the number of rows is its absolute
    // value.
    const std::size_t rows = static_cast<std::size_t>(std::abs(header.biHeight));
    // With an offset of 54, a stride of 16 and 2 rows, 54 + 32 = 86 bytes are copied. The copy
    // must be made before the image is freed below.
    picture->assign(image, image + offset + stride * rows);
    made = true;
  }
  CoTaskMemFree(image);
  return made;
}

void PreviewWiring::PlaceVideo(HWND owner, const RECT& rect) {
  if (logic_ == nullptr || !logic_->graph) return;
  logic_->graph->SetVideoOwner(owner);
  // The rectangle holds edges while the graph wants a size: left 100 and right 420 give a width of
  // 320.
  logic_->graph->SetVideoPosition(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  logic_->graph->ShowVideo(1);
}

void PreviewWiring::EndPreview(int picked) {
  if (logic_ == nullptr) return;
  TvWindowLogic& logic = *logic_;
  // The pick after its lock check; without one, the program current when the preview
  // started (the mosaic tuned others meanwhile).
  const int number = picked != 0 ? picked : logic.state.preview_saved_position;
  const FreqProgram* program = zun::tvcore::FindProgram(logic.tables.ProgramList(), number);
  // The saved program is taken back without a lock check, while a picked one must pass it. If it
  // fails, or the number is no longer in the list, nothing is selected but the preview still ends
  // below.
  if (program != nullptr && (picked == 0 || logic.selector.CheckProgramLock(program, true) != 0)) {
    // The number the panel held so far becomes its previous one. This has to precede SelectProgram
    // so that the panel already has the new number.
    logic.ports.program_panel.SetNumbers(logic.ports.program_panel.CurrentNumber(), number);
    logic.state.tuned = false;
    logic.selector.SelectProgram(number);
    logic.ports.program_panel.UpdateSelection();
  }
  logic.selector.TogglePreview();
  logic.selector.DestroyPreview();
}

}  // namespace zun::tvwindow
