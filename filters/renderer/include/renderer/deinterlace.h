// The renderer's de-interlacing line routines on YUY2 lines, and the frame and field
// paths that fill a back buffer with them.
//
// Lines are worked as 16-bit words (luma in the low byte, chroma in the high byte).
// avg(A, C) is the per-byte half sum (A >> 1) + (C >> 1). Word arithmetic wraps at 16
// bits and comparisons are signed 16-bit, so the results are those of the packed-integer
// routines the renderer has always used.
//
//  - Comb test (modes 2 and 3), line B between A above and C below, on luma >> 1:
//    comb = (a - b)(c - b) - ((((a - c)^2) >> 12) x kEdgeWeight); B becomes avg(A, C)
//    when comb > kJaggieThreshold.
//  - Similarity test (mode 1), with P the line at B's place in the previous frame, on
//    full luma: score = sat(200 - (a - b)^2) + sat(200 - (c - b)^2) + sat(200 - (p - b)^2);
//    B stays when score > kSimilarityThreshold, else it becomes avg(A, C).
//  - History smoothing (after modes 1 and 2): a word of a current even line that differs
//    from the previous frame's by at most 6 in luma and 7 in chroma (or whose excess word
//    is not positive as a signed word) becomes about a quarter current and three quarters
//    previous: ((Q >> 1) + (V >> 1)) >> 1 + (V >> 1), per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zun::renderer {

inline constexpr int kEdgeWeight = 10000;
inline constexpr int kJaggieThreshold = 146;
inline constexpr int kSpatialTolerance = 200;
inline constexpr int kTemporalTolerance = 200;
inline constexpr int kSimilarityThreshold = 75;
inline constexpr int kLumaHistoryTolerance = 6;
inline constexpr int kChromaHistoryTolerance = 7;

// The line tables of a frame and of the frame before it (the history): entry k of the
// even table is line 2k, of the odd table line 2k + 1.
struct LineTables {
  std::vector<std::uint8_t*> current_even;
  std::vector<std::uint8_t*> current_odd;
  std::vector<std::uint8_t*> previous_even;
  std::vector<std::uint8_t*> previous_odd;
};

// Fills the current tables from a frame of `height` lines `stride` bytes apart.
void FillCurrentLines(LineTables* tables, std::uint8_t* frame, std::size_t stride, int height);

// The line routines: `out` receives `bytes` bytes (a multiple of 2).
void CombLine(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* line, const std::uint8_t* below,
              std::size_t bytes);
void SimilarityLine(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* line, const std::uint8_t* below,
                    const std::uint8_t* previous, std::size_t bytes);
// Smooths `current` toward `previous` in place.
void SmoothHistoryLine(std::uint8_t* current, const std::uint8_t* previous, std::size_t bytes);

// A back buffer: `height` lines of `pitch` bytes.
struct BackBuffer {
  std::uint8_t* bits;
  std::size_t pitch;
};

// The frame path for modes 0 (copy), 1 (similarity weave) and 2 (comb bob) on a picture
// of `height` lines of `line_bytes`; modes 1 and 2 end with the history smoothing of the
// current even lines.
void RenderFrame(int mode, LineTables& tables, int height, std::size_t line_bytes, const BackBuffer& back);

// The field routine of mode 3 on the current frame's own fields (`field_lines` each) for
// parity 0 or 1.
void RenderField(int parity, const LineTables& tables, int field_lines, std::size_t line_bytes, const BackBuffer& back);

}  // namespace zun::renderer
