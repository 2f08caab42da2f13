// Adaptation fields read and written: each field written reads back as it was, the bytes of
// the length, flags, PCR and stuffing, and the fields refused because they run past the packet
// or are too short for their PCR.
#include "systems/adaptation_field.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zun::systems {
namespace {

using ByteVector = std::vector<std::uint8_t>;

constexpr std::uint64_t kLargestBase = kPcrBaseModulus - 1;

TEST(AdaptationField, ReadsBackWhatItWrites) {
  struct Case {
    std::string name;
    AdaptationField field;
  };
  const std::vector<Case> cases = {
      {"length byte alone", {}},
      {"flags byte alone", {.length = 1}},
      {"every flag, stuffing", {.discontinuity = true, .random_access = true, .es_priority = true, .length = 20}},
      {"PCR without stuffing", {.pcr_base = 0x123456789ull, .pcr_extension = 299, .length = 7}},
      {"PCR of the largest base, packet filled",
       {.random_access = true, .pcr_base = kLargestBase, .pcr_extension = 0x1FF, .length = kAdaptationFieldMaxLength}},
      {"PCR of zero", {.pcr_base = 0, .length = 8}},
      {"optional flags kept", {.optional_flags = 0x0F, .length = 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVector out(kTsPacketSize, 0xAA);
    ASSERT_EQ(WriteAdaptationField(c.field, out), c.field.Size());
    EXPECT_EQ(out[c.field.Size()], 0xAA) << "a byte past the field was written";
    const auto read = ParseAdaptationField(std::span<const std::uint8_t>(out).first(c.field.Size()));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.field);
    EXPECT_EQ(out[0], c.field.length);
    for (std::size_t i = c.field.Size() - c.field.Stuffing(); i < c.field.Size(); ++i) {
      EXPECT_EQ(out[i], kAdaptationStuffingByte) << "byte " << i;
    }
  }
}

TEST(AdaptationField, WritesTheFieldsBytes) {
  // Flags 0x80 discontinuity, 0x40 random access, 0x10 PCR; the PCR's base bit 0 goes into
  // the top bit of its fifth byte, six reserved bits of 1, then the 9-bit extension.
  const AdaptationField field{
      .discontinuity = true, .random_access = true, .pcr_base = 0x1'0000'0003ull, .pcr_extension = 0x123, .length = 9};
  ByteVector out(field.Size());
  WriteAdaptationField(field, out);
  EXPECT_EQ(out, (ByteVector{9, 0xD0, 0x80, 0x00, 0x00, 0x01, 0xFF, 0x23, 0xFF, 0xFF}));
}

TEST(AdaptationField, PcrTicksAndBytes) {
  struct Case {
    std::uint64_t ticks;
    Pcr pcr;
  };
  const std::vector<Case> cases = {
      {0, {0, 0}},
      {299, {0, 299}},
      {300, {1, 0}},
      {kLargestBase * kPcrTicksPerBase + 299, {kLargestBase, 299}},
      {kPcrBaseModulus * kPcrTicksPerBase + 301, {1, 1}},  // the base wraps at 2^33
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    EXPECT_EQ(Pcr::FromTicks(c.ticks), c.pcr);
    const PcrField bytes = EncodePcr(c.pcr);
    EXPECT_EQ(ReadPcr(bytes.data()), c.pcr);
    EXPECT_EQ(bytes[4] & 0x7E, 0x7E) << "reserved bits";
  }
  EXPECT_EQ((Pcr{2, 5}.Ticks()), 605u);
  // Bytes with cleared reserved bits read the same clock.
  PcrField bytes = EncodePcr({0x155555555ull, 0x155});
  bytes[4] &= 0x81;
  EXPECT_EQ(ReadPcr(bytes.data()), (Pcr{0x155555555ull, 0x155}));
}

TEST(AdaptationField, RefusesFieldsPastTheBytesOrTooShortForThePcr) {
  struct Case {
    std::string name;
    ByteVector bytes;
  };
  const std::vector<Case> cases = {
      {"no bytes", {}},
      {"length past the bytes", {3, 0x00, 0xFF}},
      {"length past a packet", ByteVector(kTsPacketSize, 184)},
      {"PCR flag in a field of 6", {6, 0x10, 0, 0, 0, 0, 0}},
      {"PCR flag in a field of 1", {1, 0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseAdaptationField(c.bytes).has_value());
  }
  // The longest field fills the packet after its header.
  ByteVector longest(kTsPacketSize - kTsHeaderSize, kAdaptationStuffingByte);
  longest[0] = kAdaptationFieldMaxLength;
  longest[1] = 0;
  EXPECT_TRUE(ParseAdaptationField(longest).has_value());
}

TEST(AdaptationField, ReadFromAPacketOnlyWhenItsHeaderSaysSo) {
  std::array<std::uint8_t, kTsPacketSize> packet{};
  packet.fill(kAdaptationStuffingByte);
  const AdaptationField field{.pcr_base = 90000, .length = 7};
  for (const int control : {kAfcPayloadOnly, kAfcAdaptationOnly, kAfcBoth}) {
    SCOPED_TRACE(control);
    const TsHeader header{.pid = 0x100, .adaptation_control = control};
    WriteTsHeader(header, packet.data());
    WriteAdaptationField(field, std::span(packet).subspan(kTsHeaderSize));
    const auto read = ParseAdaptationField(packet.data(), header);
    EXPECT_EQ(read.has_value(), control != kAfcPayloadOnly);
    if (read) {
      EXPECT_EQ(*read, field);
    }
    if (control == kAfcBoth) {
      EXPECT_EQ(TsPayload(packet.data(), header).data(), packet.data() + kTsHeaderSize + 8);
    }
  }
}

TEST(AdaptationField, RefusesToWriteWhatDoesNotFit) {
  ByteVector out(kTsPacketSize);
  const std::vector<AdaptationField> refused = {
      {.pcr_base = 1, .length = 6},               // no room for the PCR
      {.random_access = true, .length = 0},       // a flag needs the flags byte
      {.length = kAdaptationFieldMaxLength + 1},  // past the packet
  };
  for (const AdaptationField& field : refused) {
    EXPECT_THROW(WriteAdaptationField(field, out), std::invalid_argument) << field.length;
  }
  ByteVector short_out(7);
  EXPECT_THROW(WriteAdaptationField({.pcr_base = 1, .length = 7}, short_out), std::invalid_argument);
}

}  // namespace
}  // namespace zun::systems
