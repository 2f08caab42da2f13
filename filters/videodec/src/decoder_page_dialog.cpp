/*
 * Builds the property page's dialog template and joins the dialog to the page object's presenter.
 * A connected page attaches this dialog as the presenter's view when it is initialised; control
 * commands then go to the presenter, which reads and changes the controls through the small text,
 * enable and combo box overrides. Reports take a detour: PostReports only posts a private message,
 * and its handler has the presenter apply them on the thread that owns the window. The destructor
 * detaches the view before it destroys the window.
 */
#include "decoder_page_dialog.h"

#include "ui/controls.h"

namespace zun::videodec {
namespace {

// Posted to the dialog when the decoder's worker has reported a size or an aspect.
constexpr UINT kReportsPosted = WM_APP + 0x2B1;

}  // namespace

// The group boxes keep a margin of 7 on a page of 256 by 203: 7 + 242 ends at 249, and the last
// box ends at 162 + 34 = 196. The combo box's height of 40 includes its dropped list.
zun::ui::DialogTemplate DecoderPageTemplate() {
  using K = zun::ui::ControlKind;
  // Disabling the edits as well as making them read-only keeps the focus out of them; SetText can
  // still fill them.
  constexpr DWORD kReadOnlyEdit = ES_READONLY | WS_DISABLED;
  return zun::ui::PageTemplate(kDialogId, 256, 203,
                               {
                                   {K::GroupBox, kCaptureGroup, "Image Capture", 7, 7, 242, 62},
                                   {K::Static, IDC_STATIC, "Capture File Location:", 14, 20, 100, 8},
                                   {K::Edit, kCapturePathEdit, "", 14, 31, 170, 14, ES_AUTOHSCROLL | WS_TABSTOP},
                                   {K::PushButton, kCaptureButton, "Capture", 192, 31, 50, 14, WS_TABSTOP},
                                   {K::Static, kCaptureStatus, "", 14, 52, 170, 8},
                                   {K::GroupBox, IDC_STATIC, "Video Zoom In", 7, 75, 242, 62},
                                   {K::Static, IDC_STATIC, "Zoom-In Rectangle:", 14, 88, 100, 8},
                                   {K::Static, IDC_STATIC, "rcLeft:", 14, 102, 30, 8},
                                   {K::Edit, kZoomLeftEdit, "", 46, 100, 40, 14, WS_TABSTOP},
                                   {K::Static, IDC_STATIC, "rcTop:", 96, 102, 30, 8},
                                   {K::Edit, kZoomTopEdit, "", 128, 100, 40, 14, WS_TABSTOP},
                                   {K::Static, IDC_STATIC, "rcRight:", 14, 119, 30, 8},
                                   {K::Edit, kZoomRightEdit, "", 46, 117, 40, 14, WS_TABSTOP},
                                   {K::Static, IDC_STATIC, "rcBottom:", 96, 119, 32, 8},
                                   {K::Edit, kZoomBottomEdit, "", 128, 117, 40, 14, WS_TABSTOP},
                                   {K::PushButton, kZoomSetButton, "Set", 192, 100, 50, 14, WS_TABSTOP},
                                   {K::PushButton, kZoomNormalButton, "Normal", 192, 117, 50, 14, WS_TABSTOP},
                                   {K::Static, IDC_STATIC, "De-interlace Options:", 7, 147, 80, 8},
                                   {K::ComboBox, kDeinterlaceCombo, "", 90, 145, 70, 40, CBS_DROPDOWNLIST | WS_TABSTOP},
                                   {K::GroupBox, IDC_STATIC, "Video info", 7, 162, 242, 34},
                                   {K::Static, IDC_STATIC, "Size:", 14, 177, 20, 8},
                                   {K::Edit, kVideoSizeEdit, "", 36, 175, 70, 14, kReadOnlyEdit},
                                   {K::Static, IDC_STATIC, "Aspect-Ratio:", 116, 177, 50, 8},
                                   {K::Edit, kAspectEdit, "", 168, 175, 70, 14, kReadOnlyEdit},
                               });
}

// page_ is a plain pointer that takes no reference here, and the destructor still calls through
// it, so the page object must outlive the dialog.
DecoderPageDialog::DecoderPageDialog(CMpegVideoDecoderPage* page, IUnknown* filter)
    : FilterPropertyPage(DecoderPageTemplate(), page, filter), page_(page) {}

DecoderPageDialog::~DecoderPageDialog() {
  // The presenter holds this view: it goes before the window.
  if (page_ != nullptr) page_->AttachView(nullptr);
  // Called here rather than left to the base destructor, so that messages arriving during it still
  // find this class's overrides.
  Destroy();
}

void DecoderPageDialog::OnInitPage() {
  if (page_ != nullptr && Connected()) page_->AttachView(this);
}

bool DecoderPageDialog::OnPageCommand(int id, int notification) {
  // The presenter is asked for on each command instead of being kept, so a command that finds none
  // is left unhandled.
  if (page_ == nullptr || page_->Presenter() == nullptr) return false;
  page_->Presenter()->Command(id, notification);
  return false;  // the presenter draws into the controls itself
}

bool DecoderPageDialog::OnPageMessage(UINT message, WPARAM, LPARAM, INT_PTR* result) {
  if (message != kReportsPosted) return false;
  if (page_ != nullptr && page_->Presenter() != nullptr) page_->Presenter()->ApplyReports();
  *result = TRUE;
  // The message counts as handled even without a presenter, so a report still in the message queue
  // after the presenter has gone is simply dropped.
  return true;
}

void DecoderPageDialog::SetText(int control, const std::string& text) {
  SetDlgItemText(Handle(), control, text.c_str());
}

std::string DecoderPageDialog::GetText(int control) {
  return zun::ui::DlgItemString(Handle(), control);
}

void DecoderPageDialog::Enable(int control, bool enabled) {
  EnableWindow(GetDlgItem(Handle(), control), enabled ? TRUE : FALSE);
}

// The combo box copies the string. The template sets no CBS_SORT, so items keep the order they
// were added in and SelectComboItem's index counts in that order.
void DecoderPageDialog::AddComboItem(int control, const std::string& text) {
  SendDlgItemMessage(Handle(), control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// An index of -1 clears the selection. CB_SETCURSEL sends no CBN_SELCHANGE, so a selection made
// here does not come back as a command.
void DecoderPageDialog::SelectComboItem(int control, int index) {
  SendDlgItemMessage(Handle(), control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Posting returns at once; sending would hold the worker until the dialog's thread had handled the
// message, and could lock both up if that thread were waiting for the worker.
void DecoderPageDialog::PostReports() {
  PostMessage(Handle(), kReportsPosted, 0, 0);
}

}  // namespace zun::videodec
