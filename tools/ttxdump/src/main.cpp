// ttxdump FILE [--page N]: runs the teletext slicer in a graph behind the demultiplexer
// (the stream scanned first, then played with the first program that carries teletext
// selected), then prints the received pages, or the rows of page N (hexadecimal page
// form, e.g. 100 or 8A0) as text.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/ptr.h"
#include "demux/demux.h"
#include "demux_graph.h"
#include "pid_reader.h"
#include "teletext/slicer_filter.h"

namespace {

constexpr DWORD kEndOfStreamWaitMs = 600000;

int Usage() {
  std::fprintf(stderr, "usage: ttxdump FILE [--page N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return Usage();
  int page = -1;
  if (argc == 4) {
    if (std::string(argv[2]) != "--page") return Usage();
    page = static_cast<int>(std::strtol(argv[3], nullptr, 16));
    if (page >= 0x800 && page <= 0x8FF) page -= 0x800;  // magazine 8 is held as 0
    if (page < 0 || page > 0x7FF) return Usage();
  }
  const auto stream = zun::tools::ReadWholeFile(argv[1]);
  if (!stream) {
    std::fprintf(stderr, "ttxdump: cannot read %s\n", argv[1]);
    return 1;
  }
  const zun::tsdemux::ScanResult scan = zun::tsdemux::ScanPrograms(*stream);
  int index = 0;
  for (const DemuxProgram& program : scan.programs) {
    if (program.teletextPid != 0) {
      index = program.index;
      break;
    }
  }

  auto* slicer = new zun::teletext::CSlicerFilter(nullptr);
  slicer->AddRef();
  if (index != 0) {
    bool ended = false;
    const bool played = zun::tsdemux::PlayBehindDemux(
        *stream, scan.programs, index, zun::demux::kTeletextPinName, slicer, L"Quillorex Teletext Filter", L"VBI",
        [&] { ended = slicer->WaitForEndOfStream(kEndOfStreamWaitMs); });
    if (!played || !ended) {
      std::fprintf(stderr, "ttxdump: the graph could not be built\n");
      slicer->Release();
      return 1;
    }
  }

  int result = 0;
  if (page < 0) {
    for (int stored : slicer->StoredPages()) std::printf("%03X\n", stored < 0x100 ? stored + 0x800 : stored);
  } else {
    const auto rows = slicer->PageText(page, -1);
    if (rows.empty()) {
      std::fprintf(stderr, "ttxdump: page %03X was not received\n", page < 0x100 ? page + 0x800 : page);
      result = 1;
    }
    for (std::string row : rows) {
      for (char& c : row) c = static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E ? ' ' : c;
      std::printf("%s\n", row.c_str());
    }
  }
  slicer->Release();
  return result;
}
