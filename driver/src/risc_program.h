// The chip's RISC programs for one buffer of a stream: the physical runs of the buffer
// (PageList), and the program (or the two programs of an interleaved frame, one per
// field) that writes one field's lines into them (RiscProgram). A program's size is
// counted before it is made, so a program that would not fit its slot together with the
// slot's closing jump is refused instead of running past its area.
#pragma once

#include "format_record.h"
#include "kernel/stream_class.h"
#include "pool.h"

namespace zun::driver {

// RISC instruction words.
namespace risc {
inline constexpr ULONG kSol = 0x08000000;
inline constexpr ULONG kEol = 0x04000000;
inline constexpr ULONG kIrq = 0x01000000;
inline constexpr ULONG kSyncVre = 0x80008004;  // resync, wait for the end of the even field
inline constexpr ULONG kSyncVro = 0x8000800C;  // resync, wait for the end of the odd field
inline constexpr ULONG kSyncFm1 = 0x80000006;  // packed data follows
inline constexpr ULONG kSyncFm3 = 0x8000000E;  // planar data follows
inline constexpr ULONG kWrite = 0x10000000;
inline constexpr ULONG kWrite123 = 0x90000000;
inline constexpr ULONG kWrite1S23 = 0xB0000000;
inline constexpr ULONG kSkip = 0x20000000;
inline constexpr ULONG kJumpReset = 0x700F0000;      // jump, all four status bits reset
inline constexpr ULONG kJumpInterrupt = 0x71FF0000;  // jump with IRQ, status counted
inline constexpr ULONG kJump = 0x70000000;
inline constexpr ULONG kCountMask = 0xFFF;
}  // namespace risc

// The program areas of the DMA buffer's slots, and the allocation of a request's programs.
inline constexpr ULONG kVideoProgramBytes = 9000;
inline constexpr ULONG kVbiProgramBytes = 304;
// The jump (instruction and target) with which a slot closes the program loaded into it.
inline constexpr ULONG kClosingJumpBytes = 8;

struct PageRun {
  ULONG offset;  // from the buffer's start
  ULONG physical;
  ULONG length;
};

class PageList : public PoolObject {
 public:
  // Walks the buffer's physical runs until the pages counted reach `page_count`. Null
  // when the pool is exhausted.
  static PoolPtr<PageList> Build(PVOID hw_device_extension, PHW_STREAM_REQUEST_BLOCK srb, PVOID data, ULONG page_count);
  ~PageList();

  ULONG count() const { return count_; }
  const PageRun& run(ULONG i) const { return runs_[i]; }
  // The physical address of the buffer byte at `offset` and the bytes left in its run;
  // false when the list does not reach it.
  bool Locate(ULONG offset, ULONG* physical, ULONG* run_left) const;

 private:
  PageRun* runs_ = nullptr;
  ULONG count_ = 0;
};

// What a program is made for: the channel's picture.
struct ProgramShape {
  LONG width = 0;        // pixels per plane line (planar) or of the picture
  LONG height = 0;       // lines of the whole buffer; negative for top-down RGB
  LONG pixel_width = 0;  // pixels written per line
  ULONG stride = 0;
  ULONG bit_count = 0;
  ULONG compression = 0;
  bool two_programs = false;  // an interleaved frame: one program per field
};

class RiscProgram : public PoolObject {
 public:
  enum class Result { kBuilt, kTooLarge, kNoMemory };
  // `capacity` is the bytes one program may take (its slot area).
  static Result Build(const PageList& pages, const ProgramShape& shape, ULONG capacity, PoolPtr<RiscProgram>* out);
  // The empty-line program of an idle VBI slot: FM1, then 12 or 18 skipped lines.
  static PoolPtr<RiscProgram> EmptyVbi(ULONG lines, ULONG samples);
  ~RiscProgram();

  bool two_programs() const { return two_; }
  // Program 0 or 1 and its length in bytes.
  const ULONG* program(int index) const { return memory_ + (index == 0 ? 0 : second_offset_); }
  ULONG length(int index) const { return lengths_[index == 0 ? 0 : 1]; }

 private:
  ULONG* memory_ = nullptr;
  ULONG second_offset_ = 0;  // in words
  ULONG lengths_[2] = {};
  bool two_ = false;
};

}  // namespace zun::driver
