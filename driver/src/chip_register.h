// Register objects: a register of the chip's window, or a bit field of one, that knows
// its place and width and keeps the last value written through it.
#pragma once

#include "kernel/ntdef.h"
#include "kernel/spinlock.h"

namespace zun::driver {

enum class AccessMode {
  kReadWrite = 0,     // reads the chip; writes store the shadow and write the chip
  kReadOnly = 1,      // writes are refused
  kWriteOnly = 2,     // reads return the shadow without touching the chip
  kClearOnWrite = 3,  // as read-write, but a bit field's write leaves the other bits 0
};

// What Write returns when it refuses.
inline constexpr ULONG kRefused = 0xFFFFFFFFu;

constexpr ULONG FieldMask(unsigned width) {
  return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

// A spin lock for registers that several objects read, modify and write
// (GPIO_DMA_CTL). One per adapter; every writer of such a register takes it.
class RegisterLock {
 public:
  RegisterLock() { KeInitializeSpinLock(&lock_); }
  RegisterLock(const RegisterLock&) = delete;
  RegisterLock& operator=(const RegisterLock&) = delete;

  KIRQL Acquire() {
    KIRQL old_irql;
    KeAcquireSpinLock(&lock_, &old_irql);
    return old_irql;
  }
  void Release(KIRQL old_irql) { KeReleaseSpinLock(&lock_, old_irql); }
  bool HeldByCaller() const;

 private:
  KSPIN_LOCK lock_;
};

class ChipRegister {
 public:
  ChipRegister(AccessMode mode, PUCHAR base, ULONG offset) : mode_(mode), base_(base), offset_(offset) {}
  virtual ~ChipRegister() = default;
  ChipRegister(const ChipRegister&) = delete;
  ChipRegister& operator=(const ChipRegister&) = delete;

  virtual ULONG Read() { return kRefused; }
  // The value written, or kRefused.
  virtual ULONG Write(ULONG) { return kRefused; }

  AccessMode mode() const { return mode_; }
  ULONG shadow() const { return shadow_; }
  ULONG offset() const { return offset_; }

 protected:
  AccessMode mode_;
  ULONG shadow_ = 0;
  PUCHAR base_;
  ULONG offset_;
};

// An 8-, 16- or 32-bit register at base + offset.
template <typename T>
class SizedRegister final : public ChipRegister {
 public:
  SizedRegister(PUCHAR base, ULONG offset, AccessMode mode = AccessMode::kReadWrite)
      : ChipRegister(mode, base, offset) {}

  ULONG Read() override;
  ULONG Write(ULONG value) override;
};

using ByteRegister = SizedRegister<UCHAR>;
using WordRegister = SizedRegister<USHORT>;
using DwordRegister = SizedRegister<ULONG>;

// Bits position .. position + width - 1 of a parent register. With a lock, the
// read-modify-write of the parent is done under it.
class BitField final : public ChipRegister {
 public:
  BitField(ChipRegister& parent, unsigned position, unsigned width, AccessMode mode = AccessMode::kReadWrite,
           RegisterLock* lock = nullptr)
      : ChipRegister(mode, nullptr, parent.offset()),
        parent_(parent),
        position_(position),
        width_(width),
        lock_(lock) {}

  ULONG Read() override;
  ULONG Write(ULONG value) override;

 private:
  ChipRegister& parent_;
  unsigned position_;
  unsigned width_;
  RegisterLock* lock_;
};

// A value split over a low register (its low `low_width` bits) and a high part.
class MultiRegisterField final : public ChipRegister {
 public:
  MultiRegisterField(ChipRegister& low, ChipRegister& high, unsigned low_width,
                     AccessMode mode = AccessMode::kReadWrite)
      : ChipRegister(mode, nullptr, low.offset()), low_(low), high_(high), low_width_(low_width) {}

  ULONG Read() override;
  ULONG Write(ULONG value) override;

 private:
  ChipRegister& low_;
  ChipRegister& high_;
  unsigned low_width_;
};

}  // namespace zun::driver
