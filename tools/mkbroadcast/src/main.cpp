// mkbroadcast: makes the shipped broadcast from the shipped video and audio.
//
//   mkbroadcast --video FILE.m2v --audio FILE.mp2 --out FOLDER
//
// Writes one pass of each shipped multiplex to FOLDER/<frequency in kHz>.ts (the simulated
// transmitter plays each without end) and the channel table of their location to
// FOLDER/Chanvault.tbl, and prints a line per multiplex and service.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "mkbroadcast/channel_table.h"
#include "mkbroadcast/elementary.h"
#include "mkbroadcast/multiplex.h"
#include "mkbroadcast/shipped.h"
#include "sim/transmitter/transmitter.h"

namespace {

bool ReadFile(const std::filesystem::path& path, zun::mkbroadcast::Bytes* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
bool WriteFile(const std::filesystem::path& path, const zun::mkbroadcast::Bytes& bytes) {
  const std::filesystem::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

int Usage() {
  std::fprintf(stderr, "usage: mkbroadcast --video FILE.m2v --audio FILE.mp2 --out FOLDER\n");
  return 2;
}

int Make(int argc, char** argv) {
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
  zun::mkbroadcast::Bytes video_bytes, audio_bytes;
  if (!ReadFile(video_path, &video_bytes) || !ReadFile(audio_path, &audio_bytes)) {
    std::fprintf(stderr, "mkbroadcast: cannot read %s or %s\n", video_path.c_str(), audio_path.c_str());
    return 1;
  }
  std::string error;
  const auto video = zun::mkbroadcast::ReadVideo(video_bytes, &error);
  const auto audio = video ? zun::mkbroadcast::ReadAudio(audio_bytes, &error) : std::nullopt;
  if (!video || !audio) {
    std::fprintf(stderr, "mkbroadcast: %s\n", error.c_str());
    return 1;
  }
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  for (const zun::mkbroadcast::MultiplexPlan& plan : zun::mkbroadcast::ShippedPlans()) {
    const auto stream = zun::mkbroadcast::BuildMultiplex(plan, *video, *audio, &error);
    const std::filesystem::path path = folder / zun::sim::ShippedStreamName(plan.frequency_khz);
    if (!stream) {
      std::fprintf(stderr, "mkbroadcast: %d kHz: %s\n", plan.frequency_khz, error.c_str());
      return 1;
    }
    if (!WriteFile(path, *stream)) {
      std::fprintf(stderr, "mkbroadcast: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%d kHz: %zu packets, %.2f Mbit/s\n", plan.frequency_khz, stream->size() / 188, plan.bit_rate / 1e6);
    for (const auto& service : plan.services) std::printf("  %u %s\n", service.service_id, service.name.c_str());
  }
  if (!zun::mkbroadcast::WriteShippedChannelTable(folder / "Chanvault.tbl")) {
    std::fprintf(stderr, "mkbroadcast: cannot write the channel table in %s\n", folder.c_str());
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
