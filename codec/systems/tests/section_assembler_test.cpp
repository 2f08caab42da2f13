// Sections reassembled from transport packets: across packets, several in one packet, past
// adaptation fields, and what a lost, repeated, damaged or overlong piece does to them.
#include "systems/section_assembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "systems/ts_packet.h"

namespace zun::systems {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// A section of `size` bytes (table_id 0x42, its section_length set) filled with `fill`.
ByteVector TestSection(std::size_t size, std::uint8_t fill) {
  ByteVector section(size, fill);
  section[0] = 0x42;
  // The section length counts the bytes after these first three, its top four bits sharing a byte
  // with the flag bits 0xB0. For 500 bytes it is 497 = 0x1F1, stored as 0xB1 0xF1.
  section[1] = static_cast<std::uint8_t>(0xB0 | ((size - 3) >> 8));
  section[2] = static_cast<std::uint8_t>((size - 3) & 0xFF);
  return section;
}

// The sections differ in fill and size, so a mixed-up or wrongly joined result cannot compare
// equal.
const ByteVector kSmall = TestSection(40, 0x11);
const ByteVector kOther = TestSection(30, 0x22);
const ByteVector kBig = TestSection(500, 0x33);  // three packets
// Takes nine packets, 183 + 7 * 184 + 29 bytes, with counters 0 to 8 when started at 0. A packet
// that follows it in sequence therefore has counter 9.
const ByteVector kHuge = TestSection(1500, 0x44);

struct TestPacket {
  bool unit_start = false;
  int continuity = 0;
  ByteVector payload;  // the pointer_field included when unit_start
  // The whole adaptation field, its length byte included; 0 means there is none.
  std::size_t adaptation_bytes = 0;
  // Takes precedence: the payload and adaptation_bytes are then ignored.
  bool adaptation_only = false;
  bool transport_error = false;
  bool scrambled = false;
};

ByteVector Write(const TestPacket& packet) {
  TsHeader header;
  header.pid = kPidSdt;
  header.payload_unit_start = packet.unit_start;
  header.continuity = packet.continuity;
  header.transport_error = packet.transport_error;
  header.scrambling = packet.scrambled ? 2 : 0;
  header.adaptation_control = packet.adaptation_only        ? kAfcAdaptationOnly
                              : packet.adaptation_bytes > 0 ? kAfcBoth
                                                            : kAfcPayloadOnly;
  // Whatever the payload does not cover stays 0xFF, which stands as stuffing after the last
  // section.
  ByteVector bytes(kTsPacketSize, 0xFF);
  WriteTsHeader(header, bytes.data());
  std::size_t at = kTsHeaderSize;
  if (packet.adaptation_only) {
    // The length byte does not count itself, so a field filling the packet stores 188 - 4 - 1 =
    // 183.
    bytes[at] = static_cast<std::uint8_t>(kTsPacketSize - kTsHeaderSize - 1);
    bytes[at + 1] = 0;
    return bytes;
  }
  if (packet.adaptation_bytes > 0) {
    bytes[at] = static_cast<std::uint8_t>(packet.adaptation_bytes - 1);
    // A field of one byte is only its length, 0, and has no flags byte.
    if (packet.adaptation_bytes > 1) bytes[at + 1] = 0;
    at += packet.adaptation_bytes;
  }
  EXPECT_LE(at + packet.payload.size(), kTsPacketSize);
  std::copy(packet.payload.begin(), packet.payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// `bytes` cut into the payloads of packets with continuity counters from `first_counter`:
// the first a unit start with a pointer_field of 0, each packet taking up to `room` bytes.
std::vector<TestPacket> Carry(const ByteVector& bytes, int first_counter = 0, std::size_t room = 184) {
  std::vector<TestPacket> packets;
  std::size_t at = 0;
  int counter = first_counter;
  while (at < bytes.size()) {
    TestPacket packet;
    packet.unit_start = packets.empty();
    packet.continuity = counter++ & 0x0F;
    if (packet.unit_start) packet.payload.push_back(0);
    // The pointer_field takes one byte of the first packet, so 500 bytes are split into 183, 184
    // and 133.
    const std::size_t take = std::min(bytes.size() - at, room - packet.payload.size());
    packet.payload.insert(packet.payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
    packets.push_back(std::move(packet));
  }
  return packets;
}

ByteVector Join(std::initializer_list<ByteVector> parts) {
  ByteVector out;
  for (const ByteVector& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The counters are joined as they are, so the caller has to start the second run at the counter it
// wants the assembler to see.
std::vector<TestPacket> Then(std::vector<TestPacket> first, const std::vector<TestPacket>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::vector<ByteVector> Assemble(const std::vector<TestPacket>& packets, std::size_t limit = kMaxSectionSize) {
  // One assembler takes the whole run, so a partial section and the last counter carry over from
  // packet to packet.
  SectionAssembler assembler(limit);
  std::vector<ByteVector> sections;
  for (const TestPacket& packet : packets) {
    const ByteVector bytes = Write(packet);
    assembler.Push(bytes.data(), [&](std::span<const std::uint8_t> section) {
      // Copied out, because the packet bytes behind this call last only for one turn of the loop.
      sections.emplace_back(section.begin(), section.end());
    });
  }
  return sections;
}

TEST(SectionAssembler, SectionsComeWholeFromThePackets) {
  // The big section's last piece and the next section's start in one unit-start packet: the
  // pointer_field counts the bytes that end the big one.
  std::vector<TestPacket> shared = Carry(kBig);
  const std::size_t tail = kBig.size() - 183 - 184;
  // The packet with the last 133 bytes and counter 2 makes way for one with the same counter that
  // also starts kSmall: 1 + 133 + 40 = 174 bytes of payload.
  shared.pop_back();
  TestPacket joint;
  joint.unit_start = true;
  joint.continuity = 2;
  joint.payload.push_back(static_cast<std::uint8_t>(tail));
  joint.payload.insert(joint.payload.end(), kBig.end() - static_cast<std::ptrdiff_t>(tail), kBig.end());
  joint.payload.insert(joint.payload.end(), kSmall.begin(), kSmall.end());
  shared.push_back(joint);

  // The room must shrink by the size of the adaptation field, or the payload would not fit. The
  // section now takes four packets, 163 + 164 + 164 + 9 bytes.
  std::vector<TestPacket> adapted = Carry(kBig, 0, 184 - 20);
  for (auto& packet : adapted) packet.adaptation_bytes = 20;
  TestPacket stuffing;
  stuffing.adaptation_only = true;
  // The counter advances only with packets that carry payload, so this one repeats the 0 of the
  // packet before it and the next has 1.
  stuffing.continuity = 0;
  adapted.insert(adapted.begin() + 1, stuffing);
  TestPacket length_only;
  length_only.adaptation_bytes = 1;
  length_only.unit_start = true;
  length_only.continuity = NextContinuity(adapted.back().continuity);
  length_only.payload = Join({{0}, kOther});
  adapted.push_back(length_only);

  struct Case {
    std::string name;
    std::vector<TestPacket> packets;
    // Sections expected in order. In the wrapping case 3000 bytes fill 17 packets with counters
    // 14, 15, 0 and on, and only the first is a unit start, so the later sections are found by the
    // length of the one before.
    std::vector<ByteVector> sections;
  } cases[] = {
      {"one in one packet", Carry(kSmall), {kSmall}},
      {"one across three packets", Carry(kBig), {kBig}},
      {"two in one packet, stuffing after", Carry(Join({kSmall, kOther})), {kSmall, kOther}},
      {"a section ending where the next starts", shared, {kBig, kSmall}},
      {"past adaptation fields and adaptation-only packets", adapted, {kBig, kOther}},
      {"a wrapping continuity counter",
       Carry(Join({kBig, kBig, kBig, kBig, kBig, kBig}), 14),
       {kBig, kBig, kBig, kBig, kBig, kBig}},
  };
  for (const Case& c : cases) EXPECT_EQ(Assemble(c.packets), c.sections) << c.name;
}

TEST(SectionAssembler, LostRepeatedDamagedAndOverlongPiecesAreDropped) {
  std::vector<TestPacket> repeated = Carry(kBig);
  // The second packet comes twice in a row with counter 1; adding its bytes twice would spoil the
  // section.
  repeated.insert(repeated.begin() + 1, repeated[1]);
  std::vector<TestPacket> gap = Carry(kBig);
  // Leaves counters 0 and 2. The small section added later has counter 3, so its own start follows
  // without a gap.
  gap.erase(gap.begin() + 1);
  std::vector<TestPacket> errored = Carry(kBig);
  errored[1].transport_error = true;
  std::vector<TestPacket> scrambled = Carry(kSmall);
  scrambled[0].scrambled = true;
  std::vector<TestPacket> pointer_past = Carry(kSmall);
  // Only 183 bytes follow the pointer_field, so a pointer of 184 leads outside the packet.
  pointer_past[0].payload[0] = 184;
  std::vector<TestPacket> no_start = Carry(kBig);
  no_start.erase(no_start.begin());

  struct Case {
    std::string name;
    std::vector<TestPacket> packets;
    std::vector<ByteVector> sections;
    // A section as long as the limit is still taken: kHuge comes out at 1500 and is dropped at
    // 1024.
    std::size_t limit = kMaxSectionSize;
  } cases[] = {
      {"a repeated packet is ignored", repeated, {kBig}},
      {"a lost packet drops the section, the next start is taken", Then(gap, Carry(kSmall, 3)), {kSmall}},
      {"a packet with a transport error is passed over", Then(errored, Carry(kSmall, 3)), {kSmall}},
      {"a scrambled packet is passed over", scrambled, {}},
      {"a pointer_field past the payload", Then(pointer_past, Carry(kOther, 1)), {kOther}},
      {"a continuation without its start", Then(no_start, Carry(kSmall, 3)), {kSmall}},
      {"a section over the limit", Then(Carry(kHuge), Carry(kSmall, 9)), {kSmall}, 1024},
      {"a section at the limit", Carry(kHuge), {kHuge}, kHuge.size()},
  };
  for (const Case& c : cases) EXPECT_EQ(Assemble(c.packets, c.limit), c.sections) << c.name;
}

TEST(SectionAssembler, ClearForgetsThePartialSectionAndTheCounter) {
  std::vector<ByteVector> sections;
  auto keep = [&](std::span<const std::uint8_t> section) { sections.emplace_back(section.begin(), section.end()); };
  // The big section's last packet no longer completes it.
  SectionAssembler partial;
  const std::vector<TestPacket> big = Carry(kBig);
  // The temporary packet lives until the end of this statement, so its pointer is valid just for
  // the call.
  partial.Push(Write(big[0]).data(), keep);
  partial.Push(Write(big[1]).data(), keep);
  partial.Clear();
  // This packet has the expected counter 2 but no unit start, so only the forgotten partial
  // section could have made it yield anything.
  partial.Push(Write(big[2]).data(), keep);
  EXPECT_TRUE(sections.empty());
  // A packet with the counter seen last is not taken as a repeat.
  SectionAssembler counter;
  counter.Push(Write(Carry(kSmall)[0]).data(), keep);
  counter.Clear();
  // Both packets have counter 0 but hold different sections, so kOther coming out shows that the
  // counter was forgotten.
  counter.Push(Write(Carry(kOther)[0]).data(), keep);
  EXPECT_EQ(sections, (std::vector<ByteVector>{kSmall, kOther}));
}

}  // namespace
}  // namespace zun::systems
