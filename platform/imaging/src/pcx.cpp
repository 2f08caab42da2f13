// PCX files (version 5): a 128-byte header, run-length coded scan lines of one or more
// planes, and for 8 bits a 256-colour palette after the marker byte 12 at the end. Read:
// 1 bit (one plane), 4 bits (four 1-bit planes or one 4-bit plane), 8 bits (one plane)
// and 24 bits (three 8-bit planes); written at the image's own depth.
#include <cstring>

#include "raster.h"

namespace zun::imaging {
namespace {

constexpr std::size_t kHeaderBytes = 128;
constexpr std::uint8_t kManufacturer = 10;
constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kRunLengthEncoding = 1;
constexpr std::uint8_t kRunMarker = 0xC0;
constexpr std::uint8_t kMaxRun = 0x3F;
constexpr std::uint8_t kPaletteMarker = 12;
constexpr std::size_t kPaletteBytes = 769;  // the marker and 256 entries

// Reads low byte first on any host and at any alignment: 0x80 0x02 gives 640.
std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The geometry taken from the header. For the accepted combinations `bits` equals plane_bits times
// planes.
struct PcxLayout {
  long width;
  long height;
  int plane_bits;
  int planes;
  std::size_t line_bytes;  // per plane
  int bits;                // of the raster
  bool encoded;
};

// Checks the header alone, for both probing and decoding. The fields are filled as it goes, so the
// layout is usable only after IMAGE_OK.
int ReadLayout(Bytes bytes, PcxLayout* layout) {
  if (bytes.size() < kHeaderBytes || bytes[0] != kManufacturer) return IMAGE_BAD_FORMAT;
  const std::uint8_t* h = bytes.data();
  layout->encoded = h[2] == kRunLengthEncoding;
  if (h[2] > kRunLengthEncoding) return IMAGE_BAD_FORMAT;
  layout->plane_bits = h[3];
  const long x_min = Le16(h + 4);
  const long y_min = Le16(h + 6);
  const long x_max = Le16(h + 8);
  const long y_max = Le16(h + 10);
  layout->planes = h[65];
  layout->line_bytes = Le16(h + 66);
  if (x_max < x_min || y_max < y_min) return IMAGE_BAD_FORMAT;
  // The corners are inclusive: 0 to 639 is 640 pixels. With 16-bit corners a side can reach 65536.
  layout->width = x_max - x_min + 1;
  layout->height = y_max - y_min + 1;
  const int p = layout->planes;
  const int b = layout->plane_bits;
  if (b == 1 && p == 1) {
    layout->bits = 1;
  } else if ((b == 1 && p == 4) || (b == 4 && p == 1)) {
    layout->bits = 4;
  } else if (b == 8 && p == 1) {
    layout->bits = 8;
  } else if (b == 8 && p == 3) {
    layout->bits = 24;
  } else {
    return IMAGE_BAD_DEPTH;
  }
  // Each plane's line must hold the full width: 10 pixels of 1 bit need 2 bytes. DecodePcx relies
  // on this when it indexes the scan buffer by x.
  if (layout->line_bytes * 8 < static_cast<std::size_t>(layout->width) * static_cast<std::size_t>(b)) {
    return IMAGE_BAD_FORMAT;
  }
  return IMAGE_OK;
}

}  // namespace

// Succeeds on a good header even if the pixel data is cut short; only DecodePcx finds that out.
int ProbePcx(Bytes bytes, ImageFileInfo* info) {
  PcxLayout layout{};
  if (const int result = ReadLayout(bytes, &layout); result != IMAGE_OK) return result;
  info->width = layout.width;
  info->length = layout.height;
  info->bits_per_pixel = layout.bits;
  info->colours = layout.bits <= 8 ? 1 << layout.bits : 0;
  info->compression = layout.encoded ? 1 : 0;
  return IMAGE_OK;
}

int DecodePcx(Bytes bytes, Raster* raster) {
  PcxLayout layout{};
  if (const int result = ReadLayout(bytes, &layout); result != IMAGE_OK) return result;
  if (!FitsLimits(layout.width, layout.height, layout.bits)) return IMAGE_NO_MEMORY;
  // Every line of every plane needs at least one byte of input.
  const std::size_t scan_bytes = layout.line_bytes * static_cast<std::size_t>(layout.planes);
  // Turns away a short file that claims a great height before memory is allocated for it.
  if (scan_bytes == 0 || static_cast<std::size_t>(layout.height) > bytes.size()) return IMAGE_BAD_FORMAT;
  if (!raster->Allocate(layout.width, layout.height, layout.bits)) return IMAGE_NO_MEMORY;
  const std::uint8_t* h = bytes.data();
  if (layout.bits == 8) {
    // The palette is found by counting 769 bytes back from the end of the file. Without room for
    // it or without the marker there, the indexes are shown as grey levels.
    if (bytes.size() < kHeaderBytes + kPaletteBytes || bytes[bytes.size() - kPaletteBytes] != kPaletteMarker) {
      SetGreyPalette(*raster);
    } else {
      // The added 1 steps over the marker. The file stores red, green, blue, whereas ImageColour
      // is filled starting with blue.
      const std::uint8_t* table = bytes.data() + bytes.size() - kPaletteBytes + 1;
      for (int i = 0; i < 256; ++i)
        raster->palette[i] = ImageColour{table[3 * i + 2], table[3 * i + 1], table[3 * i], 0};
    }
  } else if (layout.bits <= 4) {
    // Up to 16 entries of 3 bytes start at header byte 16, so they end at byte 63, within the
    // header already checked for length.
    for (int i = 0; i < (1 << layout.bits); ++i) {
      raster->palette[static_cast<std::size_t>(i)] =
          ImageColour{h[16 + 3 * i + 2], h[16 + 3 * i + 1], h[16 + 3 * i], 0};
    }
    // A 1-bit file with a black header palette is black and white.
    if (layout.bits == 1 && std::memcmp(&raster->palette[0], &raster->palette[1], sizeof(ImageColour)) == 0) {
      SetGreyPalette(*raster);
    }
  }
  // Holds one line of all planes, one after another, and is reused for each line.
  std::vector<std::uint8_t> scan(scan_bytes);
  std::size_t at = kHeaderBytes;
  for (long y = 0; y < layout.height; ++y) {
    std::size_t filled = 0;
    // The input position carries on from line to line, while the fill count starts again. Input
    // that ends early fails the whole decode.
    while (filled < scan_bytes) {
      if (at >= bytes.size()) return IMAGE_BAD_FORMAT;
      std::uint8_t value = bytes[at++];
      std::size_t run = 1;
      // Two set top bits mark a count: 0xC5 0x20 means five bytes of 0x20. A count of 0 uses up
      // two input bytes and writes nothing, but the loop still ends because the input position
      // advances. In files that aren't encoded every byte stands for itself.
      if (layout.encoded && (value & kRunMarker) == kRunMarker) {
        run = value & kMaxRun;
        if (at >= bytes.size()) return IMAGE_BAD_FORMAT;
        value = bytes[at++];
      }
      // A run may not cross into the next line; what does is dropped.
      run = std::min(run, scan_bytes - filled);
      std::memset(scan.data() + filled, value, run);
      filled += run;
    }
    std::uint8_t* row = raster->TopRow(y);
    const std::size_t line = layout.line_bytes;
    if (layout.bits == 24) {
      for (long x = 0; x < layout.width; ++x) {
        // The planes come in the order red, green, blue; the raster keeps blue first within each
        // pixel.
        row[3 * x] = scan[2 * line + static_cast<std::size_t>(x)];
        row[3 * x + 1] = scan[line + static_cast<std::size_t>(x)];
        row[3 * x + 2] = scan[static_cast<std::size_t>(x)];
      }
    } else if (layout.planes == 4) {
      for (long x = 0; x < layout.width; ++x) {
        int index = 0;
        // Plane 0 gives the lowest bit of the index: set bits in planes 0 and 2 make 1 + 4 = 5.
        for (int plane = 0; plane < 4; ++plane) index |= IndexAt(scan.data() + plane * line, x, 1) << plane;
        SetIndex(row, x, 4, index);
      }
    } else {
      // The packed pixels have the same order in both formats, but the padding may differ: 10
      // pixels of 8 bits may be 10 bytes in the file and 12 in the raster. Copying the shorter
      // length stays inside both buffers.
      std::memcpy(row, scan.data(), std::min(line, raster->RowBytes()));
    }
  }
  return IMAGE_OK;
}

namespace {

// Five bytes of 0x20 become 0xC5 0x20. A single byte with both top bits set also needs a count, or
// it would be read as one: 0xC8 becomes 0xC1 0xC8. Runs stop at 63, the most that six bits hold,
// so 64 equal bytes become a run of 63 and one more byte.
void EncodeLine(const std::uint8_t* line, std::size_t length, std::string& out) {
  for (std::size_t i = 0; i < length;) {
    std::size_t run = 1;
    while (i + run < length && run < kMaxRun && line[i + run] == line[i]) ++run;
    if (run > 1 || (line[i] & kRunMarker) == kRunMarker) {
      out.push_back(static_cast<char>(kRunMarker | run));
    }
    out.push_back(static_cast<char>(line[i]));
    i += run;
  }
}

}  // namespace

// Expects a palette of 2 entries at 1 bit and 256 at 8 bits, as Allocate makes it. Both refusals
// come before `out` is changed.
int EncodePcx(const Raster& raster, std::string* out) {
  if (raster.bits == 4) return IMAGE_BAD_DEPTH;
  if (raster.width > 0xFFFF || raster.height > 0xFFFF) return IMAGE_BAD_SIZE;
  const int planes = raster.bits == 24 ? 3 : 1;
  const int plane_bits = raster.bits == 24 ? 8 : raster.bits;
  // Rounds up to whole bytes and then to an even count: 17 pixels of 1 bit take 3 bytes, stored as
  // 4.
  std::size_t line = (static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(plane_bits) + 7) / 8;
  line += line & 1;  // an even number of bytes per line
  std::string header(kHeaderBytes, '\0');
  header[0] = static_cast<char>(kManufacturer);
  header[1] = static_cast<char>(kVersion);
  header[2] = static_cast<char>(kRunLengthEncoding);
  header[3] = static_cast<char>(plane_bits);
  auto put16 = [&](std::size_t offset, long value) {
    header[offset] = static_cast<char>(value & 0xFF);
    header[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
  };
  // The upper left corner stays at 0 from the zeroed header, so the lower right one is the size
  // minus 1, which ReadLayout turns back into the size.
  put16(8, raster.width - 1);
  put16(10, raster.height - 1);
  put16(12, 72);
  put16(14, 72);
  // Two colours fit in the header; the 256 of an 8-bit picture follow the pixels instead.
  if (raster.bits == 1) {
    for (int i = 0; i < 2; ++i) {
      header[16 + 3 * i] = static_cast<char>(raster.palette[static_cast<std::size_t>(i)].red);
      header[16 + 3 * i + 1] = static_cast<char>(raster.palette[static_cast<std::size_t>(i)].green);
      header[16 + 3 * i + 2] = static_cast<char>(raster.palette[static_cast<std::size_t>(i)].blue);
    }
  }
  header[65] = static_cast<char>(planes);
  put16(66, static_cast<long>(line));
  put16(68, 1);  // colour or black and white palette
  *out = header;
  std::vector<std::uint8_t> scan(line * static_cast<std::size_t>(planes));
  for (long y = 0; y < raster.height; ++y) {
    const std::uint8_t* row = raster.TopRow(y);
    std::fill(scan.begin(), scan.end(), 0);
    if (raster.bits == 24) {
      for (long x = 0; x < raster.width; ++x) {
        // Splits blue-first pixels into separate red, green and blue planes, the reverse of
        // DecodePcx.
        scan[static_cast<std::size_t>(x)] = row[3 * x + 2];
        scan[line + static_cast<std::size_t>(x)] = row[3 * x + 1];
        scan[2 * line + static_cast<std::size_t>(x)] = row[3 * x];
      }
    } else {
      std::memcpy(scan.data(), row, std::min(line, raster.RowBytes()));
    }
    // Each plane is coded separately, so a run never crosses from one plane or line into the next.
    for (int plane = 0; plane < planes; ++plane) EncodeLine(scan.data() + plane * line, line, *out);
  }
  // The marker and 256 colours of 3 bytes make 769 bytes and must be the last thing written, since
  // DecodePcx looks for them from the end.
  if (raster.bits == 8) {
    out->push_back(static_cast<char>(kPaletteMarker));
    for (const ImageColour& c : raster.palette) {
      out->push_back(static_cast<char>(c.red));
      out->push_back(static_cast<char>(c.green));
      out->push_back(static_cast<char>(c.blue));
    }
  }
  return IMAGE_OK;
}

}  // namespace zun::imaging
