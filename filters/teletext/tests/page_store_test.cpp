/*
 * Feeds hand-built teletext packets one by one to a Decoder and checks its status codes, the pages
 * it reports as finished and the bytes left in its PageStore. A header opens a subpage, rows go to
 * the page then current, and a later header, even an unreadable one, can close it. The order of
 * packets matters, because the decoder carries its state from one call to the next.
 */
#include "teletext/page_store.h"

#include <gtest/gtest.h>

#include "packet_writer.h"
#include "teletext/decoder.h"

namespace zun::teletext {
namespace {

using testing::Header;
using testing::Packet;
using testing::Row;

class DecoderTest : public ::testing::Test {
 protected:
  int Feed(const Packet& packet) { return decoder_.DecodePacket(std::span<const uint8_t, kPacketSize>(packet)); }
  PageStore& Store() { return decoder_.Store(); }
  // Takes the completions out of the decoder, so a second call reports only the pages finished
  // since the first.
  std::vector<int> CompletedPages() {
    std::vector<int> pages;
    for (const auto& completion : decoder_.TakeCompletions()) pages.push_back(completion.page_number);
    return pages;
  }
  Decoder decoder_;
};

TEST_F(DecoderTest, MagazineEightIsHeldAsZero) {
  EXPECT_EQ(Feed(Header(8, 0x99)), kRowStored);
  ASSERT_EQ(Store().EntryOfPage(0x099).subpages.size(), 1u);
  const uint8_t* buffer = Store().Buffer(*Store().EntryOfPage(0x099).First());
  // The buffer starts with the magazine, 8 being stored as 0, and then the page byte.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0x99);
}

TEST_F(DecoderTest, SubpagesAreKeptInSubcodeOrder) {
  Feed(Header(1, 0x00, 0x0002));
  Feed(Header(1, 0x01));
  Feed(Header(1, 0x00, 0x0001));
  const auto& subpages = Store().EntryOfPage(0x100).subpages;
  ASSERT_EQ(subpages.size(), 2u);
  EXPECT_EQ(subpages.front().Subcode(), 0x0001);
  EXPECT_EQ(subpages.back().Subcode(), 0x0002);
}

TEST_F(DecoderTest, RepeatedHeaderClearsRowsOneToTwentyEightAndKeepsTheRest) {
  Feed(Header(1, 0x00));
  Feed(Row(1, 5, "HELLO"));
  Feed(Row(1, 30, "KEPT"));
  Feed(testing::Fastext(1, {}));
  Subpage* subpage = Store().EntryOfPage(0x100).First();
  EXPECT_EQ(subpage->extension_mask, (1u << 27) | (1u << 30));
  EXPECT_EQ(subpage->received_rows, 1u | 1u << 5 | 1u << 27 | 1u << 30);
  Feed(Header(1, 0x00));
  // The repeat reuses the same subpage record, so the pointer taken before it still serves below.
  // Bits 5 and 27 leave the masks, while bit 0 (the header) and bit 30 stay.
  EXPECT_EQ(Store().EntryOfPage(0x100).subpages.size(), 1u);
  const uint8_t* buffer = Store().Buffer(*subpage);
  EXPECT_EQ(buffer[5 * kRowBytes], 0);
  EXPECT_EQ(buffer[30 * kRowBytes], testing::Text('K'));
  EXPECT_EQ(subpage->extension_mask, 1u << 30);
  EXPECT_EQ(subpage->received_rows, 1u | 1u << 30);
}

TEST_F(DecoderTest, RejectedAddressChangesNothingAndRowsBeforeAHeaderAreDropped) {
  Packet broken = Row(1, 1, "X");
  broken[0] ^= 0x03;  // two bit errors
  EXPECT_EQ(Feed(broken), kPacketRejected);
  EXPECT_EQ(Feed(Row(1, 1, "X")), kNoCurrentPage);
  EXPECT_EQ(Store().SubpageCount(), 0u);
}

// A header that cannot be read ends the page before it, and the rows of the unknown page
// after it are not written over that page; the next header that can be read goes on.
TEST_F(DecoderTest, AnUnreadableHeaderEndsThePageBeforeItAndItsRowsAreDropped) {
  Feed(Header(1, 0x01));
  Feed(Row(1, 1, "KEPT"));
  Packet unreadable = Header(1, 0x00);
  unreadable[2] ^= 0x03;  // two bit errors in the page number's units
  EXPECT_EQ(Feed(unreadable), kPacketRejected);
  EXPECT_EQ(CompletedPages(), std::vector<int>{0x101});
  EXPECT_EQ(Feed(Row(1, 1, "LOST")), kNoCurrentPage);
  EXPECT_EQ(Store().Buffer(*Store().EntryOfPage(0x101).First())[kRowBytes], testing::Text('K'));
  Feed(Header(1, 0x02));
  EXPECT_EQ(Feed(Row(1, 1, "NEXT")), kRowStored);
  // The unreadable header had already closed page 0x101, so opening 0x102 leaves nothing to
  // complete.
  EXPECT_TRUE(CompletedPages().empty());
}

TEST_F(DecoderTest, ParallelMagazinesKeepTheirOwnRowsAndCompleteOnTheirOwn) {
  Feed(Header(1, 0x00));
  Feed(Header(2, 0x00));  // same page byte, other magazine: completes nothing
  EXPECT_TRUE(CompletedPages().empty());
  Feed(Row(1, 1, "MAG ONE"));
  Feed(Row(2, 1, "MAG TWO"));
  Feed(Header(2, 0x01));
  EXPECT_EQ(CompletedPages(), std::vector<int>{0x200});
  Feed(Header(1, 0x01));
  EXPECT_EQ(CompletedPages(), std::vector<int>{0x100});
  EXPECT_EQ(Store().Buffer(*Store().EntryOfPage(0x100).First())[kRowBytes], testing::Text('M'));
  EXPECT_EQ(Store().Buffer(*Store().EntryOfPage(0x100).First())[kRowBytes + 4], testing::Text('O'));
  EXPECT_EQ(Store().Buffer(*Store().EntryOfPage(0x200).First())[kRowBytes + 4], testing::Text('T'));
}

TEST_F(DecoderTest, SerialTransmissionStoresRowsInTheLatestHeadersPage) {
  Feed(Header(1, 0x00, 0, kFlagMagazineSerial));
  Feed(Header(2, 0x05, 0, kFlagMagazineSerial));
  EXPECT_EQ(CompletedPages(), std::vector<int>{0x100});
  // The row is addressed to magazine 1, yet in serial mode it belongs to the last header sent,
  // page 0x205.
  Feed(Row(1, 1, "SERIAL"));
  EXPECT_EQ(Store().Buffer(*Store().EntryOfPage(0x205).First())[kRowBytes], testing::Text('S'));
  EXPECT_EQ(Store().Buffer(*Store().EntryOfPage(0x100).First())[kRowBytes], 0);
  Feed(Header(3, 0x05, 0, kFlagMagazineSerial));  // the same page byte: nothing completes
  EXPECT_TRUE(CompletedPages().empty());
}

TEST_F(DecoderTest, RingRecyclesTheOldestBufferAfterFiveThousandOneHundredAndTwentySubpages) {
  constexpr int kRing = static_cast<int>(kRegionSize / kPageBufferSize);
  // Each step makes a new subpage. With 5120 buffers, i runs through page bytes 00 to FF twenty
  // times with subcodes 0 to 19, all in magazine 1, since the magazine would change only at i =
  // 16384. Page 0x100 thus gets 20 subpages.
  for (int i = 0; i < kRing; ++i) Feed(Header(1 + (i / (256 * 64)) % 8, i % 256, (i / 256) % 64));
  EXPECT_EQ(Store().SubpageCount(), static_cast<size_t>(kRing));
  EXPECT_EQ(Store().CommittedBytes(), kRegionSize);
  // One subpage more than the ring holds: it takes offset 0, the buffer of page 0x100 subcode 0,
  // which was filled first, and that page drops from 20 subpages to 19.
  Feed(Header(3, 0x33, 0x3F00));
  EXPECT_EQ(Store().SubpageCount(), static_cast<size_t>(kRing));
  EXPECT_EQ(Store().EntryOfPage(0x100).subpages.size(), static_cast<size_t>(kRing / 256 - 1));
  EXPECT_EQ(Store().EntryOfPage(0x100).Find(0), nullptr);
  ASSERT_NE(Store().EntryOfPage(0x333).Find(0x3F00), nullptr);
  EXPECT_EQ(Store().EntryOfPage(0x333).Find(0x3F00)->buffer_offset, 0u);
}

TEST_F(DecoderTest, ResetEmptiesTheStore) {
  Feed(Header(1, 0x00));
  Feed(Row(1, 1, "X"));
  decoder_.Reset();
  EXPECT_EQ(Store().SubpageCount(), 0u);
  EXPECT_EQ(Store().CommittedBytes(), 0u);
  // The reset also forgets the current page, so a row needs a new header first.
  EXPECT_EQ(Feed(Row(1, 1, "X")), kNoCurrentPage);
}

}  // namespace
}  // namespace zun::teletext
