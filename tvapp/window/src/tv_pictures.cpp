/*
 * Turns the run-length pictures of kTvPictures into 24-bit BMP files in memory and registers them
 * as bitmap resources of this module, so that they can be loaded by number like linked resources.
 */
#include "tv_pictures.h"

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bmp_file.h"
#include "tv_picture_data.h"
#include "win/module.h"

namespace zun::tvwindow {
namespace {

// A 24-bit BMP file of the generated picture.
std::vector<BYTE> BmpOf(const SkinBitmapData& data) {
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(data.width) * data.height);
  for (std::size_t run = 0; run < data.run_count; ++run) {
    pixels.insert(pixels.end(), data.runs[run].count, data.runs[run].colour);
  }
  // Runs that cover too few pixels are filled up with 0 and surplus pixels are cut, so the row
  // reads below stay inside the buffer.
  pixels.resize(static_cast<std::size_t>(data.width) * data.height, 0);
  const auto width = static_cast<std::uint32_t>(data.width);
  const auto height = static_cast<std::uint32_t>(data.height);
  const std::string file = zun::imaging::EncodeBmp24(width, height, [&](std::uint32_t line, std::uint8_t* row) {
    const std::uint32_t* source = pixels.data() + static_cast<std::size_t>(height - 1 - line) * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(source[x]);
      row[3 * x + 1] = static_cast<std::uint8_t>(source[x] >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(source[x] >> 16);
    }
  });
  return std::vector<BYTE>(file.begin(), file.end());
}

std::vector<zun::ui::LanguageResources> Tables() {
  zun::ui::ResourceTable table;
  for (int i = 0; i < kTvPictureCount; ++i) {
    table.bitmaps.emplace_back(static_cast<UINT>(kTvPictures[i].id), BmpOf(kTvPictures[i]));
  }
  return {{LANG_ENGLISH_US, std::move(table)}};
}

}  // namespace

HMODULE TvPictureModule() {
  // The static registrar makes the pictures once, on the first call.
  static const zun::ui::ResourceRegistrar registrar(zun::win::ThisModule(), Tables());
  return zun::win::ThisModule();
}

}  // namespace zun::tvwindow
