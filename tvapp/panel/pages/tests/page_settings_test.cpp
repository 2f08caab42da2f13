/*
 * Checks that PageSettings gives the right default for an absent key and that what it writes can
 * be read back, both through its own getters and from the profile file itself. The setters are
 * called on const objects, as the state lives in the file.
 */
#include "pages/page_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "win/paths.h"
#include "win/profile.h"

namespace zun::pages {
namespace {

constexpr const char* kFile = "pages_test.ini";

// A profile name without a path lies in the Windows directory, so the raw text is read from there.
std::string FileText() {
  std::ifstream in(zun::win::WindowsDirectory() / kFile);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PageSettings, DefaultsWhenTheKeysAreAbsent) {
  // Holds while the file has none of these keys. The tests below write some of them, such as
  // RecType and ShowMessage.
  const PageSettings s(kFile);
  EXPECT_EQ(s.PageShellFile(), "black.skn");
  EXPECT_EQ(s.PreviewShellFile(), "blue.skn");
  EXPECT_EQ(s.TotalPicture(), 1);
  EXPECT_EQ(s.TimeCapture(), 1);
  EXPECT_EQ(s.IsSingleCapture(), 0);
  EXPECT_EQ(s.CaptureSaveFileNameAuto(), 1);
  EXPECT_EQ(s.CaptureShow(), 0);
  EXPECT_EQ(s.CaptureSaveDrive(), "C:\\");
  EXPECT_EQ(s.VideoSize(), 1);
  EXPECT_EQ(s.IsCaptureTimeDuration(), 1);
  EXPECT_EQ(s.CaptureTimeMin(), 0);
  EXPECT_EQ(s.CaptureTimeSec(), 30);
  EXPECT_EQ(s.RecordFileName(), "C:\\capture.mpg");
  EXPECT_EQ(s.RecordSaveDrive(), "C:\\");
  EXPECT_EQ(s.RecordSaveFileNameAuto(), 1);
  EXPECT_EQ(s.SoundCard(), "");
  EXPECT_EQ(s.VideoBitRate(), 4000);
  EXPECT_EQ(s.AudioBitRate(), 224);
  EXPECT_EQ(s.RecType(), 0);
  EXPECT_EQ(s.Quality(), 1);
  EXPECT_EQ(s.RecordingSize(), 1);
  EXPECT_EQ(s.ShowMessage(), 1);
}

TEST(PageSettings, TheTwoSpellingsOfTheAutomaticNamesKeyNameOneKey) {
  const PageSettings s(kFile);
  // Written by hand in one spelling, then set through the class. If the setter's spelling made a
  // second key, the count below would be 2.
  WritePrivateProfileString("CAPTUREIMAGE", "IsSaveFileNameAuto", "0", kFile);
  EXPECT_EQ(s.CaptureSaveFileNameAuto(), 0);
  s.SetCaptureSaveFileNameAuto(1);
  EXPECT_EQ(s.CaptureSaveFileNameAuto(), 1);
  const std::string text = FileText();
  size_t keys = 0;
  // The search resumes one character after each match, so the same key is not counted twice.
  for (size_t at = 0; (at = text.find("IsSave", at)) != std::string::npos; ++at) ++keys;
  EXPECT_EQ(keys, 1u) << text;
}

TEST(PageSettings, WritesDecimalTextAndTheKeysText) {
  const PageSettings s(kFile);
  s.SetRecType(2);
  s.SetShellFile("my skin.skn");
  s.SetCaptureSaveDrive("D:\\Pictures\\");
  s.SetShowMessage(0);
  EXPECT_EQ(s.RecType(), 2);
  EXPECT_EQ(s.PageShellFile(), "my skin.skn");
  EXPECT_EQ(s.CaptureSaveDrive(), "D:\\Pictures\\");
  EXPECT_EQ(s.ShowMessage(), 0);
  char text[16] = {};
  // Read past the class, to see the stored characters themselves.
  GetPrivateProfileString("REC_TYPE", "RecType", "", text, sizeof(text), kFile);
  EXPECT_STREQ(text, "2");
}

}  // namespace
}  // namespace zun::pages
