// Frames per second of the display path for 720x576 and 1920x1080 YUY2 frames: the colour
// conversion alone (SIMD and scalar), the conversion with the paint of the frame into a
// window-sized 32-bit surface (what the default renderer does per frame), and the
// renderer's de-interlacing routines. Each benchmark reports the frames per second and
// the share of one core a 25 frames-per-second stream takes ("cpu_share_25fps").
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdint>
#include <vector>

#include "av/color_convert.h"
#include "renderer/deinterlace.h"
#include "ui/gdi.h"
#include "video_frames.h"

namespace {

constexpr double kFrameRate = 25.0;

struct Size {
  int width;
  int height;
};

Size SizeOf(const benchmark::State& state) {
  return Size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
}

void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Seconds per frame x frames per second: the share of a core the stream takes. A rate
  // counter divides its value by the time and the inversion turns that over, so the value
  // is the frames over the frame rate: time / (frames / 25) = time per frame x 25.
  state.counters["cpu_share_25fps"] = benchmark::Counter(static_cast<double>(state.iterations()) / kFrameRate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Convert(benchmark::State& state, bool simd) {
  const Size size = SizeOf(state);
  const std::vector<std::uint8_t> frame = zun::av::testing::BarsFrame(size.width, size.height, 3);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 4);
  for (auto _ : state) {
    for (int row = 0; row < size.height; ++row) {
      const std::uint8_t* source = frame.data() + static_cast<std::size_t>(row) * size.width * 2;
      std::uint8_t* target = rgb.data() + static_cast<std::size_t>(row) * size.width * 4;
      if (simd) {
        zun::av::Yuy2RowToRgb32(source, target, size.width);
      } else {
        zun::av::Yuy2RowToRgb32Scalar(source, target, size.width);
      }
    }
    benchmark::DoNotOptimize(rgb.data());
  }
  Report(state);
}

void BM_ConvertSimd(benchmark::State& state) {
  Convert(state, true);
}
void BM_ConvertScalar(benchmark::State& state) {
  Convert(state, false);
}

// Conversion and paint: the frame stretched into a surface of the same size, as the
// renderer's window paints it.
void BM_ConvertAndPaint(benchmark::State& state) {
  const Size size = SizeOf(state);
  const std::vector<std::uint8_t> frame = zun::av::testing::BarsFrame(size.width, size.height, 3);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 4);
  HDC hdc = CreateCompatibleDC(nullptr);
  BITMAPINFO target{};
  target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  target.bmiHeader.biWidth = size.width;
  target.bmiHeader.biHeight = -size.height;
  target.bmiHeader.biPlanes = 1;
  target.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(hdc, &target, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(hdc, bitmap);
  BITMAPINFO source = target;
  for (auto _ : state) {
    for (int row = 0; row < size.height; ++row) {
      zun::av::Yuy2RowToRgb32(frame.data() + static_cast<std::size_t>(row) * size.width * 2,
                              rgb.data() + static_cast<std::size_t>(row) * size.width * 4, size.width);
    }
    StretchDIBits(hdc, 0, 0, size.width, size.height, 0, 0, size.width, size.height, rgb.data(), &source,
                  DIB_RGB_COLORS, SRCCOPY);
    benchmark::DoNotOptimize(bits);
  }
  SelectObject(hdc, previous);
  DeleteObject(bitmap);
  DeleteDC(hdc);
  Report(state);
}

// The renderer's frame path work for one 720x576 frame in each de-interlace mode.
void BM_Deinterlace(benchmark::State& state) {
  constexpr int kWidth = 720;
  constexpr int kHeight = 576;
  const int mode = static_cast<int>(state.range(0));
  std::vector<std::uint8_t> previous = zun::av::testing::BarsFrame(kWidth, kHeight, 1);
  std::vector<std::uint8_t> current = zun::av::testing::BarsFrame(kWidth, kHeight, 2);
  std::vector<std::uint8_t> back(static_cast<std::size_t>(kWidth) * 2 * kHeight);
  const std::size_t stride = kWidth * 2;
  zun::renderer::LineTables tables;
  for (auto _ : state) {
    zun::renderer::FillCurrentLines(&tables, previous.data(), stride, kHeight);
    tables.previous_even = tables.current_even;
    tables.previous_odd = tables.current_odd;
    zun::renderer::FillCurrentLines(&tables, current.data(), stride, kHeight);
    const zun::renderer::BackBuffer buffer{back.data(), stride};
    if (mode == 3) {
      zun::renderer::RenderField(0, tables, kHeight / 2, stride, buffer);
      zun::renderer::RenderField(1, tables, kHeight / 2, stride, buffer);
    } else {
      zun::renderer::RenderFrame(mode, tables, kHeight, stride, buffer);
    }
    benchmark::DoNotOptimize(back.data());
  }
  Report(state);
}

BENCHMARK(BM_ConvertSimd)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertScalar)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAndPaint)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deinterlace)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The drawing surface needs a GUI application for its fonts and images.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
