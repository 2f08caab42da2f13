// devicehost: runs the capture driver on the simulated card and serves its property
// requests and the card's control commands until it is told to stop (SIGTERM, SIGINT or
// the "quit" command). Prints "ready" once both sockets accept connections.
#include <csignal>
#include <cstdio>
#include <string>

#include "devicehost/card.h"
#include "devicehost/server.h"
#include "ks/device_host.h"

namespace {

zun::devicehost::Server* g_server = nullptr;

void OnSignal(int) {
  if (g_server != nullptr) g_server->Quit();
}

}  // namespace

int main() {
  zun::devicehost::SimulatedCard card;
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
