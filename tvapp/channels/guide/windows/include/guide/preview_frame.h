// CPreviewFrame: the full-screen 4 x 4 mosaic of the preview. Every 5 s the live program's
// picture becomes its cell's still, the next playable program is tuned and its video moves
// into the next cell; the user picks a cell by mouse, keys or the remote's digits, and the
// mosaic ends with the pick (or without, back to the program current at the start).
// CPreviewCellWnd is the small label of a cell with its program's row position.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "guide/mosaic.h"
#include "ui/window.h"

namespace zun::guide {

// What the mosaic asks of the TV window and its graph.
class PreviewHost {
 public:
  virtual ~PreviewHost() = default;
  // Tunes the next playable program: its row position (0: none), audio-only flag and name.
  virtual int NextPreviewProgram(bool* audio_only, std::string* name) = 0;
  // The live picture as a whole BMP file image (SaveSnapshot); false when none is taken.
  virtual bool SaveSnapshot(std::vector<BYTE>* picture) = 0;
  // The graph's video window, given to `owner` and placed there (SetVideoOwner,
  // SetVideoPosition).
  virtual void PlaceVideo(HWND owner, const RECT& rect) = 0;
  // The mosaic ends: the program number of the pick (PositionOf2 of its row), 0 without one.
  virtual void EndPreview(int picked_row) = 0;
};

class CPreviewFrame;

class CPreviewCellWnd : public zun::ui::Window {
 public:
  explicit CPreviewCellWnd(CPreviewFrame& mosaic) : mosaic_(mosaic) {}
  ~CPreviewCellWnd() override { Destroy(); }
  bool Make(HWND owner, const RECT& rect);
  void SetRow(int row);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CPreviewFrame& mosaic_;
  int row_ = 0;
};

// The cell timer steps the mosaic to its next cell; the settle timer places the video a
// moment after the cell's still is taken.
inline constexpr UINT kCellTimerId = 0;
inline constexpr UINT kSettleTimerId = 1;

class CPreviewFrame : public zun::ui::Window {
 public:
  // `highlighted`: the cell highlighted when the last preview ended (kept by the caller).
  CPreviewFrame(PreviewHost& host, int& highlighted) : host_(host), highlighted_(highlighted) {}
  ~CPreviewFrame() override;
  // Full screen, topmost, titled by the TV window; tunes the first program.
  bool Create(const std::string& title, int width, int height);
  void Stop() { End(false, 0); }
  // The remote's digits: 0 Enter, 2 Up, 4 Left, 6 Right, 8 Down.
  void HandleNavKey(int code) { Move(MoveOfRemoteDigit(code)); }
  void OnKey(WPARAM key);
  int Selection() const { return selection_; }
  const MosaicCycle& Cycle() const { return cycle_; }
  const MosaicLayout& Layout() const { return layout_; }
  bool Closing() const { return closing_; }
  bool Busy() const { return busy_; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  enum class CellShow { kEmpty, kTuning, kFailed, kStill, kRadio, kNoSignal, kLiveRadio };
  struct Cell {
    CellShow show = CellShow::kEmpty;
    std::vector<BYTE> still;
    std::string name;
  };
  void Paint(HDC dc);
  void PaintCell(HDC dc, int cell);
  void Select(int cell);
  void Move(MosaicMove move);
  void OnCellTimer();
  void OnSettled();
  void End(bool picked, int cell);

  PreviewHost& host_;
  int& highlighted_;
  MosaicLayout layout_{0, 0};
  MosaicCycle cycle_;
  std::array<Cell, kMosaicCells> cells_;
  std::vector<std::unique_ptr<CPreviewCellWnd>> labels_;
  int selection_ = 0;
  bool closing_ = false;
  bool busy_ = false;
  // The last tune failed: the next cell change retries it with the still already taken.
  bool retrying_ = false;
  // Where the mosaic put the cursor itself: a move there selects nothing.
  POINT parked_{-1, -1};
  std::string live_name_;
  bool live_audio_only_ = false;
};

}  // namespace zun::guide
