// Loading a folder of 1,000 pictures to the first screen of thumbnails (the folder listed
// with every thumbnail, and the first 800 x 600 of the grid painted): cold, with an empty
// thumbnail cache, and again with the cache the first load wrote.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "album/folder_items.h"
#include "album/pic_painter.h"
#include "album/thumbnail_cache.h"
#include "imaging/imaging.h"
#include "ui/gdi.h"
#include "win/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 1000;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The folder of 1,000 JPEG pictures of 640 x 480, made once.
const fs::path& PictureFolder() {
  static const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() / ("zun-album-bench-" + std::to_string(::getpid()));
    fs::create_directories(path);
    ImageDescriptor image{};
    allocimage(&image, kWidth, kHeight, 24);
    for (int i = 0; i < kPictures; ++i) {
      for (int y = 0; y < kHeight; ++y) {
        BYTE* row = image.buffer + static_cast<std::size_t>(y) * image.bytes_per_row;
        for (int x = 0; x < kWidth; ++x) {
          row[3 * x] = static_cast<BYTE>(x + i);
          row[3 * x + 1] = static_cast<BYTE>(y * 2 + i);
          row[3 * x + 2] = static_cast<BYTE>((x ^ y) + 3 * i);
        }
      }
      const std::string name = (path / ("picture" + std::to_string(i) + ".jpg")).string();
      savejpg(name.c_str(), &image, 85);
    }
    freeimage(&image);
    return path;
  }();
  return folder;
}

void LoadToFirstScreen(benchmark::State& state, bool cached) {
  const fs::path folder = PictureFolder();
  const std::string windows = zun::win::WindowsPath(folder) + "/";
  const fs::path cache_folder = folder.parent_path() / (folder.filename().string() + "-cache");
  fs::create_directories(cache_folder);
  HDC screen = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 800, 600);
  SelectObject(screen, bitmap);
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
    list.LoadFolder(windows, nullptr, nullptr);
    painter.PaintGrid(screen, RECT{0, 0, 800, 600}, 0);
    benchmark::DoNotOptimize(list.Contents());
  }
  DeleteObject(bitmap);
  DeleteDC(screen);
}

void BM_FirstScreenCold(benchmark::State& state) { LoadToFirstScreen(state, false); }
void BM_FirstScreenCached(benchmark::State& state) { LoadToFirstScreen(state, true); }

BENCHMARK(BM_FirstScreenCold)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstScreenCached)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(PictureFolder(), ec);
  fs::remove_all(PictureFolder().parent_path() / (PictureFolder().filename().string() + "-cache"), ec);
  return 0;
}
