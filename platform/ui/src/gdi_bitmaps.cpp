// Bitmaps: compatible bitmaps, DIB sections whose bits the caller reads and writes in the
// Windows layout, rows read back as DIBs, and BMP files loaded.
#include <QFile>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "bmp.h"
#include "gdi_internal.h"
#include "gdi_objects.h"
#include "ui/resources.h"

using zun::ui::detail::BitmapObject;
using zun::ui::detail::Find;
using zun::ui::detail::GdiObject;
using zun::ui::detail::Objects;
using zun::ui::detail::Surface;

namespace {

// Each bitmap is a shared surface wrapped in a BitmapObject, and the table entry, cast to
// GdiObject, serves as the HBITMAP. A context that selects the bitmap holds the same surface, so
// drawing and reading meet in one QImage. A DIB section also has raw memory that the caller writes
// directly, so readers lock the surface and call SyncIn before they use the image, and code that
// replaces the image calls SyncOut afterwards. LoadImage and BitmapFromImage build on the two
// creation functions and then put their own picture into the new surface.
HBITMAP AddBitmap(std::shared_ptr<Surface> surface) {
  return reinterpret_cast<HBITMAP>(
      static_cast<GdiObject*>(Objects().Add(std::make_unique<BitmapObject>(std::move(surface)))));
}

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC /*hdc*/, int width, int height) {
  // The product is taken in 64 bits because two valid ints can overflow: 65536 x 65536 would wrap
  // to 0 in 32 bits and pass the limit.
  if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > zun::ui::detail::kMaxBitmapPixels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto surface = std::make_shared<Surface>();
  surface->image = QImage(width, height, QImage::Format_RGB32);
  surface->image.fill(Qt::black);
  return AddBitmap(std::move(surface));
}

HBITMAP CreateDIBSection(HDC /*hdc*/, const BITMAPINFO* info, UINT /*usage*/, void** bits, HANDLE /*section*/,
                         DWORD /*offset*/) {
  if (info == nullptr) return nullptr;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const int width = header.biWidth;
  // A negative height marks top-down rows. Only its size is used from here on; the sign survives
  // in dib.bottom_up.
  const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const int bit_count = header.biBitCount;
  if (width <= 0 || height <= 0 || (bit_count != 8 && bit_count != 24 && bit_count != 32) ||
      static_cast<std::int64_t>(width) * height > zun::ui::detail::kMaxBitmapPixels ||
      !(header.biCompression == BI_RGB || (header.biCompression == BI_BITFIELDS && bit_count == 32))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto surface = std::make_shared<Surface>();
  auto& dib = surface->dib;
  dib.width = width;
  dib.height = height;
  dib.bit_count = bit_count;
  dib.bottom_up = header.biHeight > 0;
  dib.stride = zun::ui::detail::DibStride(width, bit_count);
  dib.palette = zun::ui::detail::DibPalette(*info);
  // The surface owns the pixel memory, zeroed at first. dib.bits, the caller's pointer and an
  // in-place image all point into this vector, so it must not be resized while the surface lives.
  surface->dib_storage.assign(static_cast<std::size_t>(dib.stride) * height, 0);
  dib.bits = surface->dib_storage.data();
  // 32-bit top-down rows are Format_RGB32's own layout: the picture uses them in place.
  dib.in_place = bit_count == 32 && !dib.bottom_up;
  if (dib.in_place) {
    surface->image = QImage(dib.bits, width, height, dib.stride, QImage::Format_RGB32);
  } else {
    // Other layouts need a separate picture, which SyncIn and SyncOut keep in step with the DIB
    // bits.
    surface->image = QImage(width, height, QImage::Format_RGB32);
    surface->image.fill(Qt::black);
  }
  if (bits != nullptr) *bits = dib.bits;
  return AddBitmap(std::move(surface));
}

int GetDIBits(HDC /*hdc*/, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT /*usage*/) {
  auto* object = Find<BitmapObject>(bitmap, OBJ_BITMAP);
  if (object == nullptr || info == nullptr) return 0;
  std::lock_guard lock(object->surface->mutex);
  // The caller may have written to the DIB memory since the last drawing call, so those bits are
  // brought into the image before it is read.
  object->surface->SyncIn();
  const QImage& image = object->surface->image;
  BITMAPINFOHEADER& header = info->bmiHeader;
  if (bits == nullptr) {
    // Fills in the header only.
    header.biWidth = image.width();
    // The height is reported as positive, so a caller that passes this header back gets bottom-up
    // rows.
    header.biHeight = image.height();
    header.biPlanes = 1;
    if (header.biBitCount == 0) header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage =
        static_cast<DWORD>(zun::ui::detail::DibStride(image.width(), header.biBitCount) * image.height());
    return image.height();
  }
  if (header.biWidth != image.width() || (header.biBitCount != 24 && header.biBitCount != 32)) return 0;
  const bool bottom_up = header.biHeight > 0;
  const int height = image.height();
  // This check also keeps the subtraction below from wrapping, as both operands are unsigned.
  if (start >= static_cast<UINT>(height)) return 0;
  const int count = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(height) - start));
  // Rows counted from the bottom of the picture for a bottom-up layout.
  const int first_row = bottom_up ? height - static_cast<int>(start) - count : static_cast<int>(start);
  // With 10 rows, start 2 and 3 lines, a bottom-up request copies picture rows 5 to 7, a top-down
  // one rows 2 to 4.
  const QImage part = image.copy(0, first_row, image.width(), count);
  zun::ui::detail::ImageToDib(part, part.rect(), static_cast<BYTE*>(bits), header.biBitCount, bottom_up);
  return count;
}

HANDLE LoadImage(HINSTANCE module, LPCSTR name, UINT type, int /*width*/, int /*height*/, UINT flags) {
  // Without LR_LOADFROMFILE the name is a resource of the module.
  if ((flags & LR_LOADFROMFILE) == 0 && type == IMAGE_BITMAP) return LoadBitmap(module, name);
  if ((flags & LR_LOADFROMFILE) == 0 && type == IMAGE_ICON) return LoadIcon(module, name);
  if (type != IMAGE_BITMAP || (flags & LR_LOADFROMFILE) == 0 || name == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  QFile file(QString::fromUtf8(name));
  if (!file.open(QIODevice::ReadOnly)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  const QByteArray bytes = file.readAll();
  const auto image = zun::ui::detail::DecodeBmp(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
  if (!image) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image->width();
  // The positive height makes the section bottom-up, so its image is separate from the DIB memory.
  // An in-place section would lose that link when the image is replaced below.
  info.bmiHeader.biHeight = image->height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  auto* object = Find<BitmapObject>(bitmap, OBJ_BITMAP);
  std::lock_guard lock(object->surface->mutex);
  object->surface->image = *image;
  // Writes the decoded picture to the DIB bits, which would otherwise stay zero.
  object->surface->SyncOut();
  return bitmap;
}

namespace zun::ui {

QImage ImageOf(HBITMAP bitmap) {
  auto* object = detail::Find<detail::BitmapObject>(bitmap, OBJ_BITMAP);
  if (object == nullptr) return QImage();
  std::lock_guard lock(object->surface->mutex);
  object->surface->SyncIn();
  // A deep copy is returned because an in-place image borrows the surface's memory. A shared
  // QImage would also make the next write to the surface detach from its DIB bits.
  return object->surface->image.copy();
}

}  // namespace zun::ui

namespace zun::ui::detail {

HBITMAP BitmapFromImage(const QImage& image) {
  // A null or empty image has a size of 0 and is refused here, so the result is a null handle.
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, image.width(), image.height());
  if (bitmap == nullptr) return nullptr;
  auto* object = Find<BitmapObject>(bitmap, OBJ_BITMAP);
  std::lock_guard lock(object->surface->mutex);
  object->surface->image = image.convertToFormat(QImage::Format_RGB32);
  object->surface->SyncOut();
  return bitmap;
}

}  // namespace zun::ui::detail
