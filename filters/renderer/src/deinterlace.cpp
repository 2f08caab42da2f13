/*
 * Builds full pictures from interlaced lines of two-byte pixels, choosing for each pixel between
 * the stored line and a blend of its neighbours above and below. FillCurrentLines points the
 * tables into a captured frame; RenderFrame combines them with the previous tables, which the
 * caller supplies, while RenderField uses the current ones alone. CombLine and SimilarityLine make
 * the choice from the low byte and apply it to both bytes. In modes other than 0, RenderFrame ends
 * by changing the captured even lines in place through SmoothHistoryLine, so the order of its
 * steps matters.
 */
#include "renderer/deinterlace.h"

#include <algorithm>
#include <cstring>

namespace zun::renderer {

namespace {

// The low byte comes first whatever the host's byte order; an odd trailing byte is never reached
// by the callers' loops.
std::uint16_t WordAt(const std::uint8_t* line, std::size_t i) {
  return static_cast<std::uint16_t>(line[i] | (line[i + 1] << 8));
}

void PutWord(std::uint8_t* line, std::size_t i, std::uint16_t word) {
  line[i] = static_cast<std::uint8_t>(word & 0xFF);
  line[i + 1] = static_cast<std::uint8_t>(word >> 8);
}

// Per-byte half sum of two words.
std::uint16_t HalfSum(std::uint16_t a, std::uint16_t c) {
  // Halving before adding keeps each byte at 254 or less, so no carry reaches its neighbour. The
  // lost low bits make 101 and 101 give 100.
  const int low = ((a & 0xFF) >> 1) + ((c & 0xFF) >> 1);
  const int high = ((a >> 8) >> 1) + ((c >> 8) >> 1);
  return static_cast<std::uint16_t>(low | (high << 8));
}

// Keeps the low 16 bits as a signed word: 40000 becomes -25536.
std::int16_t Wrap16(int value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

std::uint16_t SaturatedSub16(int a, int b) {
  return static_cast<std::uint16_t>(std::max(a - b, 0));
}

void CopyLine(std::uint8_t* out, const std::uint8_t* line, std::size_t bytes) {
  std::memcpy(out, line, bytes);
}

std::uint8_t* LineOf(const BackBuffer& back, int line) {
  return back.bits + static_cast<std::size_t>(line) * back.pitch;
}

}  // namespace

// Stores pointers, not copies, so the frame must outlive the tables' use. An odd last line gets no
// entry.
void FillCurrentLines(LineTables* tables, std::uint8_t* frame, std::size_t stride, int height) {
  const int pairs = height / 2;
  tables->current_even.resize(static_cast<std::size_t>(pairs));
  tables->current_odd.resize(static_cast<std::size_t>(pairs));
  for (int k = 0; k < pairs; ++k) {
    tables->current_even[static_cast<std::size_t>(k)] = frame + static_cast<std::size_t>(2 * k) * stride;
    tables->current_odd[static_cast<std::size_t>(k)] = frame + static_cast<std::size_t>(2 * k + 1) * stride;
  }
}

void CombLine(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* line, const std::uint8_t* below,
              std::size_t bytes) {
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const std::uint16_t wa = WordAt(above, i);
    const std::uint16_t wb = WordAt(line, i);
    const std::uint16_t wc = WordAt(below, i);
    // Halved samples stay within 0-127, so the products reach at most 16129 and fit a signed word.
    const int a = (wa & 0xFF) >> 1;
    const int b = (wb & 0xFF) >> 1;
    const int c = (wc & 0xFF) >> 1;
    // Positive only when the line lies above both neighbours or below both, the mark of combing.
    // Neighbours of 200 around a line of 100 give (100 - 50) x (100 - 50) = 2500.
    const std::int16_t product = Wrap16(Wrap16(a - b) * Wrap16(c - b));
    const std::uint16_t square = static_cast<std::uint16_t>(Wrap16(a - c) * Wrap16(a - c));
    // Neighbours that differ strongly suggest a real edge, which raises the bar for blending. The
    // shifted square is 0 to 3.
    const std::int16_t penalty = Wrap16((square >> 12) * kEdgeWeight);
    const std::int16_t comb = Wrap16(product - penalty);
    PutWord(out, i, comb > kJaggieThreshold ? HalfSum(wa, wc) : wb);
  }
}

void SimilarityLine(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* line, const std::uint8_t* below,
                    const std::uint8_t* previous, std::size_t bytes) {
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const std::uint16_t wa = WordAt(above, i);
    const std::uint16_t wb = WordAt(line, i);
    const std::uint16_t wc = WordAt(below, i);
    const int a = wa & 0xFF;
    const int b = wb & 0xFF;
    const int c = wc & 0xFF;
    const int p = previous[i];
    const auto square = [](int d) { return static_cast<int>(static_cast<std::uint16_t>(d * d)); };
    // Each term falls from its tolerance to 0 as the squared difference grows. A line close to
    // both neighbours and to its earlier self scores high and is kept; otherwise the neighbours
    // are blended.
    int score = SaturatedSub16(kSpatialTolerance, square(a - b));
    score = std::min(score + SaturatedSub16(kSpatialTolerance, square(c - b)), 0xFFFF);
    score = std::min(score + SaturatedSub16(kTemporalTolerance, square(p - b)), 0xFFFF);
    PutWord(out, i, Wrap16(score) > kSimilarityThreshold ? wb : HalfSum(wa, wc));
  }
}

// Luma and chroma have separate tolerances, and a pixel within both is blended towards the
// previous picture to calm noise.
void SmoothHistoryLine(std::uint8_t* current, const std::uint8_t* previous, std::size_t bytes) {
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const int luma_excess = std::max(std::abs(current[i] - previous[i]) - kLumaHistoryTolerance, 0);
    const int chroma_excess = std::max(std::abs(current[i + 1] - previous[i + 1]) - kChromaHistoryTolerance, 0);
    if (Wrap16(luma_excess | (chroma_excess << 8)) > 0) continue;
    for (std::size_t k = i; k < i + 2; ++k) {
      const int q = current[k];
      const int v = previous[k];
      // A quarter of the current value plus three quarters of the previous one: 100 and 80 give
      // (50 + 40) / 2 + 40 = 85.
      const int mixed = std::min(((std::min((q >> 1) + (v >> 1), 255)) >> 1) + (v >> 1), 255);
      current[k] = static_cast<std::uint8_t>(mixed);
    }
  }
}

void RenderFrame(int mode, LineTables& tables, int height, std::size_t line_bytes, const BackBuffer& back) {
  const int n = height / 2;
  if (n == 0) return;
  auto& ce = tables.current_even;
  auto& co = tables.current_odd;
  auto& pe = tables.previous_even;
  auto& po = tables.previous_odd;
  // Plain weave of both current fields; it needs no previous lines and skips the smoothing.
  if (mode == 0) {
    for (int k = 0; k < n; ++k) {
      CopyLine(LineOf(back, 2 * k), ce[static_cast<std::size_t>(k)], line_bytes);
      CopyLine(LineOf(back, 2 * k + 1), co[static_cast<std::size_t>(k)], line_bytes);
    }
    return;
  }
  if (mode == 1) {
    CopyLine(LineOf(back, 0), ce[0], line_bytes);
    CopyLine(LineOf(back, 1), po[0], line_bytes);
    for (int k = 0; k + 1 < n; ++k) {
      const auto u = static_cast<std::size_t>(k);
      CopyLine(LineOf(back, 2 * k + 3), po[u + 1], line_bytes);
      SimilarityLine(LineOf(back, 2 * k + 2), po[u], ce[u + 1], po[u + 1], pe[u + 1], line_bytes);
    }
  } else {
    CopyLine(LineOf(back, 0), ce[0], line_bytes);
    // At height 480 this runs 239 times, so ce[u + 1] ends at entry 239, the last of 240.
    for (int k = 0; k < (height - 1) / 2; ++k) {
      const auto u = static_cast<std::size_t>(k);
      CopyLine(LineOf(back, 2 * k + 2), ce[u + 1], line_bytes);
      CombLine(LineOf(back, 2 * k + 1), ce[u], po[u], ce[u + 1], line_bytes);
    }
    CopyLine(LineOf(back, height - 1), po[static_cast<std::size_t>(n - 1)], line_bytes);
  }
  // Comes after drawing because the loops above read the same even lines; smoothing earlier would
  // alter this picture.
  for (int k = 0; k < n; ++k) {
    SmoothHistoryLine(ce[static_cast<std::size_t>(k)], pe[static_cast<std::size_t>(k)], line_bytes);
  }
}

// Writes 2 x field_lines lines. Parity 0 keeps the even lines and tests the odd ones for combing;
// any other parity does the reverse.
void RenderField(int parity, const LineTables& tables, int field_lines, std::size_t line_bytes,
                 const BackBuffer& back) {
  const int n = field_lines;
  if (n == 0) return;
  const auto& e = tables.current_even;
  const auto& o = tables.current_odd;
  CopyLine(LineOf(back, 0), e[0], line_bytes);
  if (parity == 0) {
    for (int k = 0; k + 1 < n; ++k) {
      const auto u = static_cast<std::size_t>(k);
      CopyLine(LineOf(back, 2 * k + 2), e[u + 1], line_bytes);
      CombLine(LineOf(back, 2 * k + 1), e[u], o[u], e[u + 1], line_bytes);
    }
    // The last odd line has no even line below it, so it is copied untested.
    CopyLine(LineOf(back, 2 * n - 1), o[static_cast<std::size_t>(n - 1)], line_bytes);
  } else {
    CopyLine(LineOf(back, 1), o[0], line_bytes);
    for (int k = 0; k + 1 < n; ++k) {
      const auto u = static_cast<std::size_t>(k);
      CopyLine(LineOf(back, 2 * k + 3), o[u + 1], line_bytes);
      CombLine(LineOf(back, 2 * k + 2), o[u], e[u + 1], o[u + 1], line_bytes);
    }
  }
}

}  // namespace zun::renderer
