#include "tvcore/window/program_selector.h"

#include <cstring>
#include <string>
#include <utility>

#include "chanvault/chanvault.h"
#include "title/title.h"
#include "tvcore/tune_thread.h"
#include "tvcore/window/tv_window_logic.h"
#include "ui/program_messages.h"
#include "win/msgbox.h"

namespace zun::tvcore {
namespace {

constexpr int kTuneTries = 3;
constexpr UINT kStringProgramLost = 4;
constexpr UINT kStringNoProgramData = 3;
constexpr UINT kStringWrongPassword = 6077;
constexpr UINT kStringErrorCaption = 4014;
constexpr UINT kStringNoProgram = 6021;
constexpr std::size_t kMaxPasswordDigits = 6;
constexpr int kTitleBytes = 128;

std::string RemoteTitle() {
  char title[kTitleBytes] = {};
  GetRemoteTitle(TITLE_KIND_TERRESTRIAL, title, sizeof(title));
  return title;
}

std::string ProgramName(const FreqProgram* program) {
  if (program == nullptr) return "";
  return std::string(program->name, static_cast<std::size_t>(FreqNameLength(program->name)));
}

const FreqChannel* ChannelOf(const FreqPage* page, int channel_id) {
  if (page == nullptr) return nullptr;
  const FreqChannel* channel = page->firstChannel;
  for (int i = 0; i < page->channelCount && channel != nullptr; ++i, channel = channel->next) {
    if (channel->id == channel_id) return channel;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<OwnedProgramList> ProgramSelector::BuildDemuxProgramList(int channel_id) const {
  const FreqChannel* channel = ChannelOf(w_.tables.CurrentPage(), channel_id);
  if (channel == nullptr) return nullptr;
  auto owned = std::make_unique<OwnedProgramList>();
  const FreqProgram* program = channel->firstProgram;
  for (int i = 0; i < channel->programCount && program != nullptr; ++i, program = program->next) {
    DemuxProgram node{};
    node.index = program->id;
    node.videoPid = program->videoPid;
    node.audioPid = program->audioPid;
    std::memcpy(node.name, program->name, std::min(sizeof(node.name), static_cast<std::size_t>(FREQ_NAME_BYTES)));
    node.name[sizeof(node.name) - 1] = '\0';
    node.scrambled = program->scrambled;
    if (program->extraInfo != nullptr) {
      node.teletextPid = program->extraInfo->teletextPid;
      node.teletextLanguage = program->extraInfo->teletextLanguage;
    }
    if (program->serviceInfo != nullptr) {
      node.transportStreamId = program->serviceInfo->transportStreamId;
      node.originalNetworkId = program->serviceInfo->originalNetworkId;
      node.eitSchedule = program->serviceInfo->eitSchedule;
      node.eitPresentFollowing = program->serviceInfo->eitPresentFollowing;
      node.serviceId = program->serviceInfo->serviceId;
    }
    owned->nodes.push_back(node);
  }
  for (std::size_t i = 0; i + 1 < owned->nodes.size(); ++i) owned->nodes[i].next = &owned->nodes[i + 1];
  owned->list.count = static_cast<int>(owned->nodes.size());
  owned->list.head = owned->nodes.empty() ? nullptr : &owned->nodes.front();
  owned->list.tail = owned->nodes.empty() ? nullptr : &owned->nodes.back();
  return owned;
}

int ProgramSelector::CheckProgramLock(const FreqProgram* program, bool show_error) {
  if (program == nullptr || program->scrambled != 0 || CheckThisProgramLockStatus(program) == 0) return 1;
  WindowPorts& ports = w_.ports;
  ports.panel.Enable(false);
  ports.program_panel.Enable(false);
  const std::string remote = RemoteTitle();
  if (ports.peers.Exists(remote)) ports.peers.Post(remote, WM_ZUN_REMOTE_RESTRICT, 0, 1);
  w_.state.password_mode = true;
  const int end = ports.password.RunModal();
  int result = 0;
  if (end == IDOK) {
    result = ports.password.Text() == std::string(program->password) ? 1 : 0;
    if (result == 0 && show_error) {
      ports.panel.Enable(false);
      ports.program_panel.Enable(false);
      w_.ShowMessage(ports.frame.Handle(), kStringWrongPassword, MB_OK, kStringErrorCaption);
    }
  }
  if (ports.peers.Exists(remote)) ports.peers.Post(remote, WM_ZUN_REMOTE_RELEASE, 0, 1);
  ports.panel.Enable(true);
  ports.program_panel.Enable(true);
  w_.state.password_mode = false;
  return result;
}

int ProgramSelector::SelectProgram(int number) {
  if (w_.HoldDuringChange([this, number] { SelectProgram(number); })) return 0;
  WindowState& s = w_.state;
  WindowPorts& ports = w_.ports;
  // Asked from a message that a tune pumps, a program on another channel could not be
  // tuned: the tune would be refused as nested. Nothing changes then, so the program shown
  // and everything said about it stay together.
  if (const FreqProgram* wanted = FindProgram(w_.tables.ProgramList(), number);
      wanted != nullptr && NeedsTune(*wanted) && ports.tuning.InTune()) {
    return 0;
  }
  w_.BeginChange();
  const auto finish = [this](int result) {
    w_.EndChange();
    return result;
  };
  w_.picture.EndAudioOnlyMode();
  ports.panel.ShowNameText(ProgramName(w_.tables.CurrentProgram()));
  ports.panel.SetLockIndicator(0);
  if (w_.tables.CurrentPage() == nullptr || s.video_source != VideoSource::kDvbt ||
      ports.panel.PlayMode() != PlayMode::kLive) {
    return finish(0);
  }
  FreqProgram* program = FindProgram(w_.tables.ProgramList(), number);
  if (program == nullptr) return finish(0);
  // A graph lost by a failed rebuild is built again before the program goes on it.
  if (!w_.modes.EnsureLiveGraph()) return finish(0);
  // The change goes on: from here the picture area shows nothing of the program shown
  // before (its last picture, or one still on its way) under the new number and name, only
  // black or the window's own picture until the new program's first picture.
  w_.graph->ClearVideo();

  ports.teletext.Close();
  s.selected_extra.reset();
  if (program->extraInfo != nullptr) {
    s.selected_extra = *program->extraInfo;
    if (program->extraInfo->teletextPid != 0) {
      s.teletext_charset = static_cast<DWORD>(program->extraInfo->teletextLanguage);
      ports.teletext.SetCharsetCode(s.teletext_charset);
    }
  }
  w_.graph->ResetTtxPages();

  w_.tables.SetCurrentProgram(program);
  if (program->scrambled != 0) {
    w_.picture.ShowNoVideo();
  } else if (program->audioPid != 0 && program->videoPid == 0) {
    w_.picture.EnterAudioOnly();
  }
  w_.picture.ShowText(std::to_string(static_cast<unsigned>(ports.program_panel.PositionOfProgram(number))));

  if (NeedsTune(*program)) {
    // The tune runs on the tuning thread: the window goes back to its messages and paints
    // black under the new number and name at once, and the change goes on when the tune
    // has ended (OnTuneEnded).
    s.last_channel_id = program->channelId;
    tuning_ = TuningChange{number, program->channelId, 0};
    return TuneForChange();
  }
  return finish(PutOnGraph(*program, false));
}

int ProgramSelector::TuneForChange() {
  TuningChange& change = *tuning_;
  while (change.tries < kTuneTries) {
    ++change.tries;
    const FreqChannel* channel = ChannelOf(w_.tables.CurrentPage(), change.channel_id);
    // A channel that is not in the page counts as a tune without lock.
    const int started = channel != nullptr ? w_.ports.tuning.StartTune(*channel, w_.ports.frame.Handle()) : 0;
    if (started == 1) return 1;
    // A tune runs already (a scan's, on its own thread): not a lost program, nothing to
    // report.
    if (started == kTuneNested) {
      EndUntunedChange(false);
      return 0;
    }
  }
  EndUntunedChange(true);
  return 0;
}

void ProgramSelector::OnTuneEnded() {
  if (!tuning_) return;
  WindowState& s = w_.state;
  const int locked = w_.ports.tuning.FinishTune();
  // The window closes (its shutdown stops the tuning and takes the message meanwhile):
  // nothing goes on.
  if (s.closing) {
    tuning_.reset();
    return;
  }
  if (locked != 1) {
    // A newer selection (or a close) waits: the user has gone on, so no further try and no
    // message hold it up.
    if (w_.CommandsHeld()) {
      EndUntunedChange(false);
    } else {
      TuneForChange();
    }
    return;
  }
  const TuningChange change = *std::exchange(tuning_, std::nullopt);
  s.tuned = true;
  // The window took its messages during the tune: the program goes on the graph only where
  // it still belongs, the DVB-T graph (a recording or time-shift started meanwhile runs on
  // it too) with the program still the current one of the tables.
  const FreqProgram* program = FindProgram(w_.tables.ProgramList(), change.number);
  if (program != nullptr && program == w_.tables.CurrentProgram() && program->channelId == change.channel_id &&
      s.video_source == VideoSource::kDvbt && w_.graph && w_.graph->Mode() == GraphMode::kDvbtLive) {
    const bool epg_reset = w_.ports.panel.HasEpgDialog();
    if (epg_reset) w_.ports.panel.ResetEpgData();
    PutOnGraph(*program, epg_reset);
  }
  w_.EndChange();
}

void ProgramSelector::EndUntunedChange(bool lost) {
  tuning_.reset();
  if (lost) {
    w_.ShowMessage(nullptr, kStringProgramLost, MB_OK | MB_ICONWARNING | MB_TOPMOST);
  } else {
    // The card is on no known channel: the next selection tunes.
    w_.state.tuned = false;
  }
  w_.ports.panel.SetLockIndicator(0);
  w_.EndChange();
}

int ProgramSelector::PutOnGraph(const FreqProgram& program, bool epg_reset) {
  WindowPorts& ports = w_.ports;
  std::unique_ptr<OwnedProgramList> list = BuildDemuxProgramList(program.channelId);
  if (!list) {
    w_.ShowMessage(ports.frame.Handle(), kStringNoProgramData, MB_OK | MB_ICONWARNING);
    ports.panel.SetLockIndicator(0);
    return 0;
  }
  int x = 0;
  int y = 0;
  if (w_.graph->GetAspectRatio(&x, &y) != 0) DecoderAspect::Program().Store(x, y);
  w_.graph->SetDemuxProgramList(&list->list);
  list.reset();
  w_.graph->SelectDemuxProgram(program.id);
  ports.panel.SetLockIndicator(1);
  if (epg_reset) ports.panel.ReloadEpg();
  return 1;
}

void ProgramSelector::StartCurrentProgram() {
  if (!w_.graph) return;
  w_.graph->Run();
  w_.state.tuned = false;
  if (w_.tables.CurrentPage() == nullptr) {
    w_.state.last_channel_id = 0;
    w_.tables.SetCurrentProgram(nullptr);
    return;
  }
  ProgramPanelPort& panel = w_.ports.program_panel;
  FreqProgram* current = w_.tables.CurrentProgram();
  if (current == nullptr || panel.PositionOfProgram(current->programNumber) == 0) {
    current = w_.tables.ProgramList();
    w_.tables.SetCurrentProgram(current);
    const int number = current != nullptr ? current->programNumber : 0;
    panel.SetNumbers(number, number);
  }
  if (current == nullptr) return;
  if (CheckProgramLock(current, true) != 0) {
    panel.SetNumbers(panel.CurrentNumber(), current->programNumber);
    w_.tables.RefillPanel(panel);
    panel.UpdateSelection();
    SelectProgram(current->programNumber);
  } else {
    w_.tables.SetCurrentProgram(nullptr);
    panel.SetNumbers(panel.CurrentNumber(), 0);
    w_.tables.RefillPanel(panel);
  }
}

// ---- the preview ----------------------------------------------------------------------

void ProgramSelector::OnPreviewCommand() {
  if (w_.state.preview) {
    w_.ports.preview.Stop();
  } else {
    TogglePreview();
  }
}

void ProgramSelector::TogglePreview() {
  WindowState& s = w_.state;
  WindowPorts& ports = w_.ports;
  if (s.video_source != VideoSource::kDvbt || ports.panel.PlayMode() != PlayMode::kLive) return;
  if (!s.preview) {
    ports.timers.KillTimer(kTimerIdle);
    if (w_.tables.ProgramList() == nullptr || w_.tables.CurrentPage() == nullptr) {
      w_.ShowMessage(ports.frame.Handle(), kStringNoProgram, MB_OK | MB_ICONWARNING);
      ports.timers.SetTimer(kTimerIdle, kIdleMs);
      return;
    }
    const FreqProgram* current = w_.tables.CurrentProgram();
    s.preview_next = current != nullptr ? current->programNumber : w_.tables.ProgramList()->programNumber;
    s.preview_last_channel_id = s.last_channel_id;
    s.preview_tuned = s.tuned;
    s.preview_saved_position = ports.program_panel.CurrentNumber();
    if (w_.graph) w_.graph->ShowVideo(0);
    s.preview = true;
    w_.picture.ShowOsd(kOsdDestroy);
    ports.frame.Show(false);
    ports.preview.Create(ports.system.ScreenWidth(), ports.system.ScreenHeight());
    return;
  }
  ports.frame.Show(true);
  if (w_.graph) {
    // The last cell's picture is not the picture of the program the end selects.
    w_.graph->ClearVideo();
    w_.graph->ShowVideo(1);
    s.video_child = w_.graph->SetVideoOwner(ports.frame.Handle());
  }
  w_.picture.UpdateVideoRect();
  w_.geometry.Resize(s.width, s.height);
  ports.timers.SetTimer(kTimerIdle, kIdleMs);
}

int ProgramSelector::NextPreviewProgram(bool* audio_only, std::string* name) {
  WindowState& s = w_.state;
  FreqProgram* first = w_.tables.ProgramList();
  *audio_only = false;
  FreqProgram* program = FindProgram(first, s.preview_next);
  while (program != nullptr && (program->scrambled != 0 || program->lockMode != FREQ_LOCK_NONE)) {
    program = program->next;
  }
  const auto move_on = [&s, first](const FreqProgram* shown) {
    s.preview_next = shown->next != nullptr ? shown->next->programNumber : (first ? first->programNumber : 0);
  };
  if (program == nullptr) {
    s.preview_next = first != nullptr ? first->programNumber : 0;
    return 0;
  }
  if (program->channelId != s.preview_last_channel_id || !s.preview_tuned) {
    const FreqChannel* channel = ChannelOf(w_.tables.CurrentPage(), program->channelId);
    // The tune pumps messages: a selection or the preview's end arriving meanwhile waits
    // for it, as during a program change, and runs when it is over.
    w_.BeginChange();
    const int locked = channel != nullptr ? w_.ports.tuning.TuneChannel(*channel) : 0;
    w_.EndChange();
    // The preview ended while the cell tuned: the program its end selected plays.
    if (!s.preview) return 0;
    s.preview_last_channel_id = program->channelId;
    if (locked != 1) {
      s.preview_tuned = false;
      move_on(program);
      return 0;
    }
    s.preview_tuned = true;
  }
  std::unique_ptr<OwnedProgramList> list = BuildDemuxProgramList(program->channelId);
  if (list && w_.graph) {
    w_.graph->SetDemuxProgramList(&list->list);
    w_.graph->SelectDemuxProgram(program->id);
  }
  *audio_only = program->audioPid != 0 && program->videoPid == 0;
  *name = ProgramName(program);
  move_on(program);
  return w_.ports.program_panel.PositionOfProgram(program->programNumber);
}

bool ProgramSelector::NeedsTune(const FreqProgram& program) const {
  return program.channelId != w_.state.last_channel_id || !w_.state.tuned;
}

void ProgramSelector::DestroyPreview() {
  w_.ports.preview.Destroy();
  w_.state.preview = false;
}

// ---- digit entry -----------------------------------------------------------------------

void ProgramSelector::OnDigit(int digit) {
  WindowState& s = w_.state;
  if (!s.digit_entry) {
    if (digit != 0) w_.picture.ShowText(std::to_string(digit));
    w_.ports.timers.SetTimer(kTimerDigits, kDigitsMs);
    s.digit_entry = true;
    s.digit_number = digit;
    return;
  }
  const int number = s.digit_number * 10 + digit;
  if (number > w_.ports.program_panel.ItemCount()) {
    // A further digit would leave the list: the number so far is taken at once.
    w_.ports.timers.KillTimer(kTimerDigits);
    s.digit_entry = false;
    Commit(s.digit_number);
    return;
  }
  s.digit_number = number;
  w_.picture.ShowText(std::to_string(number));
}

void ProgramSelector::OnDigitTimer() {
  w_.ports.timers.KillTimer(kTimerDigits);
  w_.state.digit_entry = false;
  Commit(w_.state.digit_number);
}

void ProgramSelector::Commit(int row) {
  w_.state.digit_number = 0;
  if (w_.HoldDuringChange([this, row] { Commit(row); })) return;
  ProgramPanelPort& panel = w_.ports.program_panel;
  if (row != 0) {
    const int number = panel.PositionOf(row);
    const FreqProgram* program = number > 0 ? FindProgram(w_.tables.ProgramList(), number) : nullptr;
    if (program != nullptr && CheckProgramLock(program, true) != 0) {
      panel.SetNumbers(panel.CurrentNumber(), number);
      SelectProgram(number);
    }
  }
  panel.ScrollTo(row);
}

void ProgramSelector::AppendPasswordDigit(int digit) {
  PasswordDialogPort& dialog = w_.ports.password;
  if (!dialog.Open()) return;
  std::string text = dialog.Text();
  if (text.size() >= kMaxPasswordDigits) return;
  text.push_back(static_cast<char>('0' + digit));
  dialog.SetText(text);
}

}  // namespace zun::tvcore
