#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "zun/testing/ts_writer.h"
#include "zun/testing/test_paths.h"

// The program or module built beside these tests.
static const std::string kTtxdump = zun::testing::ProgramPath("ttxdump").string();

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
  pclose(pipe);
  return out;
}

// Hamming 8/4 and odd-parity bytes in the bit order of the PES stream.
uint8_t Hamming(int v) {
  const int d1 = v & 1, d2 = (v >> 1) & 1, d3 = (v >> 2) & 1, d4 = (v >> 3) & 1;
  const int p1 = 1 ^ d1 ^ d3 ^ d4, p2 = 1 ^ d1 ^ d2 ^ d4, p3 = 1 ^ d1 ^ d2 ^ d3;
  const int p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
  return static_cast<uint8_t>(p1 << 7 | d1 << 6 | p2 << 5 | d2 << 4 | p3 << 3 | d3 << 2 | p4 << 1 | d4);
}
uint8_t Text(char c) {
  uint8_t byte = static_cast<uint8_t>(c) & 0x7F;
  if (__builtin_popcount(byte) % 2 == 0) byte |= 0x80;
  uint8_t reversed = 0;
  for (int i = 0; i < 8; ++i) reversed |= static_cast<uint8_t>(((byte >> i) & 1) << (7 - i));
  return reversed;
}
void Unit(std::vector<uint8_t>& out, int magazine, int row, const std::vector<uint8_t>& data) {
  out.insert(out.end(), {0x02, 0x2C, 0xE7, 0xE4, Hamming((magazine & 7) | (row & 1) << 3), Hamming(row >> 1)});
  out.insert(out.end(), data.begin(), data.end());
}

TEST(TtxDump, ListsPagesAndPrintsRows) {
  std::vector<uint8_t> payload = {0x10};
  auto header = [](int page) {
    std::vector<uint8_t> data = {Hamming(page & 0xF), Hamming(page >> 4), Hamming(0), Hamming(0),
                                 Hamming(0), Hamming(0), Hamming(0), Hamming(0)};
    for (int i = 0; i < 32; ++i) data.push_back(Text(' '));
    return data;
  };
  auto row = [](const std::string& text) {
    std::vector<uint8_t> data;
    for (size_t i = 0; i < 40; ++i) data.push_back(Text(i < text.size() ? text[i] : ' '));
    return data;
  };
  Unit(payload, 1, 0, header(0x00));
  Unit(payload, 1, 1, row("Hello from page 100"));
  Unit(payload, 1, 0, header(0x23));
  Unit(payload, 1, 0, header(0xFF));
  zun::testing::TsWriter writer;
  zun::testing::MultiplexTables multiplex;
  zun::testing::ProgramTables program;
  program.pmt.program_number = 1;
  program.pmt_pid = 0x100;
  program.pmt.streams.push_back({0x06, 0x200, {zun::testing::TeletextDescriptor({{"eng", 1, 1, 0x00}})}});
  multiplex.programs.push_back(program);
  zun::testing::WritePsi(writer, multiplex);
  // The service list, with which the demultiplexer's scan (which the tool runs first) completes.
  zun::testing::Sdt sdt;
  sdt.transport_stream_id = multiplex.transport_stream_id;
  sdt.original_network_id = multiplex.original_network_id;
  sdt.services.push_back(zun::testing::SdtService{1});
  writer.WriteSection(zun::testing::kPidSdt, zun::testing::SdtSection(sdt));
  zun::testing::PesOptions options;
  options.pts = 90000;
  writer.WritePes(0x200, zun::testing::PesPacket(0xBD, payload, options));
  // The next PES packet on the PID closes the first, as in a broadcast where the
  // magazines come round again.
  options.pts = 90000 + 3600;
  writer.WritePes(0x200, zun::testing::PesPacket(0xBD, payload, options));
  // The multiplex goes on after the page.
  constexpr int kPaddingPackets = 64;
  for (int i = 0; i < kPaddingPackets; ++i) writer.WriteNullPacket();
  const auto path = std::filesystem::current_path() / "pages.ts";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(writer.bytes().data()),
                                              static_cast<std::streamsize>(writer.bytes().size()));
  EXPECT_EQ(RunCommand(kTtxdump + " '" + path.string() + "'"), "100\n123\n1FF\n");
  const std::string page = RunCommand(kTtxdump + " '" + path.string() + "' --page 100");
  EXPECT_NE(page.find("\nHello from page 100"), std::string::npos) << page;
  EXPECT_EQ(RunCommand(kTtxdump + " 2>&1"), "usage: ttxdump FILE [--page N]\n");
}

}  // namespace
