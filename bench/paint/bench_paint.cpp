// Time per picture of painting video-sized pictures into a 1920x1080 screen, on one core:
// the window layer's StretchDIBits (32-bit top-down rows as the video renderers give them,
// 24-bit bottom-up rows as stills and the album give them; nearest-pixel and bilinear), a
// whole repaint of a 1920x1080 window that draws the picture in its WM_PAINT (through Qt's
// paint of the window), and beside them a plain QImage blit of the same picture with
// QPainter (nearest and smooth) as the reference.
//
// The process is bound to one processor, and each figure is the process's CPU time per
// picture, so threads Qt may start count too. "budget_share" is that time over the 5 ms a
// picture may take (1.0 = 5 ms; a 25 pictures-a-second stream leaves 40 ms a picture).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdint>
#include <random>
#include <vector>

#include "ui/gdi.h"
#include "ui/user.h"
#include "ui/window.h"

namespace {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr double kBudgetsPerSecond = 200.0;  // 5 ms a picture

void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  // The counter is the pictures over the pictures the budget allows in the time it took,
  // inverted: time per picture / 5 ms.
  state.counters["budget_share"] = benchmark::Counter(static_cast<double>(state.iterations()) / kBudgetsPerSecond,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A picture with some detail, as packed DIB rows of `bit_count` bits.
struct Picture {
  Picture(int width, int height, int bit_count, bool bottom_up) {
    const int stride = ((width * bit_count + 31) / 32) * 4;
    bits.resize(static_cast<std::size_t>(stride) * height);
    std::mt19937 random(5);
    for (auto& byte : bits) byte = static_cast<std::uint8_t>(random());
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = bottom_up ? height : -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bit_count);
  }
  int Draw(HDC hdc) const {
    return StretchDIBits(hdc, 0, 0, kScreenWidth, kScreenHeight, 0, 0, info.bmiHeader.biWidth,
                         std::abs(info.bmiHeader.biHeight), bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
  std::vector<std::uint8_t> bits;
  BITMAPINFO info{};
};

int ModeOf(const benchmark::State& state) {
  return state.range(3) != 0 ? HALFTONE : COLORONCOLOR;
}

// StretchDIBits into a memory context holding a screen-sized bitmap.
// Arguments: source width, height, bits per pixel (32 top-down, 24 bottom-up), bilinear.
void BM_StretchDIBits(benchmark::State& state) {
  const int bit_count = static_cast<int>(state.range(2));
  const Picture picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), bit_count, bit_count == 24);
  HDC hdc = CreateCompatibleDC(nullptr);
  HBITMAP screen = CreateCompatibleBitmap(hdc, kScreenWidth, kScreenHeight);
  HGDIOBJ previous = SelectObject(hdc, screen);
  SetStretchBltMode(hdc, ModeOf(state));
  for (auto _ : state) benchmark::DoNotOptimize(picture.Draw(hdc));
  SelectObject(hdc, previous);
  DeleteObject(screen);
  DeleteDC(hdc);
  Report(state);
}

// A full-screen window that draws the picture in its WM_PAINT.
class PictureWindow : public zun::ui::Window {
 public:
  explicit PictureWindow(const Picture& picture, int mode) : picture_(picture), mode_(mode) {}
  ~PictureWindow() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_PAINT) return Window::WindowProc(message, wParam, lParam);
    PAINTSTRUCT paint{};
    HDC hdc = BeginPaint(Handle(), &paint);
    SetStretchBltMode(hdc, mode_);
    picture_.Draw(hdc);
    EndPaint(Handle(), &paint);
    return 0;
  }

 private:
  const Picture& picture_;
  int mode_;
};

// The whole repaint as the screen gets it: Qt paints the window, which asks the procedure
// to paint (StretchDIBits into the window's surface) and shows the surface.
void BM_WindowRepaint(benchmark::State& state) {
  const Picture picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                        static_cast<int>(state.range(2)), state.range(2) == 24);
  PictureWindow window(picture, ModeOf(state));
  zun::ui::WindowParams params;
  params.title = "bench_paint";
  params.style = WS_POPUP | WS_VISIBLE;
  params.width = kScreenWidth;
  params.height = kScreenHeight;
  if (!window.Create(params)) {
    state.SkipWithError("no window");
    return;
  }
  QWidget* widget = zun::ui::WidgetOf(window.Handle());
  // Shown and exposed before the first repaint.
  QCoreApplication::processEvents();
  for (auto _ : state) widget->repaint();
  Report(state);
}

// The reference: the same picture as a QImage drawn into a screen-sized QImage by QPainter.
// Arguments: source width, height, smooth.
void BM_QImageBlit(benchmark::State& state) {
  QImage source(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), QImage::Format_RGB32);
  std::mt19937 random(5);
  for (int y = 0; y < source.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
    for (int x = 0; x < source.width(); ++x) row[x] = static_cast<QRgb>(random()) | 0xFF000000u;
  }
  QImage screen(kScreenWidth, kScreenHeight, QImage::Format_RGB32);
  const QRect target(0, 0, kScreenWidth, kScreenHeight);
  for (auto _ : state) {
    QPainter painter(&screen);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, state.range(2) != 0);
    painter.drawImage(target, source);
    painter.end();
    benchmark::DoNotOptimize(screen.constBits());
  }
  Report(state);
}

void Pictures(benchmark::internal::Benchmark* bench, bool with_depths) {
  for (const auto& size : {std::pair{720, 576}, std::pair{1920, 1080}}) {
    for (const int bits : with_depths ? std::vector<int>{32, 24} : std::vector<int>{32}) {
      for (const int bilinear : {0, 1}) bench->Args({size.first, size.second, bits, bilinear});
    }
  }
  bench->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

BENCHMARK(BM_StretchDIBits)->ArgNames({"w", "h", "bits", "bilinear"})->Apply([](auto* b) { Pictures(b, true); });
BENCHMARK(BM_WindowRepaint)->ArgNames({"w", "h", "bits", "bilinear"})->Apply([](auto* b) { Pictures(b, false); });
BENCHMARK(BM_QImageBlit)
    ->ArgNames({"w", "h", "smooth"})
    ->Args({720, 576, 0})
    ->Args({720, 576, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// The offscreen platform cannot raise windows and says so at each one shown.
void QuietAboutRaising(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QStringLiteral("does not support raise"))) return;
  qt_message_output(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  // One core: the processor this starts on.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  // Windows need a GUI application; the offscreen platform paints without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QuietAboutRaising);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
