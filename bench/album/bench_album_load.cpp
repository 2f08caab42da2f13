// Loading folders in the album to the first screen of thumbnails (the folder listed with
// every thumbnail, and the first 800 x 600 of the grid painted):
// - 20 camera-sized JPEG pictures of 4000 x 3000 with an empty thumbnail cache, beside a
//   plain decode of the same 20 files with libjpeg-turbo, whole and at an eighth of each
//   side (the decoder's smallest scaled size);
// - 500 small pictures (640 x 480 JPEG), with an empty cache and with the cache the first
//   load wrote.
// Each load also reports when the first thumbnail was there (counter first_ms). The run is
// on one thread; run it under `taskset -c 0` to hold it to one core. A smoke run
// ($ZUN_BENCH_SMOKE) loads 2 large and 20 small pictures once.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "album/folder_items.h"
#include "album/pic_painter.h"
#include "album/thumbnail_cache.h"
#include "bench/process.h"
#include "imaging/imaging.h"
#include "ui/gdi.h"
#include "win/paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLargeWidth = 4000;
constexpr int kLargeHeight = 3000;
constexpr int kSmallWidth = 640;
constexpr int kSmallHeight = 480;
constexpr int kQuality = 90;

int LargeCount() {
  return zun::bench::SmokeRun() ? 2 : 20;
}
int SmallCount() {
  return zun::bench::SmokeRun() ? 20 : 500;
}

fs::path Scratch() {
  static const fs::path path = fs::temp_directory_path() / ("zun-album-bench-" + std::to_string(::getpid()));
  return path;
}

// A picture with gradients, edges and grain, so its JPEG holds as much detail as a
// photograph's, written `count` times into `folder`.
fs::path MakeFolder(const std::string& name, int width, int height, int count) {
  const fs::path folder = Scratch() / name;
  fs::create_directories(folder);
  ImageDescriptor image{};
  if (allocimage(&image, width, height, 24) != IMAGE_OK) return folder;
  std::uint32_t seed = 7;
  for (int y = 0; y < height; ++y) {
    BYTE* row = image.buffer + static_cast<std::size_t>(y) * image.bytes_per_row;
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) & 31) - 16;
      const int tile = ((x / 37 + y / 29) % 3) * 60;
      row[3 * x] = static_cast<BYTE>(std::clamp(255 * x / width + grain, 0, 255));
      row[3 * x + 1] = static_cast<BYTE>(std::clamp(255 * y / height + tile / 2 + grain, 0, 255));
      row[3 * x + 2] = static_cast<BYTE>(std::clamp(tile + (x ^ y) % 64 + grain, 0, 255));
    }
  }
  const fs::path first = folder / "picture0000.jpg";
  savejpg(first.c_str(), &image, kQuality);
  freeimage(&image);
  for (int i = 1; i < count; ++i) {
    char name_buffer[32];
    std::snprintf(name_buffer, sizeof name_buffer, "picture%04d.jpg", i);
    fs::copy_file(first, folder / name_buffer, fs::copy_options::overwrite_existing);
  }
  return folder;
}

const fs::path& LargeFolder() {
  static const fs::path folder = MakeFolder("large", kLargeWidth, kLargeHeight, LargeCount());
  return folder;
}

const fs::path& SmallFolder() {
  static const fs::path folder = MakeFolder("small", kSmallWidth, kSmallHeight, SmallCount());
  return folder;
}

// Loads `folder` to the first screen; the cache is emptied first unless `cached`.
void LoadToFirstScreen(benchmark::State& state, const fs::path& folder, bool cached) {
  const std::string windows = zun::win::WindowsPath(folder) + "/";
  const fs::path cache_folder = Scratch() / (folder.filename().string() + "-cache");
  fs::create_directories(cache_folder);
  HDC screen = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 800, 600);
  SelectObject(screen, bitmap);
  double first_total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!cached) {
      fs::remove(cache_folder / "Image.idx");
      fs::remove(cache_folder / "Image.dat");
    }
    zun::album::ThumbnailCache cache;
    cache.Open(cache_folder / "Image.idx", cache_folder / "Image.dat");
    if (cached && fs::file_size(cache_folder / "Image.idx") == 0) {
      std::vector<std::string> warm_selection;
      zun::album::CFolderItemList warm(&cache, warm_selection);
      warm.LoadFolder(windows, nullptr, nullptr);
    }
    std::vector<std::string> selected;
    zun::album::CFolderItemList list(&cache, selected);
    zun::album::CPicPainter painter(list, nullptr);
    state.ResumeTiming();
    const auto start = Clock::now();
    double first = -1;
    list.LoadFolder(windows, nullptr, [&] {
      const zun::album::FolderContents* contents = list.Contents();
      if (first < 0 && contents != nullptr && contents->ItemCount() > contents->folder_count) {
        first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
    });
    painter.PaintGrid(screen, RECT{0, 0, 800, 600}, 0);
    benchmark::DoNotOptimize(list.Contents());
    first_total += first;
  }
  state.counters["first_ms"] = first_total / static_cast<double>(state.iterations());
  state.counters["pictures"] =
      static_cast<double>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  DeleteObject(bitmap);
  DeleteDC(screen);
}

// libjpeg-turbo on its own: every file of the folder read and decoded to 24-bit rows, at
// `eighths` / 8 of each side.
void PlainDecode(benchmark::State& state, const fs::path& folder, unsigned eighths) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::vector<unsigned char> row;
  for (auto _ : state) {
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      jpeg_decompress_struct info{};
      jpeg_error_mgr errors{};
      info.err = jpeg_std_error(&errors);
      jpeg_create_decompress(&info);
      jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
      jpeg_read_header(&info, TRUE);
      info.out_color_space = JCS_EXT_BGR;
      info.scale_num = eighths;
      info.scale_denom = 8;
      jpeg_start_decompress(&info);
      row.resize(static_cast<std::size_t>(info.output_width) * 3);
      while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
      }
      jpeg_finish_decompress(&info);
      jpeg_destroy_decompress(&info);
      benchmark::DoNotOptimize(row.data());
    }
  }
  state.counters["pictures"] = static_cast<double>(files.size());
}

void BM_LargeJpegsCold(benchmark::State& state) {
  LoadToFirstScreen(state, LargeFolder(), false);
}
void BM_LargeJpegsPlainDecode(benchmark::State& state) {
  PlainDecode(state, LargeFolder(), 8);
}
void BM_LargeJpegsPlainDecodeEighth(benchmark::State& state) {
  PlainDecode(state, LargeFolder(), 1);
}
void BM_SmallPicturesCold(benchmark::State& state) {
  LoadToFirstScreen(state, SmallFolder(), false);
}
void BM_SmallPicturesCached(benchmark::State& state) {
  LoadToFirstScreen(state, SmallFolder(), true);
}

int Rounds(int full) {
  return zun::bench::SmokeRun() ? 1 : full;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  struct Entry {
    const char* name;
    void (*run)(benchmark::State&);
  };
  for (const Entry& entry : {Entry{"album_load/large_jpegs_cold", BM_LargeJpegsCold},
                             Entry{"libjpeg/large_jpegs_whole", BM_LargeJpegsPlainDecode},
                             Entry{"libjpeg/large_jpegs_eighth", BM_LargeJpegsPlainDecodeEighth},
                             Entry{"album_load/small_pictures_cold", BM_SmallPicturesCold},
                             Entry{"album_load/small_pictures_cached", BM_SmallPicturesCached}}) {
    benchmark::RegisterBenchmark(entry.name, entry.run)->Unit(benchmark::kMillisecond)->Iterations(Rounds(3));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Scratch(), ec);
  return 0;
}
