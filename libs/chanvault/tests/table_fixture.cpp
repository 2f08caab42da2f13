/*
 * Lays out a table description as the big-endian bytes of a channel table file, and builds sample
 * tables for it. Encode walks depth first, so each parent record stands directly before its
 * children and carries their count. Record builders fill fixed-size buffers at explicit offsets; a
 * version-20 program adds a tail whose length depends on its flags. RichTable supplies a varied
 * input, and AsRewritten derives the description expected after a read and a rewrite, so encoding
 * both gives a before and an after image.
 */
#include "table_fixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zun::chanvault::fixture {
namespace {

// The 64-bit parameter takes signed fields, unsigned flags and list sizes alike; the cast keeps
// the low 32 bits, so -167 is stored as FF FF FF 59. The checked at() throws if a field would run
// past its record.
void PutBe32(Bytes& out, std::size_t offset, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  out.at(offset) = static_cast<std::uint8_t>(v >> 24);
  out.at(offset + 1) = static_cast<std::uint8_t>(v >> 16);
  out.at(offset + 2) = static_cast<std::uint8_t>(v >> 8);
  out.at(offset + 3) = static_cast<std::uint8_t>(v);
}

void PutBe16(Bytes& out, std::size_t offset, std::uint16_t value) {
  out.at(offset) = static_cast<std::uint8_t>(value >> 8);
  out.at(offset + 1) = static_cast<std::uint8_t>(value);
}

// Copies without a bounds check, unlike the integer writers, so the caller must leave N bytes
// after the offset.
template <std::size_t N>
void PutRaw(Bytes& out, std::size_t offset, const std::array<char, N>& bytes) {
  std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
}

void Append(Bytes& out, const Bytes& record) {
  out.insert(out.end(), record.begin(), record.end());
}

Bytes PageRecord(const Page& p) {
  // The three 16-bit fields at 116 to 121 put the later 32-bit fields at offsets that are not
  // multiples of four, so a naturally aligned struct copied whole would not match.
  Bytes r(166);
  PutBe32(r, 0, p.id);
  PutBe32(r, 4, p.spare1);
  PutRaw(r, 8, p.name);
  PutBe32(r, 108, p.spare2);
  PutBe32(r, 112, p.spare3);
  PutBe16(r, 116, p.spare4);
  PutBe16(r, 118, p.spare5);
  PutBe16(r, 120, p.retryOtherBandwidth);
  PutBe32(r, 122, p.spare6);
  PutBe32(r, 126, p.spare7);
  PutBe32(r, 130, p.spare8);
  PutBe32(r, 134, p.scanStartKHz);
  PutBe32(r, 138, p.spare9);
  PutBe32(r, 142, p.spare10);
  PutBe32(r, 146, p.scanEndKHz);
  PutBe32(r, 150, p.bandwidthMHz);
  PutBe32(r, 154, static_cast<std::int64_t>(p.channels.size()));
  // The stated size goes out as given and does not affect the layout: a page can claim 200 while
  // its channel records still take 152 bytes.
  PutBe32(r, 158, p.channelSize);
  PutBe32(r, 162, p.spare11);
  return r;
}

Bytes ChannelRecord(const Channel& c) {
  Bytes r(152);
  PutBe32(r, 0, c.id);
  PutRaw(r, 4, c.name);
  PutBe32(r, 104, c.servicesFound);
  PutBe32(r, 108, c.frequencyKHz);
  PutBe32(r, 112, c.offsetKHz);
  for (std::size_t i = 0; i < 6; ++i) PutBe16(r, 116 + 2 * i, c.ofdmCodes[i]);
  for (std::size_t i = 0; i < 2; ++i) PutBe16(r, 128 + 2 * i, c.signalQuality[i]);
  for (std::size_t i = 0; i < 3; ++i) PutBe32(r, 132 + 4 * i, c.berValues[i]);
  PutBe32(r, 144, static_cast<std::int64_t>(c.programs.size()));
  PutBe32(r, 148, c.programSize);
  return r;
}

Bytes ProgramRecord(const Program& p, int version) {
  Bytes r(158);
  PutBe32(r, 0, p.id);
  PutRaw(r, 4, p.name);
  // The array order is the file order; eleven 4-byte fields fill 104 to 147, up to the password.
  const std::int32_t fields[] = {p.pageId,   p.channelId, p.programNumber, p.videoPid,        p.audioPid,   p.scrambled,
                                 p.lockMode, p.lockDays,  p.lockStartHour, p.lockStartMinute, p.lockMinutes};
  for (std::size_t i = 0; i < std::size(fields); ++i) PutBe32(r, 104 + 4 * i, fields[i]);
  PutRaw(r, 148, p.password);
  PutBe32(r, 154, p.spare);
  if (version != 20) return r;

  // With 4 bytes of flags, 20 for bit 0 and 8 for bit 1, the whole record takes 162, 182, 170 or
  // 190 bytes for flags 0, 1, 2 and 3.
  Bytes tail(4);
  PutBe32(tail, 0, p.flags);
  if (p.flags & 1) {
    Bytes service(20);
    PutBe32(service, 0, p.eitPresentFollowing);
    PutBe32(service, 4, p.eitSchedule);
    PutBe32(service, 8, p.originalNetworkId);
    PutBe32(service, 12, p.serviceId);
    PutBe32(service, 16, p.transportStreamId);
    Append(tail, service);
  }
  if (p.flags & 2) {
    Bytes extra(8);
    PutBe32(extra, 0, p.teletextPid);
    PutBe32(extra, 4, p.teletextLanguage);
    Append(tail, extra);
  }
  Append(r, tail);
  return r;
}

}  // namespace

std::array<char, 100> NameField(const std::string& text, const std::string& after_terminator) {
  std::array<char, 100> field{};
  // The terminator needs one byte, so 99 is the longest text; room is then 0 and nothing follows
  // it. An 11-byte text leaves room for 88.
  if (text.size() >= field.size()) throw std::length_error("name field");
  std::copy(text.begin(), text.end(), field.begin());
  const std::size_t room = field.size() - text.size() - 1;
  const std::string after = after_terminator.substr(0, room);
  std::copy(after.begin(), after.end(), field.begin() + static_cast<std::ptrdiff_t>(text.size() + 1));
  return field;
}

Bytes Encode(const Table& table) {
  const char* magic = table.version == 20 ? "Quillorex DVB_T Frequency Tbl20" : "Quillorex DVB_T Frequency Table";
  Bytes out(39);
  // Both magics are 31 characters, so the copy leaves out the terminator and the page count starts
  // at 31 in either version.
  std::memcpy(out.data(), magic, 31);
  PutBe32(out, 31, static_cast<std::int64_t>(table.pages.size()));
  PutBe32(out, 35, table.pageSize);
  for (const Page& page : table.pages) {
    Append(out, PageRecord(page));
    for (const Channel& channel : page.channels) {
      Append(out, ChannelRecord(channel));
      for (const Program& program : channel.programs) Append(out, ProgramRecord(program, table.version));
    }
  }
  return out;
}

Table RichTable(int version) {
  Table table;
  table.version = version;
  table.pageSize = 168;  // a renumbered table noted 168; the reader notes 166

  // Grows by one per program, which gives the six programs distinct numbers, 101 to 106, and
  // distinct pids.
  std::int32_t seed = 1;
  const auto program = [&](std::int32_t id, const std::string& name, std::uint32_t flags) {
    Program p;
    p.id = id;
    // The literal is split because a hex escape takes all hex digits after it and would swallow
    // the "a" of "after".
    p.name = NameField(name,
                       "\x7f"
                       "after");
    p.pageId = 1;
    p.channelId = 2;
    p.programNumber = 100 + seed;
    p.videoPid = 0x100 + seed;
    p.audioPid = 0x200 + seed;
    p.scrambled = seed % 2;
    p.lockMode = seed % 5;
    p.lockDays = 0x55 << (seed % 3);
    p.lockStartHour = 20;
    p.lockStartMinute = 15;
    p.lockMinutes = 90;
    p.password = {'1', '2', '3', '4', '5', static_cast<char>('0' + seed % 10)};
    p.spare = -seed;
    p.flags = flags;
    p.eitPresentFollowing = 1;
    p.eitSchedule = seed % 2;
    p.originalNetworkId = 0x2000 + seed;
    p.serviceId = 0x3000 + seed;
    p.transportStreamId = 0x4000 + seed;
    p.teletextPid = 0x500 + seed;
    p.teletextLanguage = 0x646575;  // "deu"
    ++seed;
    return p;
  };

  Page first;
  first.id = 1;
  first.spare1 = 0x11111111;
  first.name = NameField("Deutschland", std::string("\x01\x02\x03", 3));
  first.spare2 = 0x0407;  // language id
  first.spare3 = 3;       // video-standard index
  first.spare4 = 0xBEEF;
  first.spare5 = 0x8001;
  first.retryOtherBandwidth = 1;
  first.spare6 = -6;
  first.spare7 = 7;
  first.spare8 = 0x7FFFFFFF;
  first.scanStartKHz = 474000;
  first.spare9 = static_cast<std::int32_t>(0x80000000u);
  first.spare10 = 10;
  first.scanEndKHz = 858000;
  first.bandwidthMHz = 8;
  first.channelSize = 200;  // not what the reader keeps
  first.spare11 = -11;

  Channel c1;
  c1.id = 2;
  c1.name = NameField("CH21");
  c1.servicesFound = 1;
  c1.frequencyKHz = 474000;
  c1.offsetKHz = -167;
  c1.ofdmCodes = {1, 2, 3, 0, 1, 0xFFFF};
  c1.signalQuality = {0x8123, 45};
  c1.berValues = {123456, -1, 0};
  c1.programSize = 172;
  // A braced list is evaluated left to right, so these four take seeds 1 to 4 in this order.
  c1.programs = {program(1, "Das Erste", 3), program(2, "ZDF", 0), program(3, "arte", 1), program(4, "Radio", 2)};

  Channel c2;  // no programs
  c2.id = 5;
  c2.name = NameField("CH34", "xyz");
  c2.frequencyKHz = 578000;
  c2.offsetKHz = 125;

  Channel c3;
  c3.id = 3;
  c3.name = NameField("");
  c3.frequencyKHz = 602000;
  c3.programs = {program(1, std::string(99, 'N'), 3)};  // longest name that fits
  // This copies the channels, so they must be complete by now; a later change to c1 would not
  // reach the page.
  first.channels = {c1, c2, c3};

  Page second;  // a page with no channels
  second.id = 7;
  second.name = NameField(
      "Espa\xc3\xb1"
      "a");
  second.spare2 = 0x0C0A;
  second.bandwidthMHz = 7;

  Page third;
  third.id = 2;
  third.name = NameField("Portugal");
  third.bandwidthMHz = 6;
  Channel c4;
  c4.id = 1;
  c4.name = NameField("CH40");
  c4.frequencyKHz = 626000;
  c4.programs = {program(9, "RTP1", 0)};
  c4.programs[0].password = {'a', 0, 'z', 0, 0, 0};  // bytes after the terminator travel too
  third.channels = {c4};

  table.pages = {first, second, third};
  return table;
}

Table AsRewritten(Table table) {
  // Must be read before the version is overwritten below.
  const bool had_blocks = table.version == 20;
  table.version = 20;
  table.pageSize = 166;
  for (Page& page : table.pages) {
    page.channelSize = 152;
    for (Channel& channel : page.channels) {
      channel.programSize = 158;
      for (Program& program : channel.programs) {
        if (!had_blocks) {
          // The block values can stay, since with flags 0 Encode writes neither block.
          program.flags = 0;
          continue;
        }
        // The old bits must be tested before flags becomes 3. A program with flags 0 gets both
        // blocks as zeros and grows from 162 to 190 bytes.
        if (!(program.flags & 1)) {
          program.eitPresentFollowing = program.eitSchedule = program.originalNetworkId = program.serviceId =
              program.transportStreamId = 0;
        }
        if (!(program.flags & 2)) program.teletextPid = program.teletextLanguage = 0;
        program.flags = 3;
      }
    }
  }
  return table;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so it is reported here too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives the same result as an empty one.
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zun::chanvault::fixture
