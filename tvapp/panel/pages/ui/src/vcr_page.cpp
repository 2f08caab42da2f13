/*
 * Runs the property page for recording options: time limit, file name and drive, sound card,
 * input, level and record type. OnInitDialog loads the settings into members and controls, and
 * DialogProc then routes notifications to handlers that keep the two in step. File name and record
 * type go to the settings as soon as a handler changes them, the audio source in OnApply, and the
 * rest waits for SaveSettings. Choosing another drive or duration mode leads to ComputeMaxTime,
 * which caps the entered time. The mixer can be null, and then the sound part of the page stays
 * inactive.
 */
#include "pages/vcr_page.h"

#include <algorithm>
#include <cctype>

#include "pages/capture_model.h"
#include "pages/pages_strings.h"
#include "panel/setup_flow.h"
#include "tvcore/sound_mapper.h"
#include "ui/common_dialogs.h"
#include "win/paths.h"
#include "win/process.h"

namespace zun::pages {
namespace {

using zun::ui::ControlKind;

constexpr UINT kStrInputFilename = 6088;
constexpr UINT kStrMpegFilter = 6089;
constexpr UINT kStrMp3Filter = 61230;
constexpr UINT kStrRestart = 61231;
// Period of the OnTimer poll, so an input switched outside the page shows up here after roughly
// 0.4 seconds.
constexpr UINT kTimerMs = 400;
// Top of the level slider. Positions go to and from the mixer's input level unscaled, so the
// slider range and the mixer's range must agree.
constexpr int kLevelMax = 1000;
// Provisional limit for the minutes spin. ComputeMaxTime replaces it with the limit for the chosen
// drive before OnInitDialog ends.
constexpr int kMaxMinutesSpin = 5000;
// Caps what the user can type in the name box; EM_LIMITTEXT does not shorten text set by
// ShowFileName.
constexpr int kFileNameChars = 255;

// WS_GROUP marks the first radio of the time choice and of the file name choice, which keeps the
// two sets apart for keyboard navigation. The combos are declared without CBS_SORT, so their
// entries stay in the order in which FillCombo adds them.
zun::ui::DialogTemplate VcrPageTemplate() {
  zun::ui::DialogTemplate page;
  page.id = kVcrPageId;
  page.caption = "VCR";
  page.width = 252;
  page.height = 232;
  const DWORD spin = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS;
  page.controls = {
      {ControlKind::Static, IDC_STATIC, "Maximum Available Time:", 7, 6, 90, 10},
      {ControlKind::Static, kVcrMaxMinutes, "0", 100, 6, 24, 10, SS_RIGHT},
      {ControlKind::Static, IDC_STATIC, "min", 126, 6, 16, 10},
      {ControlKind::Static, kVcrMaxSeconds, "0", 144, 6, 16, 10, SS_RIGHT},
      {ControlKind::Static, IDC_STATIC, "sec", 162, 6, 16, 10},
      {ControlKind::RadioButton, kVcrDuration, "Duration", 7, 20, 50, 12, WS_TABSTOP | WS_GROUP},
      {ControlKind::Edit, kVcrMinutes, "", 60, 19, 36, 13, ES_NUMBER | WS_TABSTOP},
      {ControlKind::Spin, kVcrMinutesSpin, "", 96, 19, 10, 13, spin},
      {ControlKind::Static, IDC_STATIC, "min", 108, 21, 16, 10},
      {ControlKind::Edit, kVcrSeconds, "", 126, 19, 28, 13, ES_NUMBER | WS_TABSTOP},
      {ControlKind::Spin, kVcrSecondsSpin, "", 154, 19, 10, 13, spin},
      {ControlKind::Static, IDC_STATIC, "sec", 166, 21, 16, 10},
      {ControlKind::RadioButton, kVcrUnlimited, "Unlimited", 190, 20, 50, 12},
      {ControlKind::RadioButton, kVcrAutoNames, "Auto-generated filename (ddhhmmss.mpg)", 7, 38, 170, 12,
       WS_TABSTOP | WS_GROUP},
      {ControlKind::ComboBox, kVcrDrives, "", 190, 37, 40, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
      {ControlKind::RadioButton, kVcrUserName, "User defined filename", 7, 54, 170, 12},
      {ControlKind::Edit, kVcrFileName, "", 7, 68, 200, 13, ES_AUTOHSCROLL | WS_TABSTOP},
      {ControlKind::PushButton, kVcrBrowse, "...", 212, 68, 24, 13, WS_TABSTOP},
      {ControlKind::GroupBox, IDC_STATIC, " Recording Control (Used in Ext Video and S-Video) ", 7, 88, 238, 138},
      {ControlKind::Static, IDC_STATIC, "Sound Card:", 14, 102, 50, 10},
      {ControlKind::ComboBox, kVcrSoundCards, "", 70, 100, 166, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
      {ControlKind::Static, IDC_STATIC, "Audio Source:", 14, 120, 50, 10},
      {ControlKind::ComboBox, kVcrInputs, "", 70, 118, 166, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
      {ControlKind::Static, IDC_STATIC, "Volume Set:", 14, 138, 50, 10},
      {ControlKind::Slider, kVcrLevel, "", 70, 136, 166, 14, TBS_HORZ | TBS_NOTICKS | WS_TABSTOP},
      {ControlKind::GroupBox, IDC_STATIC, " A/V Select ", 14, 156, 150, 30},
      {ControlKind::RadioButton, kVcrAv, "A/V", 20, 168, 40, 12, WS_TABSTOP},
      {ControlKind::RadioButton, kVcrAudio, "Audio", 64, 168, 44, 12},
      {ControlKind::RadioButton, kVcrVideo, "Video", 112, 168, 44, 12},
      {ControlKind::PushButton, kVcrDefault, "Default", 172, 158, 64, 14, WS_TABSTOP},
      {ControlKind::PushButton, kVcrAdvanced, "Advanced", 172, 176, 64, 14, WS_TABSTOP},
  };
  return page;
}

// The lambda only reports the drive type of a root such as "C:\"; which letters make the list is
// left to LocalDriveLetters.
std::vector<char> RecordingDriveLetters() {
  return LocalDriveLetters([](char letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    return GetDriveType(root);
  });
}

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char above 127 can have.
char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The reported length leaves out the terminator, so the buffer is one byte longer and trimmed
// afterwards: "Line" gives length 4, a 5-byte buffer and a 4-character result. An invalid index
// gives an empty string.
std::string ComboText(HWND dialog, int id, int index) {
  const LRESULT length = SendDlgItemMessage(dialog, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendDlgItemMessage(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// Entry positions equal vector positions, and the handlers depend on that when they use a combo
// index to look into roots_ or the mixer's name lists. Clearing first lets the same combo be
// refilled without duplicates.
void FillCombo(HWND dialog, int id, const std::vector<std::string>& items) {
  SendDlgItemMessage(dialog, id, CB_RESETCONTENT, 0, 0);
  for (const std::string& item : items) {
    SendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
}

// A missing name gives 0, the first entry, and so does an empty list. Callers must therefore check
// the range before indexing with the result, as ApplyInput does.
int IndexOf(const std::vector<std::string>& items, const std::string& wanted) {
  const auto found = std::find(items.begin(), items.end(), wanted);
  return found == items.end() ? 0 : static_cast<int>(found - items.begin());
}

}  // namespace

// The start time is read from the settings_ member, because the parameter has already been moved
// from. This needs settings_ to be declared before minutes_ and seconds_.
CVCRProperty::CVCRProperty(PagesHost& host, PageSettings settings, MixerMaker make_mixer)
    : PropertyPage(VcrPageTemplate()),
      host_(host),
      settings_(std::move(settings)),
      make_mixer_(std::move(make_mixer)),
      minutes_(settings_.CaptureTimeMin()),
      seconds_(settings_.CaptureTimeSec()) {}

// The window goes first, while this class still handles its messages and the mixer opened on its
// handle still exists.
CVCRProperty::~CVCRProperty() {
  Destroy();
  mixer_.reset();
}

bool CVCRProperty::Checked(int id) const {
  return IsDlgButtonChecked(Handle(), id) != 0;
}

// Keeps the member and the edit box equal. Callers may pass file_name_ itself, since assigning a
// string to itself leaves it intact.
void CVCRProperty::ShowFileName(const std::string& name) {
  file_name_ = name;
  SetDlgItemText(Handle(), kVcrFileName, name.c_str());
}

// Selects the drive for a letter in either case: with C, D and E listed, 'd' gives index 1. A
// letter that is not listed, or the backslash that starts a network path, falls back to index 0.
// The free space is queried again only if the index really changed.
void CVCRProperty::SetDriveFromLetter(char letter) {
  const auto found = std::find(letters_.begin(), letters_.end(), Upper(letter));
  const int index = found == letters_.end() ? 0 : static_cast<int>(found - letters_.begin());
  const bool changed = index != drive_index_;
  drive_index_ = index;
  SendDlgItemMessage(Handle(), kVcrDrives, CB_SETCURSEL, static_cast<WPARAM>(drive_index_), 0);
  if (changed) ComputeMaxTime();
}

// Order matters here: settings are read first, then the lists are filled, then the time is capped,
// and the mixer comes last because the file and time controls work without it.
void CVCRProperty::OnInitDialog() {
  const HWND h = Handle();
  // The page counts as changed from the moment it opens, whether or not the user edits anything.
  host_.MarkChangedPage(zun::panel::kChangedRecording);
  video_size_ = settings_.VideoSize();
  duration_mode_ = settings_.IsCaptureTimeDuration();
  auto_names_ = settings_.RecordSaveFileNameAuto();
  audio_source_ = settings_.AudioSource();
  file_name_ = settings_.RecordFileName();
  letters_ = RecordingDriveLetters();
  // roots_, letters_ and the drive combo are built in the same order, so drive_index_ is valid for
  // all three.
  roots_.clear();
  std::vector<std::string> items;
  for (const char letter : letters_) {
    roots_.push_back(std::string{letter, ':', '\\'});
    items.push_back(std::string(1, letter));
  }
  FillCombo(h, kVcrDrives, items);
  SendDlgItemMessage(h, kVcrSecondsSpin, UDM_SETRANGE, 0, MAKELPARAM(59, 0));
  SendDlgItemMessage(h, kVcrMinutesSpin, UDM_SETRANGE, 0, MAKELPARAM(kMaxMinutesSpin, 0));
  SendDlgItemMessage(h, kVcrFileName, EM_LIMITTEXT, kFileNameChars, 0);

  // With automatic names the saved drive decides; with a user-defined name its own first character
  // does. For example, "E:\film.mpg" selects E even if the saved drive is D. An empty string in
  // either case means C.
  const std::string save_drive = settings_.RecordSaveDrive();
  const char letter =
      auto_names_ != 0 ? (save_drive.empty() ? 'C' : save_drive[0]) : (file_name_.empty() ? 'C' : file_name_[0]);
  CheckRadioButton(h, kVcrAutoNames, kVcrUserName, auto_names_ != 0 ? kVcrAutoNames : kVcrUserName);
  EnableWindow(GetDlgItem(h, kVcrDrives), auto_names_ != 0 ? TRUE : FALSE);
  EnableWindow(GetDlgItem(h, kVcrBrowse), auto_names_ != 0 ? FALSE : TRUE);
  const auto found = std::find(letters_.begin(), letters_.end(), Upper(letter));
  drive_index_ = found == letters_.end() ? 0 : static_cast<int>(found - letters_.begin());
  SendDlgItemMessage(h, kVcrDrives, CB_SETCURSEL, static_cast<WPARAM>(drive_index_), 0);
  ShowFileName(file_name_);

  // The saved time has to be in the boxes before the next call, because ComputeMaxTime reads them
  // back, caps the values and writes them again.
  ShowBoxes({minutes_, seconds_});
  ComputeMaxTime();
  EnableDuration();

  // Without a maker there is no mixer. A null mixer and one without input pins are treated alike:
  // the sound controls are greyed and no timer starts.
  mixer_ = make_mixer_ ? make_mixer_(settings_.SoundCard()) : nullptr;
  if (mixer_ != nullptr) mixer_->Open(h);
  if (mixer_ != nullptr && mixer_->InputPinCount() > 0) {
    // With a DVB-T source the record type cannot be chosen here, though the saved type is still
    // shown below.
    if (host_.VideoSource() == tvcore::VideoSource::kDvbt) {
      for (const int id : {kVcrAv, kVcrAudio, kVcrVideo}) EnableWindow(GetDlgItem(h, id), FALSE);
    }
    FillCombo(h, kVcrSoundCards, mixer_->MixerNames());
    card_index_ = IndexOf(mixer_->MixerNames(), settings_.SoundCard());
    SendDlgItemMessage(h, kVcrSoundCards, CB_SETCURSEL, static_cast<WPARAM>(card_index_), 0);
    // Type 2 is audio and 1 is video; any other stored value shows as A/V.
    const int rec_type = settings_.RecType();
    CheckRadioButton(h, kVcrAv, kVcrVideo, rec_type == 2 ? kVcrAudio : rec_type == 1 ? kVcrVideo : kVcrAv);
    FillInputs();
    SetTimer(h, kVcrTimer, kTimerMs);
  } else {
    for (const int id :
         {kVcrInputs, kVcrAv, kVcrAudio, kVcrVideo, kVcrSoundCards, kVcrDefault, kVcrAdvanced, kVcrLevel}) {
      EnableWindow(GetDlgItem(h, id), FALSE);
    }
  }
  // Set last, so that a focus change during the set-up does not make OnDurationLeave apply
  // NoZeroDuration to half-filled boxes.
  initialised_ = true;
}

// Needs a non-null mixer_. The slider range is set before ApplyInput sets the position, since a
// trackbar clamps positions to its current range and the default one ends at 100. A saved source
// that this card lacks selects the first input.
void CVCRProperty::FillInputs() {
  FillCombo(Handle(), kVcrInputs, mixer_->InputPinNames());
  const int index = IndexOf(mixer_->InputPinNames(), audio_source_);
  SendDlgItemMessage(Handle(), kVcrLevel, TBM_SETRANGE, TRUE, MAKELPARAM(0, kLevelMax));
  ApplyInput(index);
}

// Makes one input current in the list, the mixer, audio_source_ and the slider together. An index
// out of range changes nothing, which covers both the -1 of an empty selection and a card without
// inputs.
void CVCRProperty::ApplyInput(int index) {
  if (mixer_ == nullptr || index < 0 || index >= mixer_->InputPinCount()) return;
  SendDlgItemMessage(Handle(), kVcrInputs, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  mixer_->EnableInputPin(index);
  audio_source_ = mixer_->InputPinNames()[static_cast<size_t>(index)];
  SendDlgItemMessage(Handle(), kVcrLevel, TBM_SETPOS, TRUE, mixer_->GetInputMixLevel(index));
}

// Gives -1 (CB_ERR) when nothing is selected, so callers check before using it as a pin index.
int CVCRProperty::InputIndex() const {
  return static_cast<int>(SendDlgItemMessage(Handle(), kVcrInputs, CB_GETCURSEL, 0, 0));
}

// Turns the free space of the chosen drive and the two bit rates into the longest recording time,
// shows it, and limits both spins and boxes to it. The result is what CapDuration reports about
// the entered time.
bool CVCRProperty::ComputeMaxTime() {
  std::optional<std::uint64_t> free;
  if (drive_index_ >= 0 && drive_index_ < static_cast<int>(roots_.size())) {
    ULARGE_INTEGER available{};
    // The first output is the space available to this user, which a disk quota can make smaller
    // than the free space of the drive.
    if (GetDiskFreeSpaceEx(roots_[static_cast<size_t>(drive_index_)].c_str(), &available, nullptr, nullptr) != FALSE) {
      free = available.QuadPart;
    }
  }
  // When the drive cannot be queried, free stays empty, which MaxAvailableTime can tell apart from
  // a full drive with 0 bytes.
  max_ = MaxAvailableTime(free, settings_.VideoBitRate(), settings_.AudioBitRate());
  SetDlgItemInt(Handle(), kVcrMaxMinutes, static_cast<UINT>(max_.minutes), FALSE);
  SetDlgItemInt(Handle(), kVcrMaxSeconds, static_cast<UINT>(max_.seconds), FALSE);
  SendDlgItemMessage(Handle(), kVcrMinutesSpin, UDM_SETRANGE, 0, MAKELPARAM(max_.minutes, 0));
  SendDlgItemMessage(Handle(), kVcrSecondsSpin, UDM_SETRANGE, 0, MAKELPARAM(max_.seconds, 0));
  // A blank box counts as 0 here and is filled in by ShowBoxes, so after this call both boxes hold
  // a number.
  const DurationBoxes boxes = ReadBoxes();
  int minutes = boxes.minutes.value_or(0), seconds = boxes.seconds.value_or(0);
  const bool within = CapDuration(duration_mode_ != 0, max_, minutes, seconds);
  ShowBoxes({minutes, seconds});
  return within;
}

// A box that is blank or not a number stays without a value, so the checks can tell it from a
// typed 0. The flag is set anew by each read, so one variable serves both.
DurationBoxes CVCRProperty::ReadBoxes() const {
  DurationBoxes boxes;
  BOOL read = FALSE;
  const UINT minutes = GetDlgItemInt(Handle(), kVcrMinutes, &read, FALSE);
  if (read != FALSE) boxes.minutes = static_cast<int>(minutes);
  const UINT seconds = GetDlgItemInt(Handle(), kVcrSeconds, &read, FALSE);
  if (read != FALSE) boxes.seconds = static_cast<int>(seconds);
  return boxes;
}

// A missing value leaves its box as it is, so a check can correct one box without touching the
// other.
void CVCRProperty::ShowBoxes(const DurationBoxes& boxes) {
  if (boxes.minutes) SetDlgItemInt(Handle(), kVcrMinutes, static_cast<UINT>(*boxes.minutes), FALSE);
  if (boxes.seconds) SetDlgItemInt(Handle(), kVcrSeconds, static_cast<UINT>(*boxes.seconds), FALSE);
}

// Corrected values appear before the messages, because each message box blocks until it is closed.
// A second id of 0 means a one-part message; otherwise the two texts are joined by a line break.
void CVCRProperty::ShowChecks(const DurationCheck& check) {
  ShowBoxes(check.boxes);
  for (const auto& [first, second] : check.messages) {
    std::string text = PagesText(first);
    if (second != 0) {
      text += '\n';
      text += PagesText(second);
    }
    MessageBox(Handle(), text.c_str(), PagesText(kStrWarning).c_str(), MB_OK);
  }
}

void CVCRProperty::OnDurationLeave(bool seconds) {
  const DurationCheck check = seconds ? CheckSecondsLeave(ReadBoxes()) : CheckMinutesLeave(ReadBoxes());
  ShowChecks(check);
  if (!initialised_) return;
  // Read again rather than reusing the earlier values, since ShowChecks may just have rewritten
  // the boxes.
  DurationBoxes boxes = ReadBoxes();
  NoZeroDuration(boxes);
  ShowBoxes(boxes);
}

// Any non-zero mode counts as Duration. With Unlimited the boxes are greyed but not cleared.
void CVCRProperty::EnableDuration() {
  CheckRadioButton(Handle(), kVcrUnlimited, kVcrDuration, duration_mode_ != 0 ? kVcrDuration : kVcrUnlimited);
  EnableWindow(GetDlgItem(Handle(), kVcrMinutes), duration_mode_ != 0 ? TRUE : FALSE);
  EnableWindow(GetDlgItem(Handle(), kVcrSeconds), duration_mode_ != 0 ? TRUE : FALSE);
}

// Only follows the mixer: it copies the enabled input into the list and audio_source_, but does
// not enable a pin as ApplyInput does. The selection is sent only when it differs, which spares
// the list a needless update on each tick.
void CVCRProperty::OnTimer() {
  if (mixer_ == nullptr) return;
  const int enabled = mixer_->FindEnabledInput();
  if (enabled < 0 || enabled >= mixer_->InputPinCount()) return;
  if (enabled != InputIndex()) SendDlgItemMessage(Handle(), kVcrInputs, CB_SETCURSEL, static_cast<WPARAM>(enabled), 0);
  audio_source_ = mixer_->InputPinNames()[static_cast<size_t>(enabled)];
}

void CVCRProperty::OnSoundCardChange() {
  const int index = static_cast<int>(SendDlgItemMessage(Handle(), kVcrSoundCards, CB_GETCURSEL, 0, 0));
  // Choosing the same card again must not close and reopen the mixer.
  if (index < 0 || index == card_index_) return;
  card_index_ = index;
  const std::string name = ComboText(Handle(), kVcrSoundCards, index);
  // The old mixer is released before the new one is made, so the two never hold a device at the
  // same time. The name was taken from the combo beforehand and does not depend on the old object.
  mixer_.reset();
  mixer_ = make_mixer_ ? make_mixer_(name) : nullptr;
  if (mixer_ == nullptr) return;
  mixer_->SetCaptureDeviceName(name);
  mixer_->Open(Handle());
  if (mixer_->InputPinCount() <= 0) return;
  FillInputs();
  host_.CountedMessageBox(Handle(), PagesText(kStrRestart), kProgramCaption, MB_OK | MB_ICONWARNING);
}

// Picks the line input in three steps: the name the mixer reports after SelectLineInput, else the
// first name starting with "Line", else the first input. With "Microphone" and "Line In" listed
// and no name reported, the index is 1.
void CVCRProperty::OnDefault() {
  if (mixer_ == nullptr) return;
  mixer_->SelectLineInput();
  const std::vector<std::string>& names = mixer_->InputPinNames();
  const std::string current = mixer_->GetInputName();
  int index = -1;
  const auto named = std::find(names.begin(), names.end(), current);
  if (!current.empty() && named != names.end()) index = static_cast<int>(named - names.begin());
  if (index < 0) {
    const auto line =
        std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("Line", 0) == 0; });
    index = line == names.end() ? 0 : static_cast<int>(line - names.begin());
  }
  // With no inputs the index is still 0, so this check is what keeps the lookup inside the list.
  if (!names.empty()) {
    SendDlgItemMessage(Handle(), kVcrInputs, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    audio_source_ = names[static_cast<size_t>(index)];
    SendDlgItemMessage(Handle(), kVcrLevel, TBM_SETPOS, TRUE, mixer_->GetInputMixLevel(index));
  }
  // The defaults also cover the record type: 0 is A/V, and the file name gets the matching
  // non-audio extension. Both are stored at once.
  CheckRadioButton(Handle(), kVcrAv, kVcrVideo, kVcrAv);
  settings_.SetRecType(0);
  ShowFileName(WithRecordExtension(file_name_, false));
  settings_.SetRecordFileName(file_name_);
}

// The extension follows the record type, so name and type are updated together and stored straight
// away instead of waiting for SaveSettings.
void CVCRProperty::OnRecordType(int clicked) {
  // Radios of one group: the click has checked the clicked one and cleared the others.
  if (!Checked(kVcrAudio) && !Checked(kVcrVideo) && !Checked(kVcrAv)) CheckDlgButton(Handle(), clicked, BST_CHECKED);
  ShowFileName(WithRecordExtension(file_name_, Checked(kVcrAudio)));
  settings_.SetRecordFileName(file_name_);
  settings_.SetRecType(RecTypeOf(Checked(kVcrAudio), Checked(kVcrVideo)));
}

// The drive list is usable only with automatic names and the browse button only with a
// user-defined one. Going to a user-defined name reloads the stored name and moves the drive
// selection to its first letter, so the maximum time fits the drive of that file.
void CVCRProperty::OnNames(bool automatic) {
  auto_names_ = automatic ? 1 : 0;
  EnableWindow(GetDlgItem(Handle(), kVcrDrives), automatic ? TRUE : FALSE);
  EnableWindow(GetDlgItem(Handle(), kVcrBrowse), automatic ? FALSE : TRUE);
  if (!automatic) file_name_ = settings_.RecordFileName();
  ShowFileName(WithRecordExtension(file_name_, Checked(kVcrAudio)));
  settings_.SetRecordFileName(file_name_);
  if (!automatic && !file_name_.empty()) SetDriveFromLetter(file_name_[0]);
}

void CVCRProperty::OnBrowse() {
  const bool audio = Checked(kVcrAudio);
  const std::string description = PagesText(audio ? kStrMp3Filter : kStrMpegFilter);
  // The filter is a pair of null-terminated strings closed by an extra null, as in
  // "description\0*.mpg\0\0". The nulls are pushed one by one because appending a literal would
  // stop at the first.
  std::string filter = description;
  filter.push_back('\0');
  filter += audio ? "*.mp3" : "*.mpg";
  filter.push_back('\0');
  filter.push_back('\0');
  const std::string title = PagesText(kStrInputFilename);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::string proposed = AutoRecordName(file_name_, now, settings_.RecType());
  // string::copy adds no terminator, so at most size - 1 characters are copied into the zeroed
  // buffer and the last byte stays null.
  std::vector<char> file(MAX_PATH, '\0');
  proposed.copy(file.data(), std::min(proposed.size(), file.size() - 1));
  OPENFILENAME request{sizeof(OPENFILENAME),
                       Handle(),
                       filter.c_str(),
                       1,
                       file.data(),
                       static_cast<DWORD>(file.size()),
                       nullptr,
                       title.c_str(),
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                       audio ? "mp3" : "mpg"};
  // Cancelling leaves name, settings and drive as they were.
  if (GetSaveFileName(&request) == FALSE) return;
  ShowFileName(file.data());
  settings_.SetRecordFileName(file_name_);
  if (!file_name_.empty()) SetDriveFromLetter(file_name_[0]);
}

// Returning false keeps the user on the page; this happens only when the check asks to stay.
bool CVCRProperty::OnKillActive() {
  const DurationCheck check = CheckPageLeave(ReadBoxes());
  ShowChecks(check);
  return !check.stay;
}

// Stores the final time in minutes_ and seconds_ while the boxes still exist, since SaveSettings
// may run after the window is gone. It returns true even after showing messages, so it does not
// hold the sheet open.
bool CVCRProperty::OnApply() {
  ShowChecks(CheckOk(ReadBoxes()));
  DurationBoxes boxes = ReadBoxes();
  if (initialised_) NoZeroDuration(boxes);
  ShowBoxes(boxes);
  minutes_ = boxes.minutes.value_or(0);
  seconds_ = boxes.seconds.value_or(0);
  settings_.SetAudioSource(audio_source_);
  return true;
}

// Writes what the handlers only kept in members. File name, record type and audio source are
// absent because they have been stored earlier.
void CVCRProperty::SaveSettings() {
  settings_.SetVideoSize(video_size_);
  settings_.SetIsCaptureTimeDuration(duration_mode_);
  // The sheet has usually closed the page by now: the time is the one its OK step read.
  if (Handle() != nullptr) {
    const DurationBoxes boxes = ReadBoxes();
    minutes_ = boxes.minutes.value_or(0);
    seconds_ = boxes.seconds.value_or(0);
  }
  settings_.SetCaptureTimeMin(minutes_);
  settings_.SetCaptureTimeSec(seconds_);
  // The drive is stored as a root such as "D:\"; OnInitDialog later uses only its first character.
  if (drive_index_ >= 0 && drive_index_ < static_cast<int>(roots_.size())) {
    settings_.SetRecordSaveDrive(roots_[static_cast<size_t>(drive_index_)]);
  }
  settings_.SetRecordSaveFileNameAuto(auto_names_);
  // If the mixer is gone or lists fewer cards than the index needs, the card already in the
  // settings is kept.
  const std::string card = mixer_ != nullptr && card_index_ < static_cast<int>(mixer_->MixerNames().size())
                               ? mixer_->MixerNames()[static_cast<size_t>(card_index_)]
                               : settings_.SoundCard();
  settings_.SetSoundCard(card);
  zun::tvcore::WriteSoundMapper(card);
}

INT_PTR CVCRProperty::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case WM_TIMER:
      if (wParam == kVcrTimer) OnTimer();
      return TRUE;
    case WM_HSCROLL:
      // Other controls can send this message too, so the sender is compared with the level slider
      // first.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(Handle(), kVcrLevel) && mixer_ != nullptr) {
        const int position = static_cast<int>(SendDlgItemMessage(Handle(), kVcrLevel, TBM_GETPOS, 0, 0));
        if (InputIndex() >= 0) mixer_->SetInputMixLevel(position, InputIndex());
      }
      return TRUE;
    case WM_DESTROY:
      // Falls through to the base class afterwards, which also gets to see the destruction.
      KillTimer(Handle(), kVcrTimer);
      break;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      switch (id) {
        case kVcrSeconds:
        case kVcrMinutes:
          // Checked only when the box loses focus, so a half-typed number is not corrected under
          // the user.
          if (code == EN_KILLFOCUS) OnDurationLeave(id == kVcrSeconds);
          return TRUE;
        case kVcrInputs:
        case kVcrSoundCards:
          // The timer would move the input list under the user while it is open.
          if (code == CBN_DROPDOWN) KillTimer(Handle(), kVcrTimer);
          // Polling resumes when the list closes, but only with a mixer to ask.
          if (code == CBN_CLOSEUP && mixer_ != nullptr) SetTimer(Handle(), kVcrTimer, kTimerMs);
          if (code == CBN_SELCHANGE && id == kVcrInputs) ApplyInput(InputIndex());
          if (code == CBN_SELCHANGE && id == kVcrSoundCards) OnSoundCardChange();
          return TRUE;
        case kVcrDrives:
          if (code == CBN_SELCHANGE) {
            drive_index_ = static_cast<int>(SendDlgItemMessage(Handle(), kVcrDrives, CB_GETCURSEL, 0, 0));
            ComputeMaxTime();
          }
          return TRUE;
        case kVcrDuration:
        case kVcrUnlimited:
          if (code == BN_CLICKED) {
            // The mode is set first, because both calls below read it: one to decide on capping,
            // the other to enable the boxes.
            duration_mode_ = id == kVcrDuration ? 1 : 0;
            ComputeMaxTime();
            EnableDuration();
          }
          return TRUE;
        case kVcrAutoNames:
        case kVcrUserName:
          if (code == BN_CLICKED) OnNames(id == kVcrAutoNames);
          return TRUE;
        case kVcrAv:
        case kVcrAudio:
        case kVcrVideo:
          if (code == BN_CLICKED) OnRecordType(id);
          return TRUE;
        case kVcrDefault:
          if (code == BN_CLICKED) OnDefault();
          return TRUE;
        case kVcrAdvanced:
          if (code == BN_CLICKED) {
            ShellExecute(Handle(), "open", settings_.RecordingVolumeProgram().c_str(), "/r", nullptr, SW_SHOWNORMAL);
          }
          return TRUE;
        case kVcrBrowse:
          if (code == BN_CLICKED) OnBrowse();
          return TRUE;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  return PropertyPage::DialogProc(message, wParam, lParam);
}

}  // namespace zun::pages
