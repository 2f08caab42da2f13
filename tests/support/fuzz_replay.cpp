// Replays a fuzz target without libFuzzer: every file of the corpus arguments (files or
// folders), then a fixed-seed batch of random inputs and of byte-level mutations of the
// corpus. Used when the build is not a clang fuzz build, so the targets still run under
// the sanitizers in every test run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void Run(const Bytes& input) {
  // Hand over an exact-size heap copy so the sanitizers see every read past the end.
  auto copy = std::make_unique<uint8_t[]>(std::max<size_t>(input.size(), 1));
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

void Collect(const fs::path& path, std::vector<Bytes>& corpus) {
  if (fs::is_directory(path)) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(path))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) Collect(file, corpus);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fuzz replay: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Mutate(Bytes input, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 4);
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits; ++i) {
    const size_t at = input.empty() ? 0 : rng() % input.size();
    switch (kind(rng)) {
      case 0:
        if (!input.empty()) input[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!input.empty()) input[at] = static_cast<uint8_t>(rng());
        break;
      case 2:
        input.resize(at);
        break;
      case 3:
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng()));
        break;
      default:
        if (!input.empty()) input[at] = (rng() & 1) ? 0xFF : 0x00;
        break;
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Bytes> corpus;
  for (int i = 1; i < argc; ++i) Collect(argv[i], corpus);

  for (const auto& input : corpus) Run(input);

  std::mt19937 rng(20261214);
  const int rounds = std::getenv("ZUN_FUZZ_ROUNDS") ? std::atoi(std::getenv("ZUN_FUZZ_ROUNDS")) : 2000;
  for (int round = 0; round < rounds; ++round) {
    if (!corpus.empty() && (round % 4) != 0) {
      Run(Mutate(corpus[rng() % corpus.size()], rng));
    } else {
      Bytes random(rng() % 4096);
      for (auto& byte : random) byte = static_cast<uint8_t>(rng());
      Run(random);
    }
  }
  std::printf("fuzz replay: %zu corpus inputs, %d generated inputs, no fault\n", corpus.size(), rounds);
  return 0;
}
