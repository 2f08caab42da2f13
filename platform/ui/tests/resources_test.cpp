// Resources by module and id in the language variants: dialog templates, menus, bitmaps
// and icons, the system's icons, and statics that show icons and bitmaps.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/resources.h"
#include "ui/testing/qt_app.h"
#include "win/module.h"

namespace {

using zun::ui::ControlKind;
using zun::ui::DialogTemplate;
using zun::ui::LanguageResources;
using zun::ui::MenuResource;
using zun::ui::ResourceTable;

// Registers small resource tables under this module and reads them back through the Win32 style
// loading calls, checking which language's table answers and what the loaded object holds.
// Pictures are built in memory, encoded to bytes and put into a table; a registrar then makes the
// tables available to LoadIcon, LoadBitmap, LoadMenu and LoadDialogTemplate. The language set last
// decides the table, so the order of SetUiLanguage calls matters within a test. Results are
// checked by caption, handle and single pixels.
std::vector<BYTE> Bmp(QColor colour, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return {bytes.begin(), bytes.end()};
}

// Two of the controls name a picture in their text: "#172" is icon 172 and "300" is bitmap 300.
// The tables that use this dialog without those pictures only have its template loaded, not shown.
DialogTemplate InputDialog(const std::string& caption, const std::string& label) {
  DialogTemplate dialog;
  dialog.id = 225;
  dialog.caption = caption;
  dialog.width = 150;
  dialog.height = 60;
  dialog.controls = {
      {ControlKind::Static, IDC_STATIC, label, 7, 9, 60, 8},
      {ControlKind::Edit, 1142, "", 70, 7, 60, 14, WS_TABSTOP},
      {ControlKind::StaticIcon, 1010, "#172", 7, 25, 21, 20},
      {ControlKind::StaticBitmap, 1011, "300", 40, 25, 20, 20},
  };
  return dialog;
}

// The nine variants, each with its own caption, so a test sees which table answered.
std::vector<LanguageResources> NineVariants() {
  std::vector<LanguageResources> tables;
  for (const LANGID language : {LANG_ENGLISH_US, LANG_GERMAN_GERMANY, LANG_GERMAN_SWITZERLAND, LANG_GERMAN_AUSTRIA,
                                LANG_SPANISH_SPAIN_TRADITIONAL, LANG_SPANISH_MEXICO, LANG_SPANISH_SPAIN_MODERN,
                                LANG_PORTUGUESE_BRAZIL, LANG_PORTUGUESE_PORTUGAL}) {
    ResourceTable table;
    table.dialogs = {InputDialog("Input " + std::to_string(language), "Page Number:")};
    // The empty entry between the two File items becomes the separator, so the popup counts three
    // items.
    table.menus = {{217,
                    {{"&File", 0, 0, {{"&New Window\tCtrl + N", 57600}, {}, {"E&xit", 12479}}},
                     {"&View", 0, 0, {{"&Toolbar", 59392, MF_CHECKED}, {"Always on &Top", 12488, MF_GRAYED}}}}}};
    tables.push_back({language, std::move(table)});
  }
  return tables;
}

class Resources : public zun::ui::testing::QtApp {
 protected:
  // The chosen language outlives a single test body, so it is cleared here, also when an assertion
  // has ended the test early.
  ~Resources() override { zun::win::SetUiLanguage(std::nullopt); }
};

TEST_F(Resources, DialogsAndMenusInEachOfTheNineVariants) {
  const zun::ui::ResourceRegistrar registrar(zun::win::ThisModule(), NineVariants());
  for (const LANGID language : {LANG_ENGLISH_US, LANG_GERMAN_GERMANY, LANG_GERMAN_SWITZERLAND, LANG_GERMAN_AUSTRIA,
                                LANG_SPANISH_SPAIN_TRADITIONAL, LANG_SPANISH_MEXICO, LANG_SPANISH_SPAIN_MODERN,
                                LANG_PORTUGUESE_BRAZIL, LANG_PORTUGUESE_PORTUGAL}) {
    zun::win::SetUiLanguage(language);
    const auto dialog = zun::ui::LoadDialogTemplate(zun::win::ThisModule(), 225);
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->caption, "Input " + std::to_string(language));
    // InputDialog leaves the module unset, so this value has to be filled in by the load.
    EXPECT_EQ(dialog->module, zun::win::ThisModule());
  }
  // A language without a table of its own falls back to English (United States).
  zun::win::SetUiLanguage(MAKELANGID(0x0C, SUBLANG_DEFAULT));  // French
  EXPECT_EQ(zun::ui::LoadDialogTemplate(zun::win::ThisModule(), 225)->caption,
            "Input " + std::to_string(LANG_ENGLISH_US));
  // No table holds dialog 226, so neither the chosen language nor the English fallback can supply
  // it.
  EXPECT_FALSE(zun::ui::LoadDialogTemplate(zun::win::ThisModule(), 226).has_value());

  // The menu with its popups, separators, checks and grey items; by id and by "#id".
  for (const LPCSTR name : {MAKEINTRESOURCE(217), "#217"}) {
    // The language is still French here, so the menu too is found through the fallback.
    HMENU menu = LoadMenu(zun::win::ThisModule(), name);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    HMENU file = GetSubMenu(menu, 0);
    ASSERT_EQ(GetMenuItemCount(file), 3);
    EXPECT_EQ(GetMenuItemID(file, 0), 57600u);
    // Asked by position, since the separator has no command id of its own; the other items below
    // are asked by id.
    EXPECT_NE(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    char text[64] = {};
    GetMenuString(file, 2, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "E&xit");
    HMENU view = GetSubMenu(menu, 1);
    EXPECT_NE(GetMenuState(view, 59392, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_NE(GetMenuState(view, 12488, MF_BYCOMMAND) & MF_GRAYED, 0u);
    DestroyMenu(menu);
  }
  EXPECT_EQ(LoadMenu(zun::win::ThisModule(), MAKEINTRESOURCE(218)), nullptr);
  // Read directly after the failed load, before another call can replace the error.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(Resources, BitmapsAndIconsByIdAndStaticsShowingThem) {
  ResourceTable english;
  english.dialogs = {InputDialog("Input", "Page Number:")};
  english.bitmaps = {{300, Bmp(Qt::blue, 20, 10)}};
  english.icons = {{172, Bmp(Qt::red, 32, 32)}};
  ResourceTable german;
  // The German table holds only the icon, in another colour, so the colour of a loaded icon tells
  // which table it came from.
  german.icons = {{172, Bmp(Qt::green, 32, 32)}};
  const zun::ui::ResourceRegistrar registrar(zun::win::ThisModule(),
                                             {{LANG_ENGLISH_US, english}, {LANG_GERMAN_GERMANY, german}});

  HBITMAP bitmap = LoadBitmap(zun::win::ThisModule(), MAKEINTRESOURCE(300));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(zun::ui::ImageOf(bitmap).size(), QSize(20, 10));
  EXPECT_EQ(zun::ui::ImageOf(bitmap).pixelColor(5, 5), QColor(Qt::blue));
  DeleteObject(bitmap);
  // Zero for width and height without a default size flag asks for the picture's own size.
  bitmap = static_cast<HBITMAP>(LoadImage(zun::win::ThisModule(), MAKEINTRESOURCE(300), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(bitmap, nullptr);
  DeleteObject(bitmap);

  // Icons are shared: the same handle each time, never destroyed by DestroyIcon.
  zun::win::SetUiLanguage(LANG_ENGLISH_US);
  HICON icon = LoadIcon(zun::win::ThisModule(), MAKEINTRESOURCE(172));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIcon(zun::win::ThisModule(), "#172"), icon);
  // The refusal matters: the same handle is compared and drawn again further down.
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_EQ(zun::ui::ImageOf(icon).pixelColor(16, 16), QColor(Qt::red));
  zun::win::SetUiLanguage(LANG_GERMAN_AUSTRIA);
  // Austrian German has no table here. The table for Germany shares its primary language and is
  // preferred to English, so the icon is green and not red.
  EXPECT_EQ(zun::ui::ImageOf(LoadIcon(zun::win::ThisModule(), MAKEINTRESOURCE(172))).pixelColor(16, 16),
            QColor(Qt::green));
  EXPECT_EQ(LoadIcon(zun::win::ThisModule(), MAKEINTRESOURCE(173)), nullptr);

  // The system's icons, at the standard size; an icon made from a bitmap is the caller's.
  HICON warning = LoadIcon(nullptr, IDI_WARNING);
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(zun::ui::ImageOf(warning).size(), QSize(kStandardIconSize, kStandardIconSize));
  // System icons are shared as well, so a second load gives the same handle.
  EXPECT_EQ(LoadIcon(nullptr, IDI_WARNING), warning);
  HBITMAP picture = CreateCompatibleBitmap(nullptr, 16, 16);
  HICON made = CreateIconFromBitmap(picture);
  // Unlike the loaded icons, this one can be destroyed, and the bitmap it was made from is still
  // deleted separately.
  EXPECT_TRUE(DestroyIcon(made));
  DeleteObject(picture);

  // A dialog from the module: its icon and bitmap statics show their pictures; the
  // program sets another icon at run time, as a warning box does.
  zun::win::SetUiLanguage(LANG_ENGLISH_US);
  zun::ui::Dialog dialog(*zun::ui::LoadDialogTemplate(zun::win::ThisModule(), 225));
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  HWND icon_static = GetDlgItem(dialog.Handle(), 1010);
  // The static loaded the icon by the "#172" in its template and, icons being shared, holds the
  // very handle loaded above. That needs English to be set again first, or it would be the green
  // one.
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessage(icon_static, STM_GETICON, 0, 0)), icon);
  const QImage shown = zun::ui::GrabWindow(icon_static);
  EXPECT_EQ(shown.pixelColor(10, 10), QColor(Qt::red));
  EXPECT_NE(SendDlgItemMessage(dialog.Handle(), 1011, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_EQ(zun::ui::GrabWindow(GetDlgItem(dialog.Handle(), 1011)).pixelColor(5, 5), QColor(Qt::blue));
  // STM_SETICON returns the icon it replaces, so the red one is expected here and the warning icon
  // only from the next query.
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessage(icon_static, STM_SETICON, reinterpret_cast<WPARAM>(warning), 0)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessage(icon_static, STM_GETIMAGE, IMAGE_ICON, 0)), warning);
  zun::ui::testing::KeepPicture(zun::ui::GrabWindow(dialog.Handle()), "offscreen_resource_dialog.png");

  // DrawIcon draws the icon's picture into a device context.
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP canvas = CreateCompatibleBitmap(nullptr, 40, 40);
  // The bitmap selected before is kept, because a bitmap should not be deleted while it is still
  // selected into a device context.
  HGDIOBJ old = SelectObject(memory, canvas);
  EXPECT_TRUE(DrawIcon(memory, 4, 4, icon));
  // Drawn at 4,4 the 32 pixel icon covers 4 to 35 both ways, so 20,20 is inside it, while 1,1
  // keeps the black of the new bitmap.
  EXPECT_EQ(zun::ui::ImageOf(memory).pixelColor(20, 20), QColor(Qt::red));
  EXPECT_EQ(zun::ui::ImageOf(memory).pixelColor(1, 1), QColor(Qt::black));
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
}

TEST_F(Resources, IconsKeepTheirAlphaAndDrawScaled) {
  // A blue disc on a clear ground, as a program's own icon resource.
  QImage disc(32, 32, QImage::Format_ARGB32);
  disc.fill(Qt::transparent);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Squared distance below 100 gives a radius just under 10 round 16,16. The corner 0,0 has
      // 256 + 256 = 512 and stays clear.
      if ((x - 16) * (x - 16) + (y - 16) * (y - 16) < 100) disc.setPixelColor(x, y, QColor(Qt::blue));
    }
  }
  ResourceTable table;
  table.icons = {{204, zun::ui::IconResource(disc)}};
  // The same picture is registered as icon and as bitmap, so a difference in alpha can only come
  // from the way it is loaded.
  table.bitmaps = {{301, zun::ui::IconResource(disc)}};
  const zun::ui::ResourceRegistrar registrar(zun::win::ThisModule(), {{LANG_ENGLISH_US, table}});
  HICON icon = LoadIcon(zun::win::ThisModule(), MAKEINTRESOURCE(204));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(zun::ui::ImageOf(icon).pixelColor(16, 16), QColor(Qt::blue));
  EXPECT_EQ(zun::ui::ImageOf(icon).pixelColor(0, 0).alpha(), 0);
  // The same file as a bitmap is opaque: only icons are drawn through their alpha.
  HBITMAP bitmap = LoadBitmap(zun::win::ThisModule(), MAKEINTRESOURCE(301));
  EXPECT_EQ(zun::ui::ImageOf(bitmap).pixelColor(16, 16), QColor(Qt::blue));
  EXPECT_EQ(zun::ui::ImageOf(bitmap).pixelColor(0, 0).alpha(), 255);
  DeleteObject(bitmap);

  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP canvas = CreateCompatibleBitmap(nullptr, 80, 40);
  HGDIOBJ old = SelectObject(memory, canvas);
  const RECT all{0, 0, 80, 40};
  // A ground that is neither black nor white shows whether clear pixels really leave what lies
  // beneath untouched.
  HBRUSH face = CreateSolidBrush(RGB(212, 208, 200));
  FillRect(memory, &all, face);
  DeleteObject(face);
  EXPECT_TRUE(DrawIcon(memory, 0, 0, icon));
  // Scaled to 16 x 16 beside it.
  EXPECT_TRUE(DrawIconEx(memory, 40, 0, icon, 16, 16, 0, nullptr, DI_NORMAL));
  const QImage drawn = zun::ui::ImageOf(memory);
  EXPECT_EQ(drawn.pixelColor(16, 16), QColor(Qt::blue));
  EXPECT_EQ(drawn.pixelColor(1, 1), QColor(212, 208, 200));
  // Halved and moved by 40, the disc's centre 16,16 lands on 48,8. At full size this point would
  // be 8 + 8 pixels off the centre, squared distance 128, and so not blue.
  EXPECT_EQ(drawn.pixelColor(48, 8), QColor(Qt::blue));
  EXPECT_EQ(drawn.pixelColor(41, 1), QColor(212, 208, 200));
  // The scaled icon ends before x = 56, so 60,8 must be ground. Drawn at full size the disc would
  // cover it: 4 and 8 from the centre give 80, which is below 100.
  EXPECT_EQ(drawn.pixelColor(60, 8), QColor(212, 208, 200));
  // A null icon makes the call fail, although the device context is valid.
  EXPECT_FALSE(DrawIconEx(memory, 0, 0, nullptr, 16, 16, 0, nullptr, DI_NORMAL));
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
}

}  // namespace
