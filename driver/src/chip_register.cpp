/*
 * Carries out the reads and writes of the register objects. A bit field goes through its parent
 * and a split value through its two parts, until a sized register reaches the mapped hardware with
 * an access of exactly its own width. A write-only object answers reads from its shadow, and a
 * read-only one refuses writes before its shadow changes.
 */
#include "chip_register.h"

#include "kernel/registers.h"

namespace zun::driver {
namespace {

// The unnamed pointer is never used; its type alone picks the overload, and with it the access
// width.
ULONG ReadAt(PUCHAR address, UCHAR*) {
  return READ_REGISTER_UCHAR(address);
}
ULONG ReadAt(PUCHAR address, USHORT*) {
  return READ_REGISTER_USHORT(reinterpret_cast<PUSHORT>(address));
}
ULONG ReadAt(PUCHAR address, ULONG*) {
  return READ_REGISTER_ULONG(reinterpret_cast<PULONG>(address));
}
void WriteAt(PUCHAR address, UCHAR value) {
  WRITE_REGISTER_UCHAR(address, value);
}
void WriteAt(PUCHAR address, USHORT value) {
  WRITE_REGISTER_USHORT(reinterpret_cast<PUSHORT>(address), value);
}
void WriteAt(PUCHAR address, ULONG value) {
  WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(address), value);
}

}  // namespace

bool RegisterLock::HeldByCaller() const {
  return zun::kernel::SpinLockHeldByCaller(lock_);
}

template <typename T>
ULONG SizedRegister<T>::Read() {
  if (mode_ == AccessMode::kWriteOnly) return shadow_;
  return ReadAt(base_ + offset_, static_cast<T*>(nullptr));
}

template <typename T>
ULONG SizedRegister<T>::Write(ULONG value) {
  if (mode_ == AccessMode::kReadOnly) return kRefused;
  const T narrowed = static_cast<T>(value);
  shadow_ = narrowed;
  WriteAt(base_ + offset_, narrowed);
  return narrowed;
}

// The member bodies are visible only in this source file, so other files can link against just
// these widths.
template class SizedRegister<UCHAR>;
template class SizedRegister<USHORT>;
template class SizedRegister<ULONG>;

ULONG BitField::Read() {
  if (mode_ == AccessMode::kWriteOnly) return shadow_;
  return (parent_.Read() >> position_) & FieldMask(width_);
}

ULONG BitField::Write(ULONG value) {
  if (mode_ == AccessMode::kReadOnly) return kRefused;
  shadow_ = value;
  const ULONG mask = FieldMask(width_) << position_;
  const ULONG bits = (value << position_) & mask;
  KIRQL old_irql = PASSIVE_LEVEL;
  if (lock_ != nullptr) old_irql = lock_->Acquire();
  // The lock spans both the parent's read and its write, so another holder cannot change
  // neighbouring bits in between. With position 3 and width 2, a value of 2 becomes 0x10 under
  // mask 0x18; clear-on-write skips the merge and sends 0x10 alone.
  const ULONG written = parent_.Write(mode_ == AccessMode::kClearOnWrite ? bits : bits | (parent_.Read() & ~mask));
  if (lock_ != nullptr) lock_->Release(old_irql);
  return written == kRefused ? kRefused : value;
}

ULONG MultiRegisterField::Read() {
  if (mode_ == AccessMode::kWriteOnly) return shadow_;
  return low_.Read() | (high_.Read() << low_width_);
}

ULONG MultiRegisterField::Write(ULONG value) {
  if (mode_ == AccessMode::kReadOnly) return kRefused;
  shadow_ = value;
  low_.Write(value & FieldMask(low_width_));
  // Shifting a 32-bit value by 32 is undefined, hence the separate case. With a low width of 8,
  // 0x1FF splits into 0xFF and 1.
  high_.Write(low_width_ >= 32 ? 0 : value >> low_width_);
  return value;
}

}  // namespace zun::driver
