// A generated skin: ZunLoadBitmap makes the bitmap of an id from the skin's data with the
// host's drawing calls, so the bitmap belongs to the caller and outlives the skin.
#include <cstring>

#include "tvcore/skin/skin_data.h"
#include "ui/gdi.h"

extern "C" [[gnu::visibility("default")]] HBITMAP ZunLoadBitmap(int id) {
  for (int index = 0; index < kSkinBitmapCount; ++index) {
    const SkinBitmapData& data = kSkinBitmaps[index];
    if (data.id != id) continue;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = data.width;
    info.bmiHeader.biHeight = -data.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) return bitmap;
    auto* pixels = static_cast<std::uint32_t*>(bits);
    const std::size_t total = static_cast<std::size_t>(data.width) * data.height;
    std::size_t at = 0;
    for (std::size_t run = 0; run < data.run_count && at < total; ++run) {
      for (int step = 0; step < data.runs[run].count && at < total; ++step) pixels[at++] = data.runs[run].colour;
    }
    return bitmap;
  }
  return nullptr;
}
