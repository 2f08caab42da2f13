// Panning and zooming a 12-megapixel picture in the album's viewer: each step paints the
// 800 x 600 view through the painter (the picture is read once, before the steps), at
// actual size while the pan moves 10 pixels a step, and at the zoom steps 1/2, 2x and 1/8.
// A smoke run ($ZUN_BENCH_SMOKE) takes a 1600 x 1200 picture.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "album/folder_items.h"
#include "album/pic_painter.h"
#include "bench/process.h"
#include "imaging/imaging.h"
#include "ui/gdi.h"
#include "win/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;

fs::path Scratch() {
  static const fs::path path = fs::temp_directory_path() / ("zun-album-pan-" + std::to_string(::getpid()));
  return path;
}

// A folder with one 24-bit BMP of width x height (the viewer reads it once).
fs::path PictureFolder(int width, int height) {
  const fs::path folder = Scratch();
  fs::create_directories(folder);
  ImageDescriptor image{};
  if (allocimage(&image, width, height, 24) != IMAGE_OK) return folder;
  for (int y = 0; y < height; ++y) {
    BYTE* row = image.buffer + static_cast<std::size_t>(y) * image.bytes_per_row;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<BYTE>(x);
      row[3 * x + 1] = static_cast<BYTE>(y);
      row[3 * x + 2] = static_cast<BYTE>(x ^ y);
    }
  }
  savebmp((folder / "picture.bmp").c_str(), &image, 0);
  freeimage(&image);
  return folder;
}

struct Viewer {
  std::vector<std::string> selected;
  zun::album::CFolderItemList list{nullptr, selected};
  zun::album::CPicPainter painter{list, nullptr};
  HDC screen = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kViewWidth, kViewHeight);

  Viewer() {
    const bool smoke = zun::bench::SmokeRun();
    const fs::path folder = PictureFolder(smoke ? 1600 : 4000, smoke ? 1200 : 3000);
    SelectObject(screen, bitmap);
    list.LoadFolder(zun::win::WindowsPath(folder) + "\\", nullptr, nullptr);
    if (list.Contents() != nullptr) list.Select(list.Contents()->folder_count + 1, zun::album::SelectMode::Single, 1);
  }
  ~Viewer() {
    DeleteObject(bitmap);
    DeleteDC(screen);
    std::error_code ec;
    fs::remove_all(Scratch(), ec);
  }
  // One paint of the view as the viewer makes it.
  void Paint(zun::album::ZoomCode zoom, int pan_x, int pan_y) {
    const RECT client{0, 0, kViewWidth, kViewHeight};
    painter.DrawPicture(screen, client, client, zoom, pan_x, pan_y, false, 0);
  }
};

Viewer& TheViewer() {
  static Viewer viewer;
  return viewer;
}

void BM_PanAtActualSize(benchmark::State& state) {
  Viewer& viewer = TheViewer();
  if (!viewer.painter.EnsurePicture()) {
    state.SkipWithError("the picture was not read");
    return;
  }
  int step = 0;
  for (auto _ : state) {
    // Across and back, 10 pixels a step; the painter keeps the offset and clamps it.
    const int direction = (step++ / 100) % 2 == 0 ? 10 : -10;
    viewer.Paint(zun::album::MakeZoomStep(0), direction, direction / 2);
  }
}

void BM_Zoom(benchmark::State& state) {
  Viewer& viewer = TheViewer();
  if (!viewer.painter.EnsurePicture()) {
    state.SkipWithError("the picture was not read");
    return;
  }
  const int zoom_step = static_cast<int>(state.range(0));
  int step = 0;
  for (auto _ : state) {
    const int direction = (step++ / 50) % 2 == 0 ? 10 : -10;
    viewer.Paint(zun::album::MakeZoomStep(zoom_step), direction, direction);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const bool smoke = zun::bench::SmokeRun();
  benchmark::RegisterBenchmark("album_pan/actual_size", BM_PanAtActualSize)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(smoke ? 1 : 200);
  // Zoom steps: 3 = 1/2, 5 = 2x, 1 = 1/8 (the whole picture fits).
  benchmark::RegisterBenchmark("album_pan/zoom_step", BM_Zoom)
      ->Arg(3)
      ->Arg(5)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(smoke ? 1 : 100);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
