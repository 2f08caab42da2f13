// devicehost: runs the capture driver on the simulated card and serves its property
// requests and the card's control commands until it is told to stop (SIGTERM, SIGINT or
// the "quit" command). Prints "ready" once both sockets accept connections.
//
//   devicehost [--card-type 1|2] [--microcode FILE]
//
// The card carries the front end of card type 2 unless told otherwise. A type-1 card's
// demodulator runs the microcode of FILE (the demodulator microcode file the programs
// load); without it no upload runs.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "devicehost/card.h"
#include "devicehost/server.h"
#include "ks/device_host.h"
#include "tunelink/type1/microcode.h"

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

bool ParseOptions(int argc, char** argv, zun::devicehost::CardOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--card-type") == 0 && has_value) {
      const std::string type = argv[++i];
      if (type != "1" && type != "2") return false;
      options->card_type = type == "1" ? 1 : 2;
    } else if (std::strcmp(argv[i], "--microcode") == 0 && has_value) {
      if (!ReadMicrocodeWords(argv[++i], &options->microcode)) {
        std::fprintf(stderr, "devicehost: no microcode in %s\n", argv[i]);
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  zun::devicehost::CardOptions options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: devicehost [--card-type 1|2] [--microcode FILE]\n");
    return 2;
  }
  zun::devicehost::SimulatedCard card(options);
  const NTSTATUS status = card.Start();
  if (!NT_SUCCESS(status)) {
    std::fprintf(stderr, "devicehost: the capture driver did not start (status 0x%08X)\n",
                 static_cast<unsigned>(status));
    return 1;
  }
  zun::devicehost::Server server(card, zun::ks::DeviceHostSocketPath(), zun::ks::DeviceHostControlPath());
  std::string error;
  if (!server.Listen(&error)) {
    std::fprintf(stderr, "devicehost: %s\n", error.c_str());
    return 1;
  }
  g_server = &server;
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  server.Run();
  g_server = nullptr;
  card.Stop();
  return 0;
}
