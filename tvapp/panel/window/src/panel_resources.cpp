/*
 * Turns the generated runs of colour into BMP and cursor files in memory and registers them, with
 * the help menu, as US English resources of this module. Tables expands each entry through Pixels
 * and wraps it with BmpFile or CursorFile. PanelResourceModule registers the result on its first
 * call, so callers take the module handle from it before they load a picture by id. AudioIcon only
 * chooses ids and touches no picture.
 */
#include "panel/panel_resources.h"

#include <cstdint>
#include <vector>

#include "panel_resource_data.h"
#include "win/module.h"

namespace zun::panel {
namespace {

// Low byte first, as both file formats need: 0x1234 goes out as 34 12. Bits above the low 16 are
// dropped.
void Word(std::vector<BYTE>& out, unsigned value) {
  out.push_back(static_cast<BYTE>(value));
  out.push_back(static_cast<BYTE>(value >> 8));
}

void Dword(std::vector<BYTE>& out, std::uint32_t value) {
  Word(out, value & 0xFFFF);
  Word(out, value >> 16);
}

// The picture's pixels top-down as 0x00RRGGBB.
std::vector<std::uint32_t> Pixels(const SkinBitmapData& data) {
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(data.width) * data.height);
  for (std::size_t run = 0; run < data.run_count; ++run)
    pixels.insert(pixels.end(), data.runs[run].count, data.runs[run].colour);
  // Runs that fall short are filled up with black and surplus pixels are cut, so the callers can
  // index the full width times height.
  pixels.resize(static_cast<std::size_t>(data.width) * data.height, 0);
  return pixels;
}

constexpr std::uint32_t kInfoHeaderSize = 40;

void InfoHeader(std::vector<BYTE>& out, int width, int height, int bits) {
  Dword(out, kInfoHeaderSize);
  Dword(out, static_cast<std::uint32_t>(width));
  Dword(out, static_cast<std::uint32_t>(height));  // positive: bottom-up
  Word(out, 1);
  Word(out, static_cast<unsigned>(bits));
  // Six zero fields: no compression, then image size, resolution and palette counts left at their
  // defaults.
  for (int i = 0; i < 6; ++i) Dword(out, 0);
}

// A 24-bit BMP file of the picture.
std::vector<BYTE> BmpFile(const SkinBitmapData& data) {
  const std::vector<std::uint32_t> pixels = Pixels(data);
  // Each BMP row is padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
  const std::uint32_t row_bytes = (static_cast<std::uint32_t>(data.width) * 3 + 3) & ~3U;
  constexpr std::uint32_t kFileHeaderSize = 14;
  const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize;
  std::vector<BYTE> file;
  file.push_back('B');
  file.push_back('M');
  Dword(file, offset + row_bytes * static_cast<std::uint32_t>(data.height));
  Dword(file, 0);
  Dword(file, offset);
  InfoHeader(file, data.width, data.height, 24);
  for (int y = data.height - 1; y >= 0; --y) {
    const std::size_t start = file.size();
    for (int x = 0; x < data.width; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * data.width + x];
      // The low byte of 0x00RRGGBB is blue, so the bytes go out as blue, green, red.
      file.push_back(static_cast<BYTE>(p));
      file.push_back(static_cast<BYTE>(p >> 8));
      file.push_back(static_cast<BYTE>(p >> 16));
    }
    file.resize(start + row_bytes, 0);
  }
  return file;
}

// A cursor file of one 32-bit picture with its AND mask; the transparent colour becomes
// transparent.
std::vector<BYTE> CursorFile(const SkinBitmapData& data, int hot_x, int hot_y, std::uint32_t transparent) {
  const std::vector<std::uint32_t> pixels = Pixels(data);
  // One bit per pixel, rounded up to whole 32-bit words: 32 pixels take 4 bytes, 33 take 8.
  const std::uint32_t mask_row = ((static_cast<std::uint32_t>(data.width) + 31) / 32) * 4;
  const std::uint32_t picture_size =
      kInfoHeaderSize + static_cast<std::uint32_t>(data.width * data.height * 4) + mask_row * data.height;
  std::vector<BYTE> file;
  Word(file, 0);  // the directory: reserved, type (cursor), count
  Word(file, 2);
  Word(file, 1);
  file.push_back(static_cast<BYTE>(data.width));  // the entry
  file.push_back(static_cast<BYTE>(data.height));
  file.push_back(0);
  file.push_back(0);
  // A cursor's directory entry holds the hot spot where an icon's holds planes and bit count.
  Word(file, static_cast<unsigned>(hot_x));
  Word(file, static_cast<unsigned>(hot_y));
  Dword(file, picture_size);
  // The picture follows this field directly: 18 bytes are written so far and the field adds 4,
  // which gives offset 22.
  Dword(file, static_cast<std::uint32_t>(file.size() + 4));
  InfoHeader(file, data.width, 2 * data.height, 32);  // colours and mask
  for (int y = data.height - 1; y >= 0; --y) {
    for (int x = 0; x < data.width; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * data.width + x];
      const bool clear = p == transparent;
      file.push_back(clear ? 0 : static_cast<BYTE>(p));
      file.push_back(clear ? 0 : static_cast<BYTE>(p >> 8));
      file.push_back(clear ? 0 : static_cast<BYTE>(p >> 16));
      file.push_back(clear ? 0 : 0xFF);
    }
  }
  for (int y = data.height - 1; y >= 0; --y) {
    std::vector<BYTE> row(mask_row, 0);
    for (int x = 0; x < data.width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. A set bit keeps the
      // screen's pixel, matching the zero colour and alpha written above.
      if (pixels[static_cast<std::size_t>(y) * data.width + x] == transparent) row[x / 8] |= 0x80 >> (x % 8);
    }
    file.insert(file.end(), row.begin(), row.end());
  }
  return file;
}

std::vector<zun::ui::LanguageResources> Tables() {
  zun::ui::ResourceTable table;
  for (int i = 0; i < kPanelResourceCount; ++i) {
    const SkinBitmapData& data = kPanelResources[i];
    if (data.id == kPanelCursorId) {
      table.cursors.emplace_back(data.id, CursorFile(data, kPanelCursorHotX, kPanelCursorHotY, kPanelTransparent));
    } else {
      table.bitmaps.emplace_back(data.id, BmpFile(data));
    }
  }
  table.menus = {
      {kMenuHelp,
       {{"Help && About", 0, 0, {{"&About", kMenuAbout}, {"", 0}, {"&DVB-T Help \t F1", kMenuHelpManual}}}}}};
  return {{LANG_ENGLISH_US, std::move(table)}};
}

}  // namespace

HMODULE PanelResourceModule() {
  // A function-local static, so the tables are built once however often this is called, and the
  // registrar lives until the program ends.
  static const zun::ui::ResourceRegistrar registrar(zun::win::ThisModule(), Tables());
  return zun::win::ThisModule();
}

// Each pair is the mask, then the picture. Muted, state 3 and unknown states share 178 and 179; an
// unknown state that isn't muted gives zeros, for no icon.
AudioIconIds AudioIcon(int audio_state, bool muted) {
  switch (audio_state) {
    case 0:
      return muted ? AudioIconIds{182, 183} : AudioIconIds{180, 181};
    case 1:
      return muted ? AudioIconIds{186, 187} : AudioIconIds{184, 185};
    case 3:
      return muted ? AudioIconIds{178, 179} : AudioIconIds{188, 177};
    default:
      return muted ? AudioIconIds{178, 179} : AudioIconIds{0, 0};
  }
}

}  // namespace zun::panel
