// mkcaptures: makes the flash-and-beep captures (mkcaptures/flash_captures.h).
//
//   mkcaptures --out FOLDER
//
// Writes FOLDER/flash-multiplex.ts (the programs for 40 s) and the pieces cut from it 8 s
// in: FOLDER/flash-cut-{1.0s,1.3s,5s,30s}.ts.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "mkcaptures/flash_captures.h"
#include "tools/tool_io.h"

namespace {

// Makes one multiplex in memory, writes it whole, then writes each cut taken from that same
// buffer. Make returns the exit status: 2 for wrong arguments, 1 at the first step that fails,
// with the files already committed left in place. main turns an exception from any of these steps
// into a message and status 1.
constexpr int kMultiplexSeconds = 40;
// The longest cut ends at 8 + 30 = 38 s, inside the 40 s made; a start past 10 s needs a longer
// multiplex.
constexpr double kCutFromS = 8;
constexpr const char* kUsage = "usage: mkcaptures --out FOLDER\n";

bool WriteFile(const std::filesystem::path& path, const zun::mkcaptures::Bytes& bytes, std::string& reason) {
  zun::tools::OutputFile out;
  if (!out.Open(path.string(), reason)) return false;
  out.Write(bytes.data(), bytes.size());
  return out.Commit(reason);
}

int Make(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3 || std::strcmp(argv[1], "--out") != 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[2];
  // With an error_code the call reports failure here instead of throwing, and a folder that
  // already exists is no error.
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) {
    std::fprintf(stderr, "mkcaptures: cannot make the folder %s: %s\n", folder.c_str(), made.message().c_str());
    return 1;
  }
  std::string error;
  const auto multiplex = zun::mkcaptures::MakeFlashMultiplex(kMultiplexSeconds, &error);
  if (!multiplex) {
    std::fprintf(stderr, "mkcaptures: %s\n", error.c_str());
    return 1;
  }
  if (!WriteFile(folder / "flash-multiplex.ts", *multiplex, error)) {
    std::fprintf(stderr, "mkcaptures: cannot write %s\n", error.c_str());
    return 1;
  }
  unsigned seed = 1;
  for (const zun::mkcaptures::MadeCut& cut : zun::mkcaptures::kFlashCuts) {
    // The seed follows the cut's place in kFlashCuts (97, 194, 291 and so on), so inserting a cut
    // changes the seeds of those after it.
    if (!WriteFile(folder / cut.file, zun::mkcaptures::CutCapture(*multiplex, kCutFromS, cut.seconds, seed++ * 97),
                   error)) {
      std::fprintf(stderr, "mkcaptures: cannot write %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Make(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "mkcaptures: %s\n", failure.what());
    return 1;
  }
}
