/*
 * Lays out the two dialogs and carries traffic between their controls and the page objects. Clicks
 * go to the page's OnCommand, whose presenter calls back into DialogPageView to read or fill
 * controls by id. Caption text may come from another thread, so it passes through a locked queue
 * and a posted message before it reaches the list. Each dialog holds a plain pointer to its page,
 * which must outlive it, and detaches itself in its destructor.
 */
#include "renderer_page_dialogs.h"

#include <array>

#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "ui/dialog.h"

namespace zun::renderer {

namespace {

using K = ui::ControlKind;

// Posted to a caption page when a painted run waits for its list.
constexpr UINT kCaptionTextPosted = WM_APP + 0x2C1;
constexpr char kVersionText[] = "Version 1.0";
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
// LBS_SORT is left out, so added items stay in the order they arrive, which the caption text
// needs.
constexpr DWORD kList = LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP;
constexpr std::size_t kFileNameCapacity = 260;
// The open-file dialog's filter: pairs of description and pattern, ending in two zeros.
constexpr char kTextFileFilter[] = "Text Documents (*.txt)\0*.txt\0All Files(*.*)\0*.*\0";

}  // namespace

// WS_GROUP on the first radio button starts the set in which checking one clears the others. The
// ids of the four are not consecutive: the still button's 1009 lies between them.
ui::DialogTemplate RendererPageTemplate() {
  return ui::PageTemplate(kRendererPageDialog, 220, 190,
                          {
                              {K::GroupBox, IDC_STATIC, "DirectDraw Capabilities", 7, 7, 206, 86},
                              {K::ListBox, kCapsList, "", 14, 19, 192, 68, kList},
                              {K::GroupBox, IDC_STATIC, "Algorithm", 7, 98, 120, 66},
                              {K::RadioButton, kNoneRadio, "None", 14, 110, 100, 10, kRadio | WS_GROUP},
                              {K::RadioButton, kHalfWeaveRadio, "Half Weave", 14, 123, 100, 10, kRadio},
                              {K::RadioButton, kHalfBobRadio, "Half Bob", 14, 136, 100, 10, kRadio},
                              {K::RadioButton, kFieldBobRadio, "Field Bob", 14, 149, 100, 10, kRadio},
                              {K::GroupBox, IDC_STATIC, "Capture Still Image", 133, 98, 80, 66},
                              {K::PushButton, kStillButton, "RGB24", 146, 120, 54, 14, WS_TABSTOP},
                              {K::Static, IDC_STATIC, kVersionText, 7, 172, 206, 8},
                          });
}

// The eight service buttons must keep consecutive ids in this order, because the presenter works
// out the mode from the distance to kCc1Radio: "Text 1" is kCc1Radio + 4 and so mode 5. One
// WS_GROUP joins all nine buttons, "CC Off" included, into one set.
ui::DialogTemplate CaptionPageTemplate() {
  return ui::PageTemplate(
      kCaptionPageDialog, 250, 190,
      {
          {K::GroupBox, IDC_STATIC, "CC Modes", 7, 7, 236, 58},
          {K::RadioButton, kCc1Radio, "CC 1", 14, 19, 50, 10, kRadio | WS_GROUP},
          {K::RadioButton, kCc1Radio + 1, "CC 2", 14, 32, 50, 10, kRadio},
          {K::RadioButton, kCc1Radio + 2, "CC 3", 70, 19, 50, 10, kRadio},
          {K::RadioButton, kCc1Radio + 3, "CC 4", 70, 32, 50, 10, kRadio},
          {K::RadioButton, kCc1Radio + 4, "Text 1", 126, 19, 50, 10, kRadio},
          {K::RadioButton, kCc1Radio + 5, "Text 2", 126, 32, 50, 10, kRadio},
          {K::RadioButton, kCc1Radio + 6, "Text 3", 182, 19, 50, 10, kRadio},
          {K::RadioButton, kText4Radio, "Text 4", 182, 32, 50, 10, kRadio},
          {K::RadioButton, kCcOffRadio, "CC Off", 14, 47, 50, 10, kRadio},
          {K::ListBox, kCaptionTextList, "", 7, 70, 236, 64, kList},
          {K::CheckBox, kWriteFileCheck, "Write CC to a File", 7, 140, 120, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
          {K::Static, IDC_STATIC, "Current Output File:", 7, 157, 70, 8},
          {K::Edit, kOutputFileEdit, "", 80, 155, 110, 14, ES_AUTOHSCROLL | ES_READONLY},
          {K::PushButton, kChangeFileButton, "Change", 196, 155, 47, 14, WS_TABSTOP},
      });
}

// ---- the controls ---------------------------------------------------------------------------

void DialogPageView::AddListItem(int control, const std::string& text) {
  SendDlgItemMessage(Handle(), control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void DialogPageView::SetCheck(int control, bool checked) {
  CheckDlgButton(Handle(), control, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool DialogPageView::IsChecked(int control) {
  return IsDlgButtonChecked(Handle(), control) == BST_CHECKED;
}

void DialogPageView::SetText(int control, const std::string& text) {
  SetDlgItemText(Handle(), control, text.c_str());
}

// The dialog edits the name in place, in the buffer that holds the suggestion. A cancelled dialog
// and one that failed both give an empty result.
std::optional<std::string> DialogPageView::AskFileName(const std::string& initial_name) {
  std::array<char, kFileNameCapacity> name{};
  // Copies at most 259 characters into a zeroed array, so the name stays terminated and a longer
  // suggestion is cut.
  initial_name.copy(name.data(), name.size() - 1);
  OPENFILENAME request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = Handle();
  request.lpstrFilter = kTextFileFilter;
  request.nFilterIndex = 1;
  request.lpstrFile = name.data();
  request.nMaxFile = static_cast<DWORD>(name.size());
  request.lpstrTitle = "Input Filename";
  request.Flags = OFN_OVERWRITEPROMPT;
  // Added when the user types no extension: "notes" comes back as "notes.txt".
  request.lpstrDefExt = "txt";
  if (!GetOpenFileName(&request)) return std::nullopt;
  return std::string(name.data());
}

// The text waits in the queue and the message carries no pointer, so a message lost with its
// window leaks nothing. Without a window the run stays queued until a later message empties the
// queue.
void DialogPageView::PostCaptionText(const std::string& text) {
  {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(text);
  }
  if (Handle() != nullptr) PostMessage(Handle(), kCaptionTextPosted, 0, 0);
}

bool DialogPageView::OnPageMessage(UINT message, WPARAM, LPARAM, INT_PTR* result) {
  if (message != kCaptionTextPosted) return false;
  std::deque<std::string> runs;
  {
    std::lock_guard lock(posted_mutex_);
    // Takes all waiting runs at once, so that posting threads are not held up while the list is
    // filled. If three runs arrive before the first message is handled, that message adds all
    // three and the other two find nothing.
    runs.swap(posted_);
  }
  for (const std::string& run : runs) AddListItem(kCaptionTextList, run);
  *result = TRUE;
  return true;
}

// ---- the two pages -------------------------------------------------------------------------

RendererPageDialog::RendererPageDialog(CRendererPropertyPage* page, IUnknown* renderer)
    : DialogPageView(RendererPageTemplate(), page, renderer), page_(page) {
  // The page object fills the controls when it is activated, as the dialog starts.
  if (Connected()) page_->AttachView(this);
}

// The window goes first, while this object is still whole and attached. Detaching then drops the
// presenter, which refers to this object as its view.
RendererPageDialog::~RendererPageDialog() {
  Destroy();
  page_->AttachView(nullptr);
}

// Anything but a button click is left unhandled, as is whatever comes from the capability list.
bool RendererPageDialog::OnPageCommand(int id, int notification) {
  if (notification != BN_CLICKED || id == kCapsList) return false;
  page_->OnCommand(id);
  return true;
}

CaptionPageDialog::CaptionPageDialog(CCaptionPropertyPage* page, IUnknown* renderer, std::string current_directory)
    : DialogPageView(CaptionPageTemplate(), page, renderer),
      page_(page),
      current_directory_(std::move(current_directory)) {}

// Detaching also withdraws the caption listener, which holds a pointer to this view; it has to be
// gone before the queue and its mutex are destroyed. The directory is not used when the view is
// null.
CaptionPageDialog::~CaptionPageDialog() {
  Destroy();
  page_->AttachView(nullptr, current_directory_);
}

void CaptionPageDialog::OnInitPage() {
  // Attached here and not in the constructor because attaching fills the controls straight away,
  // so they must exist.
  if (Connected()) page_->AttachView(this, current_directory_);
}

bool CaptionPageDialog::OnPageCommand(int id, int notification) {
  if (notification != BN_CLICKED || id == kCaptionTextList) return false;
  page_->OnCommand(id);
  return true;
}

}  // namespace zun::renderer
