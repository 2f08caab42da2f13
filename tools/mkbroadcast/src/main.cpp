// mkbroadcast: makes the shipped broadcast from the shipped video and audio.
//
//   mkbroadcast --video FILE.m2v --audio FILE.mp2 --out FOLDER
//
// Writes one pass of each shipped multiplex to FOLDER/<frequency in kHz>.ts (the simulated
// transmitter plays each without end) and the channel table of their location to
// FOLDER/Chanvault.tbl with its group file FOLDER/GroupTable.lst, and prints a line per
// multiplex and service.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "mkbroadcast/channel_table.h"
#include "mkbroadcast/elementary.h"
#include "mkbroadcast/multiplex.h"
#include "mkbroadcast/shipped.h"
#include "sim/transmitter/transmitter.h"
#include "tools/tool_io.h"

namespace {

// Written beside the target and renamed over it, so a reader never sees half a file;
// false with `reason` when it could not be written.
bool WriteFile(const std::filesystem::path& path, const zun::mkbroadcast::Bytes& bytes, std::string& reason) {
  zun::tools::OutputFile out;
  if (!out.Open(path.string(), reason)) return false;
  // A failed write (a full disk) is told by the commit, which names the file and the cause
  // and removes the temporary file.
  out.Write(bytes.data(), bytes.size());
  return out.Commit(reason);
}

constexpr const char* kUsage = "usage: mkbroadcast --video FILE.m2v --audio FILE.mp2 --out FOLDER\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Make(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::filesystem::path video_path, audio_path, folder;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--video") == 0) {
      video_path = argv[i + 1];
    } else if (std::strcmp(argv[i], "--audio") == 0) {
      audio_path = argv[i + 1];
    } else if (std::strcmp(argv[i], "--out") == 0) {
      folder = argv[i + 1];
    } else {
      return Usage();
    }
  }
  if (argc % 2 == 0 || video_path.empty() || audio_path.empty() || folder.empty()) return Usage();
  std::string error;
  const auto video_bytes = zun::tools::ReadInput(video_path, error);
  const auto audio_bytes = video_bytes ? zun::tools::ReadInput(audio_path, error) : std::nullopt;
  if (!video_bytes || !audio_bytes) {
    std::fprintf(stderr, "mkbroadcast: cannot read %s\n", error.c_str());
    return 1;
  }
  const auto video = zun::mkbroadcast::ReadVideo(*video_bytes, &error);
  if (!video) {
    std::fprintf(stderr, "mkbroadcast: %s: %s\n", video_path.c_str(), error.c_str());
    return 1;
  }
  const auto audio = zun::mkbroadcast::ReadAudio(*audio_bytes, &error);
  if (!audio) {
    std::fprintf(stderr, "mkbroadcast: %s: %s\n", audio_path.c_str(), error.c_str());
    return 1;
  }
  const auto pass = zun::mkbroadcast::CutToLoop(*video, *audio, &error);
  if (!pass) {
    std::fprintf(stderr, "mkbroadcast: %s with %s: %s\n", video_path.c_str(), audio_path.c_str(), error.c_str());
    return 1;
  }
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) {
    std::fprintf(stderr, "mkbroadcast: cannot make the folder %s: %s\n", folder.c_str(), made.message().c_str());
    return 1;
  }
  for (const zun::mkbroadcast::MultiplexPlan& plan : zun::mkbroadcast::ShippedPlans()) {
    const auto stream = zun::mkbroadcast::BuildMultiplex(plan, *pass, *audio, &error);
    const std::filesystem::path path = folder / zun::sim::ShippedStreamName(plan.frequency_khz);
    if (!stream) {
      std::fprintf(stderr, "mkbroadcast: %d kHz: %s\n", plan.frequency_khz, error.c_str());
      return 1;
    }
    if (!WriteFile(path, *stream, error)) {
      std::fprintf(stderr, "mkbroadcast: cannot write %s\n", error.c_str());
      return 1;
    }
    std::printf("%d kHz: %zu packets, %.2f Mbit/s\n", plan.frequency_khz, stream->size() / 188, plan.bit_rate / 1e6);
    for (const auto& service : plan.services) std::printf("  %u %s\n", service.service_id, service.name.c_str());
  }
  if (!zun::mkbroadcast::WriteShippedChannelTable(folder / "Chanvault.tbl")) {
    std::fprintf(stderr, "mkbroadcast: cannot write the channel table in %s\n", folder.c_str());
    return 1;
  }
  if (!zun::mkbroadcast::WriteShippedGroups(folder / "GroupTable.lst")) {
    std::fprintf(stderr, "mkbroadcast: cannot write the group file in %s\n", folder.c_str());
    return 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "mkbroadcast: cannot write standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Make(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "mkbroadcast: %s\n", failure.what());
    return 1;
  }
}
