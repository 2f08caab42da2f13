// Recording fakes behind the control panel's ports, sharing one call log, and a fixture
// with the virtual clock, UTC local time and the settings file of the test's own Windows
// folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "panel/panel_logic.h"
#include "win/clock.h"

namespace zun::panel::testing {

// One object stands behind all six ports, so calls made through different ports keep their true
// order in the log. Its fields are of two kinds: answers a test sets beforehand, such as
// full_screen or open_answer, and records it reads afterwards, such as warnings or started.
// Queries such as AtEnd leave no log entry.
class FakeWorld : public TvWindowPort,
                  public PanelGraphPort,
                  public PanelTimerPort,
                  public PanelViewPort,
                  public ProgramPanelPort,
                  public PeersPort {
 public:
  // An entry is usually the method's name and its arguments joined by blanks, as in "SeekTo 12";
  // Banner, EnableTv and ProgramPanel have their own words. Logged compares whole entries, so a
  // changed wording breaks the tests that look for it.
  std::vector<std::string> log;
  // Running timers with their periods in milliseconds; setting one again replaces its period, and
  // Tick reads the map at each step.
  std::map<UINT, UINT> timers;
  std::map<int, std::string> tooltips;
  std::vector<std::string> warnings;

  // TV window
  bool full_screen = false;
  bool preview = false;
  bool audio_only = false;
  zun::tvcore::VideoSource video_source = zun::tvcore::VideoSource::kDvbt;
  bool refuse_mode = false;
  int duration = 20;
  std::string program_name = "Zun Eins";
  bool table_exists = true;
  std::string frequency_text;
  std::string location;
  std::string app_directory = "C:\\ZunTVDVBT\\";
  PictureSize video_size{352, 288};

  bool FullScreen() override { return full_screen; }
  bool Preview() override { return preview; }
  // A fixed answer, as for Minimized: no field lets a case show a closing window.
  bool Closing() override { return false; }
  bool Minimized() override { return false; }
  zun::tvcore::VideoSource VideoSource() override { return video_source; }
  bool AudioOnly() override { return audio_only; }
  PlayMode SetPlayMode(PlayMode mode, const std::string& file) override;
  // The panel's recording-pending flag as each switch saw it (when `pending` is set).
  const bool* pending = nullptr;
  // One entry for each SetPlayMode call while pending is set, taken before the answer is chosen,
  // so refused switches count too. The fake only borrows the pointer, which must stay valid for
  // those calls.
  std::vector<bool> pending_at_switch;
  void SetRecordingPath(const std::string& path) override { recording_path = path; }
  std::string recording_path;
  void SelectCurrentProgram() override { log.push_back("SelectCurrentProgram"); }
  void ShowRecordIndicator(int on) override { log.push_back("ShowRecordIndicator " + std::to_string(on)); }
  void ToggleStillFrame() override { log.push_back("ToggleStillFrame"); }
  void SelectSourceLine(int mute) override { log.push_back("SelectSourceLine " + std::to_string(mute)); }
  void EndAudioOnlyMode() override { log.push_back("EndAudioOnlyMode"); }
  void ClearFrameButtons() override { log.push_back("ClearFrameButtons"); }
  void UpdateWindowShape() override { log.push_back("UpdateWindowShape"); }
  void RepaintFrame() override {}
  int PlaybackDuration() override { return duration; }
  // A switch to playback fails on its file, as the graph finds it unreadable.
  bool unusable_file = false;
  bool PlaybackFileUnusable() override { return unusable_file; }
  void SetPlaybackStarted() override { log.push_back("SetPlaybackStarted"); }
  void SetBannerText(const std::string& text) override { log.push_back("Banner " + text); }
  PictureSize VideoSize() override { return video_size; }
  std::string CurrentProgramName() override { return program_name; }
  bool ChannelTableExists() override { return table_exists; }
  std::string FrequencyText() override { return frequency_text; }
  std::string LocationName() override { return location; }
  std::string AppDirectory() override { return app_directory; }
  void Enable(bool enabled) override { log.push_back(std::string("EnableTv ") + (enabled ? "1" : "0")); }

  // graph
  int position = 0;
  bool at_end = false;
  bool time_shift_active = true;
  // EncoderCall17 hands out written, EncoderCall13 played and EncoderCall16 length. Nothing in the
  // fake moves them, so a case that needs progress sets them by hand.
  std::int64_t written = 0, played = 0, length = 0;
  bool snapshot_ok = true;
  std::function<void()> on_stop;  // what happens meanwhile on the disk
  int Stop() override {
    log.push_back("Stop");
    // Runs after "Stop" is logged; calling an empty function would throw, hence the test.
    if (on_stop) on_stop();
    return 0;
  }
  int Run() override {
    log.push_back("Run");
    return 0;
  }
  int Pause() override {
    log.push_back("Pause");
    return 0;
  }
  int SeekTo(int seconds) override;
  // Returns what SeekTo stored or a case set; Tick does not move it.
  int GetPositionSeconds() override { return position; }
  bool AtEnd() override { return at_end; }
  int SetRecordFile(const std::string& path) override {
    log.push_back("SetRecordFile " + path);
    return 0;
  }
  int StopTimeShiftWriting() override {
    log.push_back("StopTimeShiftWriting");
    return 0;
  }
  int StartTimeShiftPlayback() override {
    log.push_back("StartTimeShiftPlayback");
    return 0;
  }
  bool IsTimeShiftActive() override { return time_shift_active; }
  HRESULT EncoderStart() override {
    log.push_back("EncoderStart");
    return 0;
  }
  HRESULT EncoderSet(std::int64_t value) override;
  HRESULT EncoderCall13(std::int64_t* value) override {
    *value = played;
    return 0;
  }
  HRESULT EncoderCall16(std::int64_t* value) override {
    *value = length;
    return 0;
  }
  HRESULT EncoderCall17(std::int64_t* value) override {
    *value = written;
    return 0;
  }
  int SaveSnapshot(const std::string& path, int from_decoder, PictureSize size) override;
  int DumpStop() override {
    log.push_back("DumpStop");
    return 0;
  }

  // timers
  void SetTimer(UINT id, UINT period_ms) override { timers[id] = period_ms; }
  // Erasing an id that is not running does nothing, so a needless kill is harmless.
  void KillTimer(UINT id) override { timers.erase(id); }
  bool Running(UINT id) const { return timers.count(id) != 0; }

  // view
  std::string open_answer;
  std::string save_answer;
  // The display areas asked to repaint.
  std::set<PanelArea> invalidated;
  // A set keeps neither repeats nor their order, and it grows until a case clears it.
  void Invalidate(PanelArea area) override { invalidated.insert(area); }
  void InvalidatePart(int) override {}
  void SetTooltip(int tool, const std::string& text) override { tooltips[tool] = text; }
  void Warn(const std::string& text, bool) override { warnings.push_back(text); }
  std::string OpenFileDialog(const std::string&) override {
    log.push_back("OpenFileDialog");
    return open_answer;
  }
  std::string SaveStillDialog(const std::string& initial, const std::string&) override;
  void EnablePanel(bool) override {}

  // program panel
  void Show(bool shown) override { log.push_back(std::string("ProgramPanel ") + (shown ? "shown" : "hidden")); }

  // peers
  bool album_exists = false;
  std::vector<std::string> pictures_sent;
  // Path and argument joined by a blank, so an empty argument leaves a blank at the end.
  std::vector<std::string> started;
  bool WindowExists(const std::string& title) override;
  void SendPicture(const std::string& title, const std::string& path) override;
  bool StartProgram(const std::string& path, const std::string& argument) override;
  int open_result = 0;
  std::vector<std::string> opened;
  bool scheduler_exists = false;
  int OpenDocument(const std::string& target) override {
    // Noted before the result is given, so an attempt set up to fail is seen too.
    opened.push_back(target);
    return open_result;
  }

  // Ignores order and number; a case that cares about the sequence reads log itself.
  bool Logged(const std::string& entry) const;
};

class PanelTest : public ::testing::Test {
 protected:
  PanelTest();
  ~PanelTest() override;

  // A settings key of ZunDVBT.ini.
  void Set(const char* section, const char* key, const std::string& value);
  std::string Get(const char* section, const char* key);
  // Moves the virtual clock on by whole seconds and runs each timer whose period ended.
  void Tick(int seconds);
  // Sets the free space drive C: reports ($ZUN_DRIVE_C_FREE); false when the platform
  // does not take the override.
  static bool SetFreeSpaceOfC(std::uint64_t bytes);
  // A file of `bytes` bytes at the Windows path.
  static void MakeFile(const std::string& windows_path, std::uint64_t bytes);

  zun::win::VirtualClock clock_;
  // Declared after the clock it is given, so it is destroyed first.
  zun::win::ScopedClock scoped_clock_{clock_};
  FakeWorld world_;
  std::string settings_;
  // Built in the constructor body, once the settings file is removed and the clock is set, so
  // values a case writes with Set arrive after the panel exists. Its ports refer to world_, and it
  // therefore stands below world_, to be destroyed first.
  std::unique_ptr<PanelLogic> panel_;
  std::map<UINT, std::uint64_t> due_;  // timer id -> next due ms
  // Counts the steps of Tick alone, from 0; advancing clock_ directly brings no timer nearer its
  // due time.
  std::uint64_t now_ms_ = 0;
};

}  // namespace zun::panel::testing
