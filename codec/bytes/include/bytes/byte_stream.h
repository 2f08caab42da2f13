// Reading and writing fixed-layout binary records: integers of a chosen byte order and
// raw byte fields. A read past the end fails and every later read then fails too (the
// error is sticky, so a parser reads a whole record and checks once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zun::bytes {

enum class ByteOrder { kBigEndian, kLittleEndian };

class ByteReader {
 public:
  ByteReader(std::span<const std::uint8_t> bytes, ByteOrder order) : bytes_(bytes), order_(order) {}

  bool ok() const { return ok_; }
  std::size_t position() const { return position_; }
  bool Has(std::size_t count) const { return ok_ && bytes_.size() - position_ >= count; }
  // The bytes not read yet (none after a failure).
  std::size_t remaining() const { return ok_ ? bytes_.size() - position_ : 0; }

  void Skip(std::size_t count) {
    if (Has(count)) {
      position_ += count;
    } else {
      ok_ = false;
    }
  }

  // Copies `count` bytes out; on failure `out` is left as it was.
  void Bytes(void* out, std::size_t count) {
    if (!Has(count)) {
      ok_ = false;
      return;
    }
    if (count != 0) std::memcpy(out, bytes_.data() + position_, count);
    position_ += count;
  }

  // A view of the next `count` bytes, which are passed over; empty on failure.
  std::span<const std::uint8_t> View(std::size_t count) {
    if (!Has(count)) {
      ok_ = false;
      return {};
    }
    const auto view = bytes_.subspan(position_, count);
    position_ += count;
    return view;
  }

  std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
  std::uint32_t U24() { return static_cast<std::uint32_t>(Unsigned(3)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::uint64_t U64() { return Unsigned(8); }
  std::int64_t I64() { return static_cast<std::int64_t>(U64()); }

 private:
  // An unsigned integer of `count` bytes (at most 8); 0 on failure.
  std::uint64_t Unsigned(std::size_t count) {
    std::uint8_t raw[8] = {};
    Bytes(raw, count);
    if (!ok_) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t index = order_ == ByteOrder::kBigEndian ? i : count - 1 - i;
      value = value << 8 | raw[index];
    }
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  ByteOrder order_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  explicit ByteWriter(ByteOrder order) : order_(order) {}

  std::size_t size() const { return image_.size(); }
  void Reserve(std::size_t bytes) { image_.reserve(bytes); }

  // Grown and copied rather than range-inserted: gcc 12 at -O3 warns falsely
  // (-Wstringop-overflow) about the inlined range insert.
  void Bytes(const void* data, std::size_t count) {
    if (count == 0) return;
    const std::size_t old_size = image_.size();
    image_.resize(old_size + count);
    std::memcpy(image_.data() + old_size, data, count);
  }

  void U8(std::uint8_t value) { Unsigned(value, 1); }
  void U16(std::uint16_t value) { Unsigned(value, 2); }
  void U24(std::uint32_t value) { Unsigned(value, 3); }
  void U32(std::uint32_t value) { Unsigned(value, 4); }
  void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
  void U64(std::uint64_t value) { Unsigned(value, 8); }
  void I64(std::int64_t value) { U64(static_cast<std::uint64_t>(value)); }

  std::vector<std::uint8_t> Take() { return std::move(image_); }

 private:
  void Unsigned(std::uint64_t value, std::size_t count) {
    std::uint8_t raw[8] = {};
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t shift = 8 * (order_ == ByteOrder::kBigEndian ? count - 1 - i : i);
      raw[i] = static_cast<std::uint8_t>(value >> shift);
    }
    Bytes(raw, count);
  }

  ByteOrder order_;
  std::vector<std::uint8_t> image_;
};

}  // namespace zun::bytes
