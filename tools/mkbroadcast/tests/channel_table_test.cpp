// The shipped channel table read back: one location whose channels are the frequencies
// the simulated card receives the shipped multiplexes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chanvault/chanvault.h"
#include "mkbroadcast/channel_table.h"
#include "sim/transmitter/transmitter.h"
#include "zun/testing/test_paths.h"

namespace {

TEST(ShippedChannelTable, ItsLocationHoldsTheShippedMultiplexes) {
  const auto file = zun::testing::BinaryDir() / "broadcast" / "Chanvault.tbl";
  FreqTable* table = GetDataFromFile(file.c_str());
  ASSERT_NE(table, nullptr) << file << " is made by the build";
  ASSERT_EQ(table->pageCount, 1);
  const FreqPage* page = table->firstPage;
  EXPECT_STREQ(page->name, zun::mkbroadcast::kShippedLocation);
  EXPECT_EQ(page->bandwidthMHz, 8);
  EXPECT_EQ(page->scanStartKHz + 8000, 474000) << "the all-channel scan's first try is channel 21";
  const auto multiplexes = zun::sim::ShippedMultiplexes();
  ASSERT_EQ(page->channelCount, static_cast<int>(multiplexes.size()));
  const FreqChannel* channel = page->firstChannel;
  for (const auto& multiplex : multiplexes) {
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->frequencyKHz, multiplex.frequency_khz);
    EXPECT_EQ(multiplex.bandwidth_mhz, page->bandwidthMHz);
    EXPECT_EQ(channel->programCount, 0) << "a scan finds the programs";
    channel = channel->next;
  }
  EXPECT_STREQ(page->firstChannel->name, "CH21");
  EXPECT_STREQ(page->lastChannel->name, "CH27");
  DeleTable(table);
}

}  // namespace
