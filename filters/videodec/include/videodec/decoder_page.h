// The property page of the video decoder filters: saves a still picture to a file,
// zooms into a rectangle, chooses the de-interlace mode and shows the video size and
// aspect. The page's logic is a presenter driven by control ids; whatever draws the
// dialog gives it a PageView and passes it the dialog's commands.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/property_page.h"
#include "videodec/decoder_interfaces.h"

namespace zun::videodec {

inline constexpr wchar_t kVideoDecoderPageName[] = L"Quillorex MPEG Video Decoder Properties";
inline constexpr wchar_t kDecCapturerPageName[] = L"Quillorex DecCapturer Properties";

// Controls of dialog 101.
enum PageControl : int {
  kCapturePathEdit = 1000,
  kCaptureGroup = 1001,
  kCaptureButton = 1002,
  kZoomLeftEdit = 1003,
  kZoomTopEdit = 1004,
  kZoomRightEdit = 1005,
  kZoomBottomEdit = 1006,
  kZoomSetButton = 1007,
  kZoomNormalButton = 1008,
  kCaptureStatus = 1010,
  kDeinterlaceCombo = 1011,
  kVideoSizeEdit = 1012,
  kAspectEdit = 1014,
};
inline constexpr int kDialogId = 101;
inline constexpr int kComboSelectionChanged = 1;  // CBN_SELCHANGE

// The dialog as the presenter sees it.
class PageView {
 public:
  virtual ~PageView() = default;
  virtual void SetText(int control, const std::string& text) = 0;
  virtual std::string GetText(int control) = 0;
  virtual void Enable(int control, bool enabled) = 0;
  virtual void AddComboItem(int control, const std::string& text) = 0;
  virtual void SelectComboItem(int control, int index) = 0;
  // Asks the dialog's thread to call DecoderPagePresenter::ApplyReports soon, by a posted
  // message: the reports come from the decoder's worker, which must not wait for the UI.
  virtual void PostReports() = 0;
};

// What sets the two builds' pages apart.
struct PageVariant {
  const wchar_t* title;
  std::vector<std::pair<std::string, int>> deinterlace_modes;  // combo text and mode
  int capture_wait_ms;
};
PageVariant VideoDecoderPageVariant();  // "Video Decoder": Video, Film; 500 ms
PageVariant DecCapturerPageVariant();   // "Capture": Auto, Video, Film; 2000 ms

// The interfaces of the filter the page edits.
struct PageFilter {
  zun::com::ComPtr<IZunSnapshot> snapshot;
  zun::com::ComPtr<IZunVideoZoom> zoom;
  zun::com::ComPtr<IZunDeinterlace> deinterlace;
  zun::com::ComPtr<IZunVideoInfo> info;
};

class DecoderPagePresenter {
 public:
  DecoderPagePresenter(PageVariant variant, PageFilter filter, PageView& view);

  // Fills the controls (the dialog's WM_INITDIALOG).
  void InitDialog();
  // A WM_COMMAND from `control` with its notification code.
  void Command(int control, int notification);
  // Reports from the decoder's worker: kept and posted, applied on the dialog's thread.
  void ReportSize(int width, int height);
  void ReportAspect(int x, int y);
  void ApplyReports();

 private:
  void Capture();
  void SetZoom();
  void NormalZoom();
  void ChangeDeinterlace();
  void ShowPictureSize();

  const PageVariant variant_;
  PageFilter filter_;
  PageView& view_;
  std::mutex reports_mutex_;
  std::optional<std::pair<int, int>> size_, aspect_;
};

// The page object: connects to the filter's four interfaces and, while a dialog shows
// it, routes the filter's size and aspect callbacks to its presenter.
class CMpegVideoDecoderPage final : public CBasePropertyPage {
 public:
  CMpegVideoDecoderPage(IUnknown* outer, PageVariant variant);
  ~CMpegVideoDecoderPage() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  static CUnknown* CreateDecCapturerInstance(IUnknown* outer, HRESULT* result);

  // The dialog that shows the page: made when it is created, gone before it is destroyed.
  void AttachView(PageView* view);
  DecoderPagePresenter* Presenter() { return presenter_.get(); }

 protected:
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;

 private:
  static void SizeCallback(int width, int height);
  static void AspectCallback(int x, int y);

  const PageVariant variant_;
  PageFilter filter_;
  std::unique_ptr<DecoderPagePresenter> presenter_;
};

}  // namespace zun::videodec
