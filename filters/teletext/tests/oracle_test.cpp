// Pages decoded by the slicer against the same stream read by ffmpeg's libzvbi teletext
// decoder (an outside program, used only here).
#include <gtest/gtest.h>

#include <fstream>

#include "gui_environment.h"
#include "slicer_fixture.h"
#include "zun/testing/folder_untouched.h"
#include "zun/testing/run_command.h"
#include "zun/testing/teletext_oracle.h"
#include "zun/testing/test_paths.h"
#include "zun/testing/ts_writer.h"

namespace zun::teletext {
namespace {

using testing::Header;
using testing::Packet;
using testing::Row;

constexpr uint16_t kTeletextPid = 0x200;
constexpr size_t kUnitsPerPes = 15;  // (N x 184) - 6 bytes of PES packet with 0x24 header bytes

struct TestPage {
  int magazine;
  int page_byte;
  std::vector<std::string> rows;  // rows 1..n
};

// The rows of the last subtitle ffmpeg gives for a page, header row removed (pages below
// 0x100 are magazine 8's).
std::vector<std::string> OracleRows(const std::filesystem::path& stream, int page) {
  return zun::testing::TeletextOracleRows(stream, page < 0x100 ? page + 0x800 : page);
}

std::vector<std::string> SlicerRows(CSlicerFilter* slicer, int page) {
  std::vector<std::string> rows = slicer->PageText(page, -1);
  if (rows.empty()) return rows;
  rows.erase(rows.begin());  // the header row
  rows.resize(23);           // rows 1..23
  for (std::string& row : rows) {
    // Control characters show as spaces.
    for (char& c : row) c = static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    row.erase(row.find_last_not_of(' ') + 1);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// PES payloads carrying the pages twice; in parallel mode the magazines' rows interleave.
std::vector<std::vector<uint8_t>> Payloads(const std::vector<TestPage>& pages, bool serial) {
  const uint32_t flags = serial ? kFlagMagazineSerial : 0;
  std::vector<Packet> packets;
  for (int round = 0; round < 2; ++round) {
    if (serial) {
      for (const TestPage& page : pages) {
        packets.push_back(Header(page.magazine, page.page_byte, 0, flags, "ZUN TEXT"));
        for (size_t row = 0; row < page.rows.size(); ++row)
          packets.push_back(Row(page.magazine, static_cast<int>(row + 1), page.rows[row]));
      }
    } else {
      // One page of each magazine at a time, their rows interleaved.
      for (size_t first = 0; first < pages.size(); first += 2) {
        const TestPage& a = pages[first];
        const TestPage& b = pages[std::min(first + 1, pages.size() - 1)];
        packets.push_back(Header(a.magazine, a.page_byte, 0, flags, "ZUN TEXT"));
        if (&a != &b) packets.push_back(Header(b.magazine, b.page_byte, 0, flags, "ZUN TEXT"));
        for (size_t row = 0; row < std::max(a.rows.size(), b.rows.size()); ++row) {
          if (row < a.rows.size()) packets.push_back(Row(a.magazine, static_cast<int>(row + 1), a.rows[row]));
          if (&a != &b && row < b.rows.size())
            packets.push_back(Row(b.magazine, static_cast<int>(row + 1), b.rows[row]));
        }
      }
    }
    for (int magazine = 1; magazine <= 8; ++magazine) packets.push_back(Header(magazine, 0xFF, 0, flags));
  }
  std::vector<std::vector<uint8_t>> payloads;
  for (size_t start = 0; start < packets.size(); start += kUnitsPerPes) {
    std::vector<Packet> group(packets.begin() + static_cast<long>(start),
                              packets.begin() + static_cast<long>(std::min(packets.size(), start + kUnitsPerPes)));
    std::vector<uint8_t> payload = testing::PesPayload(group);
    while (payload.size() < 1 + kUnitsPerPes * kDataUnitSize) {
      payload.insert(payload.end(), {0xFF, 0x2C});
      payload.resize(payload.size() + 44, 0xFF);
    }
    payloads.push_back(payload);
  }
  return payloads;
}

std::filesystem::path WriteStream(const std::vector<std::vector<uint8_t>>& payloads, const std::string& name) {
  ::zun::testing::TsWriter writer;
  ::zun::testing::MultiplexTables multiplex;
  ::zun::testing::ProgramTables program;
  program.pmt.program_number = 1;
  program.pmt_pid = 0x100;
  program.pmt.streams.push_back({0x06, kTeletextPid, {::zun::testing::TeletextDescriptor({{"eng", 1, 1, 0x00}})}});
  multiplex.programs.push_back(program);
  ::zun::testing::WritePsi(writer, multiplex);
  uint64_t pts = 90000;
  for (const auto& payload : payloads) {
    ::zun::testing::PesOptions options;
    options.pts = pts;
    options.data_alignment = true;
    options.header_stuffing = 0x24 - 5;
    pts += 3600;
    writer.WritePes(kTeletextPid, ::zun::testing::PesPacket(0xBD, payload, options));
  }
  const std::filesystem::path path = zun::testing::ScratchDir() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(writer.bytes().data()), static_cast<std::streamsize>(writer.bytes().size()));
  return path;
}

const std::vector<TestPage> kPages = {
    {1, 0x00, {"Index of the service", "-- more --", "News          101", "Weather       202"}},
    {2, 0x02, {"Weather for today:", "Sunny, 21 degrees", "Wind from west"}},
    {1, 0x01, {"News of the day", "Line two of the news", "Line three"}},
    {8, 0x99, {"Magazine eight page", "last page"}},
};

class TeletextOracle : public ::testing::TestWithParam<bool> {};

TEST_P(TeletextOracle, PagesEqualLibzvbiRowForRow) {
  const zun::testing::FolderUntouched current_folder;  // the streams go into the scratch folder
  testing::EnsureGuiApplication();
  const bool serial = GetParam();
  const auto payloads = Payloads(kPages, serial);
  const auto stream = WriteStream(payloads, serial ? "serial.ts" : "parallel.ts");
  auto* slicer = new CSlicerFilter(nullptr);
  slicer->AddRef();
  testing::RunPayloads(slicer, payloads);
  for (const TestPage& page : kPages) {
    const int number = (page.magazine & 7) << 8 | page.page_byte;
    const auto expected = OracleRows(stream, number);
    ASSERT_FALSE(expected.empty()) << std::hex << number;
    EXPECT_EQ(SlicerRows(slicer, number), expected) << std::hex << number;
  }
  slicer->Release();
}

INSTANTIATE_TEST_SUITE_P(Transmission, TeletextOracle, ::testing::Values(false, true));

TEST(TeletextOracleCapture, TheCaptureDecodesTheSameByBoth) {
  // The capture's PMT names teletext PID 0x653; both decoders read every page it carries.
  const auto stream = zun::testing::TestData("streams/teletext-sdt.ts");
  const std::string all =
      zun::testing::RunCommand("ffmpeg -v error -fix_teletext_pts 0 -txt_format text -txt_page '*' -i '" +
                               stream.string() + "' -map 0:s:0 -f srt - 2>&1");
  std::ifstream file(stream, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const auto elementary = ::zun::testing::ElementaryStreamOfPid(bytes, 0x653);
  EXPECT_TRUE(elementary.empty());  // no packet of the PID is in the capture
  EXPECT_EQ(all, "");               // and ffmpeg reads no page from it either
}

}  // namespace
}  // namespace zun::teletext
