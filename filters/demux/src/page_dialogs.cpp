/*
 * Lays out the two property page dialogs and keeps their controls in step with the page object's
 * DialogState. ShowPage copies the state into the controls; OnPageCommand copies the user's input
 * into the state and then runs the page's Command for that control. Both go by the kind and style
 * each control has in its template, so the templates decide which controls are shown, read back or
 * ignored. The stream page is also given the dialog's window for dump progress and a file chooser,
 * both set when the dialog is initialised.
 */
#include "page_dialogs.h"

#include <array>
#include <vector>

#include "ui/common_dialogs.h"
#include "ui/controls.h"

namespace zun::demux {
namespace {

constexpr std::size_t kPathChars = 260;
// Without the auto style Windows does not toggle the box itself, and OnPageCommand ignores it:
// BS_CHECKBOX is 2 and BS_AUTOCHECKBOX is 3, so masking this style with 3 gives 2 and the
// comparison fails.
constexpr DWORD kDisplayCheck = BS_CHECKBOX | WS_DISABLED;

std::string ListItemText(HWND list, int index) {
  const LRESULT length = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // LB_GETTEXTLEN answers LB_ERR (-1) for an index outside the list, which must not reach the size
  // computation below.
  if (length < 0) return {};
  // The reported length leaves out the terminating zero, but LB_GETTEXT writes one, so the buffer
  // gets one more byte and is cut back afterwards.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

zun::ui::DialogTemplate ProgramPageTemplate() {
  using K = zun::ui::ControlKind;
  // A Static with empty text and an id of its own, such as kIdVideoSize, is a line that ShowPage
  // fills from the state; fixed labels share IDC_STATIC and are skipped there. The edits are all
  // read-only, so OnPageCommand takes no text from this page.
  return zun::ui::PageTemplate(
      kProgramPageDialogId, 260, 170,
      {
          {K::Static, IDC_STATIC, "Programs", 7, 7, 50, 8},
          {K::ListBox, kIdProgramList, "", 7, 18, 50, 110, LBS_NOTIFY | WS_TABSTOP},
          {K::Static, IDC_STATIC, "Name", 64, 9, 40, 8},
          {K::Edit, kIdName, "", 108, 7, 145, 12, ES_READONLY},
          {K::Static, IDC_STATIC, "Video PID", 64, 25, 40, 8},
          {K::Edit, kIdVideoPid, "", 108, 23, 60, 12, ES_READONLY},
          {K::Edit, kIdVideoPidHex, "", 173, 23, 60, 12, ES_READONLY},
          {K::Static, IDC_STATIC, "Audio PID", 64, 41, 40, 8},
          {K::Edit, kIdAudioPid, "", 108, 39, 60, 12, ES_READONLY},
          {K::Edit, kIdAudioPidHex, "", 173, 39, 60, 12, ES_READONLY},
          {K::Static, IDC_STATIC, "Teletext PID", 64, 57, 42, 8},
          {K::Edit, kIdTeletextPid, "", 108, 55, 60, 12, ES_READONLY},
          {K::Edit, kIdTeletextPidHex, "", 173, 55, 60, 12, ES_READONLY},
          {K::Static, IDC_STATIC, "Secq.", 64, 73, 40, 8},
          {K::Edit, kIdProgramNumber, "", 108, 71, 60, 12, ES_READONLY},
          {K::Static, IDC_STATIC, "Teletext", 64, 89, 40, 8},
          {K::Edit, kIdTeletextLanguage, "", 108, 87, 60, 12, ES_READONLY},
          {K::Edit, kIdTeletextLanguageNumber, "", 173, 87, 60, 12, ES_READONLY},
          {K::CheckBox, kIdScrambled, "Scrambled", 64, 105, 60, 10, kDisplayCheck},
          {K::CheckBox, kIdHasVideo, "Has Video", 128, 105, 60, 10, kDisplayCheck},
          {K::CheckBox, kIdHasAudio, "has Audio", 192, 105, 60, 10, kDisplayCheck},
          {K::PushButton, kIdChangeProgram, "Change Program", 64, 121, 70, 14, WS_TABSTOP},
          {K::CheckBox, kIdAutoTune, "Auto Tune", 140, 123, 55, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
          {K::PushButton, kIdClear, "Clear", 200, 121, 50, 14, WS_TABSTOP},
          {K::Static, kIdVideoSize, "", 7, 148, 246, 8},
      });
}

zun::ui::DialogTemplate StreamPageTemplate() {
  using K = zun::ui::ControlKind;
  // The edits here lack ES_READONLY, so each change of their text goes through OnPageCommand into
  // the state. kIdDumpBytes is the one Static that ShowPage fills.
  return zun::ui::PageTemplate(kStreamPageDialogId, 260, 150,
                               {
                                   {K::Static, IDC_STATIC, "Video PTS offset", 7, 9, 60, 8},
                                   {K::Edit, kIdPtsOffset, "", 70, 7, 50, 12, ES_AUTOHSCROLL | WS_TABSTOP},
                                   {K::Static, IDC_STATIC, "ms", 124, 9, 15, 8},
                                   {K::CheckBox, kIdLogData, "Log Data", 160, 8, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
                                   {K::Static, IDC_STATIC, "video cbuffer :", 7, 29, 55, 8},
                                   {K::Edit, kIdVideoBuffers, "", 64, 27, 35, 12, WS_TABSTOP},
                                   {K::Static, IDC_STATIC, "audio cbuffer :", 104, 29, 55, 8},
                                   {K::Edit, kIdAudioBuffers, "", 160, 27, 35, 12, WS_TABSTOP},
                                   {K::Static, IDC_STATIC, "buffer size :", 7, 47, 55, 8},
                                   {K::Edit, kIdBufferSize, "", 64, 45, 50, 12, WS_TABSTOP},
                                   {K::PushButton, kIdSetBuffers, "Set", 160, 44, 35, 14, WS_TABSTOP},
                                   {K::GroupBox, IDC_STATIC, "Video Pin Size Set", 7, 64, 188, 28},
                                   {K::Static, IDC_STATIC, "H :", 14, 77, 15, 8},
                                   {K::Edit, kIdWidth, "", 30, 75, 40, 12, WS_TABSTOP},
                                   {K::Static, IDC_STATIC, "V :", 80, 77, 15, 8},
                                   {K::Edit, kIdHeight, "", 96, 75, 40, 12, WS_TABSTOP},
                                   {K::GroupBox, IDC_STATIC, "Dump", 7, 98, 246, 44},
                                   {K::Edit, kIdDumpSize, "", 14, 111, 40, 12, WS_TABSTOP},
                                   {K::Static, IDC_STATIC, "MB", 58, 113, 15, 8},
                                   {K::PushButton, kIdChooseFile, "M", 78, 110, 20, 14, WS_TABSTOP},
                                   {K::PushButton, kIdDumpStart, "Start", 104, 110, 40, 14, WS_TABSTOP},
                                   {K::PushButton, kIdDumpStop, "Stop", 148, 110, 40, 14, WS_TABSTOP},
                                   {K::Static, kIdDumpBytes, "", 14, 129, 230, 8},
                               });
}

std::optional<std::string> ChooseDumpFile(HWND owner) {
  // Zero-filled because the dialog takes the buffer's content as the initial file name; an empty
  // string means none is proposed.
  std::array<char, kPathChars> path{};
  // The filter is a list of zero-terminated pairs that ends with an empty string. The literal's
  // own terminator supplies that last zero after the written one.
  static constexpr char kFilter[] = "Dump Files (*.dat)\0*.dat\0";
  OPENFILENAME request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFilter = kFilter;
  request.nFilterIndex = 1;
  request.lpstrFile = path.data();
  request.nMaxFile = static_cast<DWORD>(path.size());
  request.Flags = OFN_OVERWRITEPROMPT;
  // Added by the dialog when the user types a name without an extension, so "dump" comes back as
  // "dump.dat".
  request.lpstrDefExt = "dat";
  // The call returns zero both when the user cancels and when the dialog fails, so the caller gets
  // nullopt in either case.
  if (!GetSaveFileName(&request)) return std::nullopt;
  return std::string(path.data());
}

DemuxPageDialog::DemuxPageDialog(CZunProperty* page, IUnknown* filter)
    : DemuxPageDialog(ProgramPageTemplate(), page, nullptr, filter) {}

// The same object is passed twice, once as the general page and once by its own type; the non-null
// stream_page_ is what turns on the dump handling in DialogProc and OnPageMessage.
DemuxPageDialog::DemuxPageDialog(CPSPropPage* page, IUnknown* filter)
    : DemuxPageDialog(StreamPageTemplate(), page, page, filter) {}

DemuxPageDialog::DemuxPageDialog(zun::ui::DialogTemplate dialog, DemuxPage* page, CPSPropPage* stream_page,
                                 IUnknown* filter)
    : FilterPropertyPage(std::move(dialog), page, filter), page_(page), stream_page_(stream_page) {}

// Finds the template entry by id, giving the first match or null. The pointer refers into the
// template's own control list. Ids shared by several controls, as IDC_STATIC is, cannot be told
// apart here.
const zun::ui::ControlTemplate* DemuxPageDialog::ControlOf(int id) const {
  for (const zun::ui::ControlTemplate& control : Template().controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

INT_PTR DemuxPageDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The dump's progress goes to this window, which the page names when it activates.
  if (message == WM_INITDIALOG && stream_page_ != nullptr) {
    // Done before the base class handles the message, so the page already has its window and
    // chooser when the base class's initialisation runs.
    stream_page_->SetWindow(Handle());
    const HWND owner = Handle();
    // The handle is captured by value, so the chooser does not depend on this dialog object when
    // it is called.
    stream_page_->SetFileChooser([owner] { return ChooseDumpFile(owner); });
  }
  // The page is told to forget the window while it is being destroyed, so that it does not go on
  // using a handle that is about to become invalid.
  if (message == WM_DESTROY && stream_page_ != nullptr) stream_page_->SetWindow(nullptr);
  return FilterPropertyPage::DialogProc(message, wParam, lParam);
}

// Turns a control notification into a state change followed by the page's Command. The state is
// written first so that Command finds the new value there. Returns false for notifications it does
// not use, including those of controls absent from the template.
bool DemuxPageDialog::OnPageCommand(int id, int notification) {
  const zun::ui::ControlTemplate* control = ControlOf(id);
  if (page_ == nullptr || control == nullptr) return false;
  using K = zun::ui::ControlKind;
  switch (control->kind) {
    case K::Edit: {
      if (notification != EN_CHANGE || (control->style & ES_READONLY) != 0) return false;
      const std::string typed = zun::ui::DlgItemString(Handle(), id);
      // EN_CHANGE also arrives when a program sets the text. If ShowPage writes "25" from the
      // state, the control and the state both read "25", and stopping here keeps the redraw from
      // counting as an edit.
      if (page_->Dialog().Text(id) == typed) return false;
      page_->Dialog().SetText(id, typed);
      page_->Command(id);  // marks the page changed
      return true;
    }
    case K::ListBox: {
      if (notification != LBN_SELCHANGE) return false;
      // With no item selected LB_GETCURSEL gives LB_ERR, so the state's selection becomes -1.
      page_->Dialog().SetSelection(id, static_cast<int>(SendDlgItemMessage(Handle(), id, LB_GETCURSEL, 0, 0)));
      page_->Command(id);
      return true;
    }
    case K::CheckBox:
      // The mask must be compared with the whole value, since BS_AUTOCHECKBOX shares a bit with
      // BS_CHECKBOX. An automatic box has already toggled when BN_CLICKED arrives, so the check
      // read below is the new one.
      if (notification != BN_CLICKED || (control->style & BS_AUTOCHECKBOX) != BS_AUTOCHECKBOX) return false;
      page_->Dialog().SetCheck(id, IsDlgButtonChecked(Handle(), id) == BST_CHECKED);
      page_->Command(id);
      return true;
    case K::PushButton:
      if (notification != BN_CLICKED) return false;
      page_->Command(id);
      return true;
    default:
      return false;
  }
}

bool DemuxPageDialog::OnPageMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR* result) {
  if (stream_page_ == nullptr || message != WM_ZUN_DUMP_PROGRESS) return false;
  // Progress messages reach the page through the dialog's window, the one handed over in
  // DialogProc; wParam is passed on unchanged.
  stream_page_->OnMessage(message, wParam);
  *result = TRUE;
  return true;
}

void DemuxPageDialog::ShowPage() {
  if (page_ == nullptr) return;
  const DialogState& state = page_->Dialog();
  const HWND dialog = Handle();
  using K = zun::ui::ControlKind;
  for (const zun::ui::ControlTemplate& control : Template().controls) {
    // Fixed labels share this id, so it could not address one of them, and their text never
    // changes.
    if (control.id == IDC_STATIC) continue;
    if (control.kind == K::Edit || (control.kind == K::Static && control.text.empty())) {
      // The control's present enabled state is read and passed along, as the DialogState text says
      // nothing about it.
      zun::ui::ShowControlState(dialog, control.id, state.Text(control.id),
                                IsWindowEnabled(GetDlgItem(dialog, control.id)) != FALSE, false);
    } else if (control.kind == K::CheckBox) {
      CheckDlgButton(dialog, control.id, state.Checked(control.id) ? BST_CHECKED : BST_UNCHECKED);
    } else if (control.kind == K::ListBox) {
      const HWND list = GetDlgItem(dialog, control.id);
      const std::vector<std::string>& items = state.Items(control.id);
      // The list is rebuilt only when its content differs, since a reset would lose the scroll
      // position and flicker. The loop compares texts only if the counts already agree, so no
      // index runs past either list.
      bool same = SendMessage(list, LB_GETCOUNT, 0, 0) == static_cast<LRESULT>(items.size());
      for (std::size_t i = 0; same && i < items.size(); ++i) same = ListItemText(list, static_cast<int>(i)) == items[i];
      if (!same) {
        SendMessage(list, LB_RESETCONTENT, 0, 0);
        for (const std::string& item : items)
          SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
      }
      // Sent even when the items are unchanged, because the selection can change alone; -1 clears
      // it. Windows sends no LBN_SELCHANGE for this message, so OnPageCommand is not entered
      // again.
      SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(state.Selection(control.id)), 0);
    }
  }
}

}  // namespace zun::demux
