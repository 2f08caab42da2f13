/*
 * Gives the fake ports and the test fixture their behaviour. The fakes note actions in lists and
 * answer from fields a test has set; the fixture builds the panel on one such fake, over an
 * emptied drive and a fixed clock. Tick then moves the time in small steps and hands due timers to
 * the panel, whose reactions land in the fake again.
 */
#include "panel_fakes.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "win/paths.h"
#include "win/profile.h"

namespace zun::panel::testing {

PlayMode FakeWorld::SetPlayMode(PlayMode mode, const std::string& file) {
  log.push_back("SetPlayMode " + std::to_string(static_cast<int>(mode)) + " " + file);
  if (pending != nullptr) pending_at_switch.push_back(*pending);
  // Answering kLive is how a refusal looks to the caller; an unusable file refuses playback alone,
  // refuse_mode each switch.
  if (unusable_file && mode == PlayMode::kPlayback) return PlayMode::kLive;
  return refuse_mode ? PlayMode::kLive : mode;
}

int FakeWorld::SeekTo(int seconds) {
  log.push_back("SeekTo " + std::to_string(seconds));
  position = seconds;
  return seconds;
}

HRESULT FakeWorld::EncoderSet(std::int64_t value) {
  log.push_back("EncoderSet " + std::to_string(value));
  return 0;
}

int FakeWorld::SaveSnapshot(const std::string& path, int from_decoder, PictureSize size) {
  log.push_back("SaveSnapshot " + path + " " + std::to_string(from_decoder) + " " + std::to_string(size.width) + "x" +
                std::to_string(size.height));
  if (!snapshot_ok) return 0;
  // Leaves a real file behind, so a later look at the disk finds the name taken.
  std::ofstream(zun::win::HostPath(path), std::ios::binary) << "BM picture";
  return 1;
}

std::string FakeWorld::SaveStillDialog(const std::string& initial, const std::string&) {
  log.push_back("SaveStillDialog " + initial);
  return save_answer;
}

bool FakeWorld::WindowExists(const std::string& title) {
  return (title == "Browser - Zun Album" && album_exists) || (title == "Scheduler" && scheduler_exists);
}

void FakeWorld::SendPicture(const std::string& title, const std::string& path) {
  log.push_back("SendPicture " + title + " " + path);
  pictures_sent.push_back(path);
}

bool FakeWorld::StartProgram(const std::string& path, const std::string& argument) {
  started.push_back(path + " " + argument);
  return true;
}

bool FakeWorld::Logged(const std::string& entry) const {
  for (const std::string& line : log) {
    if (line == entry) return true;
  }
  return false;
}

PanelTest::PanelTest() {
  // Local time must not depend on the machine's zone; tzset makes the new value take effect.
  setenv("TZ", "UTC", 1);
  tzset();
  settings_ = "ZunDVBT.ini";
  // Each case starts from no settings and an empty drive C, as a fresh process does: the
  // files an earlier case of the same process left would change names and choices.
  std::filesystem::remove(zun::win::WindowsDirectory() / settings_);
  for (const auto& entry : std::filesystem::directory_iterator(zun::win::DriveRoot('C'))) {
    std::filesystem::remove_all(entry.path());
  }
  // 2026-01-05 09:07:03 UTC.
  clock_.SetNow(std::chrono::system_clock::time_point{std::chrono::seconds{1767604023}});
  const PanelPorts ports{world_, world_, world_, world_, world_, world_};
  panel_ = std::make_unique<PanelLogic>(ports, settings_);
}

PanelTest::~PanelTest() {
  // The override lives in the process environment and would otherwise reach the next case.
  unsetenv("ZUN_DRIVE_C_FREE");
}

void PanelTest::Set(const char* section, const char* key, const std::string& value) {
  WritePrivateProfileString(section, key, value.c_str(), settings_.c_str());
}

std::string PanelTest::Get(const char* section, const char* key) {
  char buffer[512] = {};
  GetPrivateProfileString(section, key, "", buffer, sizeof(buffer), settings_.c_str());
  return buffer;
}

void PanelTest::Tick(int seconds) {
  for (int step = 0; step < seconds * 10; ++step) {
    clock_.Advance(std::chrono::milliseconds(100));
    now_ms_ += 100;
    // Timers started since the last step begin their period now.
    for (const auto& [id, period] : world_.timers) {
      // The step has already advanced the time, so 100 is taken off: a 250 ms timer set at 0 is
      // due at 250, fires in the step at 300 and then at 600.
      if (due_.count(id) == 0) due_[id] = now_ms_ - 100 + period;
    }
    for (auto it = due_.begin(); it != due_.end();) {
      if (world_.timers.count(it->first) == 0) {
        // Forgetting a killed timer lets a later start with the same id begin a full period.
        it = due_.erase(it);
        continue;
      }
      ++it;
    }
    // Due ids are gathered first, since OnTimer may start or kill timers. The second check below
    // skips one that an earlier callback of the same step killed.
    std::vector<UINT> fire;
    for (auto& [id, due] : due_) {
      if (due <= now_ms_) {
        fire.push_back(id);
        due = now_ms_ + world_.timers[id];
      }
    }
    for (UINT id : fire) {
      if (world_.timers.count(id) != 0) panel_->OnTimer(id);
    }
  }
}

bool PanelTest::SetFreeSpaceOfC(std::uint64_t bytes) {
  setenv("ZUN_DRIVE_C_FREE", std::to_string(bytes).c_str(), 1);
  ULARGE_INTEGER available{};
  return GetDiskFreeSpaceEx("C:\\", &available, nullptr, nullptr) != FALSE && available.QuadPart == bytes;
}

void PanelTest::MakeFile(const std::string& windows_path, std::uint64_t bytes) {
  const auto path = zun::win::HostPath(windows_path);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  // The file is emptied and then stretched, so its content is zeros whatever was there before.
  std::filesystem::resize_file(path, bytes);
}

}  // namespace zun::panel::testing
