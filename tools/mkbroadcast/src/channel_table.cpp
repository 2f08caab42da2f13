#include "mkbroadcast/channel_table.h"

#include <cstdio>
#include <cstring>

#include "chanvault/chanvault.h"
#include "sim/transmitter/transmitter.h"

namespace zun::mkbroadcast {
namespace {

constexpr int kUhfChannel21Khz = 474000;
constexpr int kUhfChannelWidthKhz = 8000;
constexpr int kFirstUhfChannel = 21;
// The location's all-channel scan covers UHF channels 21 to 69 (its first try is one step
// above the start).
constexpr int kScanStartKhz = kUhfChannel21Khz - kUhfChannelWidthKhz;
constexpr int kScanEndKhz = 858000;
constexpr int kLanguageEnglishUs = 0x0409;
constexpr int kVideoStandardPalBg = 4;

}  // namespace

bool WriteShippedChannelTable(const std::filesystem::path& file) {
  FreqTable* table = NewTable();
  FreqPage* page = NewPage();
  if (table == nullptr || page == nullptr) return false;
  page->id = 1;
  std::strncpy(page->name, kShippedLocation, FREQ_NAME_BYTES - 1);
  page->spare2 = kLanguageEnglishUs;
  page->spare3 = kVideoStandardPalBg;
  page->scanStartKHz = kScanStartKhz;
  page->scanEndKHz = kScanEndKhz;
  page->bandwidthMHz = 8;
  AddNewPage(table, page);
  int id = 0;
  for (const sim::Multiplex& multiplex : sim::ShippedMultiplexes()) {
    FreqChannel* channel = NewChannel();
    if (channel == nullptr) break;
    channel->id = ++id;
    std::snprintf(channel->name, FREQ_NAME_BYTES, "CH%d",
                  kFirstUhfChannel + (multiplex.frequency_khz - kUhfChannel21Khz) / kUhfChannelWidthKhz);
    channel->frequencyKHz = multiplex.frequency_khz;
    AddNewChannel(page, channel);
  }
  WriteDataIntoFile(table, file.c_str());
  DeleTable(table);
  std::error_code missing;
  return std::filesystem::is_regular_file(file, missing);
}

}  // namespace zun::mkbroadcast
