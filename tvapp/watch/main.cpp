// zunwatch: watches the broadcast on the simulated card until the TV program's window
// exists. It starts the device host, opens the card through the Tunelink front part, tunes
// the first multiplex, builds the DVB-T graph with the graph manager, selects the first
// program and shows it in a window with sound.
//
//   zunwatch [--seconds N] [--screenshot FILE.png] [--program N] [--change-every N]
//            [--frequency KHZ] [--broadcast FOLDER] [--stream KHZ=FILE]... [--beep-flash]
//
// With --seconds it ends after N seconds, whether or not the multiplex's program table came,
// and prints what it showed: the program's name, the frames shown, the sound played and the
// offset between picture and sound, the lip-sync against the sound clock and as heard (each
// picture against the sound the output played with it), and how much picture and sound
// were missing (in how many gaps, the longest), beside what the stream itself lacks of the
// program's picture and sound in each pass of its loop and how much went missing beyond
// that. Without a display, or on an X server that does not answer within 5 s, it says so
// and ends; ended by SIGTERM, SIGINT or SIGHUP it ends its device host first. With
// --change-every it selects the next program of the multiplex every N seconds (after the
// last, the first), as a program change of the TV program does: the picture taken away,
// then the program selected. With --beep-flash (the flash-and-beep captures) it keeps the
// sound it wrote to the output with the time it plays at and the mean grey of each picture
// it drew with the time it drew it, and prints how far each beep played from its flash, the
// half second after each change left out.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "av/sound_output.h"
#include "av/sound_renderer.h"
#include "av/video_renderer.h"
#include "com/factory.h"
#include "com/ptr.h"
#include "sim/transmitter/looped_stream.h"
#include "sim/transmitter/transmitter.h"
#include "tunelink/tune_and_lock.h"
#include "tunelink/tunelink.h"
#include "tvcore/graph_manager.h"
#include "ui/qt_message_box.h"
#include "ui/qt_pump.h"
#include "ui/user.h"
#include "ui/window.h"
#include "ui/x_server.h"
#include "win/clock.h"
#include "win/process.h"
#include "zun/testing/beep_flash.h"

namespace {

using zun::com::ComPtr;
using zun::tvcore::CGraphManager;

// The longest the X server may take to answer a connection (a local one answers at once).
constexpr std::chrono::seconds kDisplayAnswerDeadline{5};
constexpr int kWindowWidth = 732;  // the video area of 720 x 576 and the TV window's frame
constexpr int kWindowHeight = 618;
constexpr int kVideoInset = 6;
constexpr int kVideoBottomFrame = 42;
constexpr double kFramePeriodSeconds = 0.04;  // the broadcast's 25 pictures a second
constexpr double kUnitsPerSecond = 1e7;

constexpr const char* kUsage =
    "usage: zunwatch [--seconds N] [--screenshot FILE.png] [--program N] [--change-every N]\n"
    "                [--frequency KHZ] [--broadcast FOLDER] [--stream KHZ=FILE]... [--beep-flash]\n"
    "Watches the broadcast on the simulated card: starts the device host, tunes a multiplex,\n"
    "and shows a program in a window with sound.\n"
    "  --seconds N          end after N seconds and print what was shown (0, the default: run until closed)\n"
    "  --screenshot FILE    at the end, save the screen as a PNG picture (with --seconds)\n"
    "  --program N          show the program at position N of the multiplex's list (default 1)\n"
    "  --change-every N     select the next program of the list every N seconds\n"
    "  --frequency KHZ      tune the multiplex on KHZ (default 474000; the card also receives 522000)\n"
    "  --broadcast FOLDER   the card plays the broadcast mkbroadcast made in FOLDER\n"
    "  --stream KHZ=FILE    the multiplex on KHZ plays the transport stream FILE without end\n"
    "  --beep-flash         report how far each beep played from its flash (the flash-and-beep captures)\n"
    "  --help               print this text\n";

struct Options {
  int seconds = 0;
  std::string screenshot;
  int program = 1;
  int change_every = 0;  // seconds; 0: no changes
  ULONG frequency_khz = 474000;
  std::string broadcast;
  std::vector<std::string> streams;
  bool beep_flash = false;
  bool help = false;
};

// A whole decimal number of at least `low`, or nothing.
std::optional<long> Number(const char* text, long low) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < low) return std::nullopt;
  return value;
}

std::filesystem::path ProgramFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// False when the command line is refused; the reason has been printed.
bool ParseOptions(int argc, char** argv, Options* options) {
  auto refuse = [](const std::string& problem) {
    std::fprintf(stderr, "zunwatch: %s\n%s", problem.c_str(), kUsage);
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--help" || option == "-h") {
      options->help = true;
      return true;
    } else if (!has_value && (option == "--seconds" || option == "--screenshot" || option == "--program" ||
                              option == "--change-every" || option == "--frequency" || option == "--broadcast" ||
                              option == "--stream")) {
      return refuse(std::string(option).append(" needs a value"));
    } else if (option == "--seconds") {
      const auto seconds = Number(argv[++i], 0);
      if (!seconds) return refuse("--seconds takes a whole number of seconds");
      options->seconds = static_cast<int>(*seconds);
    } else if (option == "--screenshot") {
      options->screenshot = argv[++i];
    } else if (option == "--program") {
      const auto program = Number(argv[++i], 1);
      if (!program) return refuse("--program takes a position in the program list, from 1");
      options->program = static_cast<int>(*program);
    } else if (option == "--change-every") {
      const auto seconds = Number(argv[++i], 1);
      if (!seconds) return refuse("--change-every takes a whole number of seconds, from 1");
      options->change_every = static_cast<int>(*seconds);
    } else if (option == "--frequency") {
      const auto khz = Number(argv[++i], 1);
      if (!khz) return refuse("--frequency takes a frequency in kHz");
      options->frequency_khz = static_cast<ULONG>(*khz);
    } else if (option == "--broadcast") {
      options->broadcast = argv[++i];
    } else if (option == "--stream") {
      options->streams.push_back(argv[++i]);
    } else if (option == "--beep-flash") {
      options->beep_flash = true;
    } else {
      return refuse(std::string("unknown option ").append(option));
    }
  }
  return true;
}

// zunwatch's status when the program showed no picture (a radio program: played no sound).
constexpr int kNothingShown = 6;
// The device host's status when it refuses its command line.
constexpr int kHostRefusedArguments = 2;
// How often the program list is looked for once the graph runs.
constexpr int kListPollMs = 20;

// The device host this run started, for the signal handler: the process id is all a handler
// may use.
volatile sig_atomic_t g_host_pid = 0;

// Ended by a signal, zunwatch ends its device host first and waits for it, so that the next
// run finds the card free; then it ends as the signal says.
void EndWithHost(int signal_number) {
  const pid_t host = static_cast<pid_t>(g_host_pid);
  if (host > 0) {
    ::kill(host, SIGTERM);
    while (::waitpid(host, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void EndHostWithSignals() {
  struct sigaction action {};
  action.sa_handler = EndWithHost;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

// Whether the toolkit will find a display: without one it would end the process at once,
// and on a server that takes the connection but never answers it would wait for ever. A
// display the toolkit is left to find on X (DISPLAY, no other platform asked for) must
// answer within kDisplayAnswerDeadline and take this program's connection; `problem` says
// what is missing.
bool HaveDisplay(std::string& problem) {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
  };
  const char* platform = set("QT_QPA_PLATFORM");
  if (platform != nullptr && std::string_view(platform) != "xcb") return true;
  if (platform == nullptr && set("WAYLAND_DISPLAY") != nullptr) return true;
  const char* display = set("DISPLAY");
  if (display == nullptr) {
    problem = "no display: set DISPLAY to an X server's (xvfb-run starts a virtual one)";
    return false;
  }
  if (const std::optional<std::string> mute = zun::ui::XServerProblem(display, kDisplayAnswerDeadline)) {
    problem = "no display: " + *mute + " (xvfb-run starts a virtual one)";
    return false;
  }
  // It answers: the X library's connection, with the user's authorisation, now gets its
  // answer too.
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  if (!answers) {
    problem = std::string("no display: no X server answers on DISPLAY ")
                  .append(display)
                  .append(" (xvfb-run starts a virtual one)");
  }
  return answers;
}

// The device host with the card, started for this run and ended with it.
class DeviceHost {
 public:
  // False when the host did not become ready; `refused` when it ended at once refusing
  // its command line (it has said why).
  bool Start(const Options& options, bool& refused) {
    refused = false;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> arguments{(ProgramFolder() / "devicehost").string()};
    if (!options.broadcast.empty()) {
      arguments.push_back("--broadcast");
      arguments.push_back(options.broadcast);
    }
    for (const std::string& stream : options.streams) {
      arguments.push_back("--stream");
      arguments.push_back(stream);
    }
    // The host ends with zunwatch however zunwatch ends, killed too.
    arguments.push_back("--parent");
    arguments.push_back(std::to_string(::getpid()));
    // Both ends close on exec: the host writes to its standard output, a copy of the
    // writing end, so the reader sees the end of the pipe when the host ends.
    pid_ = zun::win::StartProgram(arguments.front(), arguments, out[1]);
    if (pid_ > 0) g_host_pid = pid_;
    ::close(out[1]);
    char ready[16] = {};
    const bool started = pid_ > 0 && ::read(out[0], ready, sizeof(ready) - 1) > 0 && std::strcmp(ready, "ready\n") == 0;
    ::close(out[0]);
    if (!started && pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      g_host_pid = 0;
      pid_ = -1;
      refused = WIFEXITED(status) && WEXITSTATUS(status) == kHostRefusedArguments;
    }
    return started;
  }
  ~DeviceHost() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    g_host_pid = 0;
  }

 private:
  pid_t pid_ = -1;
};

bool Tune(ULONG frequency_khz) {
  return DVBT_InitialTunelink() == 1 && DVBT_INIT_IO() == 1 && zun::tunelink::TuneAndWaitForLock(frequency_khz);
}

// The filter of the graph that is a `T`, or null.
template <typename T>
T* FindInGraph(IGraphBuilder* graph) {
  if (graph == nullptr) return nullptr;
  ComPtr<IEnumFilters> filters;
  graph->EnumFilters(filters.Put());
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
    if (auto* found = dynamic_cast<T*>(filter.Get())) return found;
  }
  return nullptr;
}

// Stretches in which what is shown stood still: a figure that grows while pictures are
// shown (or sound is played) is sampled, and from its first growth on, a stretch of more than
// `tolerance_s` without growth is a gap, counted up to the growth that ends it (or the end).
class Gaps {
 public:
  explicit Gaps(double tolerance_s) : tolerance_s_(tolerance_s) {}
  void Sample(double now_s, double value) {
    if (sampled_ && value == last_value_) return;
    if (started_) Close(now_s);
    // The first sample gives where the figure starts; its first growth starts the watch.
    if (sampled_ && !started_) watch_start_s_ = now_s;
    started_ = sampled_;
    sampled_ = true;
    last_value_ = value;
    last_change_s_ = now_s;
  }
  void Finish(double now_s) {
    if (started_) {
      Close(now_s);
      watched_s_ = now_s - watch_start_s_;
    }
    started_ = false;
  }
  int count() const { return count_; }
  double total_s() const { return total_s_; }
  double longest_s() const { return longest_s_; }
  // How long the figure was watched: from its first growth to the end.
  double watched_s() const { return watched_s_; }

 private:
  void Close(double now_s) {
    const double still = now_s - last_change_s_;
    if (still <= tolerance_s_) return;
    ++count_;
    total_s_ += still;
    longest_s_ = std::max(longest_s_, still);
  }

  const double tolerance_s_;
  bool sampled_ = false;
  bool started_ = false;
  double last_value_ = 0;
  double last_change_s_ = 0;
  double watch_start_s_ = 0;
  double watched_s_ = 0;
  int count_ = 0;
  double total_s_ = 0;
  double longest_s_ = 0;
};

// Samples the pictures shown and the sound played on a thread of its own (the window's
// thread may be held up by painting), from its start to its end, into picture and sound gaps.
class GapWatch {
 public:
  // A picture is missing once none came for two and a half picture periods; sound once it
  // stood still for as long.
  static constexpr double kToleranceS = 0.1;
  static constexpr auto kSamplePeriod = std::chrono::milliseconds(5);

  GapWatch(zun::av::CVideoRenderer* video, CSoundRenderer* sound)
      : video_(video), sound_(sound), thread_([this] { Run(); }) {}
  ~GapWatch() { Stop(); }
  // Ends the sampling; the gaps are final after it.
  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
  }
  const Gaps& picture() const { return picture_; }
  const Gaps& sound() const { return sound_gaps_; }

 private:
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    while (!stop_) {
      const double now = seconds();
      if (video_ != nullptr) picture_.Sample(now, static_cast<double>(video_->FramesRendered()));
      if (sound_ != nullptr && sound_->Output() != nullptr) {
        sound_gaps_.Sample(now, static_cast<double>(sound_->Output()->PlayedTime()));
      }
      std::this_thread::sleep_for(kSamplePeriod);
    }
    picture_.Finish(seconds());
    sound_gaps_.Finish(seconds());
  }

  zun::av::CVideoRenderer* const video_;
  CSoundRenderer* const sound_;
  Gaps picture_{kToleranceS};
  Gaps sound_gaps_{kToleranceS};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What the stream on the tuned multiplex itself lacks of one stream of the program in each
// pass of its loop: the stretches its units' stamps leave uncovered, as the stretches a
// watch sees standing still there (a picture stands its step and the gap; sound stops for
// the gap), those longer than the watch's tolerance alone.
struct Lack {
  double pass_s = 0;
  double per_pass_s = 0;  // the whole of what is lacking
  double still_per_pass_s = 0;
  int gaps_per_pass = 0;
};

Lack LackOf(const zun::sim::LoopedStream& stream, int pid, bool pictures) {
  Lack lack;
  if (!stream.valid() || pid <= 0) return lack;
  constexpr double kTicksPerSecond = 27e6;
  lack.pass_s = static_cast<double>(stream.LoopDuration27Mhz()) / kTicksPerSecond;
  const zun::sim::LoopedStream::Coverage coverage = stream.CoverageOf(static_cast<std::uint16_t>(pid));
  const double step_s = pictures ? static_cast<double>(coverage.step_27mhz) / kTicksPerSecond : 0.0;
  for (const std::uint64_t gap : coverage.gaps_27mhz) {
    const double gap_s = static_cast<double>(gap) / kTicksPerSecond;
    lack.per_pass_s += gap_s;
    if (gap_s + step_s <= GapWatch::kToleranceS) continue;
    lack.still_per_pass_s += gap_s + step_s;
    ++lack.gaps_per_pass;
  }
  return lack;
}

// What the viewer got of the flash-and-beep captures: the sound written to the output, its
// first channel, with the time it plays at, and each picture drawn, its mean grey across the
// middle rows, with the time it was drawn; and when the programs were selected. Silent
// writes are not kept (the captures' sound is silence but for the beeps), so a long run
// keeps little. After a selection the first picture is not kept (it is drawn as it comes,
// ahead of its time, as a still: the captures' first picture a decoder shows is a flash),
// nor the sound up to its first silence (it may begin inside a beep, whose onset is then
// not the beep's), and the first beep after it is left out (the beep of that flash).
class BeepFlashWatch {
 public:
  BeepFlashWatch(zun::av::CVideoRenderer* video, CSoundRenderer* sound) : video_(video), sound_(sound) {
    if (video_ != nullptr) video_->WatchDrawing([this](const zun::av::Rgb32Frame& picture) { Drawn(picture); });
    if (sound_ != nullptr && sound_->Output() != nullptr) {
      sound_->WatchWrites([this](const BYTE* data, LONG bytes, const zun::av::PcmFormat& format,
                                 REFERENCE_TIME plays_at) { Written(data, bytes, format, plays_at); });
    }
  }
  ~BeepFlashWatch() { Stop(); }
  void Stop() {
    if (video_ != nullptr) video_->WatchDrawing(nullptr);
    if (sound_ != nullptr) sound_->WatchWrites(nullptr);
  }
  void Selected() {
    std::lock_guard lock(mutex_);
    selected_s_.push_back(Now());
    skip_picture_ = true;
    await_silence_ = true;
  }
  // Each beep against its flash, but for those of the half second after a selection and
  // the first beep after each.
  std::vector<zun::testing::BeepAndFlash> Pairs() {
    std::lock_guard lock(mutex_);
    std::vector<zun::testing::BeepAndFlash> kept;
    auto settling = [&](double at_s) {
      return std::any_of(selected_s_.begin(), selected_s_.end(),
                         [&](double selected) { return at_s >= selected && at_s < selected + kSettleS; });
    };
    // The selections (in time order) whose first beep has been met.
    std::vector<char> beep_met(selected_s_.size(), 0);
    for (const zun::testing::BeepAndFlash& pair : zun::testing::PairBeepsWithFlashes(sound_blocks_, pictures_)) {
      const auto after = std::upper_bound(selected_s_.begin(), selected_s_.end(), pair.beep_s);
      if (after != selected_s_.begin()) {
        const auto selection = static_cast<std::size_t>(after - selected_s_.begin() - 1);
        if (std::exchange(beep_met[selection], 1) == 0) continue;
      }
      if (!settling(pair.beep_s) && !settling(pair.flash_s)) kept.push_back(pair);
    }
    return kept;
  }

 private:
  static constexpr double kSettleS = 0.5;

  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void Drawn(const zun::av::Rgb32Frame& picture) {
    // The middle eighth of the rows, across the marks' boxes and bars.
    const int first = picture.height * 7 / 16;
    const int last = picture.height * 9 / 16;
    double sum = 0;
    for (int row = first; row < last; ++row) {
      const std::uint8_t* pixel = picture.pixels.data() + static_cast<std::size_t>(row) * picture.width * 4;
      for (int x = 0; x < picture.width; ++x, pixel += 4) sum += pixel[0] + pixel[1] + pixel[2];
    }
    const double count = 3.0 * picture.width * std::max(last - first, 1);
    std::lock_guard lock(mutex_);
    if (std::exchange(skip_picture_, false)) return;
    pictures_.push_back({Now(), sum / count});
  }
  void Written(const BYTE* data, LONG bytes, const zun::av::PcmFormat& format, REFERENCE_TIME plays_at) {
    if (format.bits != 16 || format.channels < 1) return;
    const auto* pcm = reinterpret_cast<const std::int16_t*>(data);
    const std::size_t frames = static_cast<std::size_t>(bytes) / static_cast<std::size_t>(format.FrameBytes());
    zun::testing::PlayedSound block;
    block.channels = 1;
    block.rate = format.rate;
    block.pcm.reserve(frames);
    bool sounding = false;
    for (std::size_t n = 0; n < frames; ++n) {
      block.pcm.push_back(pcm[n * static_cast<std::size_t>(format.channels)]);
      sounding = sounding || block.pcm.back() != 0;
    }
    // The output's running time goes with real time: the write plays as much after now as
    // its running time lies ahead of the output's now.
    block.at_s = Now() + static_cast<double>(plays_at - sound_->Output()->RunningTime()) / kUnitsPerSecond;
    std::lock_guard lock(mutex_);
    if (await_silence_) {
      await_silence_ = sounding;
      return;
    }
    if (sounding) sound_blocks_.push_back(std::move(block));
  }

  zun::av::CVideoRenderer* const video_;
  CSoundRenderer* const sound_;
  std::mutex mutex_;
  std::vector<zun::testing::PlayedSound> sound_blocks_;
  std::vector<zun::testing::DrawnPicture> pictures_;
  std::vector<double> selected_s_;
  bool skip_picture_ = false;   // the next picture is the first after a selection
  bool await_silence_ = false;  // the sound since a selection has not been silent yet
};

// The stream the card plays on `frequency_khz`, as the device host reads it: the one named
// by --stream, else the broadcast's; none when there is none.
std::optional<zun::sim::LoopedStream> StreamOn(const Options& options, ULONG frequency_khz) {
  auto read = [](const std::filesystem::path& path) -> std::optional<std::vector<std::uint8_t>> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (const std::string& stream : options.streams) {
    const std::size_t equals = stream.find('=');
    if (equals == std::string::npos || std::strtoul(stream.substr(0, equals).c_str(), nullptr, 10) != frequency_khz) {
      continue;
    }
    auto bytes = read(stream.substr(equals + 1));
    if (!bytes) return std::nullopt;
    return zun::sim::LoopedStream(std::move(*bytes));
  }
  const std::filesystem::path folder = options.broadcast.empty() ? ZUN_SHIPPED_BROADCAST_DIR : options.broadcast;
  auto bytes = read(folder / zun::sim::ShippedStreamName(static_cast<int>(frequency_khz)));
  if (!bytes) return std::nullopt;
  return zun::sim::LoopedStream(std::move(*bytes), zun::sim::PassOf::kWholeStream);
}

// The TV window's stand-in: a top-level window whose client area the video fills.
class WatchWindow final : public zun::ui::Window {};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The display first: without one the toolkit ends the process at once, and a device host
  // started before it would be left running. Then the host: a broadcast or stream it cannot
  // play ends the run before a window.
  if (std::string problem; !HaveDisplay(problem)) {
    std::fprintf(stderr, "zunwatch: %s\n", problem.c_str());
    return 7;
  }
  QApplication application(argc, argv);
  EndHostWithSignals();
  DeviceHost host;
  bool refused = false;
  if (!host.Start(options, refused)) {
    if (!refused) std::fprintf(stderr, "zunwatch: the device host did not start\n");
    return refused ? 2 : 3;
  }
  zun::ui::QtMessagePump pump;
  zun::ui::QtMessageBoxPresenter boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  CoInitialize(nullptr);
  zun::com::RegisterPlugins(ProgramFolder().c_str());

  if (!Tune(options.frequency_khz)) {
    std::fprintf(stderr, "zunwatch: no lock on %lu kHz\n", static_cast<unsigned long>(options.frequency_khz));
    return 4;
  }
  int status = 0;
  {
    CGraphManager manager("");
    WatchWindow window;
    zun::ui::WindowParams params;
    params.title = "ZunDTV DVB-T";
    params.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    params.x = 40;
    params.y = 40;
    params.width = kWindowWidth;
    params.height = kWindowHeight;
    params.background = RGB(0, 0, 0);
    window.Create(params);
    manager.SetMessageOwner(window.Handle());
    if (manager.BuildDVBTGraph() != 1) {
      std::fprintf(stderr, "zunwatch: the DVB-T graph could not be built\n");
      return 5;
    }
    manager.StopTimeShift();
    manager.SetVideoOwner(window.Handle());
    manager.SetVideoPosition(kVideoInset, kVideoInset, kWindowWidth - 2 * kVideoInset,
                             kWindowHeight - kVideoBottomFrame);
    // The demultiplexer scans the multiplex's tables once the stream flows; the program is
    // selected when its list is complete, and the run ends at --seconds whether it came or not.
    manager.Run();
    manager.ResetDemux();
    std::string name = "(none)";
    int video_pid = 0;
    int audio_pid = 0;
    bool listed = false;
    // A radio program (no video) is judged by its sound alone.
    bool radio = false;
    // With --beep-flash: what was played and drawn, from once the renderers are found.
    std::optional<BeepFlashWatch> beep_flash;
    QTimer list_poll;
    QObject::connect(&list_poll, &QTimer::timeout, [&] {
      const DemuxProgramList* list = manager.GetDemuxProgramList();
      if (list == nullptr) return;
      list_poll.stop();
      listed = true;
      const DemuxProgram* program = list->head;
      for (int n = 1; program != nullptr && n < options.program; ++n) program = program->next;
      if (program != nullptr) {
        name.assign(program->name, strnlen(program->name, sizeof(program->name)));
        radio = program->videoPid == 0 && program->audioPid != 0;
        video_pid = program->videoPid;
        audio_pid = program->audioPid;
        manager.SelectDemuxProgram(program->index);
        if (beep_flash) beep_flash->Selected();
      }
      std::printf("zunwatch: watching \"%s\" on %lu kHz\n", name.c_str(),
                  static_cast<unsigned long>(options.frequency_khz));
      std::fflush(stdout);
    });
    list_poll.start(kListPollMs);
    // Program changes: the next program of the list, as the TV program changes it.
    int changes = 0;
    QTimer change_timer;
    QObject::connect(&change_timer, &QTimer::timeout, [&] {
      const DemuxProgramList* list = manager.GetDemuxProgramList();
      if (list == nullptr || list->head == nullptr) return;
      const int count = static_cast<int>(list->count);
      options.program = options.program % std::max(count, 1) + 1;
      const DemuxProgram* program = list->head;
      for (int n = 1; program != nullptr && n < options.program; ++n) program = program->next;
      if (program == nullptr) return;
      manager.ClearVideo();
      manager.SelectDemuxProgram(program->index);
      if (beep_flash) beep_flash->Selected();
      name.assign(program->name, strnlen(program->name, sizeof(program->name)));
      ++changes;
    });
    if (options.change_every > 0) change_timer.start(options.change_every * 1000);
    auto* video = FindInGraph<zun::av::CVideoRenderer>(manager.Graph());
    auto* sound = FindInGraph<CSoundRenderer>(manager.Graph());
    GapWatch gaps(video, sound);
    if (options.beep_flash) beep_flash.emplace(video, sound);

    if (options.seconds > 0) {
      QTimer::singleShot(options.seconds * 1000, [&] {
        if (!options.screenshot.empty()) {
          const QPixmap shot = QApplication::primaryScreen()->grabWindow(0);
          shot.save(QString::fromStdString(options.screenshot));
        }
        application.quit();
      });
    }
    application.exec();
    list_poll.stop();
    change_timer.stop();
    if (!listed) {
      std::printf("zunwatch: no complete program table (PAT and PMT) came on %lu kHz\n",
                  static_cast<unsigned long>(options.frequency_khz));
    }

    gaps.Stop();
    const long frames = video != nullptr ? video->FramesRendered() : 0;
    const double picture_seconds = static_cast<double>(frames) * kFramePeriodSeconds;
    const double sound_seconds = sound != nullptr && sound->Output() != nullptr
                                     ? static_cast<double>(sound->Output()->PlayedTime()) / kUnitsPerSecond
                                     : 0.0;
    if (options.change_every > 0) std::printf("zunwatch: %d program changes\n", changes);
    std::printf(
        "zunwatch: program \"%s\": %ld frames shown (%.2f s of picture), %.2f s of sound played on \"%s\", "
        "A/V offset %+.0f ms (picture minus sound)\n",
        name.c_str(), frames, picture_seconds, sound_seconds, sound != nullptr ? sound->DeviceName().c_str() : "none",
        (picture_seconds - sound_seconds) * 1000.0);
    // How far from the sound clock the pictures were drawn, as the TV program reports it.
    const zun::av::PresentationOffsets offsets = video != nullptr ? video->Offsets() : zun::av::PresentationOffsets{};
    std::printf(
        "zunwatch: lip-sync offset (picture minus sound clock) over %ld pictures: mean %+.1f ms, latest %+.1f ms, "
        "earliest %+.1f ms; %ld late pictures left out\n",
        offsets.pictures, offsets.MeanMs(), offsets.latest_ms, offsets.earliest_ms, offsets.left_out_late);
    // How far the sound heard with each picture was from it: every picture, the late ones
    // left out too, against the stamp of the sound the output played at that moment.
    const zun::av::HeardOffsets heard = video != nullptr ? video->OffsetsAsHeard() : zun::av::HeardOffsets{};
    std::printf(
        "zunwatch: lip-sync as heard (picture minus sound at the output) over %ld pictures: mean %+.1f ms, latest "
        "%+.1f ms, earliest %+.1f ms\n",
        heard.pictures, heard.MeanMs(), heard.latest_ms, heard.earliest_ms);
    // How far each beep played from its flash, told from what the output played and the
    // window drew alone.
    if (beep_flash) {
      beep_flash->Stop();
      zun::av::OffsetFigure beeps;
      for (const zun::testing::BeepAndFlash& pair : beep_flash->Pairs()) beeps.Add(pair.OffsetMs());
      std::printf(
          "zunwatch: beep to flash (beep minus flash) over %ld beeps: mean %+.1f ms, latest %+.1f ms, earliest "
          "%+.1f ms\n",
          beeps.pictures, beeps.MeanMs(), beeps.latest_ms, beeps.earliest_ms);
    }
    // What was missing once picture and sound had begun: stretches without a new picture or
    // without sound played, longer than a tenth of a second.
    std::printf(
        "zunwatch: missing: picture %.2f s in %d gaps (longest %.2f s), sound %.2f s in %d gaps (longest %.2f s)\n",
        gaps.picture().total_s(), gaps.picture().count(), gaps.picture().longest_s(), gaps.sound().total_s(),
        gaps.sound().count(), gaps.sound().longest_s());
    // Against what the stream itself lacks of them in each pass of its loop: over the time
    // watched, that much stands still whatever the receiver does; the rest went missing on
    // the way.
    if (const std::optional<zun::sim::LoopedStream> stream =
            listed ? StreamOn(options, options.frequency_khz) : std::nullopt) {
      const Lack picture = LackOf(*stream, video_pid, true);
      const Lack sound = LackOf(*stream, audio_pid, false);
      std::printf(
          "zunwatch: the stream lacks in each pass of %.2f s: picture %.2f s (%d gaps standing %.2f s), sound %.2f s "
          "(%d gaps standing %.2f s)\n",
          picture.pass_s, picture.per_pass_s, picture.gaps_per_pass, picture.still_per_pass_s, sound.per_pass_s,
          sound.gaps_per_pass, sound.still_per_pass_s);
      auto beyond = [](const Gaps& seen, const Lack& lack, double* seconds, double* gaps) {
        const double passes = lack.pass_s > 0 ? seen.watched_s() / lack.pass_s : 0.0;
        *seconds = seen.total_s() - passes * lack.still_per_pass_s;
        *gaps = seen.count() - passes * lack.gaps_per_pass;
      };
      double picture_s = 0, picture_gaps = 0, sound_s = 0, sound_gaps = 0;
      beyond(gaps.picture(), picture, &picture_s, &picture_gaps);
      beyond(gaps.sound(), sound, &sound_s, &sound_gaps);
      std::printf(
          "zunwatch: missing beyond what the stream lacks: picture %+.2f s in %+.0f gaps over %.1f s, sound %+.2f s "
          "in %+.0f gaps over %.1f s\n",
          picture_s, picture_gaps, gaps.picture().watched_s(), sound_s, sound_gaps, gaps.sound().watched_s());
    }
    manager.Stop();
    if (radio ? sound_seconds <= 0 : frames <= 0) {
      std::fprintf(stderr, "zunwatch: %s program \"%s\" %s\n", radio ? "the radio" : "the", name.c_str(),
                   radio ? "played no sound" : "showed no picture");
      status = kNothingShown;
    }
  }
  DVBT_FREE_IO();
  DVBT_FreeLibrary(0);
  DVBT_FreeLibrary(1);
  CoUninitialize();
  return status;
}
