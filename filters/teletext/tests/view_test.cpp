/*
 * Checks how a View chooses and reads teletext pages: stepping, keys, history, Fastext links,
 * hits, character sets and waiting for a page. Packets go through a Decoder into its PageStore,
 * and the view is handed that store with the calls that read pages. The view shows its own copy of
 * a page, so newer rows appear after TakeCompleted. Nothing is drawn here, which is why the link
 * areas are set by hand.
 */
#include "teletext/view.h"

#include <gtest/gtest.h>

#include "packet_writer.h"
#include "teletext/decoder.h"

namespace zun::teletext {
namespace {

using testing::Header;
using testing::MagazineCharacterSet;
using testing::PageCharacterSet;
using testing::Row;

// The header flags of a national option subset written C12 C13 C14 (C12 the high bit).
uint32_t NationalOption(int subset) {
  // The bits change places: the high bit of the subset goes to flag bit 11 and the low bit to 13.
  // Subset 6 gives 0x1800 and subset 1 gives 0x2000; a plain shift by 11 would turn subset 1 into
  // 4.
  return static_cast<uint32_t>((subset >> 2) & 1) << 11 | static_cast<uint32_t>((subset >> 1) & 1) << 12 |
         static_cast<uint32_t>(subset & 1) << 13;
}

class ViewTest : public ::testing::Test {
 protected:
  void Feed(const testing::Packet& packet) { decoder_.DecodePacket(std::span<const uint8_t, kPacketSize>(packet)); }
  // The decoder's live store, so packets fed later are seen by the next call that is given it.
  PageStore& Store() { return decoder_.Store(); }
  Decoder decoder_;
  View view_;
};

// Page numbers are hexadecimal with decimal digits, so a step passes over A to F: 0x199 + 1 is
// 0x19A, which becomes 0x200, and 0x200 - 1 is 0x1FF, which becomes 0x199. 0x000 follows the last
// page.
TEST(PageKeys, StepThroughDecimalNumbersAndWrapTheMagazine) {
  struct Case {
    int from, next, previous;
  } cases[] = {{0x199, 0x200, 0x198}, {0x200, 0x201, 0x199}, {0x099, 0x100, 0x098},
               {0x100, 0x101, 0x099}, {0x7FF, 0x000, 0x799}, {0x000, 0x001, 0x799}};
  for (const Case& c : cases) {
    EXPECT_EQ(NextPageNumber(c.from), c.next) << std::hex << c.from;
    EXPECT_EQ(PreviousPageNumber(c.from), c.previous) << std::hex << c.from;
  }
}

// Relies on decimal_only being on in a new view. A refused page leaves the current one in place.
// ShowPage returns true for 0x150 though nothing was fed, so true does not mean the page is
// stored.
TEST_F(ViewTest, DecimalOnlyRefusesHexadecimalPagesAndRepeatsRecordOnce) {
  EXPECT_TRUE(view_.ShowPage(Store(), 0x150));
  EXPECT_FALSE(view_.ShowPage(Store(), 0x1A0));
  EXPECT_EQ(view_.PageNumber(), 0x150);
  EXPECT_TRUE(view_.ShowPage(Store(), 0x150));
  EXPECT_EQ(view_.History().size(), 1u);
  view_.decimal_only = false;
  EXPECT_TRUE(view_.ShowPage(Store(), 0x1A0));
  EXPECT_EQ(view_.PageNumber(), 0x1A0);
}

TEST_F(ViewTest, KeyTable) {
  Feed(Header(1, 0x00));
  Feed(Header(2, 0x00));
  Feed(Header(1, 0x50, 1));
  Feed(Header(1, 0x50, 2));
  // No later header ends this subpage, yet the last-subpage key below finds it: a header is enough
  // to make a subpage reachable.
  Feed(Header(1, 0x50, 3));
  struct Step {
    int key;
    bool accepted;
    int page;
    int subcode;
  } steps[] = {
      {kKeyHome, true, 0x100, 0},
      {kKeyNextMagazine, true, 0x200, 0},
      {kKeyPreviousMagazine, true, 0x100, 0},
      {kKeyPreviousMagazine, true, 0x000, 0},
      {kKeyHome, true, 0x100, 0},
      {kKeyPreviousPage, true, 0x099, 0},
      {kKeyNextPage, true, 0x100, 0},
      {0x01, false, 0x100, 0},
      {0x20, false, 0x100, 0},
      {0x80, false, 0x100, 0},
      {0x40, false, 0x100, 0},
      {kKeyHistoryForward, false, 0x100, 0},
      {kKeyRed, false, 0x100, 0},
  };
  // One view runs through the table, so each row starts where the last one ended and the order
  // matters. Page 0x099 is accepted though it was never fed; a refused key leaves page and subcode
  // alone.
  for (const Step& step : steps) {
    EXPECT_EQ(view_.KeyCommand(Store(), step.key), step.accepted) << std::hex << step.key;
    EXPECT_EQ(view_.PageNumber(), step.page) << std::hex << step.key;
    EXPECT_EQ(view_.Subcode(), step.subcode) << std::hex << step.key;
  }
  ASSERT_TRUE(view_.ShowPage(Store(), 0x150));
  struct SubStep {
    int key, subcode;
  } sub_steps[] = {{kKeyNextSubpage, 2},  {kKeyNextSubpage, 3},     {kKeyNextSubpage, 3},
                   {kKeyFirstSubpage, 1}, {kKeyPreviousSubpage, 1}, {kKeyLastSubpage, 3}};
  // Starts on subpage 1. The keys stop at either end instead of wrapping, and still report success
  // there: next on 3 stays on 3.
  for (const SubStep& step : sub_steps) {
    EXPECT_TRUE(view_.KeyCommand(Store(), step.key));
    EXPECT_EQ(view_.Subcode(), step.subcode) << std::hex << step.key;
  }
}

TEST_F(ViewTest, HistoryGoesBackAndForwardAndDropsForwardEntriesOnAppend) {
  // All three pages are fed because a history key reports failure on a page that is not stored.
  Feed(Header(1, 0x00));
  Feed(Header(1, 0x01));
  Feed(Header(1, 0x02));
  view_.ShowPage(Store(), 0x100);
  view_.ShowPage(Store(), 0x101);
  view_.ShowPage(Store(), 0x102);
  EXPECT_TRUE(view_.KeyCommand(Store(), kKeyHistoryBack));
  EXPECT_TRUE(view_.KeyCommand(Store(), kKeyHistoryBack));
  EXPECT_EQ(view_.PageNumber(), 0x100);
  EXPECT_FALSE(view_.KeyCommand(Store(), kKeyHistoryBack));
  EXPECT_TRUE(view_.KeyCommand(Store(), kKeyHistoryForward));
  EXPECT_EQ(view_.PageNumber(), 0x101);
  // The position is on 101, in the middle. Only a repeat of the current page is left out of the
  // history, so 100 is added again although it is already the first entry.
  view_.ShowPage(Store(), 0x100);
  EXPECT_EQ(view_.History().size(), 3u);  // 100, 101, 100: the entry for 102 is gone
  EXPECT_FALSE(view_.KeyCommand(Store(), kKeyHistoryForward));
}

TEST_F(ViewTest, HistoryKeyOnAPageNoLongerStoredMovesButFails) {
  view_.ShowPage(Store(), 0x100);
  view_.ShowPage(Store(), 0x101);
  // Nothing was fed, so the key fails, yet the index has moved from 1 to 0: false does not mean
  // that the view stayed put.
  EXPECT_FALSE(view_.KeyCommand(Store(), kKeyHistoryBack));
  EXPECT_EQ(view_.HistoryIndex(), 0);
}

TEST_F(ViewTest, FastextLinksAreDecodedAndFollowedByColourKey) {
  Feed(Header(1, 0x00));
  Feed(Row(1, 24, "\x01RED \x02GREEN"));
  Feed(testing::Fastext(
      1, {{{0x823, 0x3F7F}, {0x150, 0x0002}, {0x1FF, 0x3F7F}, {0x1FF, 0x3F7F}, {0x1FF, 0x3F7F}, {0x1FF, 0x3F7F}}}));
  Feed(Header(8, 0x23));
  // Ends the first sending of page 100. The page is sent again in full, so its key row and links
  // are there in either copy.
  Feed(Header(1, 0x00));
  Feed(Row(1, 24, "\x01RED \x02GREEN"));
  Feed(testing::Fastext(
      1, {{{0x823, 0x3F7F}, {0x150, 0x0002}, {0x1FF, 0x3F7F}, {0x1FF, 0x3F7F}, {0x1FF, 0x3F7F}, {0x1FF, 0x3F7F}}}));
  view_.ShowPage(Store(), 0x100);
  ASSERT_TRUE(view_.HasFastext());
  // A link holds the magazine bits that differ from the page's own: magazine 8 counts as 0, and 0
  // xor 1 is 1.
  EXPECT_EQ(view_.Links()[0].magazine_bits, 1);  // magazine 8 seen from magazine 1
  EXPECT_EQ(view_.Links()[0].page_byte, 0x23);
  EXPECT_EQ(view_.Links()[1].Subcode(), 0x0002);
  // Without drawn link areas a colour key finds nothing.
  EXPECT_FALSE(view_.KeyCommand(Store(), kKeyRed));
  view_.Links()[0].rect = PixelRect{0, 240, 40, 250};
  view_.Links()[1].rect = PixelRect{50, 240, 90, 250};
  EXPECT_TRUE(view_.KeyCommand(Store(), kKeyRed));
  EXPECT_EQ(view_.PageNumber(), 0x023);
  EXPECT_FALSE(view_.ShowsBlank());
  view_.ShowPage(Store(), 0x100);
  // Set again after leaving the page and coming back, so the green key does not depend on an area
  // outliving the move.
  view_.Links()[1].rect = PixelRect{50, 240, 90, 250};
  EXPECT_TRUE(view_.KeyCommand(Store(), kKeyGreen));
  EXPECT_EQ(view_.PageNumber(), 0x150);
  EXPECT_EQ(view_.Subcode(), 0x0002);  // not stored: the history names the wanted subpage
  EXPECT_TRUE(view_.ShowsBlank());
  // The entry holds page and subcode in parts: 0x150 with 0x0002 becomes 1, 50, 00, 02.
  EXPECT_EQ(view_.History().back(), (HistoryEntry{1, 0x50, 0x00, 0x02}));
}

TEST_F(ViewTest, HitTestTable) {
  Feed(Header(1, 0x00));
  Feed(Row(1, 5, " see 123 or WWW.EXAMPLE.ORG. x"));
  view_.ShowPage(Store(), 0x100);
  constexpr int kCellW = 10, kCellH = 20;
  struct Case {
    int column, row;
    HitKind kind;
    int page;
    const char* text;
  } cases[] = {
      {5, 5, HitKind::kPageNumber, 0x123, ""}, {7, 5, HitKind::kPageNumber, 0x123, ""},
      {2, 5, HitKind::kText, 0, "see"},        {15, 5, HitKind::kText, 0, "WWW.EXAMPLE.ORG."},
      {29, 5, HitKind::kNothing, 0, ""},       {45, 5, HitKind::kNothing, 0, ""},
      {5, 0, HitKind::kNothing, 0, ""},        {5, 24, HitKind::kFastextRow, 0, ""},
  };
  // The added pixel lands inside the cell: column 5, row 5 is the point 51, 101. Both ends of 123
  // give the whole number, a word keeps its closing full stop, and row 24 counts as the Fastext
  // row though no links were fed.
  for (const Case& c : cases) {
    const Hit hit = view_.HitTest(Store(), c.column * kCellW + 1, c.row * kCellH + 1, kCellW, kCellH);
    EXPECT_EQ(hit.kind, c.kind) << c.column << "," << c.row;
    EXPECT_EQ(hit.page, c.page) << c.column << "," << c.row;
    EXPECT_EQ(hit.text, c.text) << c.column << "," << c.row;
  }
}

TEST_F(ViewTest, TakingThePageAgainShowsTheNewRows) {
  Feed(Header(1, 0x00));
  Feed(Row(1, 1, "OLD"));
  view_.ShowPage(Store(), 0x100);
  Feed(Header(1, 0x00));
  Feed(Row(1, 1, "NEW"));
  // The view still holds the old copy. Index kRowBytes is the first character of row 1, as row 0
  // is the header.
  EXPECT_EQ(view_.PageBuffer()[kRowBytes], 'O');
  view_.TakeCompleted(Store(), view_.Subcode());
  EXPECT_EQ(view_.PageBuffer()[kRowBytes], 'N');
  decoder_.Reset();
  view_.ForgetStore();
  EXPECT_TRUE(view_.ShowsBlank());
  EXPECT_TRUE(view_.History().empty());
}

// The set a page is drawn in comes from the page: its header's subset, in the group its
// X/28 packet, else its magazine's M/29 packet names; the service's language (however
// written) only stands in for a group the page does not name.
TEST(PageCharsets, TheHeaderAndDesignationsNameTheSetAndTheLanguageOnlyTheGroup) {
  struct Case {
    const char* what;
    int subset;
    int page_designation;      // X/28/0, -1 for none
    int magazine_designation;  // M/29/0, -1 for none
    const char* language;
    bool automatic;
    int expected;
  } cases[] = {
      {"an Italian header on a service announced as English", 3, -1, -1, "eng", false, 5},
      {"an Italian header, the language in capitals", 3, -1, -1, "ITA", false, 5},
      {"an English header on an Italian service", 0, -1, -1, "ita", false, 0},
      {"a German header", 1, -1, -1, "eng", false, 4},
      {"subset 6 in the first group is Czech", 6, -1, -1, "eng", false, 1},
      {"subset 6 of a Turkish service's group is Turkish", 6, -1, -1, "tur", false, 12},
      {"subset 0 of a Polish service's group is Polish", 0, -1, -1, "pol", false, 7},
      {"X/28 names the Polish group", 0, 0x08, -1, "eng", false, 7},
      {"M/29 names the Polish group", 0, -1, 0x08, "eng", false, 7},
      {"M/29 names the Cyrillic group", 4, -1, 0x24, "eng", false, 13},
      {"the page's X/28 before its magazine's M/29", 4, 0x04, 0x24, "eng", false, 3},
      {"a group no set here has falls back to the language's", 0, 0x40, -1, "pol", false, 7},
      {"automatic language does without the service's", 0, -1, -1, "pol", true, 0},
      {"automatic language still reads the header", 3, -1, -1, "pol", true, 5},
  };
  for (const Case& c : cases) {
    // A new decoder for each case, or the M/29 set of one case would carry over to the next.
    Decoder decoder;
    auto feed = [&](const testing::Packet& packet) {
      decoder.DecodePacket(std::span<const uint8_t, kPacketSize>(packet));
    };
    if (c.magazine_designation >= 0) feed(MagazineCharacterSet(1, c.magazine_designation));
    feed(Header(1, 0x00, 0, NationalOption(c.subset)));
    // Sent after the header, because X/28 belongs to the page that the header opened, while M/29
    // above holds for the magazine.
    if (c.page_designation >= 0) feed(PageCharacterSet(1, c.page_designation));
    feed(Row(1, 1, "Citt{"));
    View view;
    view.chosen_charset = CharsetOfLanguage(PackLanguageCode(c.language));
    if (c.automatic) view.flags |= kViewAutoLanguage;
    view.ShowPage(decoder.Store(), 0x100);
    // Header subset 0 alone shows the order: it gives set 7 with Polish as the language or 0x08 as
    // designation, but 0 when the automatic flag puts the Polish language aside.
    EXPECT_EQ(view.DrawingCharset(), c.expected) << c.what;
  }
  EXPECT_EQ(CharacterOf(5, '{'), U'\u00E0');  // the Italian set's a with grave
  EXPECT_EQ(CharsetOfLanguage(PackLanguageCode("Cze")), 1);
  EXPECT_EQ(CharsetOfLanguage(PackLanguageCode("xyz")), -1);
}

// A page asked for before any of it was received shows the first subpage to be completed,
// whatever its subcode, and then follows that subpage; the history keeps one entry for it.
TEST_F(ViewTest, APageAskedBeforeItCameShowsItsFirstCompletedSubpage) {
  Feed(Header(1, 0x00));
  view_.ShowPage(Store(), 0x100);
  view_.ShowPage(Store(), 0x101);
  EXPECT_TRUE(view_.ShowsBlank());
  Feed(Header(1, 0x01, 0x0003));
  Feed(Row(1, 1, "THREE"));
  // The view has moved on to 101, so 100 no longer concerns it; while 101 is blank, subcode 3 will
  // do although none was asked for.
  EXPECT_FALSE(view_.Awaits(0x100, 0));
  EXPECT_TRUE(view_.Awaits(0x101, 0x0003));
  view_.TakeCompleted(Store(), 0x0003);
  ASSERT_FALSE(view_.ShowsBlank());
  EXPECT_EQ(view_.Subcode(), 0x0003);
  EXPECT_EQ(view_.PageBuffer()[kRowBytes], 'T');
  EXPECT_FALSE(view_.Awaits(0x101, 0x0004));
  EXPECT_TRUE(view_.Awaits(0x101, 0x0003));
  // Taking subpage 3 rewrote the entry made when 101 was asked for; a third entry would make the
  // back key stop on 101 twice.
  ASSERT_EQ(view_.History().size(), 2u);
  EXPECT_EQ(view_.History()[1], (HistoryEntry{1, 0x01, 0x00, 0x03}));
}

}  // namespace
}  // namespace zun::teletext
