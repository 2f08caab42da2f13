#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tswriter/teletext.h"
#include "zun/testing/folder_untouched.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"
#include "zun/testing/ts_writer.h"

// The program or module built beside these tests.
static const std::string kTtxdump = zun::testing::ProgramPath("ttxdump").string();

namespace {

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
  const zun::testing::FolderUntouched current_folder;  // the streams go into the scratch folder
  std::vector<uint8_t> payload = {0x10};
  auto header = [](int page) {
    std::vector<uint8_t> data = {Hamming(page & 0xF), Hamming(page >> 4), Hamming(0), Hamming(0),
                                 Hamming(0),          Hamming(0),         Hamming(0), Hamming(0)};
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
  const auto path = zun::testing::ScratchDir() / "pages.ts";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(writer.bytes().data()), static_cast<std::streamsize>(writer.bytes().size()));
  EXPECT_EQ(zun::testing::RunCommand(kTtxdump + " '" + path.string() + "'"), "100\n123\n1FF\n");
  const std::string page = zun::testing::RunCommand(kTtxdump + " '" + path.string() + "' --page 100");
  EXPECT_NE(page.find("\nHello from page 100"), std::string::npos) << page;
  EXPECT_NE(
      zun::testing::RunCommand(kTtxdump + " 2>&1").find("usage: ttxdump [--program N | --index N] [--page N] FILE\n"),
      std::string::npos);
}

}  // namespace

namespace {

namespace ttx = zun::tswriter::teletext;

// A page header's national option bits C12-C14 as the page store keeps them (bits 11-13),
// for the subset EN 300 706 Table 32 gives as C12 C13 C14.
constexpr std::uint32_t NationalOption(int c12, int c13, int c14) {
  return static_cast<std::uint32_t>(c12 << 11 | c13 << 12 | c14 << 13);
}

// Page 100 of one program, again and again in at least two PES packets that fill whole
// transport packets: a PES packet is complete once the next one on its PID starts.
// `before` goes ahead of each header (packets of the magazine), `after` right after it
// (packets of the page).
void WritePage(zun::testing::TsWriter& writer, std::uint16_t pid, std::uint32_t flags,
               const std::vector<std::string>& rows, std::uint64_t pts, const std::vector<ttx::Packet>& before = {},
               const std::vector<ttx::Packet>& after = {}) {
  constexpr std::size_t kUnitsPerPes = 15;  // with 0x24 PES header bytes: whole packets
  std::vector<ttx::Packet> packets;
  for (int round = 0; round < 2; ++round) {
    packets.insert(packets.end(), before.begin(), before.end());
    packets.push_back(ttx::Header(1, 0x00, 0, flags, "ZUN TEXT"));
    packets.insert(packets.end(), after.begin(), after.end());
    for (std::size_t row = 0; row < rows.size(); ++row)
      packets.push_back(ttx::Row(1, static_cast<int>(row + 1), rows[row]));
    packets.push_back(ttx::Header(1, 0xFF, 0, flags));
  }
  // Whole rounds, so that the stream ends with a page complete.
  const std::size_t rounds = (2 * kUnitsPerPes + packets.size() - 1) / packets.size();
  const std::size_t total = rounds * packets.size();
  for (std::size_t start = 0; start < total; start += kUnitsPerPes) {
    std::vector<ttx::Packet> group;
    for (std::size_t at = start; at < std::min(total, start + kUnitsPerPes); ++at) {
      group.push_back(packets[at % packets.size()]);
    }
    std::vector<std::uint8_t> payload = ttx::PesPayload(group);
    const std::vector<std::uint8_t> stuffing =
        ttx::DataUnits(std::vector<ttx::Packet>(kUnitsPerPes - group.size()), 0xFF);
    const std::size_t at = payload.size();  // (resize and memcpy: gcc 12 warns falsely about range inserts)
    payload.resize(at + stuffing.size());
    if (!stuffing.empty()) std::memcpy(payload.data() + at, stuffing.data(), stuffing.size());
    zun::testing::PesOptions options;
    options.pts = pts;
    options.data_alignment = true;
    options.header_stuffing = 0x24 - 5;
    pts += 3600;
    writer.WritePes(pid, zun::testing::PesPacket(0xBD, payload, options));
  }
}

using Outcome = zun::testing::CommandRun;

Outcome RunTtxdump(const std::string& arguments) {
  return zun::testing::RunCommandStatus(kTtxdump + " " + arguments + " 2>&1");
}

struct TeletextProgram {
  std::uint16_t number, pmt, teletext;
  const char* language;
};

// The programs' PSI and service list, three times over.
void WritePrograms(zun::testing::TsWriter& writer, const std::vector<TeletextProgram>& programs) {
  zun::testing::MultiplexTables multiplex;
  zun::testing::Sdt sdt;
  for (const auto& p : programs) {
    zun::testing::ProgramTables program;
    program.pmt.program_number = p.number;
    program.pmt_pid = p.pmt;
    program.pmt.streams.push_back({0x06, p.teletext, {zun::testing::TeletextDescriptor({{p.language, 1, 1, 0x00}})}});
    multiplex.programs.push_back(program);
    sdt.services.push_back(zun::testing::SdtService{p.number});
  }
  sdt.transport_stream_id = multiplex.transport_stream_id;
  sdt.original_network_id = multiplex.original_network_id;
  for (int repeat = 0; repeat < 3; ++repeat) {
    zun::testing::WritePsi(writer, multiplex);
    writer.WriteSection(zun::testing::kPidSdt, zun::testing::SdtSection(sdt));
  }
}

std::filesystem::path Written(const zun::testing::TsWriter& writer, const char* name) {
  const auto path = zun::testing::ScratchDir() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(writer.bytes().data()), static_cast<std::streamsize>(writer.bytes().size()));
  return path;
}

// Two programs numbered 4101 and 4102, each with teletext of its own: an English page on
// the first, an Italian one (national option subset 0 1 1) on the second.
std::filesystem::path TwoTeletextPrograms() {
  zun::testing::TsWriter writer;
  WritePrograms(writer, {{4101, 0x100, 0x201, "eng"}, {4102, 0x110, 0x211, "ita"}});
  WritePage(writer, 0x201, NationalOption(0, 0, 0), {"Hello from page 100 #1"}, 90000);
  WritePage(writer, 0x211, NationalOption(0, 1, 1), {"Venerd~ 18 dicembre", "Citt{ e caff}"}, 90000);
  for (int i = 0; i < 64; ++i) writer.WriteNullPacket();
  return Written(writer, "two-programs.ts");
}

// The rows of page 100 of a program as ffmpeg's libzvbi teletext decoder gives them.
std::vector<std::string> OracleRows(const std::filesystem::path& stream, int program) {
  const std::string srt =
      zun::testing::RunCommand("ffmpeg -v error -fix_teletext_pts 0 -txt_format text -txt_page 100 -i '" +
                               stream.string() + "' -map 0:p:" + std::to_string(program) + ":s -f srt - 2>&1");
  std::vector<std::string> rows;
  std::istringstream in(srt);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(" \r") + 1);
    if (line.find_first_not_of(' ') != std::string::npos && line.find("-->") == std::string::npos &&
        line.find_first_not_of("0123456789") != std::string::npos) {
      rows.push_back(line.substr(line.find_first_not_of(' ')));
    }
  }
  return rows;
}

TEST(TtxDump, ReadsTheProgramItIsGivenInItsNationalCharacterSet) {
  const zun::testing::FolderUntouched current_folder;  // the streams go into the scratch folder
  const auto path = TwoTeletextPrograms();
  const std::string quoted = "'" + path.string() + "'";
  const Outcome first = RunTtxdump(quoted + " --page 100");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("Hello from page 100 \xC2\xA3"
                              "1"),
            std::string::npos)
      << first.output;  // # is £ in English

  const Outcome italian = RunTtxdump("--program 4102 --page 100 " + quoted);
  ASSERT_EQ(italian.status, 0) << italian.output;
  EXPECT_NE(italian.output.find("Venerd\xC3\xAC 18 dicembre"), std::string::npos) << italian.output;
  EXPECT_NE(italian.output.find("Citt\xC3\xA0 e caff\xC3\xA8"), std::string::npos) << italian.output;
  EXPECT_EQ(RunTtxdump("--index 2 --page 100 " + quoted).output, italian.output);
  if (zun::testing::HaveProgram("ffmpeg")) {
    for (const std::string& row : OracleRows(path, 4102)) {
      EXPECT_NE(italian.output.find(row), std::string::npos) << "ffmpeg's row " << row << " not in\n" << italian.output;
    }
  }

  const Outcome missing = RunTtxdump("--program 4103 " + quoted);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("no program number 4103"), std::string::npos) << missing.output;
}

// Pages whose header names subset 0 on programs announced as English: the page's X/28/0
// packet, or its magazine's M/29/0 packet, names the group of the Polish set, in which
// subset 0 is Polish. libzvbi reads the same letters.
TEST(TtxDump, APagesOrItsMagazinesDesignationNamesTheGroup) {
  const zun::testing::FolderUntouched current_folder;  // the streams go into the scratch folder
  zun::testing::TsWriter writer;
  WritePrograms(writer, {{4201, 0x100, 0x201, "eng"}, {4202, 0x110, 0x211, "eng"}});
  constexpr int kPolishGroup = 0x08;
  const std::vector<std::string> rows = {"Zaj`cia ksi@{ka |wiat"};
  WritePage(writer, 0x201, NationalOption(0, 0, 0), rows, 90000, {}, {ttx::PageCharacterSet(1, kPolishGroup)});
  WritePage(writer, 0x211, NationalOption(0, 0, 0), rows, 90000, {ttx::MagazineCharacterSet(1, kPolishGroup)});
  for (int i = 0; i < 64; ++i) writer.WriteNullPacket();
  const auto path = Written(writer, "designations.ts");
  for (const int program : {4201, 4202}) {
    const Outcome run = RunTtxdump("--program " + std::to_string(program) + " --page 100 '" + path.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Zaj\xC4\x99"
                              "cia ksi\xC4\x85\xC5\xBCka \xC5\x9Bwiat"),
              std::string::npos)
        << program << ": " << run.output;
    if (zun::testing::HaveProgram("ffmpeg")) {
      const std::vector<std::string> oracle = OracleRows(path, program);
      EXPECT_FALSE(oracle.empty()) << program;
      for (const std::string& row : oracle) {
        EXPECT_NE(run.output.find(row), std::string::npos) << "ffmpeg's row " << row << " not in\n" << run.output;
      }
    }
  }
}

}  // namespace
