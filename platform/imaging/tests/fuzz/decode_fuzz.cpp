// One loader of the imaging library on arbitrary file bytes: the information and the
// decode must fail cleanly or give a picture within the limits.
#include <cstddef>
#include <cstdint>

#include "raster.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zun::imaging;
  const Bytes bytes(data, size);
  ImageFileInfo info{};
  Raster raster;
#if defined(IMAGING_FUZZ_BMP)
  ProbeBmp(bytes, &info);
  DecodeBmp(bytes, &raster);
#elif defined(IMAGING_FUZZ_JPEG)
  ProbeJpeg(bytes, &info);
  DecodeJpeg(bytes, &raster);
  // The album's thumbnails: decoded at the fewest eighths that give the size asked for.
  Raster reduced;
  DecodeJpegReduced(bytes, static_cast<long>(size % 97), static_cast<long>(size % 61), &reduced, &info);
#elif defined(IMAGING_FUZZ_TIFF)
  ProbeTiff(bytes, &info);
  DecodeTiff(bytes, &raster);
#else
  ProbePcx(bytes, &info);
  DecodePcx(bytes, &raster);
#endif
  return 0;
}
