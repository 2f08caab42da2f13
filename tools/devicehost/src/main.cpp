// devicehost: runs the capture driver on the simulated card and serves its property
// requests and the card's control commands until it is told to stop (SIGTERM, SIGINT or
// the "quit" command). Prints "ready" once both sockets accept connections.
//
//   devicehost [--card-type 1|2] [--microcode FILE] [--broadcast FOLDER] [--stream KHZ=FILE]...
//              [--virtual-clock] [--parent PID]
//
// The card carries the front end of card type 2 unless told otherwise. A type-1 card's
// demodulator runs the microcode of FILE (the demodulator microcode file the programs
// load); without it no upload runs. The multiplexes carry the shipped broadcast made at
// build time (or the one in FOLDER; "--broadcast none" leaves them without streams). Each
// --stream gives the multiplex on KHZ the transport stream of a capture FILE instead,
// played without end. With --virtual-clock the host
// runs on a virtual clock that moves only while the host waits, so the card's stream
// goes out as fast as its readers take it. With --parent the host ends with the program that
// started it (PID, its parent), however that program ends, even killed.
#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "devicehost/capture_service.h"
#include "devicehost/card.h"
#include "devicehost/server.h"
#include "ks/device_host.h"
#include "tools/tool_io.h"
#include "tunelink/type1/microcode.h"
#include "win/clock.h"

namespace {

zun::devicehost::Server* g_server = nullptr;

void OnSignal(int) {
  if (g_server != nullptr) g_server->Quit();
}

constexpr std::uint16_t kProgramBlock = 0x0000;

bool ReadMicrocodeWords(const char* path, std::vector<std::uint16_t>* words) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::vector<std::uint16_t> image;
  const int read = zun::tunelink::type1::ReadMicrocode(file, nullptr, &image);
  std::fclose(file);
  if (read != 1) return false;
  const auto block = zun::tunelink::type1::FindMicrocodeBlock(image, kProgramBlock);
  if (!block) return false;
  words->assign(block->data.begin(), block->data.end());
  return true;
}

struct HostOptions {
  zun::devicehost::CardOptions card;
  std::vector<std::pair<int, std::shared_ptr<const zun::sim::LoopedStream>>> streams;
  std::string broadcast = ZUN_SHIPPED_BROADCAST_DIR;
  bool virtual_clock = false;
  // The program that started the host, which the host ends with; 0 none.
  pid_t parent = 0;
};

// "KHZ=FILE": the capture FILE played on the multiplex of KHZ; false with the reason
// printed.
bool ParseStream(const std::string& text, HostOptions* options) {
  const std::size_t equals = text.find('=');
  int khz = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + equals, khz);
  if (equals == std::string::npos || error != std::errc() || end != text.data() + equals || khz <= 0) {
    std::fprintf(stderr, "devicehost: --stream takes KHZ=FILE (a frequency in kHz and a capture), not %s\n",
                 text.c_str());
    return false;
  }
  const std::string path = text.substr(equals + 1);
  std::string reason;
  auto capture = zun::tools::ReadInput(path, reason);
  if (!capture) {
    std::fprintf(stderr, "devicehost: cannot read %s\n", reason.c_str());
    return false;
  }
  const std::size_t bytes = capture->size();
  auto stream = std::make_shared<const zun::sim::LoopedStream>(std::move(*capture));
  if (!stream->valid()) {
    std::fprintf(stderr,
                 "devicehost: %s: no transport stream to play in its %zu bytes (it needs whole packets and two "
                 "clock references of one PID)\n",
                 path.c_str(), bytes);
    return false;
  }
  options->streams.emplace_back(khz, std::move(stream));
  return true;
}

// The broadcast folder: a folder that holds a stream of at least one multiplex; false with
// the reason printed.
bool CheckBroadcastFolder(const std::string& folder, const std::vector<zun::sim::Multiplex>& multiplexes) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "devicehost: --broadcast %s: %s\n", folder.c_str(),
                 std::filesystem::exists(folder, error) ? "is not a folder" : "no such folder");
    return false;
  }
  std::string names;
  for (const zun::sim::Multiplex& multiplex : multiplexes) {
    const std::string name = zun::sim::ShippedStreamName(multiplex.frequency_khz);
    if (std::filesystem::is_regular_file(std::filesystem::path(folder) / name, error)) return true;
    if (!names.empty()) names.append(", ");
    names.append(name);
  }
  std::fprintf(stderr, "devicehost: --broadcast %s: the folder holds none of %s (mkbroadcast makes them)\n",
               folder.c_str(), names.c_str());
  return false;
}

constexpr const char* kUsage =
    "usage: devicehost [--card-type 1|2] [--microcode FILE] [--broadcast FOLDER] [--stream KHZ=FILE]... "
    "[--virtual-clock] [--parent PID]\n";

// False when the command line is refused; the reason has been printed.
bool ParseOptions(int argc, char** argv, HostOptions* host) {
  zun::devicehost::CardOptions* options = &host->card;
  auto refuse = [](const char* what, const char* argument) {
    std::fprintf(stderr, "devicehost: %s %s\n%s", what, argument, kUsage);
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--virtual-clock") == 0) {
      host->virtual_clock = true;
    } else if (std::strcmp(argv[i], "--broadcast") == 0 && has_value) {
      host->broadcast = argv[++i];
    } else if (std::strcmp(argv[i], "--stream") == 0 && has_value) {
      if (!ParseStream(argv[++i], host)) return false;
    } else if (std::strcmp(argv[i], "--parent") == 0 && has_value) {
      int pid = 0;
      const std::string_view text = argv[++i];
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
      if (error != std::errc() || end != text.data() + text.size() || pid <= 0) {
        return refuse("--parent takes the process id of the host's parent, not", argv[i]);
      }
      host->parent = pid;
    } else if (std::strcmp(argv[i], "--card-type") == 0 && has_value) {
      const std::string type = argv[++i];
      if (type != "1" && type != "2") return refuse("--card-type takes 1 or 2, not", argv[i]);
      options->card_type = type == "1" ? 1 : 2;
    } else if (std::strcmp(argv[i], "--microcode") == 0 && has_value) {
      if (!ReadMicrocodeWords(argv[++i], &options->microcode)) {
        std::fprintf(stderr, "devicehost: no microcode in %s\n", argv[i]);
        return false;
      }
    } else {
      return refuse("unknown option, or an option without its value:", argv[i]);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The host runs a thread for each peer, many of them short-lived, and they allocate
  // little. The allocator would give each thread running beside others an arena of its
  // own, 64 MB of address space each (up to eight a core) that is never given back; two
  // keep the host's address space flat however many peers come and go.
  mallopt(M_ARENA_MAX, 2);
  HostOptions options;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!ParseOptions(argc, argv, &options)) return 2;
  // The kernel ends the host (SIGTERM, which it answers as a stop) when its parent ends; a
  // parent gone before the host asked for that has left the host to another.
  if (options.parent > 0 && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != options.parent)) {
    std::fprintf(stderr, "devicehost: --parent %d: that process has ended\n", static_cast<int>(options.parent));
    return 1;
  }
  zun::win::VirtualClock virtual_clock;
  std::unique_ptr<zun::win::ScopedClock> scoped_clock;
  if (options.virtual_clock) scoped_clock = std::make_unique<zun::win::ScopedClock>(virtual_clock);
  zun::devicehost::SimulatedCard card(options.card);
  if (options.broadcast != "none") {
    std::vector<zun::sim::Multiplex> multiplexes = card.transmitter().Multiplexes();
    if (!CheckBroadcastFolder(options.broadcast, multiplexes)) return 2;
    std::string error;
    if (!zun::sim::LoadStreams(multiplexes, options.broadcast, &error)) {
      std::fprintf(stderr, "devicehost: %s\n", error.c_str());
      return 2;
    }
    for (const zun::sim::Multiplex& loaded : multiplexes) {
      card.transmitter().Find(loaded.frequency_khz)->stream = loaded.stream;
    }
  }
  for (auto& [khz, stream] : options.streams) {
    zun::sim::Multiplex* multiplex = card.transmitter().Find(khz);
    if (multiplex == nullptr) {
      std::fprintf(stderr, "devicehost: no multiplex on %d kHz\n", khz);
      return 2;
    }
    multiplex->stream = stream;
  }
  const NTSTATUS status = card.Start();
  if (!NT_SUCCESS(status)) {
    std::fprintf(stderr, "devicehost: the capture driver did not start (status 0x%08X)\n",
                 static_cast<unsigned>(status));
    return 1;
  }
  zun::devicehost::Server server(card, zun::ks::DeviceHostSocketPath(), zun::ks::DeviceHostControlPath(),
                                 zun::ks::DeviceHostStreamPath());
  std::string error;
  if (!server.Listen(&error)) {
    std::fprintf(stderr, "devicehost: %s\n", error.c_str());
    return 1;
  }
  // The analog capture streams, in lockstep with their readers on a virtual clock.
  auto capture =
      std::make_unique<zun::devicehost::CaptureService>(card, zun::ks::DeviceHostCapturePath(), options.virtual_clock);
  if (!capture->Listen(&error)) {
    std::fprintf(stderr, "devicehost: %s\n", error.c_str());
    return 1;
  }
  g_server = &server;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  server.Run();
  g_server = nullptr;
  capture.reset();
  card.Stop();
  return 0;
}
