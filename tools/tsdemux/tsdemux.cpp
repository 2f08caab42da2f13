// tsdemux: runs the demultiplexer filter in a graph on a transport-stream file.
//   tsdemux --programs FILE                          the program list
//   tsdemux --program N --video OUT --audio OUT FILE  the program's elementary streams
//   tsdemux --bench [--program N] FILE                times the demultiplexing alone
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demux_graph.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tsdemux --programs FILE\n"
               "       tsdemux --program N --video OUT --audio OUT FILE\n"
               "       tsdemux --bench [--program N] FILE\n");
  return 2;
}

std::string Language(int code) {
  if (code == 0) return "-";
  return {static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
}

void PrintPrograms(const std::vector<DemuxProgram>& programs) {
  for (const DemuxProgram& p : programs) {
    std::printf("%d program=%d name=\"%.*s\" video=%d audio=%d teletext=%d tsid=%d onid=%d scrambled=%d teletext_language=%s\n",
                p.index, p.mpegProgramNumber, static_cast<int>(strnlen(p.name, sizeof(p.name))), p.name, p.videoPid,
                p.audioPid, p.teletextPid, p.transportStreamId, p.originalNetworkId, p.scrambled,
                Language(p.teletextLanguage).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool list = false;
  bool bench = false;
  int program = 1;
  std::string video_path;
  std::string audio_path;
  std::string input;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--programs") {
      list = true;
    } else if (arg == "--bench") {
      bench = true;
    } else if (arg == "--program" && i + 1 < argc) {
      program = std::atoi(argv[++i]);
    } else if (arg == "--video" && i + 1 < argc) {
      video_path = argv[++i];
    } else if (arg == "--audio" && i + 1 < argc) {
      audio_path = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
      input = arg;
    } else {
      return Usage();
    }
  }
  if (input.empty() || (!list && !bench && video_path.empty() && audio_path.empty())) return Usage();
  std::ifstream in(input, std::ios::binary);
  std::error_code error;
  const auto size = std::filesystem::file_size(input, error);
  std::vector<std::uint8_t> stream(error ? 0 : size);
  if (!in || error || !in.read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(stream.size()))) {
    std::fprintf(stderr, "tsdemux: cannot read %s\n", input.c_str());
    return 1;
  }

  const zun::tsdemux::ScanResult scan = zun::tsdemux::ScanPrograms(stream);
  if (!scan.complete) {
    std::fprintf(stderr, "tsdemux: no complete program list in %s\n", input.c_str());
    return 1;
  }
  if (list) {
    PrintPrograms(scan.programs);
    return 0;
  }
  std::ofstream video_out;
  std::ofstream audio_out;
  if (!video_path.empty()) video_out.open(video_path, std::ios::binary | std::ios::trunc);
  if (!audio_path.empty()) audio_out.open(audio_path, std::ios::binary | std::ios::trunc);
  auto writer = [](std::ofstream& out) -> zun::tsdemux::SampleHandler {
    if (!out.is_open()) return {};
    return [&out](std::span<const std::uint8_t> bytes) {
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
  };
  const zun::tsdemux::PlayResult result =
      zun::tsdemux::PlayProgram(input, scan.programs, program, writer(video_out), writer(audio_out));
  if (!result.ok) {
    std::fprintf(stderr, "tsdemux: program %d could not be played\n", program);
    return 1;
  }
  if (bench) {
    const double megabytes = static_cast<double>(stream.size()) / 1e6;
    std::printf("demux_seconds=%.6f input_mb=%.3f mb_per_second=%.1f video_bytes=%llu audio_bytes=%llu\n",
                result.seconds, megabytes, megabytes / result.seconds,
                static_cast<unsigned long long>(result.video_bytes), static_cast<unsigned long long>(result.audio_bytes));
  }
  return 0;
}
