// The video decoder's property page (dialog 101) built from its template and driven against
// a fake decoder, as the tests and the screenshot program use it.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/filter_page.h"
#include "ui/property_sheet.h"

namespace zun::ui::testing {

// What the page asks of the decoder filter: snapshot, zoom, de-interlace and video info.
class FakeVideoDecoder {
 public:
  using Callback = std::function<void(int, int)>;

  // Snapshot.
  bool running = true;
  std::vector<BYTE> image;  // a BMP file; bfSize is read from offset 2
  // Answers 0 for success. When stopped it answers 1 and leaves the output as it was. The image
  // starts empty, and the page then reports a failed capture because of its length.
  int GetCurrentImage(UINT /*timeout_ms*/, std::vector<BYTE>* out) {
    if (!running) return 1;
    *out = image;
    return 0;
  }
  // Zoom.
  int picture_width = 720;
  int picture_height = 576;
  RECT zoom{};
  bool zoomed = false;
  void GetPictureSize(int* width, int* height) const {
    *width = picture_width;
    *height = picture_height;
  }
  // Refuses while stopped or when the rectangle has no area, and then keeps the earlier zoom:
  // 10,10,10,50 fails because right equals left.
  int SetZoomRect(int left, int top, int right, int bottom) {
    if (!running || right <= left || bottom <= top) return 1;
    zoom = RECT{left, top, right, bottom};
    zoomed = true;
    return 0;
  }
  // Only the flag is cleared; the last rectangle stays in zoom, so read it together with zoomed.
  void ResetZoom() { zoomed = false; }
  // De-interlace.
  int mode = 1;
  int GetDeinterlaceMode() const { return mode; }
  void SetDeinterlaceMode(int value) { mode = value; }
  // Video info and its callbacks, which the filter's worker thread calls.
  int video_width = 720;
  int video_height = 576;
  int aspect_x = 4;
  int aspect_y = 3;
  // A null callback unregisters. ReportSize holds the same lock during its call, so once this
  // returns the former callback is no longer running.
  void SetSizeCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    size_callback_ = std::move(callback);
  }
  void SetAspectCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    aspect_callback_ = std::move(callback);
  }
  // The callback runs with the lock held, so it must not set or report anything on this decoder
  // that takes the lock again: std::mutex is not recursive.
  void ReportSize(int width, int height) {
    std::lock_guard lock(mutex_);
    if (size_callback_) size_callback_(width, height);
  }
  void ReportAspect(int x, int y) {
    std::lock_guard lock(mutex_);
    if (aspect_callback_) aspect_callback_(x, y);
  }

 private:
  // Guards the two callbacks only, not the plain fields above.
  std::mutex mutex_;
  Callback size_callback_;
  Callback aspect_callback_;
};

// Control ids of dialog 101.
inline constexpr int kIdcCapturePath = 1000;
inline constexpr int kIdcCaptureGroup = 1001;
inline constexpr int kIdcCapture = 1002;
inline constexpr int kIdcZoomLeft = 1003;
inline constexpr int kIdcZoomTop = 1004;
inline constexpr int kIdcZoomRight = 1005;
inline constexpr int kIdcZoomBottom = 1006;
inline constexpr int kIdcZoomSet = 1007;
inline constexpr int kIdcZoomNormal = 1008;
inline constexpr int kIdcCaptureStatus = 1010;
inline constexpr int kIdcDeinterlace = 1011;
inline constexpr int kIdcVideoSize = 1012;
inline constexpr int kIdcAspect = 1014;

// Positions and sizes are in dialog units. Plain labels share IDC_STATIC because the page never
// addresses them; a control that DialogProc reads, fills or enables needs an id of its own.
inline DialogTemplate VideoDecoderPageTemplate() {
  using K = ControlKind;
  // For the two video info fields, which the page fills and the user cannot edit.
  constexpr DWORD kReadOnlyEdit = ES_READONLY | WS_DISABLED;
  DialogTemplate dialog =
      PageTemplate(101, 256, 203,
                   {
                       {K::GroupBox, kIdcCaptureGroup, "Image Capture", 7, 7, 242, 62},
                       {K::Static, IDC_STATIC, "Capture File Location:", 14, 20, 100, 8},
                       {K::Edit, kIdcCapturePath, "", 14, 31, 170, 14, ES_AUTOHSCROLL | WS_TABSTOP},
                       {K::PushButton, kIdcCapture, "Capture", 192, 31, 50, 14, WS_TABSTOP},
                       {K::Static, kIdcCaptureStatus, "", 14, 52, 170, 8},
                       {K::GroupBox, IDC_STATIC, "Video Zoom In", 7, 75, 242, 62},
                       {K::Static, IDC_STATIC, "Zoom-In Rectangle:", 14, 88, 100, 8},
                       {K::Static, IDC_STATIC, "rcLeft:", 14, 102, 30, 8},
                       {K::Edit, kIdcZoomLeft, "", 46, 100, 40, 14, WS_TABSTOP},
                       {K::Static, IDC_STATIC, "rcTop:", 96, 102, 30, 8},
                       {K::Edit, kIdcZoomTop, "", 128, 100, 40, 14, WS_TABSTOP},
                       {K::Static, IDC_STATIC, "rcRight:", 14, 119, 30, 8},
                       {K::Edit, kIdcZoomRight, "", 46, 117, 40, 14, WS_TABSTOP},
                       {K::Static, IDC_STATIC, "rcBottom:", 96, 119, 32, 8},
                       {K::Edit, kIdcZoomBottom, "", 128, 117, 40, 14, WS_TABSTOP},
                       {K::PushButton, kIdcZoomSet, "Set", 192, 100, 50, 14, WS_TABSTOP},
                       {K::PushButton, kIdcZoomNormal, "Normal", 192, 117, 50, 14, WS_TABSTOP},
                       {K::Static, IDC_STATIC, "De-interlace Options:", 7, 147, 80, 8},
                       {K::ComboBox, kIdcDeinterlace, "", 90, 145, 70, 40, CBS_DROPDOWNLIST | WS_TABSTOP},
                       {K::GroupBox, IDC_STATIC, "Video info", 7, 162, 242, 34},
                       {K::Static, IDC_STATIC, "Size:", 14, 177, 20, 8},
                       {K::Edit, kIdcVideoSize, "", 36, 175, 70, 14, kReadOnlyEdit},
                       {K::Static, IDC_STATIC, "Aspect-Ratio:", 116, 177, 50, 8},
                       {K::Edit, kIdcAspect, "", 168, 175, 70, 14, kReadOnlyEdit},
                   });
  dialog.caption = "Video Decoder";
  return dialog;
}

// The page: every action reaches the decoder at once; Apply changes nothing.
class VideoDecoderPage : public PropertyPage {
 public:
  // The page keeps a reference and still calls the decoder in its destructor, so the decoder must
  // outlive it.
  explicit VideoDecoderPage(FakeVideoDecoder& decoder) : PropertyPage(VideoDecoderPageTemplate()), decoder_(decoder) {}
  ~VideoDecoderPage() override {
    // The callbacks are cleared before the page goes.
    decoder_.SetSizeCallback(nullptr);
    // Both callbacks hold the page's window handle, so they have to be gone before Destroy ends
    // that window.
    decoder_.SetAspectCallback(nullptr);
    // Called in this destructor's body, where a message sent during destruction can still reach
    // this class's DialogProc.
    Destroy();
  }
  // Read once, at WM_INITDIALOG, so it must be set before the page is created.
  std::string initial_path = "C:\\ZunCap.bmp";

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const HWND page = Handle();
    if (message == WM_INITDIALOG) {
      SetDlgItemText(page, kIdcCapturePath, initial_path.c_str());
      SetDlgItemText(page, kIdcCaptureStatus, "Capture Status:  N/A");
      EnableWindow(GetDlgItem(page, kIdcCapture), TRUE);
      ShowPictureSize();
      EnableWindow(GetDlgItem(page, kIdcZoomSet), TRUE);
      // There is nothing to undo until a Set succeeds.
      EnableWindow(GetDlgItem(page, kIdcZoomNormal), FALSE);
      SendDlgItemMessage(page, kIdcDeinterlace, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Video"));
      SendDlgItemMessage(page, kIdcDeinterlace, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Film"));
      // The list has no sorting style, so the order of adding gives Video index 0 and Film index
      // 1. Mode 2 selects Film; every other mode shows as Video.
      SendDlgItemMessage(page, kIdcDeinterlace, CB_SETCURSEL, decoder_.GetDeinterlaceMode() == 2 ? 1 : 0, 0);
      ShowPair(kIdcVideoSize, decoder_.video_width, decoder_.video_height);
      ShowPair(kIdcAspect, decoder_.aspect_x, decoder_.aspect_y);
      // The present values are shown first, and the callbacks bring later changes. They capture
      // the window handle and not the page object, which is why ShowPairIn is static.
      decoder_.SetSizeCallback([page](int width, int height) { ShowPairIn(page, kIdcVideoSize, width, height); });
      decoder_.SetAspectCallback([page](int x, int y) { ShowPairIn(page, kIdcAspect, x, y); });
      return TRUE;
    }
    if (message == WM_COMMAND) {
      switch (LOWORD(wParam)) {
        case kIdcCapture:
          Capture();
          return TRUE;
        case kIdcZoomSet: {
          // With no success flag asked for, text that is not a number reads as 0. The fields are
          // read as signed numbers.
          const auto read = [&](int id) { return static_cast<int>(GetDlgItemInt(page, id, nullptr, TRUE)); };
          // Normal becomes available only when the decoder accepts the rectangle; a refusal leaves
          // the buttons and fields as they were.
          if (decoder_.SetZoomRect(read(kIdcZoomLeft), read(kIdcZoomTop), read(kIdcZoomRight), read(kIdcZoomBottom)) ==
              0) {
            EnableWindow(GetDlgItem(page, kIdcZoomNormal), TRUE);
          }
          return TRUE;
        }
        case kIdcZoomNormal:
          decoder_.ResetZoom();
          // The fields return to the whole picture, 0, 0, 720, 576 by default, so they no longer
          // show the rectangle just dropped.
          ShowPictureSize();
          EnableWindow(GetDlgItem(page, kIdcZoomNormal), FALSE);
          return TRUE;
        case kIdcDeinterlace:
          // A combo box sends other notifications under the same id; only a changed selection may
          // reach the decoder. The mode is chosen by the entry's text, so these strings must match
          // those added at WM_INITDIALOG.
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            char text[16] = {};
            GetDlgItemText(page, kIdcDeinterlace, text, sizeof text);
            if (std::strcmp(text, "Video") == 0) decoder_.SetDeinterlaceMode(1);
            if (std::strcmp(text, "Film") == 0) decoder_.SetDeinterlaceMode(2);
          }
          return TRUE;
        default:
          break;
      }
    }
    return PropertyPage::DialogProc(message, wParam, lParam);
  }

 private:
  static void ShowPairIn(HWND page, int id, int first, int second) {
    char text[32];
    // Two ints of at most 11 characters, the colon and the terminator need 24 bytes, so the text
    // fits. A size of 720 by 576 reads 720:576.
    std::snprintf(text, sizeof text, "%d:%d", first, second);
    SetDlgItemText(page, id, text);
  }
  void ShowPair(int id, int first, int second) { ShowPairIn(Handle(), id, first, second); }
  void ShowPictureSize() {
    int width = 0;
    int height = 0;
    decoder_.GetPictureSize(&width, &height);
    SetDlgItemInt(Handle(), kIdcZoomLeft, 0, TRUE);
    SetDlgItemInt(Handle(), kIdcZoomTop, 0, TRUE);
    SetDlgItemInt(Handle(), kIdcZoomRight, static_cast<UINT>(width), TRUE);
    SetDlgItemInt(Handle(), kIdcZoomBottom, static_cast<UINT>(height), TRUE);
  }
  void Capture() {
    constexpr UINT kCaptureTimeoutMs = 500;
    std::vector<BYTE> picture;
    // Six bytes are the least that hold the size field, which takes four bytes from offset 2; the
    // copy below relies on this check.
    if (decoder_.GetCurrentImage(kCaptureTimeoutMs, &picture) != 0 || picture.size() < 6) {
      SetDlgItemText(Handle(), kIdcCaptureStatus, "Capture Status:  Failed!");
      return;
    }
    char path[260] = {};
    GetDlgItemText(Handle(), kIdcCapturePath, path, sizeof path);
    DWORD size = 0;
    // Copied bytewise because offset 2 is not aligned for a DWORD.
    std::memcpy(&size, picture.data() + 2, sizeof size);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // The size comes from the picture's own header, so it is compared with the bytes really held
    // before the write uses it. A header saying 54 in a 100-byte picture writes 54 bytes; one
    // saying 200 writes none and shows Failed.
    const bool written =
        file && size <= picture.size() &&
        file.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(size)).good();
    SetDlgItemText(Handle(), kIdcCaptureStatus, written ? "Capture Status:  Done!" : "Capture Status:  Failed!");
  }

  FakeVideoDecoder& decoder_;
};

}  // namespace zun::ui::testing
