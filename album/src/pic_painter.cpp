/*
 * Paints a folder as a grid of cells, shows and edits its current picture, and can make that
 * picture the wallpaper. PaintGrid lays out and draws the cells, and hit tests then use the same
 * layout. DrawPicture loads the picture through EnsurePicture when needed, lets Place choose the
 * visible part and its target, draws with StretchPicture into a memory bitmap and copies that to
 * the window. working_ is the picture on show and backup_ the state that adjustments start from.
 * Brightness, colour and grey stay trials until CommitEdit copies working_ to backup_, while
 * mirroring, turning and inverting do so themselves.
 */
#include "album/pic_painter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "album/icons.h"
#include "win/paths.h"
#include "win/registry.h"

namespace zun::album {
namespace {

constexpr COLORREF kBmpCaption = RGB(240, 230, 50);
constexpr COLORREF kJpegCaption = RGB(100, 200, 200);
constexpr COLORREF kFolderCaption = RGB(255, 255, 255);
constexpr COLORREF kTiffCaption = RGB(255, 200, 100);
constexpr COLORREF kPcxCaption = RGB(200, 100, 0);
constexpr COLORREF kHighlight = RGB(49, 106, 197);
constexpr COLORREF kMenuColour = RGB(212, 208, 200);
constexpr COLORREF kShadow = RGB(100, 100, 100);
constexpr COLORREF kPreviewShadow = RGB(130, 130, 130);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
// The cell's texts: the system's small sans-serif face at its smallest readable size.
constexpr int kCellFontHeight = 12;
constexpr int kFolderIconOffset = 34;
constexpr char kDesktopKey[] = "Control Panel\\Desktop";

int Width(const RECT& r) {
  return r.right - r.left;
}
int Height(const RECT& r) {
  return r.bottom - r.top;
}

// A BITMAPINFO with room for a whole 8-bit colour table.
struct DibInfo {
  // The two fields must stay first and in this order, with nothing between them: Info passes the
  // struct off as a BITMAPINFO, whose colour table directly follows the header.
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

COLORREF CaptionColour(PictureKind kind) {
  switch (kind) {
    case PictureKind::Bmp:
      return kBmpCaption;
    case PictureKind::Jpeg:
      return kJpegCaption;
    case PictureKind::Tiff:
      return kTiffCaption;
    case PictureKind::Pcx:
      return kPcxCaption;
    default:
      return kFolderCaption;
  }
}

// FillRect leaves out the right and bottom edges of the rectangle, so cells and captions given
// here end one pixel before those coordinates.
void Fill(HDC hdc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(hdc, &rect, brush);
  DeleteObject(brush);
}

// LineTo does not draw the end point itself, which is why some callers go one pixel further to
// close a corner.
void Line(HDC hdc, int x0, int y0, int x1, int y1, COLORREF colour, int width = 1) {
  HPEN pen = CreatePen(PS_SOLID, width, colour);
  HGDIOBJ old = SelectObject(hdc, pen);
  MoveToEx(hdc, x0, y0, nullptr);
  LineTo(hdc, x1, y1);
  // The old pen goes back first, because a pen still selected into a device context cannot be
  // deleted.
  SelectObject(hdc, old);
  DeleteObject(pen);
}

// Reads and writes the desktop's wallpaper values.
std::string ReadDesktopValue(HKEY key, const char* name) {
  char text[MAX_PATH] = {};
  // One byte is held back: a registry string may be stored without its terminating zero, and the
  // last byte of the zeroed buffer then ends it. A missing value, or one too long for the buffer,
  // comes back as an empty string.
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) return {};
  return text;
}

bool WriteDesktopValue(HKEY key, const char* name, const std::string& text) {
  // The size includes the terminating zero, as REG_SZ data requires.
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace

// Neighbouring steps differ by a factor of two around step 4, which is 1:1 like any unknown step.
// Whole-number pairs let Place scale sizes and convert back without floating point: step 3 makes
// 101 pixels 101 * 1 / 2 = 50.
ZoomFactor ZoomStepFactor(int step) {
  switch (step) {
    case 1:
      return {1, 8};
    case 2:
      return {1, 4};
    case 3:
      return {1, 2};
    case 5:
      return {2, 1};
    case 6:
      return {4, 1};
    case 7:
      return {8, 1};
    default:
      return {1, 1};
  }
}

// Gives a centred rectangle for a picture that is shrunk to the area if needed but not enlarged.
// 100 x 50 in an area of 200 x 100 keeps its size and starts at 50, 25 from the area's corner.
RECT FitRect(const RECT& area, LONG width, LONG height) {
  const int area_width = Width(area);
  const int area_height = Height(area);
  // An empty picture gets an empty rectangle; the divisions below would otherwise divide by zero.
  if (width <= 0 || height <= 0) return RECT{area.left, area.top, area.left, area.top};
  if (width <= area_width && height <= area_height) {
    const int left = area.left + (area_width - width) / 2;
    const int top = area.top + (area_height - height) / 2;
    return RECT{left, top, left + width, top + height};
  }
  // The side that exceeds the area by the larger ratio decides. 400 x 100 in 200 x 100 compares 1
  // with 2, so the full width is used and the height becomes 200 * 100 / 400 = 50, with 25 above.
  // The products are taken in 64 bits because they can exceed an int.
  if (static_cast<double>(height) / area_height <= static_cast<double>(width) / area_width) {
    const int fitted = static_cast<int>(static_cast<std::int64_t>(area_width) * height / width);
    const int top = area.top + (area_height - fitted) / 2;
    return RECT{area.left, top, area.right, top + fitted};
  }
  const int fitted = static_cast<int>(static_cast<std::int64_t>(area_height) * width / height);
  const int left = area.left + (area_width - fitted) / 2;
  return RECT{left, area.top, left + fitted, area.bottom};
}

int GridLayout::Layout(int count, int client_width) {
  cells_.clear();
  // At least one column, even in a window narrower than a cell; the remainder below would
  // otherwise divide by zero.
  columns_ = std::max(client_width / kColumnPitch, 1);
  int rows = 0;
  for (int i = 0; i < count; ++i) {
    const int column = i % columns_;
    // A new row starts whenever the column returns to 0, except at the first item. With three
    // columns, items 3 and 6 open rows 1 and 2.
    if (i >= columns_ && column == 0) ++rows;
    const int left = kColumnPitch * column + kGridMargin;
    const int top = rows == 0 ? kGridMargin : kRowPitch * rows + kGridMargin;
    cells_.push_back(RECT{left, top, left + kCellWidth, top + kCellHeight});
  }
  // The height of the grid for the caller: seven items in three columns leave rows at 2 and give
  // three row pitches. An empty grid and a single row both give kCellHeight.
  return rows == 0 ? kCellHeight : kRowPitch * (rows + 1);
}

// Returns the cell's number counted from 1, or 0 for none. The cells are kept unscrolled, so the
// point must already include the scroll offset. The caption strip below a cell is not part of its
// rectangle and does not count as a hit.
int GridLayout::HitTest(POINT point) const {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (PtInRect(&cells_[i], point)) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::optional<RECT> GridLayout::CellRect(int index) const {
  if (index < 1 || index > static_cast<int>(cells_.size())) return std::nullopt;
  return cells_[static_cast<std::size_t>(index) - 1];
}

// Draws part of a bottom-up picture. In source, right and bottom hold a width and a height, not
// edges, and top is counted from the bottom row. header must be the start of the complete header
// block, since the colour table is read from the memory behind it; a lone copy of the struct would
// not do.
void StretchPicture(HDC hdc, const RECT& destination, const RECT& source, const ImageHeaderBmp& header,
                    DWORD header_length, const BYTE* bits) {
  const LONG width = header.biWidth;
  const LONG height = header.biHeight;
  const int depth = header.biBitCount;
  if (bits == nullptr || width <= 0 || height <= 0) return;
  DibInfo info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biPlanes = 1;
  if (depth == 1 || depth == 4 || depth == 8 || depth == 24 || depth == 32) {
    // The surface takes these rows as they are and reads only the rows and columns the
    // visible part of the target needs: nothing of the picture is converted beforehand.
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom row first
    info.bmiHeader.biBitCount = static_cast<WORD>(depth);
    if (depth <= 8) {
      // Takes no more colours than the depth can use or the header really holds: 64 bytes past
      // kImageInfoHeaderSize give 16 entries, even at 8 bits. The inner maximum keeps the unsigned
      // subtraction from wrapping when header_length is too short.
      const DWORD entries =
          std::min<DWORD>(1u << depth, (std::max(header_length, kImageInfoHeaderSize) - kImageInfoHeaderSize) / 4);
      std::memcpy(info.bmiColors, reinterpret_cast<const BYTE*>(&header) + kImageInfoHeaderSize, 4 * entries);
      // A count of 0 would mean a full table for the depth, so an empty table is given as one
      // entry.
      info.bmiHeader.biClrUsed = std::max<DWORD>(entries, 1);
    }
    // A bottom-up source is given from its lower left corner, as the rectangle counts it.
    StretchDIBits(hdc, destination.left, destination.top, Width(destination), Height(destination), source.left,
                  source.top, source.right, source.bottom, bits, info.Info(), DIB_RGB_COLORS, SRCCOPY);
    return;
  }
  // Other depths go over as 32 bits: only the source rectangle is converted.
  const RECT area{source.left, height - source.top - source.bottom, source.left + source.right, height - source.top};
  // area counts rows from the top instead. For a picture 100 rows high, a source starting 20 rows
  // above the bottom and 30 high becomes rows 50 to 80. An empty result means there is nothing to
  // draw.
  const std::vector<DWORD> pixels = ToTopDownRgb32(header, header_length, bits, area);
  if (pixels.empty()) return;
  info.bmiHeader.biWidth = Width(area);
  info.bmiHeader.biHeight = -Height(area);  // top row first
  info.bmiHeader.biBitCount = 32;
  StretchDIBits(hdc, destination.left, destination.top, Width(destination), Height(destination), 0, 0, Width(area),
                Height(area), pixels.data(), info.Info(), DIB_RGB_COLORS, SRCCOPY);
}

int CPicPainter::PaintGrid(HDC hdc, const RECT& client, int scroll_y) {
  FolderContents* contents = list_.Contents();
  if (contents == nullptr) {
    // Forgets the old cells, so that a click after the folder has gone finds none of them.
    layout_.Reset();
    return 0;
  }
  const int height = layout_.Layout(contents->ItemCount(), Width(client));
  HFONT font = CreateFont(kCellFontHeight, 0, 0, 0, FW_THIN, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
  HGDIOBJ old_font = SelectObject(hdc, font);
  SetBkMode(hdc, TRANSPARENT);
  for (const FolderItem& item : contents->items) {
    // CellRect's result is used unchecked, so item indexes must run from 1 to ItemCount. The cell
    // is a copy: scrolling moves it and leaves the layout unscrolled for HitTest.
    RECT cell = *layout_.CellRect(item.index);
    OffsetRect(&cell, 0, -scroll_y);
    // Cells outside the window are skipped. The 17 pixels are the caption strip under the cell,
    // which may still be visible when the cell itself has scrolled out.
    if (cell.bottom + 17 < client.top || cell.top > client.bottom) continue;
    const int l = cell.left;
    const int t = cell.top;
    const int r = cell.right;
    const int b = cell.bottom;
    const RECT caption{l + 1, b + 3, r, b + 16};
    Fill(hdc, caption, CaptionColour(item.kind));
    // A selected picture is highlighted in cell and caption, a selected folder in the caption
    // alone.
    if (item.selected) {
      if (!item.IsFolder()) Fill(hdc, RECT{l + 1, t + 1, r, b}, kHighlight);
      Fill(hdc, caption, kHighlight);
    }
    if (!item.IsFolder()) {
      Line(hdc, l, t, r, t, kWhite);
      Line(hdc, l, t, l, b, kWhite);
      Line(hdc, l, b, r, b, kBlack);
      Line(hdc, r, t, r, b + 1, kBlack);
    }
    if (item.IsFolder()) {
      // The open folder while selected, else the closed one.
      DrawIcon(hdc, l + kFolderIconOffset, t + kFolderIconOffset,
               AlbumIcon(item.selected ? kIconFolderOpen : kIconFolder));
    } else if (item.thumbnail_header && item.thumbnail_bits) {
      // The thumbnail is centred in a square as wide as the cell, so kCellWidth is right for the
      // vertical direction too.
      const int w = item.thumbnail_width;
      const int h = item.thumbnail_height;
      const int x = l + (kCellWidth - w) / 2;
      const int y = t + (kCellWidth - h) / 2;
      const ImageHeaderBmp& header = *item.thumbnail_header;
      const DWORD header_length = std::max(CacheHeaderSize(header), kImageInfoHeaderSize);
      StretchPicture(hdc, RECT{x, y, x + w, y + h}, RECT{0, 0, header.biWidth, header.biHeight}, header, header_length,
                     item.thumbnail_bits.get());
      // Dark lines above and left and white ones below and right make the thumbnail look sunken.
      // They run one pixel outside it and cover none of it.
      Line(hdc, x - 1, y - 1, x + w, y - 1, kShadow);
      Line(hdc, x - 1, y - 1, x - 1, y + h, kShadow);
      Line(hdc, x - 1, y + h, x + w + 1, y + h, kWhite);
      Line(hdc, x + w, y - 1, x + w, y + h, kWhite);
    }
    Line(hdc, l, b + 2, r, b + 2, kShadow);
    Line(hdc, l, b + 2, l, b + 17, kShadow);
    Line(hdc, r, b + 17, l, b + 17, kWhite);
    Line(hdc, r, b + 17, r, b + 2, kWhite);
    SetTextColor(hdc, item.selected ? kWhite : kBlack);
    if (!item.IsFolder()) {
      char size_line[64];
      // Up to 8 bits the number of colours is shown, above that the depth: 8 bits gives "640 x 480
      // x 256", 24 bits gives "640 x 480 x 24b".
      if (item.bit_count < 9) {
        std::snprintf(size_line, sizeof size_line, "%d x %d x %d", static_cast<int>(item.width),
                      static_cast<int>(item.height), 1 << item.bit_count);
      } else {
        std::snprintf(size_line, sizeof size_line, "%d x %d x %db", static_cast<int>(item.width),
                      static_cast<int>(item.height), item.bit_count);
      }
      RECT text_rect{l + 1, t + 95, r - 1, b - 1};
      DrawText(hdc, size_line, -1, &text_rect, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    RECT name_rect{l + 2, b + 3, r, b + 16};
    // DT_NOPREFIX shows an ampersand in a file name as it is; without it the character would
    // vanish and underline the next.
    DrawText(hdc, item.name.c_str(), -1, &name_rect, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  SelectObject(hdc, old_font);
  DeleteObject(font);
  return height;
}

std::string CPicPainter::CurrentPath() const {
  const FolderContents* contents = list_.Contents();
  const FolderItem* item = contents != nullptr ? contents->Current() : nullptr;
  if (item == nullptr || item->IsFolder()) return {};
  // The two parts are joined without a separator, so folder_path has to end with one.
  return contents->folder_path + item->name;
}

bool CPicPainter::EnsurePicture() {
  // Cleared at each call; Place sets it again if the picture is larger than its target.
  larger_ = false;
  const std::string path = CurrentPath();
  if (path.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::exists(zun::win::HostPath(path), ec)) {
    // The folder changed under the album: it is read again after this paint.
    if (refresh_) refresh_();
    return false;
  }
  if (reload_ || path != loaded_path_) {
    // FreePicture also clears loaded_path_, so it must run before the new path is stored. The path
    // is stored before loading: a picture that cannot be read leaves working_ empty and is not
    // tried again at every paint until the path changes or reload_ is set.
    FreePicture();
    loaded_path_ = path;
    reload_ = false;
    const FolderItem* item = list_.Contents()->Current();
    if (std::optional<Picture> picture = LoadPicture(path, item->kind)) {
      working_ = std::move(*picture);
      backup_ = working_.Clone();
    }
  }
  return static_cast<bool>(working_);
}

// Works out which part of the picture goes where. The source follows StretchPicture's convention
// of left, bottom-counted top, width and height, whereas the destination is an ordinary rectangle.
// In a preview the low 16 bits of zoom are a divisor; otherwise the high 16 bits are a step for
// ZoomStepFactor.
Placement CPicPainter::Place(const RECT& destination, ZoomCode zoom, int pan_x, int pan_y, bool preview,
                             int fill_image) {
  Placement placement;
  const LONG w = working_.Width();
  const LONG h = working_.Height();
  placement.source = RECT{0, 0, w, h};
  placement.destination = destination;
  if (!working_) return placement;
  const int dw = Width(destination);
  const int dh = Height(destination);
  const bool fitting = preview || fill_image == 1;
  const int divisor = preview ? static_cast<int>(zoom & 0xFFFF) : 1;
  if (!preview && fill_image == 2) {
    // The whole picture stretched over the whole destination.
    larger_ = placement.larger = w > dw || h > dh;
    return placement;
  }
  LONG zw = w;
  LONG zh = h;
  ZoomFactor factor;
  if (fitting) {
    // Divisor 1 fits the whole picture into the area. A larger one reduces it by that factor: 800
    // x 600 with divisor 4 takes 200 x 150, centred if the area is bigger. Divisor 0 leaves the
    // size as it is.
    if (divisor == 1) {
      placement.destination = FitRect(destination, w, h);
    } else {
      if (divisor > 1) {
        zw = w / divisor;
        zh = h / divisor;
      }
      placement.destination = zw >= dw && zh >= dh ? destination : FitRect(destination, zw, zh);
    }
    // Kept for HitRect. The zoomed view below does not update it.
    picture_rect_ = placement.destination;
  } else {
    factor = ZoomStepFactor(static_cast<int>(zoom >> 16));
    // Multiplied before dividing, since a factor such as 1/8 taken first would be 0 in whole
    // numbers.
    zw = w * factor.numerator / factor.denominator;
    zh = h * factor.numerator / factor.denominator;
    RECT d = destination;
    // Each direction is settled by itself: where the zoomed picture reaches the target's size it
    // fills the target, elsewhere it is centred. 800 x 100 in 400 x 300 uses the full width and
    // rows 100 to 200. When both are smaller, FitRect just centres it.
    if (zw >= dw) {
      if (zh < dh) {
        d.top = destination.top + (dh - zh) / 2;
        d.bottom = d.top + zh;
      }
    } else if (zh < dh) {
      d = FitRect(destination, zw, zh);
    } else {
      d.left = destination.left + (dw - zw) / 2;
      d.right = d.left + zw;
    }
    placement.destination = d;
  }
  // The whole picture is already fitted into the target, so there is nothing to pan.
  if (fitting && divisor == 1) return placement;
  if (zw > dw || zh > dh) {
    larger_ = placement.larger = true;
    // The visible part, moved by the pan step and kept inside the picture.
    pan_x_ += pan_x;
    pan_y_ += pan_y;
    const int visible_w = Width(placement.destination);
    const int visible_h = Height(placement.destination);
    if (fitting) {
      // In this branch the pan position counts picture pixels. A picture 1000 wide with divisor 2
      // and 300 visible pixels shows 600 of its own, so pan_x_ may run from 0 to 400.
      const int d = std::max(divisor, 1);
      pan_x_ = std::clamp<int>(pan_x_, 0, std::max<int>(0, w - d * visible_w));
      pan_y_ = std::clamp<int>(pan_y_, 0, std::max<int>(0, h - d * visible_h));
      const LONG sw = std::min<LONG>(w, d * visible_w);
      const LONG sh = std::min<LONG>(h, d * visible_h);
      // pan_y_ counts from the top, the source from the bottom: height 800, pan 100 and 600
      // visible rows give 800 - 100 - 600 = 100.
      placement.source = RECT{pan_x_, h - pan_y_ - sh, sw, sh};
    } else {
      // Here the pan position counts zoomed pixels and is converted back to picture pixels
      // afterwards: at 2:1 a pan of 100 starts at picture column 50.
      pan_x_ = std::clamp<int>(pan_x_, 0, std::max<int>(0, zw - visible_w));
      pan_y_ = std::clamp<int>(pan_y_, 0, std::max<int>(0, zh - visible_h));
      const LONG x = pan_x_ * factor.denominator / factor.numerator;
      const LONG y = pan_y_ * factor.denominator / factor.numerator;
      const LONG sw = std::min<LONG>(w - x, visible_w * factor.denominator / factor.numerator);
      const LONG sh = std::min<LONG>(h - y, visible_h * factor.denominator / factor.numerator);
      // A view of fewer than 8 pixels at 8:1 divides down to 0, so at least one picture pixel is
      // taken.
      placement.source = RECT{x, h - y - sh, std::max<LONG>(sw, 1), std::max<LONG>(sh, 1)};
    }
  }
  return placement;
}

void CPicPainter::DrawPicture(HDC hdc, const RECT& client, const RECT& destination, ZoomCode zoom, int pan_x, int pan_y,
                              bool preview, int fill_image) {
  const bool loaded = EnsurePicture();
  // Drawn through one memory bitmap of the client's size, then copied at once.
  HDC memory = MemoryDc(hdc, std::max(Width(client), 1), std::max(Height(client), 1));
  if (memory == nullptr) return;
  // The bitmap's origin is the client's corner, so drawing starts at 0, 0. If no picture could be
  // loaded, this background is all that is shown.
  Fill(memory, RECT{0, 0, Width(client), Height(client)}, preview ? kMenuColour : kBlack);
  if (loaded) {
    const Placement placement = Place(destination, zoom, pan_x, pan_y, preview, fill_image);
    // Shrinking drops surplus rows and columns instead of combining them, which would mix up dark
    // and light pixels.
    SetStretchBltMode(memory, COLORONCOLOR);
    StretchPicture(memory, placement.destination, placement.source, *working_.header, working_.header_length,
                   working_.bits.get());
    if (preview) {
      const RECT& d = placement.destination;
      Line(memory, d.left - 3, d.top - 1, d.right + 1, d.top - 1, kPreviewShadow, 2);
      Line(memory, d.left - 1, d.top - 1, d.left - 1, d.bottom + 1, kPreviewShadow, 2);
      Line(memory, d.right + 1, d.bottom + 1, d.left - 1, d.bottom + 1, kWhite, 2);
      Line(memory, d.right + 1, d.bottom + 1, d.right + 1, d.top - 1, kWhite, 2);
    }
  }
  BitBlt(hdc, 0, 0, Width(client), Height(client), memory, 0, 0, SRCCOPY);
}

// Returns the kept memory context with a bitmap of exactly this size, or null if one cannot be
// made. The context stays for the painter's lifetime and its bitmap is replaced when the size
// changes; after a failed replacement the old bitmap and its recorded size remain.
HDC CPicPainter::MemoryDc(HDC hdc, int width, int height) {
  if (memory_dc_ != nullptr && width == memory_width_ && height == memory_height_) return memory_dc_;
  if (memory_dc_ == nullptr) memory_dc_ = CreateCompatibleDC(hdc);
  if (memory_dc_ == nullptr) return nullptr;
  // Made to match hdc and not the memory context: a new memory context holds a monochrome bitmap,
  // and one made to match that would have no colours.
  HBITMAP bitmap = CreateCompatibleBitmap(hdc, width, height);
  if (bitmap == nullptr) return nullptr;
  HGDIOBJ old = SelectObject(memory_dc_, bitmap);
  // The first exchange yields the context's own bitmap, which is kept for the destructor. Later
  // ones yield our previous bitmap, now deselected and free to be deleted.
  if (memory_bitmap_ == nullptr) {
    memory_old_ = old;
  } else {
    DeleteObject(memory_bitmap_);
  }
  memory_bitmap_ = bitmap;
  memory_width_ = width;
  memory_height_ = height;
  return memory_dc_;
}

CPicPainter::~CPicPainter() {
  if (memory_dc_ == nullptr) return;
  if (memory_bitmap_ != nullptr) {
    // Our bitmap has to leave the context before it can be deleted.
    SelectObject(memory_dc_, memory_old_);
    DeleteObject(memory_bitmap_);
  }
  DeleteDC(memory_dc_);
}

// Centres the current item's thumbnail at its own size in a square of 80 pixels with its corner at
// x, y: one of 60 x 40 starts 10 to the right and 20 down. Without a thumbnail nothing is drawn.
void CPicPainter::DrawThumbnail(HDC hdc, int x, int y) const {
  const FolderContents* contents = list_.Contents();
  const FolderItem* item = contents != nullptr ? contents->Current() : nullptr;
  if (item == nullptr || !item->thumbnail_header || !item->thumbnail_bits) return;
  const ImageHeaderBmp& header = *item->thumbnail_header;
  const int w = header.biWidth;
  const int h = header.biHeight;
  const RECT target{x + (80 - w) / 2, y + (80 - h) / 2, x + (80 - w) / 2 + w, y + (80 - h) / 2 + h};
  StretchPicture(hdc, target, RECT{0, 0, w, h}, header, std::max(CacheHeaderSize(header), kImageInfoHeaderSize),
                 item->thumbnail_bits.get());
}

// Tests against the picture's rectangle from the latest preview or scaled painting, so it is
// meaningful only after one.
bool CPicPainter::HitRect(POINT point) const {
  return PtInRect(&picture_rect_, point) != FALSE;
}

void CPicPainter::CopyWorkingToBackup(bool /*with_header*/) {
  backup_ = working_.Clone();
}

void CPicPainter::Mirror(bool vertical) {
  if (!working_) return;
  // The block is given up before the call and the returned one is owned instead. Holding on to it
  // would make reset free a block that the library has already dealt with.
  ImageBmp* bits = working_.bits.release();
  working_.bits.reset(
      InverseImageBmp(bits, working_.Width(), working_.Height(), working_.BitCount(), vertical ? 1 : 0));
  CopyWorkingToBackup(false);
}

void CPicPainter::Rotate(bool clockwise) {
  if (!working_) return;
  // Pictures of 1 and 4 bits are turned left by three turns to the right; other depths take a
  // single turn in the wanted direction.
  const int turns = !clockwise && (working_.BitCount() == 1 || working_.BitCount() == 4) ? 3 : 1;
  const BYTE direction = clockwise || turns == 3 ? 1 : 0;
  for (int turn = 0; turn < turns; ++turn) {
    RotateInfo* record = RotateImageBmp(working_.bits.get(), working_.header.get(), working_.header_length, direction);
    if (record == nullptr) return;
    // The library has freed the blocks it replaced; the record holds the picture now.
    (void)working_.bits.release();
    (void)working_.header.release();
    // Both pointers are taken over before the record is freed. They are used afterwards, so only
    // the record itself may go with it.
    working_.bits.reset(record->bits);
    working_.header.reset(record->header);
    FreeRotateInfoBmp(record);
    working_.header_size = working_.header_length;
  }
  // Turning can change the size in bytes, because rows are padded to four bytes: at 24 bits 10 x 3
  // needs 3 * 32 = 96 and 3 x 10 needs 10 * 12 = 120.
  working_.bits_size = CalcSizeBmp(working_.Width(), working_.Height(), working_.BitCount());
  CopyWorkingToBackup(true);
}

void CPicPainter::Negative() {
  if (!working_) return;
  // Changes the picture in place, so only the returned record has to be freed.
  FreeRotateInfoBmp(InversePictureColorBmp(working_.bits.get(), working_.header.get(), working_.header_length));
  CopyWorkingToBackup(true);
}

// Grey is applied to working_ alone, which lets switching it off bring back the colours from
// backup_. That also drops any other trial not yet committed.
void CPicPainter::Gray(bool on) {
  if (!working_) return;
  if (on) {
    FreeRotateInfoBmp(GrayedPictureColorBmp(working_.bits.get(), working_.header.get(), working_.header_length));
  } else if (backup_) {
    working_ = backup_.Clone();
  }
}

// Computes from backup_ into a new block each time, so settings do not add up: 10 followed by 20
// gives 20, not 30. Both pictures must have the same size, since working_.bits_size describes
// either block.
void CPicPainter::AdjustBrightness(int reserved, int percent) {
  if (!working_ || !backup_) return;
  working_.bits.reset(static_cast<ImageBmp*>(AllocImageBmp(working_.bits_size)));
  if (!working_.bits) return;
  AdjustBmpBrightness(backup_.bits.get(), working_.bits.get(), backup_.header.get(), working_.header.get(),
                      working_.header_length, reserved, percent, working_.bits_size);
}

// Starts from backup_ as well, so it replaces a brightness trial that has not been committed.
void CPicPainter::AdjustColor(int red, int green, int blue) {
  if (!working_ || !backup_) return;
  working_.bits.reset(static_cast<ImageBmp*>(AllocImageBmp(working_.bits_size)));
  if (!working_.bits) return;
  AdjustBmpColor(backup_.bits.get(), working_.bits.get(), backup_.header.get(), working_.header.get(),
                 working_.header_length, 0, red, green, blue, working_.bits_size);
}

// Makes the picture on show the base for further adjustments.
void CPicPainter::CommitEdit() {
  if (working_) CopyWorkingToBackup(true);
}

void CPicPainter::FreePicture() {
  working_ = Picture{};
  backup_ = Picture{};
  // With no path remembered, the next EnsurePicture loads the picture again.
  loaded_path_.clear();
}

bool CPicPainter::SaveWallpaperBmp(const std::string& windows_path) {
  ImageDescriptor image{};
  if (ToImage(working_, image) != IMAGE_OK) return false;
  ImageDescriptor converted{};
  // The target has the picture's own size, so resize serves here to bring it to 24 bits. Each
  // image is freed on every way out once it has been made.
  if (allocimage(&converted, working_.Width(), working_.Height(), 24) != IMAGE_OK) {
    freeimage(&image);
    return false;
  }
  int result = resize(&image, &converted);
  freeimage(&image);
  if (result == IMAGE_OK) result = savebmp(windows_path.c_str(), &converted, 0);
  freeimage(&converted);
  return result == IMAGE_OK;
}

// Writes the three desktop values in the registry and returns 1 if all were written, otherwise 0.
// A restore, too, needs a current picture to be selected.
int CPicPainter::SetWallpaper(int style, bool restore) {
  const FolderContents* contents = list_.Contents();
  const FolderItem* item = contents != nullptr ? contents->Current() : nullptr;
  if (item == nullptr || item->IsFolder()) return 0;
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                     nullptr) != ERROR_SUCCESS) {
    return 0;
  }
  int result = 0;
  if (restore) {
    // The remembered values are dropped only after all three are back, so a restore that fails can
    // be tried again.
    if (previous_wallpaper_ && WriteDesktopValue(key, "Wallpaper", previous_wallpaper_->path) &&
        WriteDesktopValue(key, "WallpaperStyle", previous_wallpaper_->style) &&
        WriteDesktopValue(key, "TileWallpaper", previous_wallpaper_->tile)) {
      previous_wallpaper_.reset();
      result = 1;
    }
  } else {
    // Taken before anything is overwritten. Setting a second wallpaper replaces the memory of the
    // first, so a restore goes back one step.
    previous_wallpaper_ = PreviousWallpaper{ReadDesktopValue(key, "Wallpaper"), ReadDesktopValue(key, "WallpaperStyle"),
                                            ReadDesktopValue(key, "TileWallpaper")};
    std::string path = contents->folder_path + item->name;
    bool ready = true;
    // A BMP is used where it lies; other kinds are first saved as one in the Windows directory.
    // That copy is made from working_ and so includes edits to the picture on show.
    if (item->kind != PictureKind::Bmp) {
      char windows[MAX_PATH] = {};
      GetWindowsDirectory(windows, sizeof windows);
      path = std::string(windows) + "\\Zun WallPaper.bmp";
      // A picture that could not be written is not set.
      ready = EnsurePicture() && SaveWallpaperBmp(path);
    }
    if (ready && WriteDesktopValue(key, "Wallpaper", path) &&
        WriteDesktopValue(key, "WallpaperStyle", style == 2 ? "2" : "0") &&
        WriteDesktopValue(key, "TileWallpaper", style == 1 ? "1" : "0")) {
      result = 1;
    }
  }
  RegCloseKey(key);
  return result;
}

}  // namespace zun::album
