// A second process for the tests of named objects and process start. It creates or opens
// an object, reports through a named "ready" event and then waits to be killed:
//   object_holder mutex|own|event|set-event|value NAME READY_EVENT
//   object_holder exit CODE
// With ZUN_HOLDER_RECORD set it only writes its arguments to that file, one per line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "win/sync.h"

namespace {

[[noreturn]] void ReportReadyAndWait(const char* ready_name) {
  HANDLE ready = OpenEvent(EVENT_MODIFY_STATE, FALSE, ready_name);
  if (ready == nullptr || !SetEvent(ready)) std::_Exit(3);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* record = std::getenv("ZUN_HOLDER_RECORD")) {
    // Written aside and renamed, so a reader never sees half of it.
    const std::string partial = std::string(record) + ".partial";
    {
      std::ofstream out(partial);
      for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    }
    return std::rename(partial.c_str(), record) == 0 ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "exit") return std::atoi(argv[2]);
  if (argc != 4) return 2;
  const std::string command = argv[1];
  const char* name = argv[2];
  if (command == "mutex" || command == "own") {
    if (CreateMutex(nullptr, command == "own", name) == nullptr) return 1;
  } else if (command == "event") {
    if (CreateEvent(nullptr, TRUE, TRUE, name) == nullptr) return 1;
  } else if (command == "set-event") {
    HANDLE event = OpenEvent(EVENT_MODIFY_STATE, FALSE, name);
    if (event == nullptr || !SetEvent(event)) return 1;
  } else if (command == "value") {
    static zun::win::SharedInstanceValue value(name);
    value.Store(1);
  } else {
    return 2;
  }
  ReportReadyAndWait(argv[3]);
}
