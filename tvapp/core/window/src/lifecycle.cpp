#include "tvcore/window/lifecycle.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "title/title.h"
#include "tvcore/message_caption.h"
#include "ui/program_messages.h"
#include "win/clock.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/profile.h"

namespace zun::tvcore {
namespace {

constexpr UINT kWmClose = 0x0010;
constexpr UINT kStringDriverLoading = 61289;
constexpr UINT kStringAlreadyRunning = 6079;
constexpr UINT kStringNoDevcon = 61292;
constexpr UINT kStringLowColour = 61266;
constexpr UINT kStringComFailed = 6074;
constexpr int kMinBitsPerPixel = 16;
constexpr DWORD kRemoteQuitWaitMs = 1000;
// The device tool is waited for this long at most; a tool that hangs does not hold the start.
constexpr DWORD kDevconWaitMs = 30000;
constexpr const char* kCardDeviceId = "PCI\\VEN_109E&DEV_0878";
constexpr const char* kHardwareTest = ".\\Verivane.exe";
constexpr const char* kRecordingTemporary = "ZunRecord.mpg";
constexpr int kTitleBytes = 128;
constexpr SystemSwitch kSwitches[] = {SystemSwitch::kLowPower, SystemSwitch::kPowerOff, SystemSwitch::kScreenSaver};

std::string RemoteTitle() {
  char title[kTitleBytes] = {};
  GetRemoteTitle(TITLE_KIND_TERRESTRIAL, title, sizeof(title));
  return title;
}

std::string SchedulerTitle() {
  char title[kTitleBytes] = {};
  GetSchedulerTitle(title, sizeof(title));
  return title;
}

// The box that names a table or group file the start-up could not read and where it went.
std::string UnreadFileText(const UnreadFile& unread) {
  std::string text = "Cannot read " + unread.file + ": the file is damaged.\n";
  if (unread.kept_as.empty()) {
    text += "It is left as it is and is not written while the program runs.";
  } else {
    text += "It has been kept as " + unread.kept_as + ".";
  }
  const bool groups = unread.file.size() >= std::string_view(kGroupFile).size() &&
                      unread.file.compare(unread.file.size() - std::string_view(kGroupFile).size(),
                                          std::string_view::npos, kGroupFile) == 0;
  text += groups ? "\nThe groups have been made anew from the channel table." : "\nPlease scan programs again.";
  return text;
}

// Why a file could not be written, and what the user can do about it.
struct WriteFault {
  const char* why;
  const char* remedy;
};

WriteFault FaultOf(DWORD error) {
  if (error == ERROR_DISK_FULL || error == ERROR_FILE_TOO_LARGE) {
    return {"the disk is full", "Please make room on the disk before the next start."};
  }
  if (error == ERROR_ACCESS_DENIED) {
    return {"it may not be written", "Please allow the file to be written before the next start."};
  }
  return {"it cannot be written", "Please check the disk before the next start."};
}

// The one box of the start about the settings file: that it could not be read (and where
// it went), or that it cannot be written, and then that the program runs on the settings
// in memory and nothing of this session is kept. Empty when the file reads and writes.
std::string SettingsAtStartText(const std::optional<zun::win::UnreadableProfile>& unreadable, DWORD write_error,
                                const std::string& file) {
  std::string text;
  if (unreadable) {
    text = "Cannot read the settings file " + file + ": it is damaged.\n";
    text += unreadable->kept_as.empty() ? std::string("It could not be set aside.\n")
                                        : "It has been kept as " + unreadable->kept_as.filename().string() + ".\n";
    if (write_error == ERROR_SUCCESS) {
      return text +
             "The TV program starts with its default settings, as on its first run: the card test and the first "
             "scan follow, where Exit keeps your programs. Please set your other choices again.";
    }
  } else if (write_error != ERROR_SUCCESS) {
    text = "Cannot save the settings file " + file + ": " + FaultOf(write_error).why + ".\n";
  } else {
    return text;
  }
  text +=
      unreadable ? "The TV program runs on its default settings" : "The TV program runs on the settings it has read";
  text +=
      ", and nothing of this session will be remembered: the window's place and size, the program watched and the "
      "settings changed are lost at the end.\n";
  return text + (unreadable && unreadable->kept_as.empty()
                     ? std::string("Please remove the file before the next start.")
                     : FaultOf(write_error).remedy);
}

// The one box at the end that names every file that could not be saved, why, and what is
// lost; the old files stay as they were. Empty when everything was saved.
std::string FailedSavesText(const TablesSaved& tables, DWORD settings_error, const std::string& settings_file) {
  std::string text;
  std::string remedy;
  if (!tables.ok) {
    const WriteFault fault = FaultOf(tables.error);
    text += "Cannot save " + tables.file + ": " + fault.why +
            ".\nThe changes to the programs and groups made since the start are lost; the file keeps what it held "
            "before.\n";
    remedy = fault.remedy;
  }
  if (settings_error != ERROR_SUCCESS) {
    const WriteFault fault = FaultOf(settings_error);
    text += "Cannot save the settings file " + settings_file + ": " + fault.why +
            ".\nThe window's place and size, the program watched and the settings changed since the start are "
            "lost; the next start uses the ones saved before.\n";
    if (remedy.empty()) remedy = fault.remedy;
  }
  return text.empty() ? text : text + remedy;
}

}  // namespace

TvLifecycle::TvLifecycle(TvWindowLogic& window) : w_(window) {}

TvLifecycle::~TvLifecycle() {
  for (std::size_t i = 0; i < std::size(kSwitches); ++i) {
    if (switches_were_on_[i]) w_.ports.system.SetSwitch(kSwitches[i], true);
  }
  if (splash_event_ != nullptr) CloseHandle(splash_event_);
  if (running_mutex_ != nullptr) CloseHandle(running_mutex_);
  if (hardware_mutex_ != nullptr) CloseHandle(hardware_mutex_);
  if (instance_flag_set_) instance_flag_->Store(0);
}

void TvLifecycle::EndEarly() {
  // Whatever ends the start-up after the instance flag was set clears it again, so the
  // next start is not refused.
  if (instance_flag_set_) {
    instance_flag_->Store(0);
    instance_flag_set_ = false;
  }
}

bool TvLifecycle::Guards() {
  WindowPorts& ports = w_.ports;
  if (w_.settings.Initializing() != 0 && ports.peers.Exists(RemoteTitle())) {
    w_.ShowMessage(nullptr, kStringDriverLoading, MB_OK | MB_ICONWARNING);
    return false;
  }
  for (std::size_t i = 0; i < std::size(kSwitches); ++i) {
    switches_were_on_[i] = ports.system.SwitchOn(kSwitches[i]);
    if (switches_were_on_[i]) ports.system.SetSwitch(kSwitches[i], false);
  }
  if (HANDLE other = OpenMutex(SYNCHRONIZE, FALSE, kHardwareMutex)) {
    w_.ShowMessage(nullptr, kStringAlreadyRunning, MB_OK | MB_ICONWARNING);
    CloseHandle(other);
    return false;
  }
  hardware_mutex_ = CreateMutex(nullptr, FALSE, kHardwareMutex);
  instance_flag_ = std::make_unique<zun::win::SharedInstanceValue>(kInstanceFlagName);
  if (instance_flag_->Load() == 1) {
    w_.ShowMessage(nullptr, kStringAlreadyRunning, MB_OK | MB_ICONWARNING);
    return false;
  }
  instance_flag_->Store(1);
  instance_flag_set_ = true;
  // A damaged settings file is set aside and named; the start goes on from the defaults,
  // which make it a first run. A file that cannot be written (or a damaged one that could
  // not be set aside) is named once, here: the program runs on the settings in memory.
  const auto unreadable = w_.settings.SetAsideIfUnreadable();
  settings_write_error_ = w_.settings.CheckWrite();
  const std::string settings_text = SettingsAtStartText(
      unreadable, settings_write_error_, zun::win::WindowsPath(zun::win::ProfileFilePath(w_.settings.File().c_str())));
  if (!settings_text.empty()) MessageBox(nullptr, settings_text.c_str(), kMessageCaption, MB_OK | MB_ICONWARNING);
  // The hand-off to the hardware test comes back only through the mark the test writes in
  // the settings: without settings that take it the two programs would start each other
  // without end, so the start goes on as when the test has handed back.
  if (settings_write_error_ == ERROR_SUCCESS && w_.settings.FirstRun(FirstRunRead::kStartUp) == '0' &&
      w_.settings.RemoteCall() == '0') {
    CloseHandle(hardware_mutex_);
    hardware_mutex_ = nullptr;
    ports.programs.Start(kHardwareTest, {});
    w_.settings.ClearRemoteCall();
    EndEarly();
    return false;
  }
  w_.settings.ClearRemoteCall();
  return true;
}

bool TvLifecycle::Construct() {
  WindowState& s = w_.state;
  const TvSettings& settings = w_.settings;
  w_.ports.tunelink.InitialTunelink();
  s.hibernate = settings.Hibernate();
  const int audio_state = settings.AudioState();
  settings.VideoSource();  // read, and the window starts on DVB-T all the same
  s.video_system = settings.VideoSystem();
  settings.EnsureDumpDataEnable();
  const WindowPlacement placement =
      settings.MainFramePosition(w_.ports.system.ScreenWidth(), w_.ports.system.ScreenHeight());
  s.left = placement.left;
  s.top = placement.top;
  s.width = placement.width;
  s.height = placement.height;
  s.previous_width = s.width;
  s.previous_height = s.height;
  FramePort& frame = w_.ports.frame;
  frame.SetMenuItem(kMenuAudioBoth, true, audio_state == kAudioBoth);
  frame.SetMenuItem(kMenuAudioLeft, true, audio_state == kAudioLeft);
  frame.SetMenuItem(kMenuAudioRight, true, audio_state == kAudioRight);
  frame.SetMenuItem(kMenuKeepAspect, true, true);
  // Without COM there is no graph to show: no window is made.
  if (w_.ports.system.InitializeCom() != S_OK) {
    w_.ShowMessage(nullptr, kStringComFailed, MB_OK | MB_ICONWARNING);
    return false;
  }
  s.video_source = VideoSource::kDvbt;
  s.lock_time_ms = settings.LockTime();
  s.parent_is_desktop = settings.ParentIsDesktop();
  return true;
}

void TvLifecycle::ResetCard() {
  WindowPorts& ports = w_.ports;
  const std::string remote = RemoteTitle();
  const bool remote_running = ports.peers.Exists(remote);
  if (remote_running) {
    ports.peers.Send(remote, WM_ZUN_REMOTE_QUIT, 0, 0);
    Sleep(kRemoteQuitWaitMs);
  }
  for (const char* verb : {"disable", "enable"}) {
    if (!ports.programs.RunAndWait("devcon.exe", {verb, kCardDeviceId}, kDevconWaitMs)) {
      w_.ShowMessage(nullptr, kStringNoDevcon, MB_OK);
    }
  }
  if (remote_running) ports.programs.Start(w_.state.install_folder + "\\Brisko.exe", {});
}

void TvLifecycle::DeleteRecordingTemporary() {
  std::error_code ignored;
  std::filesystem::remove(zun::win::HostPath(w_.settings.RecordDriveRoot() + kRecordingTemporary), ignored);
}

void TvLifecycle::OnCreate() {
  WindowState& s = w_.state;
  WindowPorts& ports = w_.ports;
  ports.timers.SetTimer(kTimerBanner, kBannerMs);
  ports.timers.SetTimer(kTimerStartUp, kStartUpMs);
  s.install_folder = w_.settings.AppPath();
  // The splash's event exists before the splash starts, so a quick splash's signal is
  // kept; the start-up waits for it later.
  splash_event_ = CreateEvent(nullptr, FALSE, FALSE, kSplashEvent);
  ports.programs.Start(s.install_folder + "\\Transparent.exe", {"/S"});
  if (s.hibernate != 0) ResetCard();
  ports.timers.SetTimer(kTimerLiveness, kLivenessMs);
  ports.timers.SetTimer(kTimerAspect, kAspectMs);
  s.aspect_x = 4;
  s.aspect_y = 3;
  DecoderAspect::Program().Store(4, 3);
  DeleteRecordingTemporary();
  ports.panel.KeepLeftRecording();
  s.mixer_opened = ports.mixer.Open(ports.frame.Handle()) != 0;
  if (s.mixer_opened) ports.mixer.ProbeSourceMutes();
  ports.mixer.SetChannelMode(kAudioBoth);
  w_.settings.SetAudioState(kAudioBoth);
  s.closing = false;
  if (ports.system.DisplayBitsPerPixel() < kMinBitsPerPixel) {
    w_.ShowMessage(nullptr, kStringLowColour, MB_OK | MB_ICONWARNING);
  }
}

int TvLifecycle::InitPrograms() {
  WindowState& s = w_.state;
  WindowPorts& ports = w_.ports;
  ChannelTables& tables = w_.tables;
  tables.SelectStartPage();
  tables.RebuildProgramList();
  // A saved program or page that the table does not have (a number out of range) gives way
  // to the first program of the list.
  const FreqProgram* program =
      tables.PageId() == w_.settings.Page() ? FindProgram(tables.ProgramList(), w_.settings.Program()) : nullptr;
  if (program == nullptr) program = tables.ProgramList();
  const int wanted = program != nullptr ? program->programNumber : w_.settings.Program();
  if (w_.modes.BuildGraph() == 0) {
    if (ports.peers.Exists(kSplashTitle)) ports.peers.Post(kSplashTitle, kWmClose, 0, 0);
    return 0;
  }
  ports.panel.StartSignalTimer();
  splash_signalled_ = splash_event_ != nullptr && WaitForSingleObject(splash_event_, kSplashWaitMs) == WAIT_OBJECT_0;
  if (splash_event_ != nullptr) CloseHandle(std::exchange(splash_event_, nullptr));
  if (w_.settings.Scheduler() != 0) {
    w_.settings.ClearScheduler();
    w_.selector.SelectProgram(wanted);
  } else if (w_.selector.CheckProgramLock(program, true) != 0) {
    w_.selector.SelectProgram(wanted);
  } else {
    tables.SetCurrentProgram(nullptr);
  }
  ports.timers.SetTimer(kTimerIdle, kIdleMs);
  int x = 0;
  int y = 0;
  if (w_.graph && w_.graph->GetAspectRatio(&x, &y) != 0) w_.picture.ApplyAspect(x, y);
  if (s.video_source != VideoSource::kDvbt) w_.picture.EndAudioOnlyMode();
  const FreqProgram* current = tables.CurrentProgram();
  const int number = current != nullptr ? current->programNumber : 0;
  ports.program_panel.SetNumbers(ports.program_panel.PreviousNumber(), number);
  if (number != 0) ports.program_panel.UpdateSelection();
  s.initialised = true;
  ports.timers.KillTimer(kTimerStartUp);
  if (s.video_source != VideoSource::kDvbt) ports.panel.SetLockIndicator(-1);
  ports.panel.UpdateSourceLabel();
  w_.modes.SelectSourceLine(s.video_source == VideoSource::kDvbt ? 1 : 0);
  // The first run ends in the scan, and so does a start without a table to watch (its file
  // missing, or damaged and kept aside): the scan dialog says that there is no table.
  if (w_.settings.FirstRun(FirstRunRead::kEndOfStartUp) == '1' && tables.ActiveTableExists()) return 1;
  if (ports.scan.RunModal() == IDOK) {
    tables.SaveChannelTables();
    tables.RebuildProgramList();
    s.tuned = false;
    w_.selector.StartCurrentProgram();
    ports.panel.UpdateSourceLabel();
  }
  return 1;
}

bool TvLifecycle::Start() {
  if (!Guards()) {
    EndEarly();
    return false;
  }
  if (!Construct()) {
    EndEarly();
    return false;
  }
  OnCreate();
  w_.tables.LoadChannelTables();
  w_.tables.LoadGroups();
  for (const UnreadFile& unread : w_.tables.UnreadFiles()) {
    const std::string text = UnreadFileText(unread);
    MessageBox(nullptr, text.c_str(), kMessageCaption, MB_OK | MB_ICONWARNING);
  }
  if (InitPrograms() == 0) {
    Shutdown();
    EndEarly();
    return false;
  }
  w_.ports.frame.Show(true);
  w_.geometry.NotifyVideoMove();
  running_mutex_ = CreateMutex(nullptr, FALSE, kRunningMutex);
  return true;
}

void TvLifecycle::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  WindowState& s = w_.state;
  WindowPorts& ports = w_.ports;
  const TvSettings& settings = w_.settings;
  // A recording or time-shift still running ends as the panel's Stop ends it, while the
  // graph and the tuning are whole: the recording's file gets its name, PlaybackFile names
  // it, and nothing is left in the temporary file for the next recording to start over.
  const PlayMode mode = ports.panel.PlayMode();
  if (mode == PlayMode::kRecord || mode == PlayMode::kTimeShift) ports.panel.Run(PanelCommand::kStopAll);
  // WM_DESTROY: the tables are saved whatever state the window is in; a save that fails
  // (the old files stay) is told with the settings below.
  const TablesSaved tables_saved = w_.tables.SaveChannelTables();
  if (w_.graph) w_.graph->SetAspectCallback(nullptr);
  ports.teletext.Close();
  ports.timers.KillTimer(kTimerAspect);
  ports.timers.KillTimer(kTimerLiveness);
  // The window object's end.
  ports.timers.KillTimer(kTimerBanner);
  s.closing = true;
  ports.tuning.StopTuningThread();
  const std::string scheduler = SchedulerTitle();
  if (s.scheduler_started && ports.peers.Exists(scheduler)) ports.peers.Send(scheduler, WM_ZUN_SCHED_TV_CLOSED, 0, 0);
  ports.mixer.RestoreSourceMutes();
  if (s.video_source != VideoSource::kDvbt) ports.mixer.SelectSourceLine(1);
  w_.picture.ShowOsd(kOsdDestroy);
  settings.SetFullScreen(s.full_screen ? 1 : 0);
  if (!s.full_screen) {
    const bool minimized = s.minimized;
    settings.SetMainFramePosition(
        {s.left, s.top, minimized ? s.previous_width : s.width, minimized ? s.previous_height : s.height});
  }
  settings.SetVideoSource(VideoSource::kDvbt);
  s.video_source = VideoSource::kDvbt;
  settings.SetVideoSystem(s.video_system);
  const FreqProgram* current = w_.tables.CurrentProgram();
  settings.SetProgram(current != nullptr ? current->programNumber : 1);
  settings.SetPage(w_.tables.PageId());
  settings.SetLockTime(s.lock_time_ms);
  // Whatever could not be saved, in this session or now, is said once.
  // Settings that could not be written at the start were named then.
  const DWORD settings_error = settings_write_error_ != ERROR_SUCCESS ? ERROR_SUCCESS : settings.WriteFailure();
  const std::string failed = FailedSavesText(tables_saved, settings_error,
                                             zun::win::WindowsPath(zun::win::ProfileFilePath(settings.File().c_str())));
  if (!failed.empty()) MessageBox(nullptr, failed.c_str(), kMessageCaption, MB_OK | MB_ICONWARNING);
  if (s.tunelink_open) ports.tunelink.FreeIo();
  w_.graph.reset();
  DeleteRecordingTemporary();
  ports.tunelink.FreeLibrary(0);
  ports.tunelink.FreeLibrary(1);
}

}  // namespace zun::tvcore
