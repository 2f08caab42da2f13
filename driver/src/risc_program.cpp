/*
 * Builds the instruction words by which the capture chip writes video or VBI lines into a
 * physically scattered buffer. A PageList first maps buffer offsets to physical runs;
 * RiscProgram::Build then generates each program twice through an Emitter, once to measure it and
 * once to store it. Both passes need the same page list and shape, because storing has no bounds
 * check of its own. The closing jump is not written here, but room for it is reserved.
 */
#include "risc_program.h"

#include <algorithm>
#include <cstdlib>

namespace zun::driver {
namespace {

// Planar layouts: chroma line period, line offset and horizontal divisor.
struct PlanarLayout {
  ULONG compression;
  LONG period;
  LONG offset;
  LONG divisor;
  bool cb_first;  // the Cb plane right after Y (I420), else the Cr plane comes first
};
constexpr PlanarLayout kPlanar[] = {
    {FourCc("422 "), 1, 0, 2, false}, {FourCc("411 "), 1, 0, 4, false}, {FourCc("YVU9"), 4, 2, 4, false},
    {FourCc("YV12"), 2, 1, 2, false}, {FourCc("I420"), 2, 1, 2, true},  {FourCc("Y41P"), 2, 1, 2, false},
};

const PlanarLayout* PlanarOf(ULONG compression) {
  for (const PlanarLayout& layout : kPlanar) {
    if (layout.compression == compression) return &layout;
  }
  // Null means the format is packed, and EmitProgram takes its packed path.
  return nullptr;
}

// Writes instruction words, or only counts them when it has no memory.
class Emitter {
 public:
  explicit Emitter(ULONG* memory) : memory_(memory) {}
  void Emit(ULONG word) {
    // There is no limit check: the memory must hold what a counting pass measured.
    if (memory_ != nullptr) memory_[words_] = word;
    ++words_;
  }
  ULONG bytes() const { return words_ * 4; }
  bool failed() const { return failed_; }
  // A failure is sticky; it ends EmitProgram's line loops and makes Build reject the program.
  void Fail() { failed_ = true; }

 private:
  ULONG* memory_;
  ULONG words_ = 0;
  bool failed_ = false;
};

// One line of `bytes` bytes at buffer offset `offset`, split where a physical run ends.
void EmitPackedLine(Emitter& out, const PageList& pages, ULONG offset, ULONG bytes) {
  ULONG done = 0;
  while (done < bytes) {
    ULONG physical = 0;
    ULONG left = 0;
    if (!pages.Locate(offset + done, &physical, &left)) {
      out.Fail();
      return;
    }
    // Locate leaves at least one byte in the run, so each pass advances. A 1440-byte line with
    // 1000 bytes left in its run becomes 1000 bytes flagged as line start, then 440 flagged as
    // line end.
    const ULONG part = std::min({bytes - done, left, risc::kCountMask});
    const ULONG flags = (done == 0 ? risc::kSol : 0) | (done + part == bytes ? risc::kEol : 0);
    out.Emit(risc::kWrite | flags | part);
    out.Emit(physical);
    done += part;
  }
}

// One planar line: `width` luma bytes at `y`, and chroma of width / divisor bytes at `cb`
// and `cr`, split wherever a run of any of the three ends.
void EmitPlanarLine(Emitter& out, const PageList& pages, ULONG y, ULONG cb, ULONG cr, LONG width, LONG divisor,
                    bool with_chroma) {
  LONG x = 0;
  while (x < width) {
    ULONG y_physical = 0, y_left = 0, cb_physical = 0, cb_left = 0, cr_physical = 0, cr_left = 0;
    if (!pages.Locate(y + static_cast<ULONG>(x), &y_physical, &y_left)) {
      out.Fail();
      return;
    }
    LONG end = std::min<LONG>(width, x + static_cast<LONG>(std::min(y_left, risc::kCountMask)));
    const LONG cx = x / divisor;
    if (with_chroma) {
      if (!pages.Locate(cb + static_cast<ULONG>(cx), &cb_physical, &cb_left) ||
          !pages.Locate(cr + static_cast<ULONG>(cx), &cr_physical, &cr_left)) {
        out.Fail();
        return;
      }
      // One chroma byte spans `divisor` luma pixels, so the chroma run's end is scaled back to
      // luma before it limits the part.
      end = std::min<LONG>(end, (cx + static_cast<LONG>(cb_left)) * divisor);
      end = std::min<LONG>(end, (cx + static_cast<LONG>(cr_left)) * divisor);
    }
    const auto y_count = static_cast<ULONG>(end - x);
    // Rounding down at both ends keeps the counts contiguous. With divisor 2, luma 0 to 1001 takes
    // 500 chroma bytes, and the next part starts at 1001 / 2 = 500.
    const auto c_count = static_cast<ULONG>(end / divisor - cx);
    const ULONG flags = (x == 0 ? risc::kSol : 0) | (end == width ? risc::kEol : 0);
    // Without chroma the instruction skips the chip's chroma data; the count word is still needed,
    // but the two chroma addresses are left out.
    out.Emit((with_chroma ? risc::kWrite123 : risc::kWrite1S23) | flags | y_count);
    out.Emit(c_count << 16 | c_count);
    out.Emit(y_physical);
    if (with_chroma) {
      out.Emit(cb_physical);
      out.Emit(cr_physical);
    }
    x = end;
  }
}

// Program `index` of `count` for the buffer.
void EmitProgram(Emitter& out, const PageList& pages, const ProgramShape& shape, int index) {
  const int count = shape.two_programs ? 2 : 1;
  const LONG rows = std::abs(shape.height);
  // With two programs each takes every second row: 0, 2, 4 for index 0 and 1, 3, 5 for index 1.
  const LONG lines = rows / count;
  if (const PlanarLayout* planar = PlanarOf(shape.compression)) {
    out.Emit(risc::kSyncFm3);
    out.Emit(0);
    const auto width = static_cast<ULONG>(shape.width);
    const ULONG chroma_width = width / static_cast<ULONG>(planar->divisor);
    const ULONG luma_size = width * static_cast<ULONG>(rows);
    const ULONG chroma_size = chroma_width * static_cast<ULONG>(rows / planar->period);
    // For I420 at 320x240 luma takes 76800 bytes and each chroma plane 19200, so Cb starts at
    // 76800 and Cr at 96000. The other layouts swap the two.
    const ULONG cb_plane = planar->cb_first ? luma_size : luma_size + chroma_size;
    const ULONG cr_plane = planar->cb_first ? luma_size + chroma_size : luma_size;
    // Two programs interleave their chroma lines as well: each starts at its index and steps by
    // the program count.
    ULONG chroma_line = static_cast<ULONG>(index);
    for (LONG line = 0; line < lines && !out.failed(); ++line) {
      const auto row = static_cast<ULONG>(line * count + index);
      const bool with_chroma = (line + planar->offset) % planar->period == 0;
      // Rows are spaced by shape.width, while only shape.pixel_width pixels are written.
      EmitPlanarLine(out, pages, row * width, cb_plane + chroma_line * chroma_width,
                     cr_plane + chroma_line * chroma_width, shape.pixel_width, planar->divisor, with_chroma);
      if (with_chroma) chroma_line += static_cast<ULONG>(count);
    }
    return;
  }
  out.Emit(risc::kSyncFm1);
  out.Emit(0);
  // YUY2, the VBI samples and top-down RGB are stored top-down; other RGB bottom-up.
  const bool top_down = shape.height < 0 || shape.compression == FourCc("YUY2") || shape.compression == kCompressionVbi;
  const ULONG line_bytes = static_cast<ULONG>(shape.pixel_width) * shape.bit_count / 8;
  for (LONG line = 0; line < lines && !out.failed(); ++line) {
    const LONG field_row = line * count + index;
    // Bottom-up, row 0 of the picture goes last: with 480 rows, field row 0 lands in row 479.
    const LONG row = top_down ? field_row : rows - 1 - field_row;
    EmitPackedLine(out, pages, static_cast<ULONG>(row) * shape.stride, line_bytes);
  }
}

}  // namespace

PoolPtr<PageList> PageList::Build(PVOID hw_device_extension, PHW_STREAM_REQUEST_BLOCK srb, PVOID data,
                                  ULONG page_count) {
  auto list = MakePooled<PageList>();
  if (!list) return nullptr;
  // An empty list is valid, but Locate fails for every offset in it.
  if (page_count == 0) return list;
  // Each run touches at least one page, so page_count entries are enough.
  list->runs_ = static_cast<PageRun*>(PoolAlloc(sizeof(PageRun) * page_count));
  if (list->runs_ == nullptr) return nullptr;
  ULONG pages = 0;
  ULONG offset = 0;
  auto* cursor = static_cast<PUCHAR>(data);
  while (pages < page_count && list->count_ < page_count) {
    ULONG length = 0;
    const LARGE_INTEGER physical = StreamClassGetPhysicalAddress(hw_device_extension, srb, cursor, 0, &length);
    // A zero length ends the list early; offsets past it then fail in Locate.
    if (length == 0) break;
    list->runs_[list->count_++] = PageRun{offset, static_cast<ULONG>(physical.QuadPart), length};
    // A run counts every page it touches.
    const ULONG in_page = static_cast<ULONG>(physical.QuadPart % 4096);
    // A 512-byte run starting 3840 bytes into a page counts as (3840 + 512 + 4095) / 4096 = 2
    // pages.
    pages += (in_page + length + 4095) / 4096;
    offset += length;
    cursor += length;
  }
  return list;
}

PageList::~PageList() {
  PoolFree(runs_);
}

bool PageList::Locate(ULONG offset, ULONG* physical, ULONG* run_left) const {
  for (ULONG i = 0; i < count_; ++i) {
    const PageRun& run = runs_[i];
    // The first test keeps the unsigned subtraction from wrapping.
    if (offset >= run.offset && offset - run.offset < run.length) {
      *physical = run.physical + (offset - run.offset);
      *run_left = run.length - (offset - run.offset);
      return true;
    }
  }
  return false;
}

RiscProgram::Result RiscProgram::Build(const PageList& pages, const ProgramShape& shape, ULONG capacity,
                                       PoolPtr<RiscProgram>* out) {
  // Cleared first, so any failure leaves the caller with null.
  out->reset();
  const int count = shape.two_programs ? 2 : 1;
  ULONG sizes[2] = {};
  for (int index = 0; index < count; ++index) {
    Emitter counter(nullptr);
    EmitProgram(counter, pages, shape, index);
    // The slot closes the program with its jump, right after the program's last word.
    if (counter.failed() || counter.bytes() + kClosingJumpBytes > capacity) return Result::kTooLarge;
    sizes[index] = counter.bytes();
  }
  auto program = MakePooled<RiscProgram>();
  if (!program) return Result::kNoMemory;
  program->memory_ = static_cast<ULONG*>(PoolAlloc(capacity * static_cast<ULONG>(count)));
  if (program->memory_ == nullptr) return Result::kNoMemory;
  program->two_ = shape.two_programs;
  // Capacity is in bytes and this offset in ULONGs: 8192 bytes put the second program at word
  // 2048.
  program->second_offset_ = capacity / 4;
  for (int index = 0; index < count; ++index) {
    Emitter writer(program->memory_ + (index == 0 ? 0 : program->second_offset_));
    EmitProgram(writer, pages, shape, index);
    program->lengths_[index] = sizes[index];
  }
  // A single program reports its length under both indexes.
  if (count == 1) program->lengths_[1] = sizes[0];
  *out = std::move(program);
  return Result::kBuilt;
}

// Skips each line instead of writing it, so no buffer is needed. The program takes (2 + lines) * 4
// bytes, 56 for 12 lines, and the caller must keep that within kVbiProgramBytes.
PoolPtr<RiscProgram> RiscProgram::EmptyVbi(ULONG lines, ULONG samples) {
  auto program = MakePooled<RiscProgram>();
  if (!program) return nullptr;
  program->memory_ = static_cast<ULONG*>(PoolAlloc(kVbiProgramBytes));
  if (program->memory_ == nullptr) return nullptr;
  Emitter out(program->memory_);
  out.Emit(risc::kSyncFm1);
  out.Emit(0);
  for (ULONG line = 0; line < lines; ++line) out.Emit(risc::kSkip | risc::kSol | risc::kEol | samples);
  program->lengths_[0] = program->lengths_[1] = out.bytes();
  return program;
}

RiscProgram::~RiscProgram() {
  // Null when Build or EmptyVbi gave up before getting memory, which PoolFree accepts.
  PoolFree(memory_);
}

}  // namespace zun::driver
