// zunwatch as `./zun run --seconds N` starts it: on a virtual X server it shows the first
// program of the shipped broadcast on the simulated card and reports what it showed (the
// screenshot of its window stays in the test output); it ends at its time on a capture
// without a program table, says so without a display or on one that does not answer, and
// ends its device host with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mkcaptures/flash_captures.h"
#include "ui/testing/mute_x_server.h"
#include "ui/testing/virtual_x.h"
#include "win/process.h"
#include "zun/testing/made_captures.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Zunwatch() {
  return zun::testing::ProgramPath("zunwatch").string();
}

TEST(ZunWatch, ShowsTheFirstProgramOnTheSimulatedCardAndReportsIt) {
  if (!zun::testing::HaveProgram("xvfb-run")) {
    if (zun::ui::testing::DisplayRequired()) GTEST_FAIL() << "no virtual X server (xvfb-run) installed";
    GTEST_SKIP() << "no virtual X server (xvfb-run) installed";
  }
  const auto folder = zun::testing::TestOutputDir("tvgraph");
  const auto screenshot = folder / "zunwatch.png";
  std::filesystem::remove(screenshot);
  const std::string command = "xvfb-run -a -s '-screen 0 1024x768x24' '" +
                              zun::testing::ProgramPath("zunwatch").string() + "' --seconds 3 --screenshot '" +
                              screenshot.string() + "' 2>&1";
  const zun::testing::CommandRun run = zun::testing::RunCommandStatus(command);
  const std::string& output = run.output;
  EXPECT_EQ(run.status, 0) << output;
  // The closing report: program "NAME": N frames shown (P s of picture), S s of sound
  // played on "DEVICE", A/V offset D ms.
  const auto report = output.find("program \"");
  ASSERT_NE(report, std::string::npos) << output;
  char name[64] = {};
  long frames = 0;
  double picture = 0;
  double sound = 0;
  long offset = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + report,
                        "program \"%63[^\"]\": %ld frames shown (%lf s of picture), %lf s of sound played on "
                        "\"%*[^\"]\", A/V offset %ld ms",
                        name, &frames, &picture, &sound, &offset),
            5)
      << output;
  EXPECT_STREQ(name, "Zun One");
  EXPECT_GT(frames, 0);
  EXPECT_GT(sound, 0.0);
  // And how far from the sound clock the pictures were drawn, the first second left out.
  const auto lip_sync = output.find("zunwatch: lip-sync offset");
  ASSERT_NE(lip_sync, std::string::npos) << output;
  long measured = 0;
  double mean = 0, latest = 0, earliest = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + lip_sync,
                        "zunwatch: lip-sync offset (picture minus sound clock) over %ld pictures: mean %lf ms, "
                        "latest %lf ms, earliest %lf ms",
                        &measured, &mean, &latest, &earliest),
            4)
      << output;
  // (A busy machine may show the first picture so late that none of a short run counts.)
  EXPECT_LE(measured, frames) << output;
  if (measured > 0) {
    EXPECT_LE(earliest, mean) << output;
    EXPECT_LE(mean, latest) << output;
  }
  // And how far from the sound heard with them the pictures were, beside it.
  const auto heard = output.find("zunwatch: lip-sync as heard");
  ASSERT_NE(heard, std::string::npos) << output;
  long heard_pictures = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + heard,
                        "zunwatch: lip-sync as heard (picture minus sound at the output) over %ld pictures: mean %lf "
                        "ms, latest %lf ms, earliest %lf ms",
                        &heard_pictures, &mean, &latest, &earliest),
            4)
      << output;
  EXPECT_LE(heard_pictures, frames) << output;
  if (heard_pictures > 0) {
    EXPECT_LE(earliest, mean) << output;
    EXPECT_LE(mean, latest) << output;
  }
  // The window shows the broadcast's picture: a screen of many colours, not a plain one.
  const QImage shot(QString::fromStdString(screenshot.string()));
  ASSERT_FALSE(shot.isNull()) << screenshot;
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 8) {
    for (int x = 0; x < shot.width(); x += 8) colours.insert(shot.pixel(x, y) & 0xF0F0F0u);
  }
  EXPECT_GT(colours.size(), 50u) << "a plain screen in " << screenshot;
}

// Without a display, with one that names no X server, or with one whose server takes the
// connection and never answers, the run says so and ends with the status the README gives
// (not an abort, nor a wait for ever), and leaves no device host behind: the host would
// hold the run's standard error open, so reading it to its end would never finish.
TEST(ZunWatch, WithoutADisplaySaysSoAndLeavesNoDeviceHost) {
  const zun::ui::testing::MuteXServer mute;
  ASSERT_TRUE(mute.Listening());
  struct Case {
    std::string name;
    std::string environment;
    std::string says;
  };
  const Case cases[] = {
      {"no display", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "zunwatch: no display: set DISPLAY"},
      {"a display without a server", "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4711",
       "zunwatch: no display: no X server answers on DISPLAY :4711"},
      {"a server that does not answer", "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=" + mute.Display(),
       "zunwatch: no display: the X server on DISPLAY " + mute.Display() +
           " accepts connections but does not answer within 5 s"},
  };
  for (const Case& c : cases) {
    const std::string command = c.environment + " '" + Zunwatch() + "' --seconds 1 2>&1";
    const zun::testing::CommandRun run = zun::testing::RunCommandStatus(command, 60s);
    const std::string& output = run.output;
    ASSERT_TRUE(run.finished) << c.name << ": the run's output stayed open after 60 s:\n" << output;
    EXPECT_EQ(run.status, 7) << c.name << ":\n" << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << c.name << ":\n" << output;
  }
}

// A capture whose program table never comes (its PAT packets taken out): the run still ends
// at its --seconds, says that no program table came, and fails for want of pictures.
TEST(ZunWatch, EndsAtItsSecondsOnACaptureWithoutAProgramTable) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  std::ifstream in(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"), std::ios::binary);
  const std::vector<char> capture{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<char> without_pat;
  for (std::size_t at = 0; at + 188 <= capture.size(); at += 188) {
    const int pid = (capture[at + 1] & 0x1F) << 8 | static_cast<unsigned char>(capture[at + 2]);
    if (pid != 0) without_pat.insert(without_pat.end(), capture.begin() + at, capture.begin() + at + 188);
  }
  const fs::path file = zun::testing::ScratchDir() / "no-pat.ts";
  std::ofstream(file, std::ios::binary).write(without_pat.data(), static_cast<std::streamsize>(without_pat.size()));
  const std::string command = "DISPLAY=" + x.Display() + " QT_QPA_PLATFORM=xcb '" + Zunwatch() +
                              "' --seconds 3 --stream '474000=" + file.string() + "' 2>&1";
  const auto start = std::chrono::steady_clock::now();
  // Its start and end take seconds (more under a sanitizer); the wait for a table took 80 s.
  const zun::testing::CommandRun run = zun::testing::RunCommandStatus(command, 60s);
  ASSERT_TRUE(run.finished) << "still running after 60 s:\n" << run.output;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 40s) << run.output;
  EXPECT_NE(run.output.find("zunwatch: no complete program table (PAT and PMT) came on 474000 kHz"), std::string::npos)
      << run.output;
  EXPECT_NE(run.status, 0) << run.output;
}

// The children of `parent` running `program`, as /proc lists them.
std::vector<pid_t> ChildrenRunning(pid_t parent, const fs::path& program) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == program) children.push_back(std::stoi(name));
  }
  return children;
}

// Reads `fd` until `text` has come or the time is up; what came.
std::string ReadUntil(int fd, const std::string& text, std::chrono::milliseconds limit) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  char buffer[1024];
  while (got.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Whether process `pid` runs (a process that ended but was not yet reaped does not).
bool Running(pid_t pid) {
  std::ifstream stat(fs::path("/proc") / std::to_string(pid) / "stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// zunwatch ended by SIGTERM, SIGINT or SIGHUP ends its device host first, so that the next
// run finds the card free; it ends as the signal says. Killed (SIGKILL, which it cannot
// answer), its device host ends with it all the same.
TEST(ZunWatch, EndsItsDeviceHostWhenASignalEndsIt) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const fs::path host_program = fs::canonical(zun::testing::ProgramPath("devicehost"));
  const std::string display = "DISPLAY=" + x.Display();
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    const std::string what = strsignal(signal_number);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t watch = zun::win::StartProgram(
        "/usr/bin/env", {"env", display, "QT_QPA_PLATFORM=xcb", Zunwatch(), "--seconds", "0"}, out[1]);
    ::close(out[1]);
    ASSERT_GT(watch, 0);
    const std::string output = ReadUntil(out[0], "zunwatch: watching", 60s);
    const std::vector<pid_t> hosts = ChildrenRunning(watch, host_program);
    EXPECT_NE(output.find("zunwatch: watching"), std::string::npos) << what << "\n" << output;
    EXPECT_EQ(hosts.size(), 1u) << what;
    ::kill(watch, signal_number);
    int status = 0;
    ::waitpid(watch, &status, 0);
    ::close(out[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << what << ": status " << status;
    for (const pid_t host : hosts) {
      // A killed zunwatch cannot wait for its host: the host ends on its own, soon after.
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (Running(host) && signal_number == SIGKILL && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
      }
      const bool left_running = Running(host);
      EXPECT_FALSE(left_running) << what << ": the device host " << host << " still runs";
      if (left_running) ::kill(host, SIGTERM);
    }
  }
}

// The bytes of a file.
std::vector<char> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// zunwatch on `capture` for `seconds` on a virtual X server: its status and output.
zun::testing::CommandRun WatchCapture(const zun::ui::testing::VirtualX& x, const fs::path& capture, int seconds) {
  const std::string command = "DISPLAY=" + x.Display() + " QT_QPA_PLATFORM=xcb '" + Zunwatch() + "' --seconds " +
                              std::to_string(seconds) + " --stream '474000=" + capture.string() + "' 2>&1";
  return zun::testing::RunCommandStatus(command, 120s);
}

// A radio program (sound, no picture) played is a run that showed what it had to show.
TEST(ZunWatch, ARadioProgramPlayedEndsWell) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const fs::path program = zun::testing::MadeCapture("program-1.ts");
  if (program.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
  const fs::path radio = zun::testing::ScratchDir() / "radio.ts";
  ASSERT_EQ(zun::testing::RunCommandStatus("ffmpeg -nostdin -v error -y -stream_loop 3 -i '" + program.string() +
                                           "' -map 0:a -c copy -f mpegts '" + radio.string() + "'")
                .status,
            0);
  // A radio program's first sound comes some seconds after the start.
  const zun::testing::CommandRun run = WatchCapture(x, radio, 12);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  double sound = 0;
  const auto report = run.output.find("frames shown");
  ASSERT_NE(report, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + report, "frames shown (%*f s of picture), %lf s of sound", &sound), 1)
      << run.output;
  EXPECT_GT(sound, 0.0) << run.output;
}

// A capture whose first program's pictures stop for two seconds in each pass (its
// video packets there taken out, the clock references kept): the figures say how much
// picture was missing, in how many gaps, the longest.
TEST(ZunWatch, SaysHowMuchPictureWasMissing) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const fs::path cut = zun::testing::MadeCapture("cut-5s-packet.ts");
  if (cut.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
  std::vector<char> capture = ReadFile(cut);
  const std::size_t packets = capture.size() / 188;
  // The first program's video (its PID carries the clock references too).
  constexpr int kVideo = 0x201;
  for (std::size_t i = packets * 2 / 10; i < packets * 6 / 10; ++i) {
    char* packet = capture.data() + i * 188;
    const int pid = (packet[1] & 0x1F) << 8 | static_cast<unsigned char>(packet[2]);
    if (pid != kVideo) continue;
    const bool adaptation = (packet[3] & 0x20) != 0;
    const bool pcr = adaptation && static_cast<unsigned char>(packet[4]) >= 7 && (packet[5] & 0x10) != 0;
    if (pcr) {
      // The clock reference stays, in a packet of adaptation field alone.
      packet[1] = static_cast<char>(packet[1] & ~0x40);
      packet[3] = static_cast<char>((packet[3] & 0xCF) | 0x20);
      packet[4] = static_cast<char>(183);
      packet[5] = static_cast<char>(packet[5] & 0x90);  // the discontinuity and PCR flags alone
      std::memset(packet + 12, 0xFF, 188 - 12);
    } else {
      // A null packet in its place keeps the capture's timing.
      packet[1] = 0x1F;
      packet[2] = static_cast<char>(0xFF);
      packet[3] = 0x10;
      std::memset(packet + 4, 0xFF, 184);
    }
  }
  const fs::path file = zun::testing::ScratchDir() / "pictures-stop.ts";
  std::ofstream(file, std::ios::binary).write(capture.data(), static_cast<std::streamsize>(capture.size()));
  const zun::testing::CommandRun run = WatchCapture(x, file, 10);
  ASSERT_TRUE(run.finished) << run.output;
  const auto report = run.output.find("zunwatch: missing: ");
  ASSERT_NE(report, std::string::npos) << run.output;
  double picture = 0, picture_longest = 0, sound = 0, sound_longest = 0;
  int picture_gaps = 0, sound_gaps = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str() + report,
                        "zunwatch: missing: picture %lf s in %d gaps (longest %lf s), sound %lf s in %d gaps "
                        "(longest %lf s)",
                        &picture, &picture_gaps, &picture_longest, &sound, &sound_gaps, &sound_longest),
            6)
      << run.output;
  EXPECT_GE(picture_gaps, 1) << run.output;
  EXPECT_GE(picture_longest, 1.0) << run.output;
  EXPECT_GE(picture, picture_longest) << run.output;
  EXPECT_LE(sound_longest, sound) << run.output;
}

// The made flash-and-beep captures looped on the card, the program changed every 10 s: the
// sound heard with each picture from half a second after a change on lies within +40/-20 ms
// of it (-40 ms while the other tests of a parallel run load the machine and a picture may
// be drawn up to a field late), and the mean within 10 ms, on every cut; and so does each beep played against its
// flash drawn, the same figure told from the sound and the pictures alone, on the cut that
// loops more seldom than the program changes.
TEST(ZunWatch, LipSyncAsHeardHoldsAcrossProgramChangesOnTheFlashCaptures) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  constexpr int kChangeEvery = 10;
  for (const zun::mkcaptures::MadeCut& cut : zun::mkcaptures::kFlashCuts) {
    SCOPED_TRACE(cut.file);
    const fs::path capture = zun::testing::BinaryDir() / "captures" / cut.file;
    ASSERT_TRUE(fs::exists(capture)) << capture;
    const std::string command = "DISPLAY=" + x.Display() + " QT_QPA_PLATFORM=xcb '" + Zunwatch() +
                                "' --seconds 36 --change-every " + std::to_string(kChangeEvery) +
                                " --beep-flash --stream '474000=" + capture.string() + "' 2>&1";
    const zun::testing::CommandRun run = zun::testing::RunCommandStatus(command, 180s);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_NE(run.output.find("zunwatch: 3 program changes"), std::string::npos) << run.output;
    const auto heard = run.output.find("zunwatch: lip-sync as heard");
    ASSERT_NE(heard, std::string::npos) << run.output;
    long pictures = 0;
    double mean = 0, latest = 0, earliest = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str() + heard,
                          "zunwatch: lip-sync as heard (picture minus sound at the output) over %ld pictures: mean "
                          "%lf ms, latest %lf ms, earliest %lf ms",
                          &pictures, &mean, &latest, &earliest),
              4)
        << run.output;
    EXPECT_GT(pictures, 250) << run.output;
    EXPECT_LE(latest, 40) << run.output;
    EXPECT_GE(earliest, -40) << run.output;
    EXPECT_NEAR(mean, 0, 10) << run.output;
    // The same told from what the output played and the window drew alone: each beep
    // against its flash, on the cut that loops more seldom than the program changes. At a
    // seam the seconds' round starts again, so a beep whose flash was not drawn (pictures
    // missing there) may meet a flash of its second's kind from the other side of the seam
    // within the pairing's reach.
    if (cut.seconds <= kChangeEvery) continue;
    const auto beeps_at = run.output.find("zunwatch: beep to flash");
    ASSERT_NE(beeps_at, std::string::npos) << run.output;
    long beeps = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str() + beeps_at,
                          "zunwatch: beep to flash (beep minus flash) over %ld beeps: mean %lf ms, latest %lf ms, "
                          "earliest %lf ms",
                          &beeps, &mean, &latest, &earliest),
              4)
        << run.output;
    EXPECT_GE(beeps, 20) << run.output;
    EXPECT_LE(latest, 40) << run.output;
    EXPECT_GE(earliest, -40) << run.output;
    EXPECT_NEAR(mean, 0, 10) << run.output;
  }
}

// The real capture played without end (a pass of 2.4 s from its first sequence start to its
// last): it carries the program's picture and sound over the whole of each pass, so nothing
// of either goes missing at its seams beyond a stretch a loaded machine may cost. (Played
// as recorded, with the seams marked as splices, picture and sound each went missing for
// about a quarter of a second at every seam.)
TEST(ZunWatch, NoPictureOrSoundGoesMissingAtTheSeamsOfARealCapture) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const zun::testing::CommandRun run = WatchCapture(x, zun::testing::TestData("streams/sd-mpeg2-mp2.ts"), 20);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  const auto lacks = run.output.find("zunwatch: the stream lacks in each pass of ");
  ASSERT_NE(lacks, std::string::npos) << run.output;
  double pass = 0, picture_lack = 0, sound_lack = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str() + lacks,
                        "zunwatch: the stream lacks in each pass of %lf s: picture %lf s (%*d gaps standing %*f s), "
                        "sound %lf s",
                        &pass, &picture_lack, &sound_lack),
            3)
      << run.output;
  EXPECT_NEAR(pass, 2.4, 0.01) << run.output;
  EXPECT_EQ(picture_lack, 0.0) << run.output;
  EXPECT_EQ(sound_lack, 0.0) << run.output;
  const auto beyond = run.output.find("zunwatch: missing beyond what the stream lacks: ");
  ASSERT_NE(beyond, std::string::npos) << run.output;
  double picture = 0, picture_gaps = 0, picture_watched = 0, sound = 0, sound_gaps = 0, sound_watched = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str() + beyond,
                        "zunwatch: missing beyond what the stream lacks: picture %lf s in %lf gaps over %lf s, sound "
                        "%lf s in %lf gaps over %lf s",
                        &picture, &picture_gaps, &picture_watched, &sound, &sound_gaps, &sound_watched),
            6)
      << run.output;
  // Six seams or more went by.
  EXPECT_GT(picture_watched, 6 * pass) << run.output;
  EXPECT_GT(sound_watched, 6 * pass) << run.output;
  EXPECT_LT(picture, 0.6) << run.output;
  EXPECT_LT(sound, 0.6) << run.output;
}

}  // namespace
