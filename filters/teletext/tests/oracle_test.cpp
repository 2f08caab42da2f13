// Pages decoded by the slicer against the same stream read by ffmpeg's libzvbi teletext
// decoder (an outside program, used only here).
#include <gtest/gtest.h>

#include <algorithm>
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

// A page laid out as services lay out their index pages: a banner of mosaics joined by
// held mosaics across colour changes, mosaic spaces after a hold, text after a hold with
// runs of spaces, separated and blast-through cells, and a release in mid row.
const std::vector<std::string> kMosaicPageRows = {
    "\x17\x1e\x7f\x7f\x6f\x3f\x11\x7f\x7c\x12\x7f\x7f\x1f\x13\x7f   \x07ZUN NEWS 24",
    "\x17\x1e\x7f\x7f   \x13\x7f\x7f\x16\x7f\x1f\x07 Headline  with  spaces",
    "\x1e\x03Index   of   pages    100",
    "\x16\x1e\x2c\x2c\x2c\x07Text\x16\x2c\x2c\x1f\x07more  text",
    "\x12\x1a\x7f\x35\x1e\x19\x7f\x13\x7f\x14\x7f  \x06separated",
    "\x11\x7f\x1e"
    "AB\x12\x7f C\x1f\x13\x7f   \x05"
    "blast-through",
    "\x15\x1e\x7f\x7f\x7f\x7f\x7f\x7f\x1f\x7f\x7f\x07 hold then release",
    " Plain text of the page   and  its end",
};

// One cell as a reader sees it: blank, a character, or a mosaic's lit sextants (and whether
// they are separated, readable when a left sextant is lit).
std::string CellToken(char32_t character, int sextants, bool separated) {
  if (character != U' ') return QString::fromUcs4(&character, 1).toStdString();
  if (sextants == 0) return " ";
  const bool left_lit = (sextants & 0x15) != 0;
  return "m" + std::to_string(sextants) + (left_lit && separated ? "s" : "");
}

// A row's cells without the blank cells at its ends (ffmpeg chops spaces there).
std::vector<std::string> Chopped(std::vector<std::string> cells) {
  while (!cells.empty() && cells.back() == " ") cells.pop_back();
  const auto first = std::find_if(cells.begin(), cells.end(), [](const std::string& c) { return c != " "; });
  cells.erase(cells.begin(), first);
  return cells;
}

// libzvbi's reading of one row: mosaic cells come as private-use characters, U+EE00 plus
// the character for contiguous mosaics and U+EE00 plus the character less 0x20 for
// separated ones.
std::vector<std::string> OracleCells(const std::string& line) {
  std::vector<std::string> cells;
  for (const char32_t c : QString::fromStdString(line).toUcs4()) {
    if (c >= 0xEE00 && c < 0xEF00) {
      const int code = static_cast<int>(c - 0xEE00);
      const bool separated = (code & 0x20) == 0;
      cells.push_back(CellToken(U' ', MosaicSextants(static_cast<uint8_t>(separated ? code + 0x20 : code)), separated));
    } else {
      cells.push_back(CellToken(c, 0, false));
    }
  }
  return Chopped(cells);
}

// The renderer's page read back from its picture: a drawn character, else the lit sextants
// at their middles (the page has a black background everywhere).
std::vector<std::vector<std::string>> DrawnCells(PageRenderer& renderer, const QImage& image, int rows) {
  const int w = renderer.CellWidth(), h = renderer.CellHeight();
  const QColor black(0, 0, 0);
  std::vector<std::vector<std::string>> page;
  for (int row = 1; row <= rows; ++row) {
    std::vector<std::string> cells;
    for (int column = 0; column < kPageColumns; ++column) {
      const int x = column * w, y = row * h;
      int sextants = 0;
      bool separated = false;
      for (int sextant = 0; sextant < 6; ++sextant) {
        const int left = sextant % 2 == 0 ? 0 : w / 2, right = sextant % 2 == 0 ? w / 2 : w;
        const int top = sextant / 2 * h / 3, bottom = (sextant / 2 + 1) * h / 3;
        if (image.pixelColor(x + (left + right) / 2, y + (top + bottom) / 2) == black) continue;
        sextants |= 1 << sextant;
        if (sextant % 2 == 0) separated = image.pixelColor(x, y + (top + bottom) / 2) == black;
      }
      cells.push_back(
          CellToken(renderer.DrawnText()[static_cast<size_t>(row)][static_cast<size_t>(column)], sextants, separated));
    }
    page.push_back(Chopped(cells));
  }
  return page;
}

TEST(TeletextOracleDrawing, AMosaicPageDrawsCellForCellAsLibzvbiReadsIt) {
  const zun::testing::FolderUntouched current_folder;  // the streams go into the scratch folder
  testing::EnsureGuiApplication();
  const std::vector<TestPage> pages = {{1, 0x00, kMosaicPageRows}};
  const auto payloads = Payloads(pages, true);
  const auto stream = WriteStream(payloads, "mosaics.ts");
  const auto lines = OracleRows(stream, 0x100);
  ASSERT_EQ(lines.size(), kMosaicPageRows.size());

  Decoder decoder;
  for (const auto& payload : payloads)
    WalkDataUnits(payload, [&](std::span<const uint8_t, kPacketSize> packet) { decoder.DecodePacket(packet); });
  View view;
  ASSERT_TRUE(view.ShowPage(decoder.Store(), 0x100));
  ASSERT_FALSE(view.ShowsBlank());
  PageRenderer renderer;
  renderer.BuildFonts(kDefaultFontFace, kDefaultFontHeight, false, false);
  const QImage image = renderer.Draw(view, renderer.PageSize());
  const auto drawn = DrawnCells(renderer, image, static_cast<int>(lines.size()));
  for (size_t row = 0; row < lines.size(); ++row) {
    EXPECT_EQ(drawn[row], OracleCells(lines[row])) << "row " << row + 1 << ": " << lines[row];
  }
  image.save(QString::fromStdString((zun::testing::TestOutputDir("teletext") / "mosaic_page.png").string()));
}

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
