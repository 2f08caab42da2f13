// The rules of the dialogs' input, the all-channel scan's plan and the locations' order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "channelsettings/input_rules.h"
#include "channelsettings/locations.h"
#include "channelsettings/scan_plan.h"
#include "chanvault/chanvault.h"

namespace zun::channels {
namespace {

// The edit and OK check different things. "47a" may be typed but fails OK's check, while "4740001"
// is already refused for its seven characters. Passing OK's check does not promise a whole number:
// "47.5" and the empty text are valid yet have no value.
TEST(ChannelInput, FrequencyAndNameRules) {
  struct Case {
    std::string text;
    bool accepted;  // the edit keeps it
    bool valid;     // OK's character check
    int value;      // the whole number, -1 for none
  };
  const std::vector<Case> cases = {
      {"474000", true, true, 474000}, {"4740001", false, false, 4740001},
      {".5", true, false, -1},        {"47.5", true, true, -1},
      {"47.5.1", true, false, -1},    {"47a", true, false, -1},
      {"", true, true, -1},           {"0", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FrequencyTextAccepted(c.text), c.accepted);
    EXPECT_EQ(FrequencyTextValid(c.text), c.valid);
    const std::optional<int> value = FrequencyValue(c.text);
    EXPECT_EQ(value.value_or(-1), c.value);
  }
  // The upper limit of 10000000 is itself allowed. Both texts are longer than the edit accepts, so
  // the limit holds independently of it.
  EXPECT_FALSE(FrequencyValue("10000001").has_value());
  EXPECT_EQ(FrequencyValue("10000000").value_or(-1), 10000000);
  EXPECT_EQ(CheckChannelName(""), NameCheck::kEmpty);
  // The longest name allowed has 24 characters.
  EXPECT_EQ(CheckChannelName(std::string(24, 'x')), NameCheck::kGood);
  EXPECT_EQ(CheckChannelName(std::string(25, 'x')), NameCheck::kTooLong);
}

// A lock may not run past midnight, so the limit is 1440 minutes less the start: 23:30 is minute
// 1410, which leaves 30.
TEST(LockRules, LengthsFollowTheStartTime) {
  EXPECT_EQ(LockLengthLimit(23, 30), 30);
  EXPECT_EQ(LockLengthLimit(0, 0), 1440);
  EXPECT_EQ(LockLengthLimit(23, 59), 1);
}

// A choice can break several rules at once, and the first one in the order decides what the user
// is told. The mismatch case also has no weekday, yet reports the passwords. The second and third
// password must agree; when both are empty, the first one alone is checked.
TEST(LockRules, OkChecksInTheirOrder) {
  struct Case {
    const char* what;
    LockChoice choice;
    LockRefusal refusal;
    // Bit 0 is Sunday and bit 6 Saturday, so both give 0x41. For dates, bit 0 is the first of the
    // month, so day 31 is bit 30.
    int32_t mask;
  };
  const std::vector<Case> cases = {
      {"mismatch first", {FREQ_LOCK_WEEKLY, "12", "12", "13", 30, 0, 0}, LockRefusal::kPasswordMismatch, 0},
      {"no password", {FREQ_LOCK_ALWAYS, "", "", "", 0, 0, 0}, LockRefusal::kPasswordEmpty, 0},
      {"non-digit", {FREQ_LOCK_DAILY, "12a", "12a", "12a", 30, 0, 0}, LockRefusal::kPasswordNotDigits, 0},
      {"weekly without a day", {FREQ_LOCK_WEEKLY, "1234", "", "", 30, 0, 0}, LockRefusal::kNoWeekday, 0},
      {"monthly without a date", {FREQ_LOCK_MONTHLY, "1234", "", "", 30, 0, 0}, LockRefusal::kNoDate, 0},
      {"Sunday and Saturday", {FREQ_LOCK_WEEKLY, "1234", "", "", 30, 0x41, 0}, LockRefusal::kNone, 0x41},
      {"day 31", {FREQ_LOCK_MONTHLY, "1", "", "", 30, 0, 1u << 30}, LockRefusal::kNone, 1 << 30},
      {"daily without a length", {FREQ_LOCK_DAILY, "1", "", "", 0, 0, 0}, LockRefusal::kNoLength, 0},
      {"weekly without a length", {FREQ_LOCK_WEEKLY, "1", "", "", 0, 1, 0}, LockRefusal::kNoLength, 1},
      {"always needs no length", {FREQ_LOCK_ALWAYS, "9", "", "", 0, 0, 0}, LockRefusal::kNone, 0},
      {"none checks only the confirmation", {FREQ_LOCK_NONE, "", "", "", 0, 0, 0}, LockRefusal::kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LockVerdict verdict = CheckLockChoice(c.choice);
    EXPECT_EQ(verdict.refusal, c.refusal);
    // The length is checked after the days, so a refusal for a missing length already carries the
    // mask. For the other refusals the mask is not compared.
    if (c.refusal == LockRefusal::kNone || c.refusal == LockRefusal::kNoLength) {
      EXPECT_EQ(verdict.day_mask, c.mask);
    }
  }
}

// The defaults are 400 and 8000, and a value between them passes unchanged.
TEST(AdvancedRules, LockTimeClamps) {
  EXPECT_EQ(ClampLockTime(100, kLockTimeMinDefault, kLockTimeMaxDefault), 400);
  EXPECT_EQ(ClampLockTime(9000, kLockTimeMinDefault, kLockTimeMaxDefault), 8000);
  EXPECT_EQ(ClampLockTime(3000, kLockTimeMinDefault, kLockTimeMaxDefault), 3000);
  // Limits that cross: the minimum wins, as it is applied last.
  EXPECT_EQ(ClampLockTime(5000, 6000, 4000), 6000);
}

TEST(AllChannelPlan, StepsRangesAndTheFrequenciesTried) {
  EXPECT_EQ(AllChannelStepKHz(kScanStandard, 6), 6000);
  EXPECT_EQ(AllChannelStepKHz(kScanStandard, 7), 7000);
  EXPECT_EQ(AllChannelStepKHz(kScanStandard, 8), 8000);
  // A bandwidth of 0 falls back to the 8 MHz step.
  EXPECT_EQ(AllChannelStepKHz(kScanStandard, 0), 8000);
  EXPECT_EQ(AllChannelStepKHz(kScanExactitude, 8), 1000);
  EXPECT_EQ(AllChannelProgressRange(474000, 858000, 8000), 48);
  // A part step counts as a whole one: 386000 / 8000 is 48.25, which gives 49.
  EXPECT_EQ(AllChannelProgressRange(474000, 860000, 8000), 49);
  // Standard 8 MHz from S: S+8000, S+16000, then 4000 after a hit.
  const int start = 474000;
  const int end = 500000;
  const std::vector<int> hits = {490000};
  std::vector<int> tried;
  int frequency = start;
  bool found = false;
  // The frequency advances before it is tried and is compared with the end afterwards. So the
  // start itself is never tried, and the last one may lie beyond the end: 494000 is still within
  // 500000, which lets 502000 through.
  do {
    // Takes the outcome of the previous frequency: the hit at 490000 shortens the next step to
    // 4000, and the miss at 494000 restores 8000.
    frequency = NextScanFrequency(frequency, AllChannelStepKHz(kScanStandard, 8), found);
    tried.push_back(frequency);
    found = std::find(hits.begin(), hits.end(), frequency) != hits.end();
  } while (frequency <= end);
  EXPECT_EQ(tried, (std::vector<int>{482000, 490000, 494000, 502000}));
}

// Names that differ only in case count as equal for the order, and "Alpha" stays ahead of "alpha"
// as it was added.
TEST(Locations, SortedByNameIgnoringCaseAndPreselectedByLanguage) {
  FreqTable* table = NewTable();
  const std::vector<std::pair<const char*, int>> pages = {
      {"zeta", 0x0409}, {"Alpha", 0x0407}, {"beta", 0x0409}, {"alpha", 0x0409}};
  for (const auto& [name, language] : pages) {
    FreqPage* page = NewPage();
    std::memcpy(page->name, name, std::min(std::strlen(name), std::size_t{FREQ_NAME_BYTES}));
    // This field carries the page's language, which PageOfLanguage looks for.
    page->spare2 = language;
    AddNewPage(table, page);
  }
  SortPagesByName(table);
  std::vector<std::string> order;
  for (const FreqPage* page = table->firstPage; page != nullptr; page = page->next) order.push_back(PageName(page));
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "alpha", "beta", "zeta"}));
  // The page added first now comes last, so sorting has to move the table's end as well as the
  // links.
  EXPECT_EQ(PageName(table->lastPage), "zeta");
  // Three pages have this language; the first in sorted order is taken, so the result depends on
  // sorting beforehand.
  EXPECT_EQ(PageName(PageOfLanguage(table, 0x0409)), "alpha");
  EXPECT_EQ(PageOfLanguage(table, 0x040C), nullptr);
  EXPECT_EQ(PageNamed(table, "Alpha")->spare2, 0x0407);
  DeleTable(table);
}

}  // namespace
}  // namespace zun::channels
