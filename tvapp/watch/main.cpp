// zunwatch: watches the broadcast on the simulated card until the TV program's window
// exists. It starts the device host, opens the card through the Tunelink front part, tunes
// the first multiplex, builds the DVB-T graph with the graph manager, selects the first
// program and shows it in a window with sound.
//
//   zunwatch [--seconds N] [--screenshot FILE.png] [--program N] [--frequency KHZ]
//            [--stream KHZ=FILE]...
//
// With --seconds it ends after N seconds and prints what it showed: the program's name,
// the frames shown, the sound played and the offset between picture and sound.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "av/sound_output.h"
#include "av/sound_renderer.h"
#include "av/video_renderer.h"
#include "com/factory.h"
#include "com/ptr.h"
#include "tunelink/tunelink.h"
#include "tvcore/graph_manager.h"
#include "ui/qt_message_box.h"
#include "ui/qt_pump.h"
#include "ui/user.h"
#include "ui/window.h"
#include "win/clock.h"

extern char** environ;

namespace {

using zun::com::ComPtr;
using zun::tvcore::CGraphManager;

constexpr int kLockPolls = 200;
constexpr DWORD kLockPollMs = 10;
constexpr int kWindowWidth = 732;  // the video area of 720 x 576 and the TV window's frame
constexpr int kWindowHeight = 618;
constexpr int kVideoInset = 6;
constexpr int kVideoBottomFrame = 42;
constexpr LONG kBandwidth8Mhz = 0;
constexpr LONG kInversionAutomatic = 9;
constexpr double kFramePeriodSeconds = 0.04;  // the broadcast's 25 pictures a second
constexpr double kUnitsPerSecond = 1e7;

struct Options {
  int seconds = 0;
  std::string screenshot;
  int program = 1;
  ULONG frequency_khz = 474000;
  std::vector<std::string> streams;
};

std::filesystem::path ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--seconds" && has_value) {
      options->seconds = std::atoi(argv[++i]);
    } else if (option == "--screenshot" && has_value) {
      options->screenshot = argv[++i];
    } else if (option == "--program" && has_value) {
      options->program = std::atoi(argv[++i]);
    } else if (option == "--frequency" && has_value) {
      options->frequency_khz = static_cast<ULONG>(std::strtoul(argv[++i], nullptr, 10));
    } else if (option == "--stream" && has_value) {
      options->streams.push_back(argv[++i]);
    } else {
      std::fprintf(stderr, "zunwatch: unknown option %s\n", option.c_str());
      return false;
    }
  }
  return options->seconds >= 0 && options->program >= 1;
}

// The device host with the card, started for this run and ended with it.
class DeviceHost {
 public:
  bool Start(const std::vector<std::string>& streams) {
    int out[2];
    if (::pipe(out) != 0) return false;
    std::vector<std::string> arguments{(ProgramFolder() / "devicehost").string()};
    for (const std::string& stream : streams) {
      arguments.push_back("--stream");
      arguments.push_back(stream);
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char ready[16] = {};
    const bool started = spawned == 0 && ::read(out[0], ready, sizeof(ready) - 1) > 0 && std::strcmp(ready, "ready\n") == 0;
    ::close(out[0]);
    if (spawned != 0) pid_ = -1;
    return started;
  }
  ~DeviceHost() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

bool Tune(ULONG frequency_khz) {
  if (DVBT_InitialTunelink() != 1 || DVBT_INIT_IO() != 1) return false;
  DVBT_ResetTuner();
  DVBT_SetChannelParams(0, 0, kBandwidth8Mhz, kInversionAutomatic);
  if (DVBT_SetTuningValue(frequency_khz) == 0) return false;
  for (int poll = 0; poll < kLockPolls; ++poll) {
    if (DVBT_AcquisitionTask() == 1) return true;
    Sleep(kLockPollMs);
  }
  return false;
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

// The TV window's stand-in: a top-level window whose client area the video fills.
class WatchWindow final : public zun::ui::Window {};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  QApplication application(argc, argv);
  zun::ui::QtMessagePump pump;
  zun::ui::QtMessageBoxPresenter boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  CoInitialize(nullptr);
  zun::com::RegisterPlugins(ProgramFolder().c_str());

  DeviceHost host;
  if (!host.Start(options.streams)) {
    std::fprintf(stderr, "zunwatch: the device host did not start\n");
    return 3;
  }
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
    // The demultiplexer scans the multiplex's tables once the stream flows.
    manager.Run();
    manager.ResetDemux();
    std::string name = "(none)";
    if (manager.WaitForProgramList() == 1) {
      if (const DemuxProgramList* list = manager.GetDemuxProgramList()) {
        const DemuxProgram* program = list->head;
        for (int n = 1; program != nullptr && n < options.program; ++n) program = program->next;
        if (program != nullptr) {
          name.assign(program->name, strnlen(program->name, sizeof(program->name)));
          manager.SelectDemuxProgram(program->index);
        }
      }
    }
    std::printf("zunwatch: watching \"%s\" on %lu kHz\n", name.c_str(), static_cast<unsigned long>(options.frequency_khz));
    std::fflush(stdout);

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

    auto* video = FindInGraph<zun::av::CVideoRenderer>(manager.Graph());
    auto* sound = FindInGraph<CSoundRenderer>(manager.Graph());
    const long frames = video != nullptr ? video->FramesRendered() : 0;
    const double picture_seconds = static_cast<double>(frames) * kFramePeriodSeconds;
    const double sound_seconds =
        sound != nullptr && sound->Output() != nullptr ? static_cast<double>(sound->Output()->PlayedTime()) / kUnitsPerSecond
                                                       : 0.0;
    std::printf("zunwatch: program \"%s\": %ld frames shown (%.2f s of picture), %.2f s of sound played on \"%s\", "
                "A/V offset %+.0f ms (picture minus sound)\n",
                name.c_str(), frames, picture_seconds, sound_seconds,
                sound != nullptr ? sound->DeviceName().c_str() : "none", (picture_seconds - sound_seconds) * 1000.0);
    manager.Stop();
    status = frames > 0 ? 0 : 6;
  }
  DVBT_FREE_IO();
  DVBT_FreeLibrary(0);
  DVBT_FreeLibrary(1);
  CoUninitialize();
  return status;
}
