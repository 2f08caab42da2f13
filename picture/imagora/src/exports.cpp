// The library's exports: plain C functions over the implementation, all on the library heap.
#include "colour_edits.h"
#include "fd_cache_file.h"
#include "heap.h"
#include "imagora/imagora.h"
#include "thumbnail_cache.h"
#include "transforms.h"

// Keeps the symbol visible even if the library is built with hidden visibility by default.
#define IMAGORA_EXPORT __attribute__((visibility("default")))
// Several export names for one function, as the album imports each of them by name.
#define IMAGORA_ALIAS(target) IMAGORA_EXPORT __attribute__((alias(#target)))

using zun::imagora::LibraryHeap;

namespace {

// Wraps the caller's own pointers, not copies. Null means either that the edit was refused or that
// the record could not be allocated; in the second case the edit has already been made in place.
RotateInfo* RecordOf(bool done, ImageBmp* bits, ImageHeaderBmp* header) {
  if (!done) return nullptr;
  auto* record = static_cast<RotateInfo*>(LibraryHeap().Allocate(sizeof(RotateInfo)));
  if (record != nullptr) *record = {bits, header};
  return record;
}

}  // namespace

extern "C" {

// The block is zero-filled and sits behind a size prefix, so it must go back through FreeImageBmp
// or an alias, not through `free`.
IMAGORA_EXPORT void* AllocImageBmp(DWORD size) {
  return LibraryHeap().Allocate(size);
}
// The alias attribute names its target by symbol, which works because `extern "C"` leaves the name
// unmangled and the target is defined in this same source.
IMAGORA_ALIAS(AllocImageBmp) void* AllocImageHeaderBmp(DWORD size);

// Accepts null. Any other pointer must come from the library heap, since the start of the
// allocation is found by stepping back over the prefix.
IMAGORA_EXPORT void FreeImageBmp(void* block) {
  LibraryHeap().Free(block);
}
IMAGORA_ALIAS(FreeImageBmp) void FreeImageHeaderBmp(void* block);
IMAGORA_ALIAS(FreeImageBmp) void FreeThumbnailPicData(void* block);

IMAGORA_EXPORT DWORD CalcSizeBmp(LONG width, LONG height, LONG bitCount) {
  return zun::imagora::BitsSizeForBothOrientations(width, height, bitCount);
}

// The length is handed back unchanged; no table size is worked out from a bit count.
IMAGORA_EXPORT DWORD CalcSizeHeaderBmp(DWORD headerLength) {
  return headerLength;
}

// Any nonzero `clockwise` byte counts as true.
IMAGORA_EXPORT RotateInfo* RotateImageBmp(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength, BYTE clockwise) {
  return zun::imagora::Rotate(LibraryHeap(), bits, header, headerLength, clockwise != 0);
}

// Releases the record alone; the bits and header blocks it points to need their own calls.
IMAGORA_EXPORT void FreeRotateInfoBmp(RotateInfo* record) {
  LibraryHeap().Free(record);
}

IMAGORA_EXPORT ImageBmp* InverseImageBmp(ImageBmp* bits, LONG width, LONG height, LONG bitCount, BYTE vertical) {
  return zun::imagora::Mirror(LibraryHeap(), bits, width, height, bitCount, vertical != 0);
}

IMAGORA_EXPORT ImageBmp* CreateThumbnailImage(const ImageHeaderBmp* sourceHeader, const ImageBmp* sourceBits,
                                              ImageHeaderBmp* thumbnailHeader, BYTE wordWise) {
  return zun::imagora::Thumbnail(LibraryHeap(), sourceHeader, sourceBits, thumbnailHeader, wordWise != 0);
}

IMAGORA_EXPORT RotateInfo* InversePictureColorBmp(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength) {
  return RecordOf(zun::imagora::Negative(bits, header, headerLength), bits, header);
}

IMAGORA_EXPORT RotateInfo* GrayedPictureColorBmp(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength) {
  return RecordOf(zun::imagora::Grey(bits, header, headerLength), bits, header);
}

// A channel outside 0 to 2 still yields a record, with the picture unchanged.
IMAGORA_EXPORT RotateInfo* AdjustPictureColorBmp(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength,
                                                 int channel, int amount) {
  return RecordOf(zun::imagora::AddToChannel(bits, header, headerLength, channel, amount), bits, header);
}

// One percentage serves all three colours: at 20, a component of 100 becomes 131 and 255 stays.
// The range to keep is -100 to 100.
IMAGORA_EXPORT BOOL AdjustBmpBrightness(const ImageBmp* sourceBits, ImageBmp* destinationBits,
                                        const ImageHeaderBmp* sourceHeader, ImageHeaderBmp* destinationHeader,
                                        DWORD headerLength, int /*reserved*/, int percent, DWORD bitsSize) {
  return zun::imagora::CopyWithPercentages(sourceBits, destinationBits, sourceHeader, destinationHeader, headerLength,
                                           percent, percent, percent, bitsSize);
}

IMAGORA_EXPORT BOOL AdjustBmpColor(const ImageBmp* sourceBits, ImageBmp* destinationBits,
                                   const ImageHeaderBmp* sourceHeader, ImageHeaderBmp* destinationHeader,
                                   DWORD headerLength, int /*reserved*/, int redPercent, int greenPercent,
                                   int bluePercent, DWORD bitsSize) {
  return zun::imagora::CopyWithPercentages(sourceBits, destinationBits, sourceHeader, destinationHeader, headerLength,
                                           redPercent, greenPercent, bluePercent, bitsSize);
}

// Here `amount` is a number of luma steps added to each colour, not a percentage, and the result
// is clamped.
IMAGORA_EXPORT BOOL AdjustPictureBrightnessBmp(const ImageBmp* sourceBits, ImageBmp* destinationBits,
                                               const ImageHeaderBmp* sourceHeader, ImageHeaderBmp* destinationHeader,
                                               DWORD headerLength, int /*reserved*/, int amount, DWORD bitsSize) {
  return zun::imagora::CopyWithLumaAdded(LibraryHeap(), sourceBits, destinationBits, sourceHeader, destinationHeader,
                                         headerLength, amount, bitsSize);
}

// Each plane must be provided by the caller with PlaneLength bytes; the plane pointers are not
// checked. `bits` is read only for pictures deeper than 8 bits.
IMAGORA_EXPORT BOOL InvertBmpToYUV(const ImageBmp* bits, const ImageHeaderBmp* header, BYTE* y, BYTE* u, BYTE* v,
                                   DWORD headerLength) {
  if (header == nullptr || headerLength < sizeof(ImageHeaderBmp)) return FALSE;
  zun::imagora::ToPlanes(bits, header, headerLength, y, u, v);
  return TRUE;
}

// The destination bits are not filled from a source first, unlike in AdjustPictureBrightnessBmp,
// so row padding and the fourth bytes of 32-bit pixels stay as the caller left them.
IMAGORA_EXPORT BOOL InvertYUVToBmp(ImageBmp* destinationBits, ImageHeaderBmp* destinationHeader,
                                   const ImageHeaderBmp* sourceHeader, const BYTE* y, const BYTE* u, const BYTE* v,
                                   DWORD headerLength) {
  if (sourceHeader == nullptr || headerLength < sizeof(ImageHeaderBmp)) return FALSE;
  zun::imagora::FromPlanes(destinationBits, destinationHeader, sourceHeader, headerLength, y, u, v);
  return TRUE;
}

// The descriptors are borrowed: the wrappers do not close them, so the caller still has to. Reads
// and appends through the wrappers move the descriptor's file position.
IMAGORA_EXPORT bool SaveShortMap(const ShortMapRecord* record, int dataFile, int indexFile) {
  if (record == nullptr) return false;
  zun::imagora::FdCacheFile data(dataFile);
  zun::imagora::FdCacheFile index(indexFile);
  return zun::imagora::SaveThumbnail(*record, data, index);
}

// The record is passed on by mutable reference, together with the library heap for any block the
// lookup needs. The descriptors stay the caller's to close, as in SaveShortMap.
IMAGORA_EXPORT bool GetShortMap(ShortMapRecord* record, int dataFile, int indexFile) {
  if (record == nullptr) return false;
  zun::imagora::FdCacheFile data(dataFile);
  zun::imagora::FdCacheFile index(indexFile);
  return zun::imagora::FindThumbnail(LibraryHeap(), *record, data, index);
}

}  // extern "C"
