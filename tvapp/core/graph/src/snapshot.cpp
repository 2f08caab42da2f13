// Still pictures: the video decoder's picture or the video renderer's frame, handed to the
// caller in memory or scaled and written as a 24-bit BMP file through the imaging library.
#include <cstring>

#include "com/task_memory.h"
#include "imaging/imaging.h"
#include "media/format.h"
#include "media/media_type.h"
#include "renderer/renderer_interfaces.h"
#include "tvcore/graph_manager.h"
#include "tvcore/graph_pins.h"

namespace zun::tvcore {

namespace {

using zun::com::ComPtr;

constexpr int kSnapshotTimeoutMs = 500;
constexpr int kBmpPixelOffsetField = 10;
constexpr WORD kTrueColourBits = 24;

// Frees a decoder's SnapshotImage the manager kept for itself.
struct TaskMemoryBlock {
  BYTE* block = nullptr;
  ~TaskMemoryBlock() { CoTaskMemFree(block); }
};

constexpr int kBmpFileSizeField = 2;

// The picture size the renderer's input was connected with.
bool RendererFrameSize(IBaseFilter* renderer, LONG* width, LONG* height) {
  ComPtr<IPin> input;
  if (FAILED(FindPinByIndex(renderer, 1, input.Put()))) return false;
  AM_MEDIA_TYPE type{};
  if (input->ConnectionMediaType(&type) != S_OK) return false;
  bool known = false;
  if (type.pbFormat != nullptr) {
    const BITMAPINFOHEADER* picture = nullptr;
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
      picture = &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    } else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
      picture = &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    }
    if (picture != nullptr && picture->biWidth > 0 && picture->biHeight != 0) {
      *width = picture->biWidth;
      *height = picture->biHeight < 0 ? -picture->biHeight : picture->biHeight;
      known = true;
    }
  }
  FreeMediaType(type);
  return known;
}

// Bytes of one 24-bit row padded to four bytes.
LONG RowStride(LONG width) {
  return ((width * 3) + 3) & ~3;
}

// The picture behind `header` scaled to width x height and written to `path` as an
// uncompressed 24-bit BMP file.
bool SaveScaled(const char* path, BYTE* pixels, ImageInfoHeader* header, LONG stride, int width, int height) {
  if (header->biBitCount != kTrueColourBits || header->biWidth <= 0 || header->biHeight == 0) return false;
  const LONG rows = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  ImageDescriptor source{};
  source.buffer = pixels;
  source.end_column = header->biWidth - 1;
  source.end_row = rows - 1;
  source.bytes_per_row = stride;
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
      ShowCode(GraphStage::kQuery, 0x04,
               {"The MPEG video decoder (qelvdec) gives no still picture.", GraphRemedy::kReinstall});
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
    std::memcpy(&header, image + imaging::kBmpFileHeaderBytes, sizeof(header));
    // The stride follows from the width: a header's image size may be 0 or wrong.
    return SaveScaled(path, image + pixel_offset, &header, RowStride(header.biWidth), width, height) ? 1 : 0;
  }
  // The analog picture comes from the suite's video renderer, which only the analog
  // preview graph holds, into the still buffer's pixels.
  if (!renderer_) return 0;
  ComPtr<IZunRenderer> control;
  if (FAILED(renderer_.As(&control))) return 0;
  LONG frame_width = 0;
  LONG frame_height = 0;
  if (!RendererFrameSize(renderer_.Get(), &frame_width, &frame_height)) return 0;
  // The renderer copies only when the frame fits the buffer.
  BYTE* pixels = still_image_.data() + kStillPixelOffset;
  if (control->GetCurrentImage(pixels, static_cast<DWORD>(kStillPixelBytes)) != S_OK) return 0;
  // The header tells the size of the frame now in the buffer; its rows come unpadded.
  const LONG stride = frame_width * 3;
  const auto image_bytes = static_cast<std::uint32_t>(stride * frame_height);
  ImageInfoHeader header{};
  std::memcpy(&header, still_info_, sizeof(header));
  header.biWidth = frame_width;
  header.biHeight = frame_height;
  header.biSizeImage = image_bytes;
  std::memcpy(still_info_, &header, sizeof(header));
  const auto file_bytes = static_cast<std::uint32_t>(kStillPixelOffset + image_bytes);
  std::memcpy(still_image_.data() + kBmpFileSizeField, &file_bytes, sizeof(file_bytes));
  if (picture != nullptr) *picture = still_info_;
  if (!save) return 1;
  return SaveScaled(path, pixels, &header, stride, width, height) ? 1 : 0;
}

}  // namespace zun::tvcore
