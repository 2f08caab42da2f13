// Issue-30 pieces over the option record: the Options pages' stored values, the file
// associations written and taken back, and the properties page's texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "album/associations.h"
#include "album/folder_items.h"
#include "album/icons.h"
#include "album/options_pages.h"
#include "album/pic_painter.h"
#include "album/profile.h"
#include "album/properties.h"
#include "album/save_as_dialog.h"
#include "fixtures.h"
#include "qt_fixture.h"
#include "ui/controls.h"
#include "ui/user.h"
#include "win/registry.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::album {
namespace {

using namespace zun::album::testing;

// Reads the unnamed default value of a key under HKEY_CLASSES_ROOT. A key that can't be opened
// gives the word none in angle brackets, while a key without a default value gives an empty
// string, because the buffer starts zeroed.
std::string ClassDefault(const std::string& key_path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
  char text[MAX_PATH] = {};
  // One byte less than the buffer, so the last byte stays zero and the text ends even if the
  // stored value carries no terminator.
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return text;
}

void SetClassDefault(const std::string& key_path, const std::string& text) {
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_CLASSES_ROOT, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                 &key, nullptr);
  // A null name addresses the key's default value. The size of a REG_SZ value counts the
  // terminating zero, hence the extra byte.
  RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

TEST(Associations, WrittenAndTakenBackKeepingOtherPrograms) {
  SetClassDefault(".bmp", "Paint.Picture");
  std::string previous;
  // previous works both ways: registering the type stores the program it displaces, and clearing
  // it later writes that name back. The caller has to keep it between the calls.
  WriteAssociation(".bmp", true, previous);
  EXPECT_EQ(ClassDefault(".bmp"), "ZunAlbum");
  EXPECT_EQ(previous, "Paint.Picture");
  WriteAssociation(".bmp", true, previous);  // twice keeps the first program
  EXPECT_EQ(previous, "Paint.Picture");
  WriteAssociation(".bmp", false, previous);
  EXPECT_EQ(ClassDefault(".bmp"), "Paint.Picture");
  // Another program took the type meanwhile: clearing the box leaves it.
  WriteAssociation(".jpg", true, previous);
  SetClassDefault(".jpg", "Other.Viewer");
  // Clearing depends on who owns the type now: .jpg names Other.Viewer, not ZunAlbum, so nothing
  // is written back.
  WriteAssociation(".jpg", false, previous);
  EXPECT_EQ(ClassDefault(".jpg"), "Other.Viewer");
  RegisterProgId("/opt/zun album/ZunAlbum");
  // Both parts are quoted since the program path and the picture's path may hold spaces; the shell
  // puts the picture's path in place of %1.
  EXPECT_EQ(ClassDefault("ZunAlbum\\Shell\\Open\\Command"), "\"/opt/zun album/ZunAlbum\" \"%1\"");
  EXPECT_EQ(ClassDefault("ZunAlbum\\DefaultIcon"), "/opt/zun album/ZunAlbum,12");
}

TEST(Associations, TheDesktopEntryAndMimeDefaultsInTheUsersFolders) {
  const fs::path mimeapps = MimeAppsPath();
  fs::create_directories(mimeapps.parent_path());
  // The two entries are there to survive: png stands for a type outside the album's choice, and
  // jpeg for one it could take but isn't asked to in this call.
  WriteBytes(mimeapps, "[Default Applications]\nimage/png=viewer.desktop\nimage/jpeg=other.desktop\n");
  WriteDesktopAssociations("/opt/zun album/ZunAlbum", {true, false, true, false});
  ASSERT_TRUE(fs::exists(DesktopEntryPath()));
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(data, nullptr);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(DesktopEntryPath().string().rfind(data, 0), 0u);
  EXPECT_EQ(mimeapps.string().rfind(config, 0), 0u);
  const auto entry = ReadBytes(DesktopEntryPath());
  const std::string text(entry.begin(), entry.end());
  // The program path is quoted for its space, while %f, which the desktop replaces by one file,
  // stays outside the quotes.
  EXPECT_NE(text.find("Exec=\"/opt/zun album/ZunAlbum\" %f"), std::string::npos);
  EXPECT_NE(text.find("MimeType=image/bmp;image/tiff;"), std::string::npos);
  if (zun::testing::HaveProgram("desktop-file-validate")) {
    const std::string command = "desktop-file-validate " + Quote(DesktopEntryPath()) + " >/dev/null 2>&1";
    EXPECT_EQ(zun::testing::RunCommandStatus(command).status, 0);
  }
  auto lines = ReadBytes(mimeapps);
  std::string defaults(lines.begin(), lines.end());
  EXPECT_NE(defaults.find("image/bmp=zunalbum.desktop"), std::string::npos);
  EXPECT_NE(defaults.find("image/tiff=zunalbum.desktop"), std::string::npos);
  EXPECT_NE(defaults.find("image/jpeg=other.desktop"), std::string::npos);
  EXPECT_NE(defaults.find("image/png=viewer.desktop"), std::string::npos);
  // Cleared again: the album's lines and entry go, the others stay.
  WriteDesktopAssociations("/opt/zun album/ZunAlbum", {false, false, false, false});
  EXPECT_FALSE(fs::exists(DesktopEntryPath()));
  lines = ReadBytes(mimeapps);
  defaults.assign(lines.begin(), lines.end());
  EXPECT_EQ(defaults.find("zunalbum"), std::string::npos);
  EXPECT_NE(defaults.find("image/jpeg=other.desktop"), std::string::npos);
}

TEST(Profile, AbsentValuesAndTheSlideIntervalRange) {
  // These are the values Read falls back to with an empty profile, and they aren't the first-run
  // defaults: fill_image is 1 here but 0 once WriteDefaultSettings has run, and warp_around_single
  // goes from -1 to 1. So this read has to come before anything is written.
  AlbumOptions fresh = AlbumOptions::Read();
  EXPECT_EQ(fresh.fill_image, 1);
  EXPECT_EQ(fresh.warp_around_single, -1);
  EXPECT_EQ(fresh.slider_interval_ms, 1000);  // an absent value is not a 1 ms show
  EXPECT_EQ(fresh.associate, (std::array<int, 4>{1, 1, 0, 0}));
  WriteProfileInt("SliderIntervalTime", 90000);
  // The limit is applied on reading: 90000 in the profile comes out as 60000 ms.
  EXPECT_EQ(AlbumOptions::Read().slider_interval_ms, 60000);
  WriteDefaultSettings();
  EXPECT_EQ(AlbumOptions::Read().fill_image, 0);
  EXPECT_EQ(AlbumOptions::Read().warp_around_single, 1);
}

TEST(Properties, TextsForEveryDepthAndFormat) {
  struct Case {
    PictureKind kind;
    LONG width, height;
    int bits;
    DWORD size;
    const char* format;
    const char* colors;
    const char* file_size;
    const char* uncompressed;
    const char* ratio;
  };
  // The ratio is the uncompressed size divided by the file size. In the JPEG row 640 x 480 x 3
  // bytes is 921600, exactly 900 KB; a small extra makes it 900.04 KB, and over 48.83 KB that is
  // 18.43. The bitmap rows show the same size twice and so have a ratio of 1.00.
  const std::vector<Case> cases = {
      {PictureKind::Jpeg, 640, 480, 24, 50000, "JPEG Image", "24 bit (True Color)", "48.83 KB", "900.04 KB", "18.43"},
      {PictureKind::Pcx, 320, 200, 1, 1000, "PCX Image", "2", "1000 Bytes", "18 Bytes", "0.02"},
      {PictureKind::Bmp, 100, 100, 8, 11078, "Windows Bitmap", "256", "10.82 KB", "10.82 KB", "1.00"},
      {PictureKind::Tiff, 64, 64, 4, 2100, "TIFF Image", "16", "2.05 KB", "18 Bytes", "0.01"},
      {PictureKind::Bmp, 64, 64, 16, 8246, "Windows Bitmap", "16 bit (True Color)", "8.05 KB", "8.05 KB", "1.00"},
      {PictureKind::Tiff, 64, 64, 32, 16000, "TIFF Image", "32 bit (True Color)", "15.62 KB", "16.08 KB", "1.03"},
      {PictureKind::Pcx, 100, 100, 8, 5000, "PCX Image", "256", "4.88 KB", "9.79 KB", "2.00"},
  };
  for (const Case& c : cases) {
    FolderItem item;
    item.name = "p";
    item.kind = c.kind;
    item.width = c.width;
    item.height = c.height;
    item.bit_count = c.bits;
    item.file_size = c.size;
    const PropertyTexts texts = PictureProperties("C:\\x\\", item);
    SCOPED_TRACE(c.format + std::string(" ") + std::to_string(c.bits));
    EXPECT_EQ(texts.path, "C:\\x\\p");
    EXPECT_EQ(texts.format, c.format);
    EXPECT_EQ(texts.width, std::to_string(c.width) + " Pixels");
    EXPECT_EQ(texts.colors, c.colors);
    EXPECT_EQ(texts.pages, "1");
    EXPECT_EQ(texts.file_size, c.file_size);
    EXPECT_EQ(texts.uncompressed_size, c.uncompressed);
    EXPECT_EQ(texts.ratio, c.ratio);
  }
}

class OptionsSheet : public zun::ui::testing::QtApp {};

TEST_F(OptionsSheet, ThePagesStoreWhatTheyShow) {
  AlbumOptions options;
  options.warp_around_slider = 3;
  options.view_window_size = 1;
  // The pages store into options when the sheet is closed with OK, so it has to outlive all three.
  COptionsShow viewer(options);
  COptionsBrowser browser(options, "C:\\Last", "C:\\My Pictures");
  CFileAssocPage associations(options, "/opt/zun/ZunAlbum");
  zun::ui::PropertySheet sheet("Options");
  sheet.AddPage(browser);
  sheet.AddPage(viewer);
  sheet.AddPage(associations);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  // The sheet has no Apply button.
  EXPECT_EQ(GetWindowLong(GetDlgItem(sheet.Handle(), zun::ui::ID_APPLY_NOW), GWL_STYLE) & static_cast<LONG>(WS_VISIBLE),
            0);
  // It shows the small Options icon.
  EXPECT_FALSE(zun::ui::WidgetOf(sheet.Handle())->windowIcon().isNull());
  ASSERT_TRUE(sheet.SetActivePage(1));
  const HWND page = viewer.Handle();
  EXPECT_EQ(SendDlgItemMessage(page, 1097, CB_GETCURSEL, 0, 0), 2);  // "3"
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1087)));             // maximised: no position
  // Setting the text from code moves no focus, so the test sends EN_KILLFOCUS itself. That message
  // makes the page pull the number into its range: 500 becomes 1000, and 70000 becomes 60000.
  SetDlgItemText(page, 1082, "500");
  SendMessage(page, WM_COMMAND, MAKELONG(1082, EN_KILLFOCUS), 0);
  char text[16] = {};
  GetDlgItemText(page, 1082, text, sizeof text);
  EXPECT_STREQ(text, "1000");
  SetDlgItemText(page, 1082, "70000");
  SendMessage(page, WM_COMMAND, MAKELONG(1082, EN_KILLFOCUS), 0);
  GetDlgItemText(page, 1082, text, sizeof text);
  EXPECT_STREQ(text, "60000");
  // The list position isn't the stored value: position 2 stood for 3, and position 5 is stored as
  // -1.
  SendDlgItemMessage(page, 1097, CB_SETCURSEL, 5, 0);  // "No Limits"
  CheckRadioButton(page, 1083, 1084, 1084);
  CheckRadioButton(page, 1127, 1129, 1128);
  ASSERT_TRUE(sheet.SetActivePage(2));
  SendMessage(associations.Handle(), WM_COMMAND, 1125, 0);  // Select All
  const QImage shot = zun::ui::GrabWindow(sheet.Handle());
  shot.save(QString::fromStdString((zun::testing::TestOutputDir("album") / "offscreen_options.png").string()));
  // OK stores the Browser page too, though the test changed nothing on it: default_path comes from
  // the text passed to its constructor.
  sheet.PressButton(IDOK);
  EXPECT_EQ(options.slider_interval_ms, 60000);
  EXPECT_EQ(options.warp_around_slider, -1);
  EXPECT_EQ(options.slider_show_direction, 0);
  EXPECT_EQ(options.fill_image, 2);
  EXPECT_EQ(options.view_window_size, 1);
  EXPECT_EQ(options.default_directory, 0);
  EXPECT_EQ(options.default_path, "C:\\My Pictures");
  EXPECT_EQ(options.associate, (std::array<int, 4>{1, 1, 1, 1}));
  // OK also writes the registry, so the choice goes further than the option record.
  EXPECT_EQ(ClassDefault(".pcx"), "ZunAlbum");
}

class SaveAsWindow : public zun::ui::testing::QtApp {};

TEST_F(SaveAsWindow, ShowsItsOwnIcon) {
  std::vector<std::string> selected;
  CFolderItemList list(nullptr, selected);
  CPicPainter painter(list, nullptr);
  const FolderContents contents;
  CSaveAsDlg dialog(contents, 320, 240, nullptr, painter);
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const QIcon icon = zun::ui::WidgetOf(dialog.Handle())->windowIcon();
  ASSERT_FALSE(icon.isNull());
  // The Save As picture, not the program's.
  const QImage resource = zun::ui::ImageOf(AlbumIcon(kIconSaveAs));
  // The icon is drawn at the resource's own size, so nothing is scaled, and both images are
  // brought to one format so that the comparison depends on the pixels alone.
  const QImage shown = icon.pixmap(resource.size()).toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(shown, resource.convertToFormat(QImage::Format_ARGB32));
  // Guards against the two resources being alike, which would let the check above pass with the
  // program's icon.
  EXPECT_NE(shown, zun::ui::ImageOf(AlbumIcon(kIconAlbum)).convertToFormat(QImage::Format_ARGB32));
  // The modeless window is destroyed while the dialog object and the painter and contents it was
  // given still exist.
  DestroyWindow(dialog.Handle());
}

}  // namespace
}  // namespace zun::album
