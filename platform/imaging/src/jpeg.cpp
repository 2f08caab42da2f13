// JPEG files on libjpeg(-turbo): baseline and progressive, colour to 24 bits and
// greyscale to 8 bits with a grey palette; written as baseline colour or greyscale.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "raster.h"

namespace zun::imaging {
namespace {

// From this quality on the chroma is not subsampled.
constexpr int kFullChromaQuality = 90;

// libjpeg reports errors by a call that must not return: it jumps back here.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void OnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(errors->jump, 1);
}

void Silent(j_common_ptr, int) {}

// The decompressor on the bytes, with its header read; false for a damaged file.
class Decompressor {
 public:
  explicit Decompressor(Bytes bytes) {
    info_.err = jpeg_std_error(&errors_.base);
    errors_.base.error_exit = OnError;
    errors_.base.emit_message = Silent;
    jpeg_create_decompress(&info_);
    bytes_ = bytes;
  }
  // Called after setjmp: it reports an error by the jump.
  void Attach() { jpeg_mem_src(&info_, bytes_.data(), static_cast<unsigned long>(bytes_.size())); }
  ~Decompressor() { jpeg_destroy_decompress(&info_); }
  jpeg_decompress_struct info_{};
  ErrorManager errors_{};
  Bytes bytes_;
};

}  // namespace

int ProbeJpeg(Bytes bytes, ImageFileInfo* info) {
  if (bytes.empty()) return IMAGE_BAD_FORMAT;
  Decompressor jpeg(bytes);
  if (setjmp(jpeg.errors_.jump) != 0) return IMAGE_BAD_FORMAT;
  jpeg.Attach();
  if (jpeg_read_header(&jpeg.info_, TRUE) != JPEG_HEADER_OK) return IMAGE_BAD_FORMAT;
  info->width = static_cast<LONG>(jpeg.info_.image_width);
  info->length = static_cast<LONG>(jpeg.info_.image_height);
  info->bits_per_pixel = jpeg.info_.num_components == 1 ? 8 : 24;
  info->colours = info->bits_per_pixel == 8 ? 256 : 0;
  return IMAGE_OK;
}

int DecodeJpeg(Bytes bytes, Raster* raster) {
  if (bytes.empty()) return IMAGE_BAD_FORMAT;
  Decompressor jpeg(bytes);
  // Nothing with a destructor lives between here and the jumps.
  if (setjmp(jpeg.errors_.jump) != 0) return IMAGE_BAD_FORMAT;
  jpeg.Attach();
  if (jpeg_read_header(&jpeg.info_, TRUE) != JPEG_HEADER_OK) return IMAGE_BAD_FORMAT;
  const bool grey = jpeg.info_.num_components == 1;
  jpeg.info_.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  const long width = static_cast<long>(jpeg.info_.image_width);
  const long height = static_cast<long>(jpeg.info_.image_height);
  if (!FitsLimits(width, height, grey ? 8 : 24)) return IMAGE_NO_MEMORY;
  if (!raster->Allocate(width, height, grey ? 8 : 24)) return IMAGE_NO_MEMORY;
  if (grey) SetGreyPalette(*raster);
  jpeg_start_decompress(&jpeg.info_);
  while (jpeg.info_.output_scanline < jpeg.info_.output_height) {
    JSAMPROW row = raster->TopRow(static_cast<long>(jpeg.info_.output_scanline));
    jpeg_read_scanlines(&jpeg.info_, &row, 1);
  }
  jpeg_finish_decompress(&jpeg.info_);
  return IMAGE_OK;
}

int DecodeJpegReduced(Bytes bytes, long min_width, long min_height, Raster* raster, ImageFileInfo* info) {
  if (bytes.empty()) return IMAGE_BAD_FORMAT;
  Decompressor jpeg(bytes);
  // Nothing with a destructor lives between here and the jumps.
  if (setjmp(jpeg.errors_.jump) != 0) return IMAGE_BAD_FORMAT;
  jpeg.Attach();
  if (jpeg_read_header(&jpeg.info_, TRUE) != JPEG_HEADER_OK) return IMAGE_BAD_FORMAT;
  const bool grey = jpeg.info_.num_components == 1;
  const long width = static_cast<long>(jpeg.info_.image_width);
  const long height = static_cast<long>(jpeg.info_.image_height);
  info->width = width;
  info->length = height;
  info->bits_per_pixel = grey ? 8 : 24;
  info->colours = grey ? 256 : 0;
  if (!FitsLimits(width, height, grey ? 8 : 24)) return IMAGE_NO_MEMORY;
  jpeg.info_.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // The fewest eighths of each side that still give the size asked for: the inverse DCT
  // then makes the smaller picture itself and most of its work is left out.
  jpeg.info_.scale_denom = 8;
  for (unsigned eighths = 1; eighths <= 8; ++eighths) {
    jpeg.info_.scale_num = eighths;
    jpeg_calc_output_dimensions(&jpeg.info_);
    if (static_cast<long>(jpeg.info_.output_width) >= min_width &&
        static_cast<long>(jpeg.info_.output_height) >= min_height) {
      break;
    }
  }
  if (!raster->Allocate(static_cast<long>(jpeg.info_.output_width), static_cast<long>(jpeg.info_.output_height),
                        grey ? 8 : 24)) {
    return IMAGE_NO_MEMORY;
  }
  if (grey) SetGreyPalette(*raster);
  jpeg_start_decompress(&jpeg.info_);
  while (jpeg.info_.output_scanline < jpeg.info_.output_height) {
    JSAMPROW row = raster->TopRow(static_cast<long>(jpeg.info_.output_scanline));
    jpeg_read_scanlines(&jpeg.info_, &row, 1);
  }
  jpeg_finish_decompress(&jpeg.info_);
  return IMAGE_OK;
}

namespace {

// The compressed bytes libjpeg writes into memory.
struct Destination {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

// Writes the rows of `raster` (24 bits, or 8 bits shown through the grey `palette`).
int Compress(const Raster& raster, const std::vector<ImageColour>& palette, int quality, std::string* out) {
  const bool grey = raster.bits == 8;
  std::vector<std::uint8_t> grey_row(grey ? static_cast<std::size_t>(raster.width) : 0);
  jpeg_compress_struct info{};
  ErrorManager errors{};
  Destination destination;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  jpeg_create_compress(&info);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(destination.buffer);
    return IMAGE_NO_MEMORY;
  }
  jpeg_mem_dest(&info, &destination.buffer, &destination.size);
  info.image_width = static_cast<JDIMENSION>(raster.width);
  info.image_height = static_cast<JDIMENSION>(raster.height);
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (!grey && quality >= kFullChromaQuality) {
    // High qualities keep the colour at full resolution.
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(raster.TopRow(static_cast<long>(info.next_scanline)));
    if (grey) {
      for (long x = 0; x < raster.width; ++x) grey_row[static_cast<std::size_t>(x)] = palette[row[x]].red;
      row = grey_row.data();
    }
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out->assign(reinterpret_cast<const char*>(destination.buffer), destination.size);
  jpeg_destroy_compress(&info);
  std::free(destination.buffer);
  return IMAGE_OK;
}

}  // namespace

int EncodeJpeg(const Raster& source, int quality, std::string* out) {
  if (quality < 1 || quality > 100) return IMAGE_BAD_ARGUMENT;
  // Palette pictures are written in colour, unless their palette is grey.
  bool grey = source.bits == 8;
  for (const ImageColour& c : source.palette) grey = grey && c.red == c.green && c.green == c.blue;
  if (source.bits == 24 || grey) return Compress(source, source.palette, quality, out);
  return Compress(ToTrueColour(source), {}, quality, out);
}

}  // namespace zun::imaging
