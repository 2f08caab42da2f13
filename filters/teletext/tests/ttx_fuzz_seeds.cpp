// The seeds of ttx_data_unit_fuzz, written at build time with the suite's teletext writer
// (the captures carry no teletext): `ttx_fuzz_seeds SEED_FOLDER STREAMS_FOLDER`. PES payloads
// of whole pages as a broadcaster sends them: the pages the target shows (100 and 800, which
// it asks for as 0x000) with rows, links and character sets, a subtitle page, rotating
// subpages in parallel magazines, and data units without the data_identifier byte.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "teletext/page_store.h"
#include "tswriter/teletext.h"
#include "zun/testing/fuzz_seeds.h"

namespace {

namespace ttx = zun::tswriter::teletext;
using zun::teletext::kFlagErasePage;
using zun::teletext::kFlagMagazineSerial;
using zun::teletext::kFlagNationalOptionShift;
using zun::teletext::kFlagNewsflash;
using zun::teletext::kFlagSubtitle;
using zun::teletext::kFlagSuppressHeader;

// Spacing attributes of a row: alphanumeric colours, double height, mosaics, boxes.
const std::string kRed = "\x01", kYellow = "\x03", kCyan = "\x06", kDoubleHeight = "\x0D", kMosaicGreen = "\x12",
                  kStartBox = "\x0B", kEndBox = "\x0A";

std::vector<ttx::Packet> IndexPage() {
  const std::uint32_t german = 1u << kFlagNationalOptionShift;
  std::vector<ttx::Packet> page = {
      ttx::MagazineCharacterSet(1, 0x01),
      ttx::Header(1, 0x00, 0, kFlagErasePage | german, "ZUN 100 Mi 16.Dez"),
      ttx::Row(1, 1, kDoubleHeight + kYellow + "Nachrichten 101"),
      ttx::Row(1, 3, kRed + "Wetter" + kCyan + "  200 " + "\x5B\x5C\x5D\x7B\x7C\x7D\x7E"),
      ttx::Row(1, 4, kMosaicGreen + "\x7F\x3F\x2C\x23\x60\x35\x6A"),
      ttx::PageCharacterSet(1, 0x08),
      ttx::Fastext(
          1, {{{0x101, 0x3F7F}, {0x200, 0x3F7F}, {0x300, 0x3F7F}, {0x888, 0x3F7F}, {0x1FF, 0x3F7F}, {0x100, 0x3F7F}}}),
  };
  for (int row = 5; row <= 24; ++row) page.push_back(ttx::Row(1, row, "Zeile " + std::to_string(row)));
  page.push_back(ttx::Header(1, 0xFF));  // the next header ends the page
  return page;
}

std::vector<ttx::Packet> SubtitlePage() {
  return {ttx::Header(8, 0x00, 0, kFlagSubtitle | kFlagSuppressHeader | kFlagErasePage),
          ttx::Row(8, 20, kStartBox + kStartBox + kDoubleHeight + "Where were you?" + kEndBox + kEndBox),
          ttx::Row(8, 22, kStartBox + kStartBox + kYellow + "At home." + kEndBox + kEndBox),
          ttx::Header(8, 0x88, 0, kFlagNewsflash, "news"),
          ttx::Row(8, 21, kStartBox + kStartBox + "Newsflash" + kEndBox),
          ttx::Header(8, 0xFF)};
}

// Subpages 1 and 2 of 101 and a page of magazine 2 sent between their rows.
std::vector<ttx::Packet> RotatingSubpages() {
  return {ttx::Header(1, 0x01, 0x0001, 0, "ZUN 101 1/2"),
          ttx::Header(2, 0x00, 0, 0, "ZUN 200"),
          ttx::Row(1, 1, "first subpage"),
          ttx::Row(2, 1, "magazine two"),
          ttx::Header(1, 0x01, 0x0002, 0, "ZUN 101 2/2"),
          ttx::Row(1, 1, "second subpage"),
          ttx::Header(2, 0xFF),
          ttx::Header(1, 0xFF)};
}

// The same page sent in serial mode: every header ends the page before it, whatever its
// magazine.
std::vector<ttx::Packet> SerialPages() {
  return {ttx::Header(1, 0x00, 0, kFlagMagazineSerial, "ZUN 100"), ttx::Row(1, 2, "serial"),
          ttx::Header(7, 0xFF, 0x3F7F, kFlagMagazineSerial, "ZUN 7FF"), ttx::Row(7, 2, "page 7FF"),
          ttx::Header(3, 0x00, 0, kFlagMagazineSerial)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) zun::testing::SeedFailure("usage: ttx_fuzz_seeds SEED_FOLDER STREAMS_FOLDER");
  const std::filesystem::path folder = argv[1];
  zun::testing::WriteSeed(folder, "index-page", ttx::PesPayload(IndexPage()));
  zun::testing::WriteSeed(folder, "subtitle-page", ttx::PesPayload(SubtitlePage()));
  zun::testing::WriteSeed(folder, "rotating-subpages", ttx::PesPayload(RotatingSubpages()));
  zun::testing::WriteSeed(folder, "serial-pages", ttx::PesPayload(SerialPages()));
  // Whole data units, the id of subtitle data units, and no data_identifier before them.
  zun::testing::WriteSeed(folder, "subtitle-data-units", ttx::DataUnits(SubtitlePage(), 0x03));
  return 0;
}
