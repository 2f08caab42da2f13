/*
 * Builds the analog video page of the setup sheet and the small warning dialog that a frame size
 * choice can raise. OnInitDialog fills the page's members from the graph, the host and the
 * settings, so it comes before the other handlers. Picture values and the standard go to the graph
 * as soon as they change, while quality and frame size stay in members until SaveSettings. The
 * standard decides family_, which in turn decides the list of frame sizes and the information
 * text. The graph may be null, and the page then works on its own values.
 */
#include "pages/analog_page.h"

#include "panel/setup_flow.h"
#include "ui/resources.h"

namespace zun::pages {
namespace {

using zun::ui::ControlKind;

// SaveSettings stores the picture values under these keys, so changing one changes where its value
// is kept; the labels below are display text. The index is the property number shared with
// kAnalogBars, kAnalogEdits, values_ and the graph's ProcAmp calls, so the order must match there
// too.
constexpr const char* kPictureKeys[4] = {"Brightness", "Contrast", "Hue", "Saturation"};
constexpr const char* kPictureLabels[4] = {"Brightness", "Contrast", "Hue", "Saturation"};

zun::ui::DialogTemplate AnalogPageTemplate() {
  zun::ui::DialogTemplate page;
  page.id = kAnalogPageId;
  page.caption = "Analog Video";
  page.width = 252;
  page.height = 232;
  page.controls = {
      {ControlKind::Static, IDC_STATIC, "Video Standard:", 7, 9, 60, 10},
      {ControlKind::ComboBox, kAnalogStandards, "", 70, 7, 90, 120, CBS_DROPDOWNLIST | WS_TABSTOP},
  };
  for (int i = 0; i < 4; ++i) {
    // The rows start at 28, 46, 64 and 82, so the last edit ends at 94, just above the Recording
    // box at 102.
    const int y = 28 + 18 * i;
    page.controls.push_back({ControlKind::Static, IDC_STATIC, kPictureLabels[i], 7, y + 2, 50, 10});
    page.controls.push_back({ControlKind::ScrollBar, kAnalogBars[i], "", 60, y, 140, 11, SBS_HORZ | WS_TABSTOP});
    page.controls.push_back({ControlKind::Edit, kAnalogEdits[i], "", 206, y, 30, 12, ES_READONLY | ES_NUMBER});
  }
  const std::vector<zun::ui::ControlTemplate> rest = {
      {ControlKind::GroupBox, IDC_STATIC, " Recording ", 7, 102, 238, 124},
      {ControlKind::RadioButton, kAnalogBest, "Best", 14, 116, 40, 12, WS_TABSTOP | WS_GROUP},
      {ControlKind::RadioButton, kAnalogBetter, "Better", 60, 116, 40, 12},
      {ControlKind::RadioButton, kAnalogGood, "Good", 106, 116, 40, 12},
      {ControlKind::ComboBox, kAnalogSizes, "", 150, 114, 88, 100, CBS_DROPDOWNLIST | WS_TABSTOP},
      {ControlKind::Static, kAnalogInformation, "", 14, 134, 224, 44},
      {ControlKind::CheckBox, kAnalogShowInformation, "Show Information", 14, 184, 100, 12, WS_TABSTOP},
      {ControlKind::PushButton, kAnalogDefault, "Default", 180, 204, 58, 14, WS_TABSTOP},
  };
  page.controls.insert(page.controls.end(), rest.begin(), rest.end());
  return page;
}

zun::ui::DialogTemplate SuggestionTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = kSuggestionId;
  dialog.caption = "Suggestion";
  dialog.width = 220;
  dialog.height = 90;
  dialog.controls = {
      {ControlKind::StaticIcon, kSuggestionIcon, "", 10, 10, 20, 20, SS_ICON},
      {ControlKind::Static, kSuggestionText,
       "This recording frame size needs powerful CPU capability! Else, maybe they will drop some frames!", 40, 10, 170,
       32},
      {ControlKind::CheckBox, kSuggestionAlways, "Always show this message!", 40, 48, 150, 12, WS_TABSTOP},
      {ControlKind::DefPushButton, IDOK, "OK", 85, 68, 50, 14, WS_TABSTOP},
  };
  return dialog;
}

}  // namespace

// ---- the suggestion ------------------------------------------------------------------------

CSuggestionDlg::CSuggestionDlg(PageSettings settings) : Dialog(SuggestionTemplate()), settings_(std::move(settings)) {}

// The box starts checked on each opening, whatever the setting holds. OK stores it as 1 or 0; for
// other messages this method leaves the setting alone.
INT_PTR CSuggestionDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // An icon loaded with a null module is a shared system icon, so nothing has to destroy it.
    SendDlgItemMessage(Handle(), kSuggestionIcon, STM_SETICON,
                       reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_EXCLAMATION)), 0);
    CheckDlgButton(Handle(), kSuggestionAlways, BST_CHECKED);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    settings_.SetShowMessage(IsDlgButtonChecked(Handle(), kSuggestionAlways) != 0 ? 1 : 0);
    End(IDOK);
    return TRUE;
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

// ---- the page ------------------------------------------------------------------------------

CAnalogVideoProperty::CAnalogVideoProperty(PagesHost& host, PageSettings settings)
    : PropertyPage(AnalogPageTemplate()), host_(host), settings_(std::move(settings)) {}

// The window is taken down while this object is still whole, so messages sent on the way can still
// use its members.
CAnalogVideoProperty::~CAnalogVideoProperty() {
  Destroy();
}

// The bar gets the raw value and the edit gets ProcAmpEdit of it, so the number on screen need not
// equal the one stored and sent to the graph.
void CAnalogVideoProperty::ShowValue(int property) {
  const int value = values_[static_cast<size_t>(property)];
  SendDlgItemMessage(Handle(), kAnalogBars[property], SBM_SETPOS, static_cast<WPARAM>(value), TRUE);
  SetDlgItemInt(Handle(), kAnalogEdits[property], static_cast<UINT>(ProcAmpEdit(value)), FALSE);
}

// Bar moves and the Default button both pass through here. The value is stored first because
// ShowValue reads it back from values_. Without a graph it is still kept, shown and later saved.
void CAnalogVideoProperty::SetValue(int property, int value) {
  values_[static_cast<size_t>(property)] = value;
  if (PageGraph* graph = host_.Graph()) graph->SetProcAmp(property, value);
  ShowValue(property);
  for (int i = 0; i < 4; ++i)
    SetDlgItemInt(Handle(), kAnalogEdits[i], static_cast<UINT>(ProcAmpEdit(values_[static_cast<size_t>(i)])), FALSE);
}

void CAnalogVideoProperty::OnInitDialog() {
  const HWND h = Handle();
  host_.MarkChangedPage(zun::panel::kChangedAnalogVideo);
  ShowWindow(GetDlgItem(GetParent(h), zun::ui::ID_APPLY_NOW), SW_HIDE);
  PageGraph* graph = host_.Graph();
  for (int i = 0; i < 4; ++i) {
    // The range is set before ShowValue, so that the position it sends falls inside the range.
    SendDlgItemMessage(h, kAnalogBars[i], SBM_SETRANGE, 0, kProcAmpMax);
    values_[static_cast<size_t>(i)] = graph != nullptr ? graph->GetProcAmp(i) : kProcAmpDefault;
    // A copy of the values as they were on opening; SetValue does not touch it.
    opening_values_[static_cast<size_t>(i)] = values_[static_cast<size_t>(i)];
    ShowValue(i);
  }
  const int current = host_.CurrentVideoStandard();
  // The host's standard wins, and a graph set to another one is switched to it. Without a graph
  // this takes the value of current, so the comparison finds nothing to change.
  const int graph_standard = graph != nullptr ? graph->GetVideoStandard() : current;
  if (graph != nullptr && graph_standard != current) graph->SetVideoStandard(current);
  standard_ = current;
  SendDlgItemMessage(h, kAnalogStandards, CB_RESETCONTENT, 0, 0);
  for (const char* name : kStandardNames) {
    SendDlgItemMessage(h, kAnalogStandards, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  // Standards count from 1 and list rows from 0: standard 3 selects row 2. A standard of 0 would
  // give -1, which clears the selection.
  SendDlgItemMessage(h, kAnalogStandards, CB_SETCURSEL, static_cast<WPARAM>(standard_ - 1), 0);
  quality_ = settings_.Quality();
  size_ = settings_.RecordingSize();
  // Quality 1 to 3 maps to Best, Better and Good, so quality 2 checks kAnalogBest + 1. This needs
  // the three control ids to be consecutive and in that order.
  CheckRadioButton(h, kAnalogBest, kAnalogGood, kAnalogBest + quality_ - 1);
  // FillSizes and UpdateInformation read family_, quality_ and size_, so all three are set before
  // the calls below.
  family_ = FamilyOfPosition(standard_ - 1);
  FillSizes();
  UpdateInformation();
  CheckDlgButton(h, kAnalogShowInformation, settings_.ShowMessage() != 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CAnalogVideoProperty::FillSizes() {
  SendDlgItemMessage(Handle(), kAnalogSizes, CB_RESETCONTENT, 0, 0);
  // Row i stands for size i + 1, so the order FrameSizes gives is also the meaning of the stored
  // size number.
  for (const FrameSize& size : FrameSizes(family_)) {
    const std::string text = FrameSizeText(size);
    SendDlgItemMessage(Handle(), kAnalogSizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // A size the family lacks stays as it was: the list then shows no choice.
  SendDlgItemMessage(Handle(), kAnalogSizes, CB_SETCURSEL, static_cast<WPARAM>(size_ - 1), 0);
}

void CAnalogVideoProperty::UpdateInformation() {
  SetDlgItemText(Handle(), kAnalogInformation, RecordingInformation(family_, quality_, size_).c_str());
}

// WM_HSCROLL carries the bar's window handle and not its id, hence the search. A handle that
// matches none of the four bars changes nothing, and neither do codes outside the cases, such as
// SB_ENDSCROLL.
void CAnalogVideoProperty::OnScroll(HWND bar, int code, int position) {
  for (int i = 0; i < 4; ++i) {
    if (GetDlgItem(Handle(), kAnalogBars[i]) != bar) continue;
    int value = values_[static_cast<size_t>(i)];
    switch (code) {
      // On a horizontal bar these codes have the same values as SB_LINELEFT and SB_PAGELEFT, so
      // true is the step for the left side. Arrow and page clicks move by the same step.
      case SB_LINEUP:
      case SB_PAGEUP:
        value = StepProcAmp(value, true);
        break;
      case SB_LINEDOWN:
      case SB_PAGEDOWN:
        value = StepProcAmp(value, false);
        break;
      // The message holds a position for these two codes alone. Handling SB_THUMBTRACK lets the
      // picture follow the drag. The position has 16 bits, so kProcAmpMax must fit in them.
      case SB_THUMBPOSITION:
      case SB_THUMBTRACK:
        value = position;
        break;
      default:
        return;
    }
    SetValue(i, value);
    return;
  }
}

// Row 2 becomes standard 3 and reaches the graph at once. With no selection the position is -1:
// standard_ and the graph keep what they had, while FamilyOfPosition still receives the -1. The
// size number is kept across a change of family, so the same row is selected in the new list if it
// exists.
void CAnalogVideoProperty::OnStandardChange() {
  const int position = static_cast<int>(SendDlgItemMessage(Handle(), kAnalogStandards, CB_GETCURSEL, 0, 0));
  if (position >= 0) {
    standard_ = position + 1;
    if (PageGraph* graph = host_.Graph()) graph->SetVideoStandard(standard_);
  }
  family_ = FamilyOfPosition(position);
  FillSizes();
  UpdateInformation();
}

void CAnalogVideoProperty::OnSizeChange() {
  const int position = static_cast<int>(SendDlgItemMessage(Handle(), kAnalogSizes, CB_GETCURSEL, 0, 0));
  if (position < 0) return;
  size_ = position + 1;
  UpdateInformation();
  if (NeedsSuggestion(family_, size_, settings_.ShowMessage())) {
    // Counted before DoModal, which returns only after the dialog has closed.
    ++suggestions_;
    CSuggestionDlg suggestion(settings_);
    suggestion.DoModal(Handle());
  }
  // The dialog writes the message setting through its own copy of settings_, so the box is set
  // from a fresh read afterwards.
  CheckDlgButton(Handle(), kAnalogShowInformation, settings_.ShowMessage() != 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CAnalogVideoProperty::OnQuality(int id) {
  CheckRadioButton(Handle(), kAnalogBest, kAnalogGood, id);
  // The reverse of the mapping in OnInitDialog: kAnalogBest + 1 gives quality 2.
  quality_ = id - kAnalogBest + 1;
  UpdateInformation();
}

// Resets the four picture values, in the graph as well; standard, quality and frame size stay as
// they are.
void CAnalogVideoProperty::OnDefault() {
  for (int i = 0; i < 4; ++i) SetValue(i, kProcAmpDefault);
}

// Reads the standard from the list once more, keeping standard_ if no row is selected, and gives
// it to the host and the graph. Nothing is written to the settings here; SaveSettings does that.
bool CAnalogVideoProperty::OnApply() {
  const int position = static_cast<int>(SendDlgItemMessage(Handle(), kAnalogStandards, CB_GETCURSEL, 0, 0));
  if (position >= 0) standard_ = position + 1;
  host_.SetCurrentVideoStandard(standard_);
  if (PageGraph* graph = host_.Graph()) graph->SetVideoStandard(standard_);
  return true;
}

// Works from members alone and asks the window for nothing, so it does not need the page's window
// to exist.
void CAnalogVideoProperty::SaveSettings() {
  for (int i = 0; i < 4; ++i) settings_.SetPictureValue(kPictureKeys[i], values_[static_cast<size_t>(i)]);
  settings_.SetVideoSystem(standard_);
  settings_.SetQuality(quality_);
  settings_.SetRecordingSize(size_);
  settings_.SetAnalogVideoSystem(family_);
}

INT_PTR CAnalogVideoProperty::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case WM_HSCROLL:
      OnScroll(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (id == kAnalogStandards && code == CBN_SELCHANGE) {
        OnStandardChange();
        return TRUE;
      }
      if (id == kAnalogSizes && code == CBN_SELCHANGE) {
        OnSizeChange();
        return TRUE;
      }
      // The list notifications were handled above; what follows deals with clicks, and other codes
      // go on to the base class.
      if (code != BN_CLICKED) break;
      if (id == kAnalogBest || id == kAnalogBetter || id == kAnalogGood) {
        OnQuality(id);
        return TRUE;
      }
      if (id == kAnalogShowInformation) {
        // Stored at the click and not held back for SaveSettings.
        settings_.SetShowMessage(IsDlgButtonChecked(Handle(), id) != 0 ? 1 : 0);
        return TRUE;
      }
      if (id == kAnalogDefault) {
        OnDefault();
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  return PropertyPage::DialogProc(message, wParam, lParam);
}

}  // namespace zun::pages
