/*
 * Connects the controls of two property pages to the demultiplexer's interfaces: values read from
 * the filter become texts and ticks, and commands or an apply turn them back into calls. OnConnect
 * has to succeed before a page is activated, because the create and show steps use the interfaces
 * unchecked. Activation builds the dialog once and refreshes it on each showing. The program page
 * passes the chosen program on through the number printed in its list box, while the settings page
 * also keeps the video offset in the registry. The pages share no state with each other.
 */
#include "property_pages.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "win/msgbox.h"
#include "win/registry.h"

namespace zun::demux {
namespace {

constexpr std::size_t kRegistryTextBytes = 64;
constexpr std::size_t kSizeTextChars = 16;
constexpr char kDefaultDumpMegabytes[] = "600";
// The module-wide memory of the last "Log Data" state a settings page applied.
std::atomic<bool> last_log_flag{false};

std::string Decimal(long value) {
  return std::to_string(value);
}

// The cast prints a negative value as its 32-bit pattern: 256 gives "0x100" and -1 gives
// "0xffffffff", which still fits the buffer.
std::string Hex(int value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(value));
  return text;
}

// Parsing stops at the first character that is not part of a number, so "12ab" gives 12, and an
// empty or non-numeric text gives 0 rather than an error.
long Number(const std::string& text, std::size_t max_chars) {
  return std::strtol(text.substr(0, max_chars).c_str(), nullptr, 10);
}

void NotSelected() {
  MessageBox(nullptr, "Not select program!", "information", MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

std::string DialogState::Text(int id) const {
  const auto it = texts_.find(id);
  return it == texts_.end() ? std::string() : it->second;
}

bool DialogState::Checked(int id) const {
  const auto it = checks_.find(id);
  return it != checks_.end() && it->second;
}

// The selection has to go with the items: the pages index Items() with it unchecked once it is not
// negative, so a stale index would read past the emptied list.
void DialogState::ClearList(int id) {
  lists_[id].clear();
  selections_[id] = -1;
}

// The result is a reference, so an unknown id needs an empty list that outlives the call.
const std::vector<std::string>& DialogState::Items(int id) const {
  static const std::vector<std::string> kEmpty;
  const auto it = lists_.find(id);
  return it == lists_.end() ? kEmpty : it->second;
}

int DialogState::Selection(int id) const {
  const auto it = selections_.find(id);
  return it == selections_.end() ? -1 : it->second;
}

// OnCreateDialog runs on the first activation only, so what it fills keeps its state when the user
// leaves the page and returns; OnShow runs each time.
HRESULT DemuxPage::OnActivate() {
  if (!created_) {
    created_ = true;
    OnCreateDialog();
  }
  OnShow();
  return S_OK;
}

// ---------------------------------------------------------------------------------------

CZunProperty::CZunProperty(IUnknown* outer) : DemuxPage(L"ZunDemuxProp", outer, L"Output Pins") {}

// An allocation failure becomes a result code here, so that bad_alloc does not leave through the
// COM factory. `result` is written only in that case.
CUnknown* CZunProperty::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CZunProperty(outer);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

// The page holds both interfaces or neither: if the second query fails, the first is released
// again.
HRESULT CZunProperty::OnConnect(IUnknown* object) {
  if (FAILED(zun::com::QueryInterfaceAs(object, filter_.Put())) ||
      FAILED(zun::com::QueryInterfaceAs(object, demux_.Put()))) {
    filter_.Reset();
    demux_.Reset();
    return E_NOINTERFACE;
  }
  return S_OK;
}

HRESULT CZunProperty::OnDisconnect() {
  if (!demux_) return E_UNEXPECTED;
  demux_.Reset();
  filter_.Reset();
  return S_OK;
}

// FillList comes first because ShowProgram reads the selection it makes. With an empty list there
// is none, and ShowProgram then puts up the "Not select program!" box.
void CZunProperty::OnCreateDialog() {
  FillList();
  ShowProgram();
  dialog_.SetCheck(kIdAutoTune, demux_->GetAutoSelect() != 0);
}

void CZunProperty::OnShow() {
  active_ = true;
  ShowVideoSize(false);
}

HRESULT CZunProperty::OnDeactivate() {
  active_ = false;
  return S_OK;
}

HRESULT CZunProperty::OnApplyChanges() {
  demux_->SetAutoSelect(dialog_.Checked(kIdAutoTune) ? 1 : 0);
  return S_OK;
}

// Preselects the first program whose video and audio PIDs both equal the current ones, or the
// first entry if none does. Each record adds exactly one item, so `position` is also the list box
// index: a match on the third record selects 2.
void CZunProperty::FillList() {
  dialog_.ClearList(kIdProgramList);
  DemuxProgramList* list = demux_->GetProgramList();
  if (list == nullptr) return;
  int video = 0;
  int audio = 0;
  demux_->GetPids(&video, &audio);
  int selected = -1;
  int position = 0;
  // The walk ends at a null link or after `count` records, whichever comes first.
  for (const DemuxProgram* record = list->head; record != nullptr && position < list->count;
       record = record->next, ++position) {
    dialog_.AddString(kIdProgramList, Decimal(record->index));
    if (selected < 0 && record->videoPid == video && record->audioPid == audio) selected = position;
  }
  if (!dialog_.Items(kIdProgramList).empty()) dialog_.SetSelection(kIdProgramList, selected < 0 ? 0 : selected);
}

// Looks the record up by the index printed in the selected item, not by its position, so a list
// that changed since FillList cannot show another position's program. If that index is gone, the
// fields stay as they are.
void CZunProperty::ShowProgram() {
  const int selection = dialog_.Selection(kIdProgramList);
  if (selection < 0) {
    NotSelected();
    return;
  }
  const int index = static_cast<int>(Number(dialog_.Items(kIdProgramList)[static_cast<std::size_t>(selection)], 16));
  DemuxProgramList* list = demux_->GetProgramList();
  if (list == nullptr) return;
  const DemuxProgram* program = nullptr;
  int position = 0;
  for (const DemuxProgram* record = list->head; record != nullptr && position < list->count;
       record = record->next, ++position) {
    if (record->index == index) {
      program = record;
      break;
    }
  }
  if (program == nullptr) return;
  // The name may fill its array without a terminator; strnlen stops at the array's end.
  dialog_.SetText(kIdName, std::string(program->name, strnlen(program->name, sizeof(program->name))));
  dialog_.SetText(kIdVideoPid, Decimal(program->videoPid));
  dialog_.SetText(kIdVideoPidHex, Hex(program->videoPid));
  dialog_.SetText(kIdAudioPid, Decimal(program->audioPid));
  dialog_.SetText(kIdAudioPidHex, Hex(program->audioPid));
  dialog_.SetText(kIdTeletextPid, Decimal(program->teletextPid));
  dialog_.SetText(kIdTeletextPidHex, Hex(program->teletextPid));
  // Three letters are packed into one number, the first in the highest byte: 0x656E67 shows as
  // "eng." here and as 6647399 in the number field. A language of 0 shows as empty text, because
  // the first character is then the terminator.
  const int language = program->teletextLanguage;
  const char letters[] = {static_cast<char>((language >> 16) & 0xFF), static_cast<char>((language >> 8) & 0xFF),
                          static_cast<char>(language & 0xFF), '.', '\0'};
  dialog_.SetText(kIdTeletextLanguage, letters);
  dialog_.SetText(kIdTeletextLanguageNumber, Decimal(language));
  dialog_.SetText(kIdProgramNumber, Decimal(program->mpegProgramNumber));
  dialog_.SetCheck(kIdScrambled, program->scrambled != 0);
  dialog_.SetCheck(kIdHasVideo, program->hasVideo != 0);
  dialog_.SetCheck(kIdHasAudio, program->hasAudio != 0);
}

// `empty_when_none` decides what happens without valid information: false leaves the old text
// standing, true blanks it.
void CZunProperty::ShowVideoSize(bool empty_when_none) {
  const DemuxVideoInfo* info = demux_->GetVideoInfo();
  if (info != nullptr && info->valid != 0) {
    char text[96];
    std::snprintf(text, sizeof(text), "Video size is %d X %d, Aspect Ratio is %d", info->width, info->height,
                  info->aspectRatio);
    dialog_.SetText(kIdVideoSize, text);
  } else if (empty_when_none) {
    dialog_.SetText(kIdVideoSize, "");
  }
}

void CZunProperty::ClearFields() {
  for (int id : {kIdName, kIdVideoPid, kIdAudioPid, kIdVideoPidHex, kIdAudioPidHex, kIdTeletextPid, kIdTeletextPidHex,
                 kIdProgramNumber}) {
    dialog_.SetText(id, "");
  }
  for (int id : {kIdScrambled, kIdHasVideo, kIdHasAudio}) dialog_.SetCheck(id, false);
}

void CZunProperty::Command(int id) {
  if (!demux_) return;
  // The page is marked dirty for every command while connected, even one that only browses the
  // list.
  SetDirty();
  switch (id) {
    case kIdProgramList:
      ShowProgram();
      break;
    case kIdChangeProgram: {
      const int selection = dialog_.Selection(kIdProgramList);
      if (selection < 0) {
        NotSelected();
        break;
      }
      // SelectProgram is given the program's printed index, not the list box position.
      demux_->SelectProgram(
          static_cast<int>(Number(dialog_.Items(kIdProgramList)[static_cast<std::size_t>(selection)], 16)));
      // The old program's size must not remain on display while the new one has no valid video
      // information.
      ShowVideoSize(true);
      break;
    }
    case kIdAutoTune:
      OnApplyChanges();
      break;
    case kIdClear:
      demux_->Reset();
      dialog_.ClearList(kIdProgramList);
      ClearFields();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------

CPSPropPage::CPSPropPage(IUnknown* outer) : DemuxPage(L"PSPropPage", outer, L"Program Stream") {}

CUnknown* CPSPropPage::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CPSPropPage(outer);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

// All four interfaces are required; a failure at any of them releases those already obtained
// through OnDisconnect.
HRESULT CPSPropPage::OnConnect(IUnknown* object) {
  if (FAILED(zun::com::QueryInterfaceAs(object, filter_.Put())) ||
      FAILED(zun::com::QueryInterfaceAs(object, demux_.Put())) ||
      FAILED(zun::com::QueryInterfaceAs(object, demux2_.Put())) ||
      FAILED(zun::com::QueryInterfaceAs(object, dump_.Put()))) {
    OnDisconnect();
    return E_NOINTERFACE;
  }
  return S_OK;
}

HRESULT CPSPropPage::OnDisconnect() {
  filter_.Reset();
  demux_.Reset();
  demux2_.Reset();
  dump_.Reset();
  return S_OK;
}

// Buffer figures are read only when the dialog is created, so edits to them survive leaving the
// page. The fields OnShow fills are overwritten on each activation, unapplied edits included.
void CPSPropPage::OnCreateDialog() {
  int video = 0;
  int audio = 0;
  int size = 0;
  demux2_->GetPinBuffers(&video, &audio, &size);
  dialog_.SetText(kIdVideoBuffers, Decimal(video));
  dialog_.SetText(kIdAudioBuffers, Decimal(audio));
  dialog_.SetText(kIdBufferSize, Decimal(size));
}

void CPSPropPage::OnShow() {
  std::string offset;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kDemuxSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    // A REG_SZ value can be stored without its terminator, so the zeroed buffer is one byte longer
    // than the size passed to the query. A missing value or another type leaves the offset empty.
    char text[kRegistryTextBytes + 1] = {};
    DWORD bytes = kRegistryTextBytes;
    DWORD type = 0;
    if (RegQueryValueEx(key, kVideoPtsOffsetValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      offset = std::string(text, strnlen(text, kRegistryTextBytes));
    }
    RegCloseKey(key);
  }
  dialog_.SetText(kIdPtsOffset, offset);
  // The tick comes from the module's memory, so a newly created page shows the state last applied,
  // by whichever page instance.
  dialog_.SetCheck(kIdLogData, last_log_flag.load());
  int width = 0;
  int height = 0;
  demux_->GetDefaultVideoSize(&width, &height);
  dialog_.SetText(kIdWidth, Decimal(width));
  dialog_.SetText(kIdHeight, Decimal(height));
  dialog_.SetText(kIdDumpSize, kDefaultDumpMegabytes);
  dump_->SetNotifyWindow(window_);
}

HRESULT CPSPropPage::OnDeactivate() {
  // Stops progress messages to a window that is no longer shown; the check allows for a page
  // already disconnected.
  if (dump_) dump_->SetNotifyWindow(nullptr);
  return S_OK;
}

// The registry is written before ReloadSettings is called, so the new offset is already stored
// when the filter is told. Failure to open the key is not reported, and the other settings are
// still applied.
HRESULT CPSPropPage::OnApplyChanges() {
  const std::string offset = dialog_.Text(kIdPtsOffset).substr(0, kRegistryTextBytes);
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kDemuxSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    // The size of a REG_SZ value includes its terminator: "-120" is stored as 5 bytes.
    RegSetValueEx(key, kVideoPtsOffsetValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(offset.c_str()),
                  static_cast<DWORD>(offset.size() + 1));
    RegCloseKey(key);
  }
  const bool log = dialog_.Checked(kIdLogData);
  demux2_->SetLogFlag(log ? 1 : 0);
  last_log_flag = log;
  demux_->SetDefaultVideoSize(static_cast<int>(Number(dialog_.Text(kIdWidth), kSizeTextChars)),
                              static_cast<int>(Number(dialog_.Text(kIdHeight), kSizeTextChars)));
  zun::com::ComPtr<IZunDemuxSettings> settings;
  // A filter that does not offer this interface is simply not notified, and the apply still
  // succeeds.
  if (SUCCEEDED(zun::com::QueryInterfaceAs(filter_.Get(), settings.Put()))) settings->ReloadSettings();
  return S_OK;
}

void CPSPropPage::Command(int id) {
  if (!demux_) return;
  SetDirty();
  switch (id) {
    case kIdSetBuffers:
      demux2_->SetPinBuffers(static_cast<int>(Number(dialog_.Text(kIdVideoBuffers), kSizeTextChars)),
                             static_cast<int>(Number(dialog_.Text(kIdAudioBuffers), kSizeTextChars)),
                             static_cast<int>(Number(dialog_.Text(kIdBufferSize), kSizeTextChars)));
      break;
    case kIdChooseFile:
      // With no chooser set, or when the user cancels, the dump is left untouched.
      if (chooser_) {
        if (const auto path = chooser_()) {
          dump_->Open(path->c_str(), static_cast<int>(Number(dialog_.Text(kIdDumpSize), kSizeTextChars)));
        }
      }
      break;
    case kIdDumpStart:
      dump_->Start();
      break;
    case kIdDumpStop:
      dump_->Stop();
      break;
    default:
      break;
  }
}

void CPSPropPage::OnMessage(UINT message, WPARAM wparam) {
  if (message == WM_ZUN_DUMP_PROGRESS)
    dialog_.SetText(kIdDumpBytes, Decimal(static_cast<long>(static_cast<int>(wparam))));
}

}  // namespace zun::demux
