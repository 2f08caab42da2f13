// The album's one drawing and editing engine: the thumbnail grid's layout and painting,
// the current picture loaded from its file (a working copy the screen shows and a backup
// the colour edits start from), its placement, zoom and pan, the edits through Imagora,
// and the desktop wallpaper.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "album/folder_items.h"
#include "album/picture.h"
#include "ui/gdi.h"

namespace zun::album {

// The grid's measures: cells of 100 x 110 pixels, 105 apart across and 135 down.
inline constexpr int kColumnPitch = 105;
inline constexpr int kRowPitch = 135;
inline constexpr int kCellWidth = 100;
inline constexpr int kCellHeight = 110;
inline constexpr int kGridMargin = 5;

// Low 16 bits: a divisor (1 fit, 2, 4, 8 a half, a quarter, an eighth, 0 none); high 16
// bits: a zoom step (1 = 1/8, 2 = 1/4, 3 = 1/2, 5 = 2x, 6 = 4x, 7 = 8x, 0 actual size).
using ZoomCode = DWORD;
constexpr ZoomCode MakeZoomStep(int step) {
  return static_cast<ZoomCode>(step) << 16;
}
// The factor of a zoom step as a fraction numerator / denominator.
struct ZoomFactor {
  int numerator = 1;
  int denominator = 1;
};
ZoomFactor ZoomStepFactor(int step);

// The rectangle of a w x h picture centred in `area`, scaled down with its aspect kept
// when it does not fit.
RECT FitRect(const RECT& area, LONG width, LONG height);

// The grid's cells.
class GridLayout {
 public:
  // Lays out `count` cells for a client of `client_width` pixels; returns the grid height.
  int Layout(int count, int client_width);
  void Reset() { cells_.clear(); }
  int Columns() const { return columns_; }
  // 1-based index of the cell holding the point (grid coordinates), 0 for none.
  int HitTest(POINT point) const;
  std::optional<RECT> CellRect(int index) const;
  static RECT CaptionRect(const RECT& cell) { return RECT{cell.left, cell.bottom + 2, cell.right, cell.bottom + 17}; }

 private:
  std::vector<RECT> cells_;
  int columns_ = 1;
};

enum class EditMode : int {
  None = 0,
  RotatedDirect = 1,
  RotatedRetrorse = 2,
  Flipped = 3,
  Mirrored = 4,
  Negative = 5,
  Gray = 6,
  Color = 7,
  Brightness = 8,
};

// Where a picture goes: the destination it is drawn into and the part of the picture
// drawn there, rows counted from the bottom as the bits hold them.
struct Placement {
  RECT destination{};
  RECT source{};  // left, bottom row, width, height in picture pixels
  bool larger = false;
};

class CPicPainter {
 public:
  // `refresh` is asked for when the current picture's file has gone: it is posted by the
  // owner and runs after the paint, never inside it.
  CPicPainter(CFolderItemList& list, std::function<void()> refresh) : list_(list), refresh_(std::move(refresh)) {}
  ~CPicPainter();
  CPicPainter(const CPicPainter&) = delete;
  CPicPainter& operator=(const CPicPainter&) = delete;

  // The grid: lays out and paints every item; returns the grid height.
  int PaintGrid(HDC hdc, const RECT& client, int scroll_y);
  GridLayout& Layout() { return layout_; }
  const GridLayout& Layout() const { return layout_; }

  // The current picture, read again from its file when the reload flag is set. False when
  // there is none (no current item, a folder, a file that has gone or cannot be read).
  bool EnsurePicture();
  // Draws the current picture into `destination` of a client area of `client` size; the
  // preview flag selects the preview's fitting and frame. `fill_image` is the option.
  void DrawPicture(HDC hdc, const RECT& client, const RECT& destination, ZoomCode zoom, int pan_x, int pan_y,
                   bool preview, int fill_image);
  // Where the picture goes (pure: the tests ask it).
  Placement Place(const RECT& destination, ZoomCode zoom, int pan_x, int pan_y, bool preview, int fill_image);
  void DrawThumbnail(HDC hdc, int x, int y) const;

  // Edits. Each works on the loaded picture and does nothing without one.
  void Mirror(bool vertical);
  void Rotate(bool clockwise);
  void Negative();
  void Gray(bool on);
  void AdjustBrightness(int reserved, int percent);
  void AdjustColor(int red, int green, int blue);
  void CommitEdit();
  void FreePicture();

  // Sets the current picture as wallpaper with `style` (0 centre, 1 tile, 2 stretch) or
  // restores the one before. 1 done, 0 not.
  int SetWallpaper(int style, bool restore);
  bool Restorable() const { return previous_wallpaper_.has_value(); }
  // Writes the working picture as a 24-bit BMP; true only when the file was written.
  bool SaveWallpaperBmp(const std::string& windows_path);

  void SetReload(bool reload) { reload_ = reload; }
  bool Reload() const { return reload_; }
  bool Larger() const { return larger_; }
  const Picture& Working() const { return working_; }
  Picture& Working() { return working_; }
  const Picture& Backup() const { return backup_; }
  const RECT& PictureRect() const { return picture_rect_; }
  void SetPictureRect(const RECT& rect) { picture_rect_ = rect; }
  bool HitRect(POINT point) const;
  void ResetPan() { pan_x_ = pan_y_ = 0; }
  // The full path of the current picture, empty without one.
  std::string CurrentPath() const;

 private:
  void CopyWorkingToBackup(bool with_header);
  // The memory bitmap a picture is drawn into before it goes to the window, kept from one
  // paint to the next while the client's size stays (a pan step then allocates nothing).
  HDC MemoryDc(HDC hdc, int width, int height);

  CFolderItemList& list_;
  std::function<void()> refresh_;
  GridLayout layout_;
  Picture working_;
  Picture backup_;
  std::string loaded_path_;
  bool reload_ = true;
  bool larger_ = false;
  int pan_x_ = 0;
  int pan_y_ = 0;
  RECT picture_rect_{};
  struct PreviousWallpaper {
    std::string path;
    std::string style;
    std::string tile;
  };
  std::optional<PreviousWallpaper> previous_wallpaper_;
  HDC memory_dc_ = nullptr;
  HBITMAP memory_bitmap_ = nullptr;
  HGDIOBJ memory_old_ = nullptr;
  int memory_width_ = 0;
  int memory_height_ = 0;
};

// Draws a picture held as an Imagora header and bits into the destination from the source
// part (rows counted from the bottom), stretched.
void StretchPicture(HDC hdc, const RECT& destination, const RECT& source, const ImageHeaderBmp& header,
                    DWORD header_length, const BYTE* bits);

}  // namespace zun::album
