// Every title export in every language variant, cut to the buffer, and the -1 cases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "title/title.h"
#include "win/strings.h"

namespace {

using Export = std::function<int(char*, int)>;

struct TitleCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Exports with a kind are wrapped in a lambda that fixes it, so the tests can call each export
  // with just a buffer and a size.
  Export get;
  const char* text;
};

const TitleCase kTitles[] = {
    {"DVBTitleSatellite", [](char* b, int s) { return GetDVBTitle(0, b, s); }, "ZunTV DVB-S"},
    {"DVBTitle", [](char* b, int s) { return GetDVBTitle(1, b, s); }, "ZunTV DVB-T"},
    {"RemoteTitleSatellite", [](char* b, int s) { return GetRemoteTitle(0, b, s); },
     "Quillorex Remote Control ZunTV DVB-S"},
    {"RemoteTitle", [](char* b, int s) { return GetRemoteTitle(1, b, s); }, "Quillorex Remote Control ZunTV DVB-T"},
    {"AlbumBrowserTitle", GetAlbumBrowserTitle, "Browser - Zun Album"},
    {"AlbumViewerTitle", GetAlbumViewerTitle, "Viewer - Zun Album"},
    {"SchedulerTitle", GetSchedulerTitle, "Scheduler"},
    {"EPGTitle", GetEPGTitle, "EPG Info"},
    {"AutoRunTitleSatellite", [](char* b, int s) { return GetAutoRunTitle(0, b, s); }, "ZunTV DVB-S Setup"},
    {"AutoRunTitle", [](char* b, int s) { return GetAutoRunTitle(1, b, s); }, "ZunTV DVB-T Setup"},
};

void PrintTo(const TitleCase& title, std::ostream* out) {
  *out << title.name;
}

const LANGID kLanguages[] = {
    LANG_ENGLISH_US,
    LANG_GERMAN_GERMANY,
    LANG_GERMAN_SWITZERLAND,
    LANG_GERMAN_AUSTRIA,
    LANG_SPANISH_SPAIN_TRADITIONAL,
    LANG_SPANISH_MEXICO,
    LANG_SPANISH_SPAIN_MODERN,
    LANG_PORTUGUESE_BRAZIL,
    LANG_PORTUGUESE_PORTUGAL,
};

class Titles : public ::testing::TestWithParam<TitleCase> {
 protected:
  // Runs after a failed test as well, so a language chosen in the loop does not carry over to the
  // next test.
  void TearDown() override { zun::win::SetUiLanguage(std::nullopt); }
};

TEST_P(Titles, SameTextInEveryLanguageVariant) {
  const TitleCase& title = GetParam();
  for (LANGID language : kLanguages) {
    zun::win::SetUiLanguage(language);
    char buffer[260];
    // Filled with 'x' so that the terminating zero can only come from the export.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(static_cast<int>(std::strlen(title.text)), title.get(buffer, sizeof buffer)) << std::hex << language;
    EXPECT_STREQ(title.text, buffer) << std::hex << language;
  }
}

TEST_P(Titles, CutToTheBuffer) {
  const TitleCase& title = GetParam();
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // Size 6 leaves room for 5 characters and the zero at index 5. Even the shortest title, "EPG
  // Info" with 8, is cut, so the same 5 holds for every case.
  EXPECT_EQ(5, title.get(buffer, 6));
  EXPECT_EQ(std::string(title.text, 5), buffer);
  EXPECT_EQ('x', buffer[6]);

  std::memset(buffer, 'x', sizeof buffer);
  // Only the terminator fits, so the result is 0 but the first byte is written, unlike with size 0
  // below.
  EXPECT_EQ(0, title.get(buffer, 1));
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ('x', buffer[1]);

  // No room at all: nothing copied, nothing written.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(0, title.get(buffer, 0));
  EXPECT_EQ(0, title.get(buffer, -5));
  EXPECT_EQ('x', buffer[0]);
}

TEST_P(Titles, NullBufferIsRefused) {
  // The size is large enough for each title, which leaves the null buffer as the only reason for
  // -1.
  EXPECT_EQ(-1, GetParam().get(nullptr, 260));
}

INSTANTIATE_TEST_SUITE_P(Exports, Titles, ::testing::ValuesIn(kTitles),
                         [](const auto& info) { return std::string(info.param.name); });

using KindExport = int (*)(int, char*, int);

TEST(TitleKinds, OnlyZeroAndOneAreKinds) {
  // The three exports that take a kind share one signature, so one loop covers them.
  for (KindExport get : {GetDVBTitle, GetRemoteTitle, GetAutoRunTitle}) {
    for (int kind : {2, -1, 100}) {
      char buffer[16] = "untouched";
      EXPECT_EQ(-1, get(kind, buffer, sizeof buffer)) << kind;
      // Comparing the old text shows that a refused kind does not even write a terminator.
      EXPECT_STREQ("untouched", buffer);
    }
  }
}

TEST(TitleKinds, DVBTitleForThisProductIsElevenCharacters) {
  char buffer[260];
  EXPECT_EQ(11, GetDVBTitle(1, buffer, sizeof buffer));
  EXPECT_STREQ("ZunTV DVB-T", buffer);
}

}  // namespace
