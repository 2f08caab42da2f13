// The renderer's two property pages. The renderer page lists the display's capability
// texts, chooses the de-interlacing algorithm and takes a still; the caption page chooses
// the caption service, lists the caption text as it is painted and controls the caption
// text file. Each page's logic is a presenter driven by control id on a PageView; the
// page objects connect to the renderer's IZunRenderer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "com/ptr.h"
#include "media/property_page.h"
#include "renderer/renderer_interfaces.h"

namespace zun::renderer {

// Dialog 101, title string 1.
inline constexpr int kRendererPageDialog = 101;
inline constexpr wchar_t kRendererPageTitle[] = L"DirectDraw";
enum RendererPageControl : int {
  kCapsList = 1004,
  kNoneRadio = 1006,
  kHalfWeaveRadio = 1007,
  kHalfBobRadio = 1008,
  kStillButton = 1009,
  kFieldBobRadio = 1011,
};
inline constexpr char kNoOverlayText[] = "Cannot create Overlay surface!";

// Dialog 102, title string 2.
inline constexpr int kCaptionPageDialog = 102;
inline constexpr wchar_t kCaptionPageTitle[] = L"CC Decoder";
enum CaptionPageControl : int {
  kCaptionTextList = 1016,
  kWriteFileCheck = 1018,
  kChangeFileButton = 1019,
  kOutputFileEdit = 1020,
  kCc1Radio = 1022,  // 1022-1025 CC 1-4, 1026-1029 Text 1-4
  kText4Radio = 1029,
  kCcOffRadio = 1030,
};
inline constexpr char kCaptionFileName[] = "ccdata.txt";

// A dialog as the presenters see it.
class PageView {
 public:
  virtual ~PageView() = default;
  virtual void AddListItem(int control, const std::string& text) = 0;
  virtual void SetCheck(int control, bool checked) = 0;
  virtual bool IsChecked(int control) = 0;
  virtual void SetText(int control, const std::string& text) = 0;
  // The system's save-file dialog ("Input Filename", *.txt); empty when cancelled.
  virtual std::optional<std::string> AskFileName(const std::string& initial_name) = 0;
  // Hands a painted caption run to the dialog's thread, which adds it to the list.
  virtual void PostCaptionText(const std::string& text) = 0;
};

// Where the caption decoders of this process send the runs they paint (one caption page
// at a time); null withdraws.
void SetCaptionTextListener(std::function<void(const std::string&)> listener);
void NotifyCaptionText(const std::string& text);

class RendererPagePresenter {
 public:
  RendererPagePresenter(IZunRenderer* renderer, PageView& view) : renderer_(renderer), view_(view) {}
  void Activate();
  // A command from `control`; true when it changed the page.
  bool Command(int control);
  void Apply();

 private:
  IZunRenderer* const renderer_;
  PageView& view_;
};

class CaptionPagePresenter {
 public:
  CaptionPagePresenter(IZunRenderer* renderer, PageView& view) : renderer_(renderer), view_(view) {}
  ~CaptionPagePresenter();
  // The dialog's start; `current_directory` is the program's, as a Windows path.
  void InitDialog(const std::string& current_directory);
  bool Command(int control);
  void Deactivate();

 private:
  IZunRenderer* const renderer_;
  PageView& view_;
};

class CRendererPropertyPage final : public CBasePropertyPage {
 public:
  explicit CRendererPropertyPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  // The dialog that shows the page (null when it goes).
  void AttachView(PageView* view);
  RendererPagePresenter* Presenter() { return presenter_.get(); }
  // A command of the dialog: to the presenter, marking the page dirty.
  void OnCommand(int control);

 protected:
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnApplyChanges() override;

 private:
  zun::com::ComPtr<IZunRenderer> renderer_;
  std::unique_ptr<RendererPagePresenter> presenter_;
};

class CCaptionPropertyPage final : public CBasePropertyPage {
 public:
  explicit CCaptionPropertyPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  void AttachView(PageView* view, const std::string& current_directory);
  CaptionPagePresenter* Presenter() { return presenter_.get(); }
  void OnCommand(int control);

 protected:
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnDeactivate() override;

 private:
  zun::com::ComPtr<IZunRenderer> renderer_;
  std::unique_ptr<CaptionPagePresenter> presenter_;
};

}  // namespace zun::renderer
