/*
 * Drives the decoder's property dialog and links it to a connected filter. Connecting fetches the
 * filter's four interfaces and registers static callbacks; attaching a view then builds a
 * presenter that fills the controls and turns button and combo commands into filter calls. Size
 * and aspect changes travel the other way: the callback finds the current presenter through a
 * global guarded by a mutex, the presenter stores the values and posts a message, and the dialog's
 * thread later writes them to the controls. A view attached before the filter is connected gets no
 * presenter.
 */
#include "videodec/decoder_page.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "com/task_memory.h"
#include "videodec/still_image.h"
#include "win/paths.h"

namespace zun::videodec {

namespace {

constexpr char kDefaultPath[] = "C:\\ZunCap.bmp";
// Longer text is cut to this length rather than refused, for the capture path and the zoom numbers
// alike.
constexpr size_t kTextChars = 259;
constexpr char kStatusNone[] = "Capture Status:  N/A";
constexpr char kStatusDone[] = "Capture Status:  Done!";
constexpr char kStatusFailed[] = "Capture Status:  Failed!";

std::string Pair(int a, int b) {
  return std::to_string(a) + ":" + std::to_string(b);
}

// The page whose dialog receives the filter's callbacks; one at a time, as the callbacks
// carry no context.
std::mutex g_pageMutex;
DecoderPagePresenter* g_reportTarget = nullptr;

// A control's text as a decimal number; text that is not a number reads as 0.
int ReadNumber(const std::string& text) {
  // Leading digits are enough: "12px" reads as 12, and an empty field as 0.
  return std::atoi(text.substr(0, kTextChars).c_str());
}

}  // namespace

PageVariant VideoDecoderPageVariant() {
  return {L"Video Decoder", {{"Video", 1}, {"Film", 2}}, 500};
}

PageVariant DecCapturerPageVariant() {
  return {L"Capture", {{"Auto", 0}, {"Video", 1}, {"Film", 2}}, 2000};
}

DecoderPagePresenter::DecoderPagePresenter(PageVariant variant, PageFilter filter, PageView& view)
    : variant_(std::move(variant)), filter_(std::move(filter)), view_(view) {}

void DecoderPagePresenter::InitDialog() {
  view_.SetText(kCapturePathEdit, kDefaultPath);
  view_.SetText(kCaptureStatus, kStatusNone);
  view_.Enable(kCaptureButton, true);
  ShowPictureSize();
  view_.Enable(kZoomSetButton, true);
  view_.Enable(kZoomNormalButton, false);
  int mode = 0;
  // A mode that matches no entry leaves the first one selected. Position and mode differ between
  // variants: mode 2 is item 1 on the decoder's page but item 2 on the capturer's.
  filter_.deinterlace->GetDeinterlaceMode(&mode);
  int selection = 0;
  for (size_t i = 0; i < variant_.deinterlace_modes.size(); ++i) {
    view_.AddComboItem(kDeinterlaceCombo, variant_.deinterlace_modes[i].first);
    if (variant_.deinterlace_modes[i].second == mode) selection = static_cast<int>(i);
  }
  // The decoder's page shows "Video" for any mode but Film.
  view_.SelectComboItem(kDeinterlaceCombo, selection);
  int width = 0, height = 0, x = 0, y = 0;
  filter_.info->GetVideoSize(&width, &height);
  view_.SetText(kVideoSizeEdit, Pair(width, height));
  filter_.info->GetAspectRatio(&x, &y);
  view_.SetText(kAspectEdit, Pair(x, y));
}

void DecoderPagePresenter::ShowPictureSize() {
  int width = 0, height = 0;
  filter_.zoom->GetPictureSize(&width, &height);
  view_.SetText(kZoomLeftEdit, "0");
  view_.SetText(kZoomTopEdit, "0");
  view_.SetText(kZoomRightEdit, std::to_string(width));
  view_.SetText(kZoomBottomEdit, std::to_string(height));
}

void DecoderPagePresenter::Command(int control, int notification) {
  switch (control) {
    case kCaptureButton:
      Capture();
      break;
    case kZoomSetButton:
      SetZoom();
      break;
    case kZoomNormalButton:
      NormalZoom();
      break;
    case kDeinterlaceCombo:
      if (notification == kComboSelectionChanged) ChangeDeinterlace();
      break;
    default:
      break;
  }
}

void DecoderPagePresenter::Capture() {
  BYTE* image = nullptr;
  // Blocks the calling thread for up to the variant's wait, 500 or 2000 ms, until a suitable
  // picture arrives.
  if (filter_.snapshot->GetCurrentImage(&image, variant_.capture_wait_ms, 0) != 0 || image == nullptr) {
    view_.SetText(kCaptureStatus, kStatusFailed);
    return;
  }
  const std::string path = view_.GetText(kCapturePathEdit).substr(0, kTextChars);
  std::ofstream file(zun::win::HostPath(path), std::ios::binary | std::ios::trunc);
  bool written = false;
  if (file) {
    // The length comes from the BMP header, so the slack allocated after the file is not written.
    file.write(reinterpret_cast<const char*>(image), SnapshotFileSize(image));
    // Closing flushes the buffered bytes, so a write that fails only at that point still shows in
    // the stream state tested next.
    file.close();
    written = static_cast<bool>(file);
  }
  view_.SetText(kCaptureStatus, written ? kStatusDone : kStatusFailed);
  CoTaskMemFree(image);
}

void DecoderPagePresenter::SetZoom() {
  const int left = ReadNumber(view_.GetText(kZoomLeftEdit));
  const int top = ReadNumber(view_.GetText(kZoomTopEdit));
  const int right = ReadNumber(view_.GetText(kZoomRightEdit));
  const int bottom = ReadNumber(view_.GetText(kZoomBottomEdit));
  // A refused rectangle, such as an empty one or one set while the filter is stopped, leaves the
  // button as it was.
  if (filter_.zoom->SetZoomRect(left, top, right, bottom) == 0) view_.Enable(kZoomNormalButton, true);
}

void DecoderPagePresenter::NormalZoom() {
  filter_.zoom->ResetZoom();
  ShowPictureSize();
  view_.Enable(kZoomNormalButton, false);
}

void DecoderPagePresenter::ChangeDeinterlace() {
  const std::string text = view_.GetText(kDeinterlaceCombo);
  // The mode is found by the combo's text, not its position; text that matches no entry changes
  // nothing.
  for (const auto& [name, mode] : variant_.deinterlace_modes) {
    if (text == name) filter_.deinterlace->SetDeinterlaceMode(mode);
  }
}

void DecoderPagePresenter::ReportSize(int width, int height) {
  {
    std::lock_guard guard(reports_mutex_);
    size_ = std::make_pair(width, height);
  }
  // Posted after the lock is released, so the worker does not hold it while calling into the view.
  // Only the newest size is kept if several arrive before the dialog applies them.
  view_.PostReports();
}

void DecoderPagePresenter::ReportAspect(int x, int y) {
  {
    std::lock_guard guard(reports_mutex_);
    aspect_ = std::make_pair(x, y);
  }
  view_.PostReports();
}

void DecoderPagePresenter::ApplyReports() {
  std::optional<std::pair<int, int>> size, aspect;
  {
    std::lock_guard guard(reports_mutex_);
    // Taking the values out empties the members, so a second posted message with nothing new
    // changes no control. The view is updated outside the lock, which keeps a slow control from
    // holding up the worker.
    size = std::exchange(size_, std::nullopt);
    aspect = std::exchange(aspect_, std::nullopt);
  }
  if (size) view_.SetText(kVideoSizeEdit, Pair(size->first, size->second));
  if (aspect) view_.SetText(kAspectEdit, Pair(aspect->first, aspect->second));
}

// ---------------------------------------------------------------------------------------

CMpegVideoDecoderPage::CMpegVideoDecoderPage(IUnknown* outer, PageVariant variant)
    : CBasePropertyPage(L"MPEG Video Decoder page", outer, variant.title), variant_(std::move(variant)) {}

CMpegVideoDecoderPage::~CMpegVideoDecoderPage() {
  // Withdraws the report target under the page mutex, so a later callback cannot reach the
  // destroyed presenter.
  AttachView(nullptr);
}

CUnknown* CMpegVideoDecoderPage::CreateInstance(IUnknown* outer, HRESULT* result) {
  // Turns any exception from construction into a null return with E_OUTOFMEMORY; on success the
  // result is left untouched.
  try {
    return new CMpegVideoDecoderPage(outer, VideoDecoderPageVariant());
  } catch (...) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

CUnknown* CMpegVideoDecoderPage::CreateDecCapturerInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CMpegVideoDecoderPage(outer, DecCapturerPageVariant());
  } catch (...) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

HRESULT CMpegVideoDecoderPage::OnConnect(IUnknown* object) {
  PageFilter filter;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IZunSnapshot, filter.snapshot.PutVoid())) ||
      FAILED(object->QueryInterface(IID_IZunVideoZoom, filter.zoom.PutVoid())) ||
      FAILED(object->QueryInterface(IID_IZunDeinterlace, filter.deinterlace.PutVoid())) ||
      FAILED(object->QueryInterface(IID_IZunVideoInfo, filter.info.PutVoid()))) {
    return E_NOINTERFACE;  // what was obtained goes with `filter`
  }
  filter.info->SetSizeCallback(&CMpegVideoDecoderPage::SizeCallback);
  filter.info->SetAspectCallback(&CMpegVideoDecoderPage::AspectCallback);
  // Stored only once all four interfaces were obtained, so a failed connect leaves the member
  // unchanged.
  filter_ = std::move(filter);
  return S_OK;
}

HRESULT CMpegVideoDecoderPage::OnDisconnect() {
  // The presenter holds its own copy of the interface pointers, so it has to go as well before the
  // page's references to the filter are all released.
  AttachView(nullptr);
  if (filter_.info) {
    filter_.info->SetSizeCallback(nullptr);
    filter_.info->SetAspectCallback(nullptr);
  }
  filter_ = PageFilter{};
  return S_OK;
}

void CMpegVideoDecoderPage::AttachView(PageView* view) {
  std::lock_guard guard(g_pageMutex);
  // Another page may have become the target since; its registration must survive this page's
  // detaching.
  if (presenter_ && g_reportTarget == presenter_.get()) g_reportTarget = nullptr;
  presenter_.reset();
  if (view == nullptr || !filter_.info) return;
  presenter_ = std::make_unique<DecoderPagePresenter>(variant_, filter_, *view);
  g_reportTarget = presenter_.get();
  // Runs with the page mutex still held, so a callback from the worker waits until the controls
  // are filled and cannot be overwritten by older values.
  presenter_->InitDialog();
}

void CMpegVideoDecoderPage::SizeCallback(int width, int height) {
  std::lock_guard guard(g_pageMutex);
  // Holding the mutex during the call keeps the presenter alive. The view must therefore post and
  // not wait: the dialog's thread may itself be waiting for this mutex in AttachView.
  if (g_reportTarget != nullptr) g_reportTarget->ReportSize(width, height);
}

void CMpegVideoDecoderPage::AspectCallback(int x, int y) {
  std::lock_guard guard(g_pageMutex);
  if (g_reportTarget != nullptr) g_reportTarget->ReportAspect(x, y);
}

}  // namespace zun::videodec
