// The line-21 closed-caption decoder of the renderer: slices the caption line of a VBI
// sample into a code pair, decodes the pairs as EIA-608 captions or text service, keeps
// the caption memories and paints the displayed memory over the video.
//
// One lock covers decoding (the VBI pin's thread) and painting (the window's thread), so
// a paint never sees a row half changed. Painted text runs go to the caption page's list
// (when one is registered) and, with output enabled, to the caption text file.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "ui/gdi.h"

namespace zun::renderer {

inline constexpr int kCaptionRows = 15;
inline constexpr int kCaptionColumns = 48;
inline constexpr int kNoPair = -1;
// Slicer settings: samples per bit and samples from the run-in to the start bit.
inline constexpr int kBitPeriodNarrow = 53;
inline constexpr int kStartOffsetNarrow = 487;
inline constexpr int kBitPeriodWide = 57;
inline constexpr int kStartOffsetWide = 512;

struct CaptionCell {
  bool used = false;
  std::uint8_t character = ' ';
  std::uint8_t foreground = 0;
  std::uint8_t background = 7;
  bool underline = false;
  bool flash = false;
  bool italics = false;
  bool operator==(const CaptionCell&) const = default;
};

using CaptionRow = std::array<CaptionCell, kCaptionColumns>;
using CaptionMemory = std::array<CaptionRow, kCaptionRows>;

enum class CaptionStyle { kText = 0, kRollUp = 1, kPopOn = 2, kPaintOn = 3 };

// The EIA-608 colours as COLORREF values (0x00BBGGRR): white, green, blue, cyan, red,
// yellow, magenta, black.
inline constexpr std::array<COLORREF, 8> kCaptionColours = {0xFFFFFF, 0x00FF00, 0xFF0000, 0xFFFF00,
                                                            0x0000FF, 0x00FFFF, 0xFF00FF, 0x000000};

// Slices one line of 8-bit luma samples into a code pair (first byte in the low 8 bits;
// a byte failing odd parity is 0), or kNoPair when no caption data is found or the bit
// windows would leave the line.
int SliceCaptionLine(const std::uint8_t* samples, std::size_t count, int bit_period, int start_offset);

class CCaptionDecoder {
 public:
  CCaptionDecoder();
  ~CCaptionDecoder();
  CCaptionDecoder(const CCaptionDecoder&) = delete;
  CCaptionDecoder& operator=(const CCaptionDecoder&) = delete;

  // The slicer settings the VBI pin's type chose.
  void SetSlicer(int bit_period, int start_offset);
  // Asks the video window to repaint (with erasing); set by the renderer.
  void SetRedraw(std::function<void()> redraw);

  // One VBI line for caption mode 1-8 from field 1 or 2.
  void OnLine(const std::uint8_t* samples, std::size_t count, int caption_mode, bool field2);
  // One code pair (kNoPair for a line without data), decoded as caption (or text) service
  // of the first (or second) data channel.
  void DecodePair(int pair, bool caption_channel, bool second_channel);

  // Paints the displayed memory into the client rectangle.
  void Paint(HDC hdc, const RECT& client);
  void ClearRedrawPending();
  bool RedrawPending() const;

  // Where painted runs go besides the screen: the page's list, and the text file.
  void SetTextSink(std::function<void(const std::string&)> sink);
  // With a name: closes the file and takes the name; then the enable flag (0 closes).
  void SetOutputFile(const char* windows_path, bool enable);
  bool OutputEnabled() const;

  // The state, for the tests and the page.
  CaptionMemory Displayed() const;
  CaptionMemory NonDisplayed() const;
  int Row() const;
  int Column() const;
  bool Active() const;

 private:
  void ClearMemory(CaptionMemory& memory);
  CaptionMemory& Target();
  void PutCharacter(std::uint8_t character);
  void PutSpaceCell();
  void Redraw();
  void ResetCursor(int row);
  void MiscCommand(int b2, bool caption_channel);
  void WriteRun(const std::string& text);
  void CloseFile();

  mutable std::mutex mutex_;
  int bit_period_ = kBitPeriodWide;
  int start_offset_ = kStartOffsetWide;
  CaptionMemory displayed_{};
  CaptionMemory non_displayed_{};
  CaptionCell attributes_{};
  int row_ = 14;
  int column_ = 0;
  bool target_non_displayed_ = false;
  CaptionStyle style_ = CaptionStyle::kText;
  int depth_ = 0;
  bool active_ = false;
  int last_pair_ = kNoPair;
  int misses_ = 0;
  bool redraw_pending_ = false;
  std::function<void()> redraw_;
  std::function<void(const std::string&)> sink_;
  std::string file_name_ = "cctext.txt";
  bool file_enable_ = false;
  std::FILE* file_ = nullptr;
};

}  // namespace zun::renderer
