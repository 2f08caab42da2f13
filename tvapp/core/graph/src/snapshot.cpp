// Still pictures: the video decoder's picture or the video renderer's frame, handed to the
// caller in memory or scaled and written as a 24-bit BMP file through the imaging library.
#include <cstring>

#include "com/task_memory.h"
#include "imaging/imaging.h"
#include "tvcore/graph_manager.h"

namespace zun::tvcore {

namespace {

using zun::com::ComPtr;

constexpr int kSnapshotTimeoutMs = 500;
constexpr int kBmpFileHeaderBytes = 14;
constexpr int kBmpPixelOffsetField = 10;
constexpr WORD kTrueColourBits = 24;

// Frees a decoder's SnapshotImage the manager kept for itself.
struct TaskMemoryBlock {
  BYTE* block = nullptr;
  ~TaskMemoryBlock() { CoTaskMemFree(block); }
};

// Bytes of one 24-bit row padded to four bytes.
LONG RowStride(LONG width) { return ((width * 3) + 3) & ~3; }

// The picture behind `header` scaled to width x height and written to `path` as an
// uncompressed 24-bit BMP file.
bool SaveScaled(const char* path, BYTE* pixels, ImageInfoHeader* header, int width, int height) {
  if (header->biBitCount != kTrueColourBits || header->biWidth <= 0 || header->biHeight == 0) return false;
  const LONG rows = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  ImageDescriptor source{};
  source.buffer = pixels;
  source.end_column = header->biWidth - 1;
  source.end_row = rows - 1;
  // The stride follows from the width: a header's image size may be 0 or wrong.
  source.bytes_per_row = RowStride(header->biWidth);
  source.header = header;
  ImageDescriptor scaled{};
  if (allocimage(&scaled, width, height, kTrueColourBits) != IMAGE_OK) return false;
  const bool saved = resize(&source, &scaled) == IMAGE_OK && savebmp(path, &scaled, 0) == IMAGE_OK;
  freeimage(&scaled);
  return saved;
}

}  // namespace

int CGraphManager::SaveSnapshot(const char* path, int save, BYTE** picture, int from_decoder, const int* size) {
  const int width = size != nullptr ? size[0] : 0;
  const int height = size != nullptr ? size[1] : 0;
  if (from_decoder) {
    ComPtr<IZunSnapshot> snapshot;
    if (!video_decoder_ || FAILED(video_decoder_.As(&snapshot))) {
      ShowCode(GraphStage::kQuery, 0x04);
      return 0;
    }
    BYTE* image = nullptr;
    if (snapshot->GetCurrentImage(&image, kSnapshotTimeoutMs, 0) != 0 || image == nullptr) return 0;
    TaskMemoryBlock kept;
    if (picture != nullptr) {
      *picture = image;
    } else {
      kept.block = image;
    }
    if (!save) return 1;
    DWORD pixel_offset = 0;
    std::memcpy(&pixel_offset, image + kBmpPixelOffsetField, sizeof(pixel_offset));
    // The info header sits 14 bytes into the file image, off its natural alignment: it is
    // read through a copy (a 24-bit picture has no colour table after it).
    ImageInfoHeader header{};
    std::memcpy(&header, image + kBmpFileHeaderBytes, sizeof(header));
    return SaveScaled(path, image + pixel_offset, &header, width, height) ? 1 : 0;
  }
  // The analog picture comes from the suite's video renderer, which only the analog
  // preview graph holds.
  (void)path;
  return 0;
}

}  // namespace zun::tvcore
