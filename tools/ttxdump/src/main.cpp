// ttxdump FILE [--page N]: runs the teletext slicer in a graph behind a reader of the
// file's teletext PID, then prints the received pages, or the rows of page N (hexadecimal
// page form, e.g. 100 or 8A0) as text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "com/ptr.h"
#include "demux/demux.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "pid_reader.h"
#include "teletext/slicer_filter.h"

namespace {

constexpr size_t kUnitsPerSample = 16;

int Usage() {
  std::fprintf(stderr, "usage: ttxdump FILE [--page N]\n");
  return 2;
}

// The data units of every PES payload, without the data_identifier bytes: samples of whole
// units, which the slicer reads from their first byte.
std::vector<uint8_t> DataUnits(const std::vector<std::vector<uint8_t>>& payloads) {
  std::vector<uint8_t> units;
  for (const auto& payload : payloads) {
    const size_t skip = payload.size() % zun::teletext::kDataUnitSize == 0 ? 0 : 1;
    const size_t whole = (payload.size() - skip) / zun::teletext::kDataUnitSize * zun::teletext::kDataUnitSize;
    units.insert(units.end(), payload.begin() + static_cast<long>(skip), payload.begin() + static_cast<long>(skip + whole));
  }
  return units;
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
  const auto pid = zun::tools::FindTeletextPid(*stream);
  std::vector<uint8_t> units;
  if (pid) units = DataUnits(zun::tools::PesPayloadsOfPid(*stream, *pid));

  auto* slicer = new zun::teletext::CSlicerFilter(nullptr);
  slicer->AddRef();
  if (!units.empty()) {
    CFilePushSource::Options options;
    options.type.SetType(MEDIATYPE_ZunData);
    options.type.SetSubtype(MEDIASUBTYPE_ZunTeletext);
    options.sample_bytes = static_cast<LONG>(kUnitsPerSample * zun::teletext::kDataUnitSize);
    auto* source = new CFilePushSource(std::move(units), options);
    zun::com::ComPtr<IBaseFilter> source_filter(static_cast<IBaseFilter*>(source));
    zun::com::ComPtr<IGraphBuilder> graph;
    zun::com::ComPtr<IPin> out, in;
    zun::com::ComPtr<IMediaControl> control;
    if (FAILED(zun::media::CreateFilterGraph(graph.Put())) || FAILED(graph->AddFilter(source_filter.Get(), L"Source")) ||
        FAILED(graph->AddFilter(slicer, L"Quillorex Teletext Filter")) ||
        FAILED(source_filter->FindPin(L"Output", out.Put())) || FAILED(slicer->FindPin(L"VBI", in.Put())) ||
        FAILED(graph->ConnectDirect(out.Get(), in.Get(), nullptr)) ||
        FAILED(zun::com::QueryInterfaceAs(graph.Get(), control.Put())) || FAILED(control->Run())) {
      std::fprintf(stderr, "ttxdump: the graph could not be built\n");
      slicer->Release();
      return 1;
    }
    while (source->GetCounts().end_of_streams == 0) std::this_thread::yield();
    slicer->WaitIdle();
    graph->RemoveFilter(slicer);
    control->Stop();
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
