// TIFF files on libtiff, read and written in memory through client procedures. Any strip
// or tile layout and compression libtiff reads is decoded to RGBA; bilevel, palette and
// grey pictures then go back to their indices, so they load at their own depth (1, 4 or
// 8 bits) and colour pictures at 24 bits. Written uncompressed, LZW or PackBits.
#include <algorithm>
#include <cstring>
#include <map>

#include <tiffio.h>

#include "raster.h"

namespace zun::imaging {
namespace {

// The bytes libtiff reads or writes, with the position it is at.
struct MemoryFile {
  // ProbeTiff and DecodeTiff copy the caller's bytes into this string; EncodeTiff starts with it
  // empty and moves it out at the end.
  std::string data;
  // May lie past the end of the data after a seek: ReadProc then gives nothing, and WriteProc
  // grows the data to reach it.
  toff_t position = 0;
};

tsize_t ReadProc(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  // At or past the end the answer is 0 bytes, not an error. Testing this first also keeps the
  // unsigned subtraction below from wrapping.
  if (file->position >= file->data.size() || size <= 0) return 0;
  // A request that runs over the end is cut short: at position 90 of 100 bytes, a read of 20 gives
  // 10.
  const auto count = std::min<toff_t>(static_cast<toff_t>(size), file->data.size() - file->position);
  std::memcpy(buffer, file->data.data() + file->position, count);
  file->position += count;
  return static_cast<tsize_t>(count);
}

tsize_t WriteProc(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (size < 0) return -1;
  const auto end = file->position + static_cast<toff_t>(size);
  // The data only ever grows here, since libtiff seeks back to patch offsets in bytes already
  // written and what follows them must stay. A write that starts past the end leaves zeros in the
  // gap.
  if (end > file->data.size()) file->data.resize(end);
  std::memcpy(file->data.data() + file->position, buffer, static_cast<std::size_t>(size));
  file->position = end;
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = file->position;
  if (whence == SEEK_END) base = file->data.size();
  // Offsets are unsigned, so a negative step from the current position or the end arrives as a
  // huge number, and the sum wraps round to the right place.
  file->position = base + offset;
  return file->position;
}

// Nothing to release: the MemoryFile belongs to the function that opened it and outlasts
// TIFFClose, which lets EncodeTiff take its data afterwards.
int CloseProc(thandle_t) {
  return 0;
}
toff_t SizeProc(thandle_t handle) {
  return static_cast<MemoryFile*>(handle)->data.size();
}
// 0 says that the file can't be mapped, so libtiff goes through ReadProc and UnmapProc has nothing
// to undo.
int MapProc(thandle_t, tdata_t*, toff_t*) {
  return 0;
}
void UnmapProc(thandle_t, tdata_t, toff_t) {}

void QuietHandler(const char*, const char*, va_list) {}

TIFF* Open(MemoryFile* file, const char* mode) {
  // The initialiser of a static runs once, even when several threads arrive together. The handlers
  // are global to libtiff, so other users of it in the process fall silent too; here failures show
  // only in return values.
  static const bool quiet = [] {
    TIFFSetErrorHandler(QuietHandler);
    TIFFSetWarningHandler(QuietHandler);
    return true;
  }();
  (void)quiet;
  return TIFFClientOpen("memory", mode, file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc);
}

struct TiffLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits_per_sample = 1;
  std::uint16_t samples = 1;
  // Stays at this value when the file has no photometric tag, since ReadLayout asks for that tag
  // without a default.
  std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  std::uint16_t compression = COMPRESSION_NONE;
  // The depth of the raster to make, not of the file's samples: 1, 4, 8 or 24.
  int bits = 24;
};

int ReadLayout(TIFF* tiff, TiffLayout* layout) {
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout->width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout->height) != 1) {
    return IMAGE_BAD_FORMAT;
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout->bits_per_sample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout->samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout->compression);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout->photometric);
  const bool single = layout->samples == 1;
  const bool palette = layout->photometric == PHOTOMETRIC_PALETTE;
  const bool grey = layout->photometric == PHOTOMETRIC_MINISBLACK || layout->photometric == PHOTOMETRIC_MINISWHITE;
  // A 2-bit palette picture gets 4 bits, but 2-bit or 4-bit grey gets 8, as the 4-bit case takes
  // palettes alone. Several samples per pixel, 16-bit grey and photometrics such as RGB or YCbCr
  // load at 24.
  if (single && layout->bits_per_sample == 1 && (grey || palette)) {
    layout->bits = 1;
  } else if (single && palette && layout->bits_per_sample <= 4) {
    layout->bits = 4;
  } else if (single && (palette || grey) && layout->bits_per_sample <= 8) {
    layout->bits = 8;
  } else {
    layout->bits = 24;
  }
  if (layout->width == 0 || layout->height == 0) return IMAGE_BAD_FORMAT;
  return IMAGE_OK;
}

// The palette that index pictures load with: the file's colour map, or grey levels. The
// keys are the colours libtiff's RGBA reading gives each entry, by which pixels find
// their index again.
void ReadPalette(TIFF* tiff, const TiffLayout& layout, Raster* raster, std::map<std::uint32_t, int>* index_of) {
  // Puts red in the lowest byte, then green, then blue, the order of libtiff's RGBA pixels, so a
  // pixel stripped of its alpha can be looked up directly.
  auto key = [](int red, int green, int blue) {
    return static_cast<std::uint32_t>(red) | (static_cast<std::uint32_t>(green) << 8) |
           (static_cast<std::uint32_t>(blue) << 16);
  };
  std::uint16_t* red = nullptr;
  std::uint16_t* green = nullptr;
  std::uint16_t* blue = nullptr;
  const std::size_t entries = raster->palette.size();
  if (layout.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1) {
    const std::size_t file_entries = std::size_t{1} << layout.bits_per_sample;
    // Colour maps are 16 bits a channel; some writers use only the low byte.
    bool eight_bit = true;
    // A single level of 256 or more marks the map as 16-bit, so all of it must be scanned before
    // the first entry is converted.
    for (std::size_t i = 0; i < file_entries; ++i)
      eight_bit = eight_bit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    for (std::size_t i = 0; i < std::min(entries, file_entries); ++i) {
      // 16-bit levels round to the nearest 8-bit one; libtiff's own reading truncates.
      auto level = [&](std::uint16_t v) { return static_cast<BYTE>(eight_bit ? v : (v + 128) / 257); };
      // The key has to follow the truncation while the palette keeps the rounded level: 500 is
      // stored as (500 + 128) / 257 = 2 but keyed as 500 >> 8 = 1, which is what the RGBA pixel
      // holds.
      auto cut = [&](std::uint16_t v) { return eight_bit ? v : v >> 8; };
      raster->palette[i] = ImageColour{level(blue[i]), level(green[i]), level(red[i]), 0};
      // emplace keeps the first entry of a colour, so pixels of a repeated colour come back with
      // its lowest index.
      index_of->emplace(key(cut(red[i]), cut(green[i]), cut(blue[i])), static_cast<int>(i));
    }
    return;
  }
  // Reached by grey pictures, and by a palette picture whose colour map can't be had, which then
  // gets levels from dark to light.
  const std::size_t levels = std::size_t{1} << std::min<int>(layout.bits_per_sample, 8);
  for (std::size_t i = 0; i < entries; ++i) {
    // Spreads the levels over 0 to 255: with 4-bit samples, entry 5 is 5 * 255 / 15 = 85. In an
    // 8-bit raster entries 16 to 255 then repeat the last level, and its key still leads to entry
    // 15.
    const std::size_t level = std::min(i, levels - 1) * 255 / (levels - 1);
    const auto value = static_cast<BYTE>(layout.photometric == PHOTOMETRIC_MINISWHITE ? 255 - level : level);
    raster->palette[i] = ImageColour{value, value, value, 0};
    index_of->emplace(key(value, value, value), static_cast<int>(i));
  }
}

// Index pictures whose samples are the raster's own depth are read as they are stored
// (strips or tiles): colours that libtiff's RGBA reading would round together stay apart.
bool ReadIndices(TIFF* tiff, Raster* raster) {
  const int bits = raster->bits;
  if (TIFFIsTiled(tiff) != 0) {
    std::uint32_t tile_width = 0;
    std::uint32_t tile_length = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_length);
    const tmsize_t tile_bytes = TIFFTileSize(tiff);
    const tmsize_t row_bytes = TIFFTileRowSize(tiff);
    if (tile_width == 0 || tile_length == 0 || tile_bytes <= 0 || row_bytes <= 0) return false;
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_bytes));
    for (std::uint32_t ty = 0; ty < static_cast<std::uint32_t>(raster->height); ty += tile_length) {
      for (std::uint32_t tx = 0; tx < static_cast<std::uint32_t>(raster->width); tx += tile_width) {
        // A tile arrives at full size even at the right and bottom edges, so the loops below drop
        // its padding: at width 100 with tiles of 64, the second column keeps c from 0 to 35.
        if (TIFFReadTile(tiff, tile.data(), tx, ty, 0, 0) < 0) return false;
        for (std::uint32_t r = 0; r < tile_length && ty + r < static_cast<std::uint32_t>(raster->height); ++r) {
          const std::uint8_t* from = tile.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(row_bytes);
          std::uint8_t* to = raster->TopRow(static_cast<long>(ty + r));
          for (std::uint32_t c = 0; c < tile_width && tx + c < static_cast<std::uint32_t>(raster->width); ++c) {
            SetIndex(to, static_cast<long>(tx + c), bits, IndexAt(from, static_cast<long>(c), bits));
          }
        }
      }
    }
    return true;
  }
  const tmsize_t line = TIFFScanlineSize(tiff);
  if (line <= 0) return false;
  std::vector<std::uint8_t> scan(static_cast<std::size_t>(line));
  // Rows are asked for strictly from the top down, because libtiff can't jump freely between the
  // rows of a compressed strip.
  for (long y = 0; y < raster->height; ++y) {
    if (TIFFReadScanline(tiff, scan.data(), static_cast<std::uint32_t>(y), 0) < 0) return false;
    std::uint8_t* to = raster->TopRow(y);
    for (long x = 0; x < raster->width; ++x) SetIndex(to, x, bits, IndexAt(scan.data(), x, bits));
  }
  return true;
}

}  // namespace

int ProbeTiff(Bytes bytes, ImageFileInfo* info) {
  MemoryFile file{std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
  TIFF* tiff = Open(&file, "rm");
  if (tiff == nullptr) return IMAGE_BAD_FORMAT;
  TiffLayout layout;
  const int result = ReadLayout(tiff, &layout);
  // Closed before the result is tested, so a bad layout doesn't leak the handle. On failure `info`
  // stays untouched.
  TIFFClose(tiff);
  if (result != IMAGE_OK) return result;
  info->width = static_cast<LONG>(layout.width);
  info->length = static_cast<LONG>(layout.height);
  info->bits_per_pixel = layout.bits;
  info->colours = layout.bits <= 8 ? 1 << layout.bits : 0;
  // Other files give the raw TIFF tag value, such as 5 for LZW. That is not the 0 to 2 numbering
  // that EncodeTiff takes.
  info->compression = layout.compression == COMPRESSION_NONE ? 0 : layout.compression;
  return IMAGE_OK;
}

int DecodeTiff(Bytes bytes, Raster* raster) {
  MemoryFile file{std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
  TIFF* tiff = Open(&file, "rm");
  if (tiff == nullptr) return IMAGE_BAD_FORMAT;
  TiffLayout layout;
  int result = ReadLayout(tiff, &layout);
  // Tested at 24 bits whatever the layout's depth, because the RGBA route needs room for full
  // colours. A 1-bit picture of 32768 x 32768 needs only 128 MiB of rows but is refused, as its
  // 24-bit form would take 3 GiB.
  if (result == IMAGE_OK && !FitsLimits(layout.width, layout.height, 24)) result = IMAGE_NO_MEMORY;
  if (result == IMAGE_OK && !raster->Allocate(layout.width, layout.height, layout.bits)) result = IMAGE_NO_MEMORY;
  std::map<std::uint32_t, int> index_of;
  // Must follow Allocate, which sizes the palette. Both routes below need the colours; only the
  // RGBA route uses the map.
  if (result == IMAGE_OK && layout.bits <= 8) ReadPalette(tiff, layout, raster, &index_of);
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  // ReadIndices puts rows and columns where the file stores them, so it suits only top-left files
  // whose sample size equals the raster's depth. The rest, such as 2-bit palettes or 4-bit grey,
  // go through RGBA.
  if (result == IMAGE_OK && layout.bits <= 8 && layout.bits_per_sample == layout.bits && layout.samples == 1 &&
      orientation == ORIENTATION_TOPLEFT) {
    const bool read = ReadIndices(tiff, raster);
    TIFFClose(tiff);
    return read ? IMAGE_OK : IMAGE_BAD_FORMAT;
  }
  std::vector<std::uint32_t> rgba;
  if (result == IMAGE_OK) {
    rgba.resize(static_cast<std::size_t>(layout.width) * layout.height);
    // The final 0 asks libtiff to carry on after decoding errors where it can, so a damaged file
    // may still yield a picture.
    if (TIFFReadRGBAImageOriented(tiff, layout.width, layout.height, rgba.data(), ORIENTATION_BOTLEFT, 0) != 1) {
      result = IMAGE_BAD_FORMAT;
    }
  }
  TIFFClose(tiff);
  if (result != IMAGE_OK) return result;
  for (long y = 0; y < raster->height; ++y) {
    // The RGBA rows come bottom row first, as the raster's.
    const std::uint32_t* from = rgba.data() + static_cast<std::size_t>(y) * layout.width;
    std::uint8_t* to = raster->rows.data() + raster->RowBytes() * static_cast<std::size_t>(y);
    for (long x = 0; x < raster->width; ++x) {
      const std::uint32_t pixel = from[x];
      if (layout.bits == 24) {
        // Raster pixels are stored blue, green, red.
        to[3 * x] = static_cast<std::uint8_t>(TIFFGetB(pixel));
        to[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel));
        to[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(pixel));
      } else {
        // The mask drops alpha, which the keys don't have. A colour without a key falls back to
        // index 0.
        const auto found = index_of.find(pixel & 0xFFFFFF);
        SetIndex(to, x, layout.bits, found != index_of.end() ? found->second : 0);
      }
    }
  }
  return IMAGE_OK;
}

int EncodeTiff(const Raster& raster, int compression, std::string* out) {
  std::uint16_t codec = COMPRESSION_NONE;
  if (compression == 1) codec = COMPRESSION_LZW;
  if (compression == 2) codec = COMPRESSION_PACKBITS;
  // Refused before the file is opened, so there is no handle to close.
  if (compression < 0 || compression > 2) return IMAGE_BAD_ARGUMENT;
  MemoryFile file;
  TIFF* tiff = Open(&file, "w");
  if (tiff == nullptr) return IMAGE_NO_MEMORY;
  const bool colour = raster.bits == 24;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(raster.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(raster.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(colour ? 8 : raster.bits));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(colour ? 3 : 1));
  // Index rasters go out as palette pictures even when their colours are all greys, which keeps
  // indices and palette together for DecodeTiff.
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_PALETTE);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, codec);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // libtiff works this out from the row size, so width, sample size and sample count must be set
  // before it.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  std::vector<std::uint16_t> map[3];
  if (!colour) {
    for (auto& channel : map) channel.resize(raster.palette.size());
    for (std::size_t i = 0; i < raster.palette.size(); ++i) {
      // 257 stretches a byte over 16 bits: 255 becomes 65535. Any level but 0 ends up above 255,
      // so ReadPalette recognises a 16-bit map and rounds back to the same byte.
      map[0][i] = static_cast<std::uint16_t>(raster.palette[i].red * 257);
      map[1][i] = static_cast<std::uint16_t>(raster.palette[i].green * 257);
      map[2][i] = static_cast<std::uint16_t>(raster.palette[i].blue * 257);
    }
    // libtiff reads 2^bits entries from each array, so the raster's palette must have its full
    // size.
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  // TIFF rows are padded to whole bytes, raster rows to four: 10 pixels at 4 bits take 5 bytes
  // here but 8 in the raster.
  const std::size_t line = colour ? static_cast<std::size_t>(raster.width) * 3
                                  : (static_cast<std::size_t>(raster.width) * raster.bits + 7) / 8;
  std::vector<std::uint8_t> scan(line);
  bool written = true;
  for (long y = 0; y < raster.height && written; ++y) {
    const std::uint8_t* row = raster.TopRow(y);
    if (colour) {
      for (long x = 0; x < raster.width; ++x) {
        scan[3 * x] = row[3 * x + 2];
        scan[3 * x + 1] = row[3 * x + 1];
        scan[3 * x + 2] = row[3 * x];
      }
    } else {
      std::memcpy(scan.data(), row, line);
    }
    written = TIFFWriteScanline(tiff, scan.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  // Closing flushes the last strip and the directory into file.data, so the data can be taken only
  // after this.
  TIFFClose(tiff);
  if (!written) return IMAGE_NO_MEMORY;
  *out = std::move(file.data);
  return IMAGE_OK;
}

}  // namespace zun::imaging
