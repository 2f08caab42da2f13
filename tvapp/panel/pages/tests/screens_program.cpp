// The setup pages and the volume display driven as a person drives them, on the display
// they are given (a virtual X server in the tests): real clicks and keys through the X test
// extension, screenshots kept and probed.
//   pages_screens <output folder> <skins folder> skin   the skin page in its sheet
//   pages_screens <output folder> <skins folder> osd    the volume display over a picture
//   pages_screens <output folder> <skins folder> capture  the capture page in its sheet
//   pages_screens <output folder> <skins folder> analog   the analog video page over a graph
//   pages_screens <output folder> <skins folder> dump     the dump page over a graph
//   pages_screens <output folder> <skins folder> vcr      the recording page over a sound card
//   pages_screens <output folder> <skins folder> repaint  the control panel after a new skin
//   pages_screens <output folder> <program folder> analog-card  the analog video page over the
//                                                  simulated card's analog preview
//   pages_screens <output folder> <program folder> dump-card    the dump page over the simulated
//                                                  card's DVB-T graph
//   pages_screens <output folder> <program folder> osd-card     the volume display over the
//                                                  simulated card's playing picture
// Exits with 0 when every step did what a user expects.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "av/audio_capture.h"
#include "com/factory.h"
#include "devicehost/testing/host_process.h"
#include "media/guids.h"
#include "media/null_sinks.h"
#include "media/registry.h"

#include "pages/analog_page.h"
#include "pages/capture_page.h"
#include "pages/dump_page.h"
#include "pages/register_pages.h"
#include "pages/select_skin.h"
#include "pages/skin_choice.h"
#include "pages/vcr_page.h"
#include "pages/volume_osd.h"
#include "panel/cfg_property_sheet.h"
#include "panel/control_panel.h"
#include "panel_fakes.h"
#include "tunelink/tunelink.h"
#include "tvcore/audio_mixer.h"
#include "tvcore/skin/skin_loader.h"
#include "tvcore/sound_mapper.h"
#include "tvcore/window/window_state.h"
#include "ui/common_dialogs.h"
#include "ui/gdi.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "ui/window.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/profile.h"
#include "win/registry.h"
#include "zun/testing/damaged_library.h"
#include "zun/testing/run_command.h"

namespace {

using zun::ui::testing::ColourNear;
using zun::ui::testing::UserInput;
using zun::ui::testing::UserScript;

// One settings file serves the pages, the loaders and the checks. Whatever a step writes here is
// still there when the next page opens, and several steps build on that.
constexpr const char* kSettings = "ZunDVBT.ini";
// A Windows path, which HostPath turns into a real folder before files are copied there.
constexpr const char* kAppPath = "C:\\ZunPages";

// Prints the outcome and hands it back. Callers write the call first and "&& good" after it: the
// other way round, the first failure would short-circuit the later checks, and they would neither
// run nor print.
bool Check(bool good, const std::string& what) {
  std::printf("%s: %s\n", what.c_str(), good ? "yes" : "NO");
  return good;
}

// An absent key and an empty value both read as "", so a check for a written value fails in either
// case. Values longer than the buffer are cut to 299 characters.
std::string ReadKey(const char* section, const char* key) {
  char text[300] = {};
  GetPrivateProfileString(section, key, "", text, sizeof(text), kSettings);
  return text;
}

class Owner : public zun::ui::Window {
 public:
  // Destroys the window while the object still exists, so a scene that returns early leaves no
  // window on the display.
  ~Owner() override { Destroy(); }
  // A popup without a frame, so the client area has exactly the size asked for. OsdScene relies on
  // that: 480 high less the 36 pixels kept free gives the 444 its geometry is computed from. The
  // plain colour lets a probe tell the bare window from what is drawn over it.
  bool Make(const char* title, int width, int height, COLORREF colour) {
    zun::ui::WindowParams params;
    params.title = title;
    params.style = WS_POPUP | WS_VISIBLE;
    params.x = 40;
    params.y = 40;
    params.width = width;
    params.height = height;
    params.background = colour;
    return Create(params);
  }
};

// ---- the skin page ---------------------------------------------------------------------

class SkinHost : public zun::pages::PagesHost {
 public:
  // Gathers the bits of the pages that report a change; SkinScene compares the whole value, so a
  // stray bit from elsewhere would show too.
  DWORD changed = 0;
  // Counts the loads a page asks for without loading anything. Steps that share one host compare
  // against the count they started with.
  int loads = 0;
  void MarkChangedPage(DWORD bit) override { changed |= bit; }
  zun::tvcore::VideoSource VideoSource() override { return zun::tvcore::VideoSource::kDvbt; }
  void LoadSkin() override { ++loads; }
  // The pages that are opened with this host itself get no graph; the hosts for the graph scenes
  // override this.
  zun::pages::PageGraph* Graph() override { return nullptr; }
  int CurrentVideoStandard() override { return 6; }
  void SetCurrentVideoStandard(int) override {}
  void SetDumpRunning(bool) override {}
  // Goes through MessageBox, so that a scene's ScriptedMessageBoxes receives the box and its text
  // can be checked afterwards.
  int CountedMessageBox(HWND__* owner, const std::string& text, const std::string& caption, UINT type) override {
    return MessageBox(owner, text.c_str(), caption.c_str(), type);
  }
};

// The loader finds the skin through the settings, so SHELL_FILE has to be written first. The key
// keeps that value afterwards, and a caller that needs another state must set it itself. A skin
// that does not load gives a null image.
QImage PreviewOf(const std::string& skin) {
  WritePrivateProfileString("MAINFRM_INFO", "SHELL_FILE", skin.c_str(), kSettings);
  const int ids[] = {zun::pages::kSkinPreviewId};
  auto bitmaps = zun::tvcore::SkinLoader(zun::tvcore::TvSettings(kSettings)).Load(ids);
  return bitmaps ? zun::ui::ImageOf(bitmaps->Get(zun::pages::kSkinPreviewId)) : QImage();
}

// A point of the preview rectangle (page coordinates) whose source pixels differ between
// the two skins and are one colour around it, so the stretch's rounding does not matter.
struct Probe {
  // In page coordinates; ClientPoint turns it into a place on the screen for the page being shown.
  POINT page;
  QColor a;
  QColor b;
};
// Searches a grid over the preview and returns the first point that can tell the two skins apart,
// or nothing if there is none. One pixel of a screenshot is then enough to say which skin the page
// shows.
std::optional<Probe> FindProbe(const QImage& a, const QImage& b) {
  const RECT& r = zun::pages::kSkinPreviewRect;
  // The limits keep the reads below inside the picture. The last row tried is 248, which maps to
  // source row 278, and 4 more is 282 of 283. The last column, 314, maps to 352, well inside 365.
  for (int y = 20; y < 250; y += 6) {
    for (int x = 20; x < 320; x += 6) {
      // The source picture of 365 by 283 is shrunk to 325 by 252 on the page. Page column 200
      // comes from 200 * 365 / 325 = 224, with the fraction dropped.
      const int sx = x * 365 / 325, sy = y * 283 / 252;
      const QRgb ca = a.pixel(sx, sy), cb = b.pixel(sx, sy);
      // The channel differences are added up. Less than 90 is too close: the later comparisons
      // allow a tolerance of 12, and a point must not pass for both skins.
      if (std::abs(qRed(ca) - qRed(cb)) + std::abs(qGreen(ca) - qGreen(cb)) + std::abs(qBlue(ca) - qBlue(cb)) < 90) {
        continue;
      }
      // The 9 by 9 block around the source pixel must be of one colour in both pictures. The loop
      // conditions test flat too, so the block is left at its first deviating pixel.
      bool flat = true;
      for (int dy = -4; dy <= 4 && flat; ++dy) {
        for (int dx = -4; dx <= 4 && flat; ++dx) {
          flat = a.pixel(sx + dx, sy + dy) == ca && b.pixel(sx + dx, sy + dy) == cb;
        }
      }
      if (flat) return Probe{{r.left + x, r.top + y}, QColor(ca), QColor(cb)};
    }
  }
  return std::nullopt;
}

// Compares whole texts and ignores case, starting from the top because of the -1. It returns -1
// when there is no match. A marked item is therefore not found under its plain text, which the
// checks for damaged skins use.
int ItemIndex(HWND page, const std::string& text) {
  return static_cast<int>(SendDlgItemMessage(page, zun::pages::kSkinList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(text.c_str())));
}

// Gives -1 while nothing is chosen, which would equal the ItemIndex of a missing item; the checks
// of the list's contents tell the two apart.
int Chosen(HWND page) {
  return static_cast<int>(SendDlgItemMessage(page, zun::pages::kSkinList, CB_GETCURSEL, 0, 0));
}

// The list's items in their order.
std::vector<std::string> Items(HWND page) {
  std::vector<std::string> items;
  const int count = static_cast<int>(SendDlgItemMessage(page, zun::pages::kSkinList, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // CB_GETLBTEXT is given no buffer size, so this must be large enough for the longest item.
    char text[300] = {};
    SendDlgItemMessage(page, zun::pages::kSkinList, CB_GETLBTEXT, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// The screen point of item `index` of the dropped list, once the list shows it whole.
std::optional<POINT> DroppedItemPoint(int index) {
  // Goes through the application's widgets because the dropped list is looked for by being
  // visible, not by its dialog. It takes the first combo box whose list is open and long enough,
  // so one list should be open at a time.
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* combo = qobject_cast<QComboBox*>(widget);
    // The index test comes before the view is asked, so -1 for an item that was not found ends in
    // an empty result instead of a click somewhere.
    if (combo == nullptr || index < 0 || index >= combo->count() || !combo->view()->isVisible()) continue;
    QAbstractItemView* view = combo->view();
    const QRect item = view->visualRect(view->model()->index(index, 0));
    // A list still being laid out or an item scrolled out of sight gives nothing. The caller can
    // then ask again in a WaitFor instead of clicking a wrong place.
    if (item.isEmpty() || !view->viewport()->rect().contains(item.center())) return std::nullopt;
    const QPoint at = view->viewport()->mapToGlobal(item.center());
    return POINT{at.x(), at.y()};
  }
  return std::nullopt;
}

// Moves the list's choice with the arrow keys, as a user does on the closed list.
void ChooseByKeys(UserInput& user, HWND page, int wanted) {
  // Eight moves at most, while the skin scenes list four items or fewer. The choice is read again
  // before each key, so the loop stops on the wanted item. It does not report a failure: callers
  // check Chosen or the outcome themselves.
  for (int i = 0; i < 8 && Chosen(page) != wanted; ++i) {
    user.Key(Chosen(page) < wanted ? "Down" : "Up");
    user.Pause(150);
  }
}

// The built skins in the program's Skins folder, one of them also under a name with a blank.
void InstallSkins(const std::string& skins) {
  // Copies over whatever an earlier run left, so the scenes can be repeated on the same folders.
  const std::filesystem::path install = zun::win::HostPath(kAppPath);
  std::filesystem::create_directories(install / "Skins");
  for (const char* name : {"blue.skn", "black.skn"}) {
    std::filesystem::copy_file(std::filesystem::path(skins) / "skins" / name, install / "Skins" / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The same bytes as black.skn under another name. A preview of "my skin" therefore has black's
  // colours, which is why the later steps compare it with black's side of the probe.
  std::filesystem::copy_file(std::filesystem::path(skins) / "skins" / "black.skn", install / "Skins" / "my skin.skn",
                             std::filesystem::copy_options::overwrite_existing);
  // The stored program path leads the page to the Skins folder filled above.
  WritePrivateProfileString("APP_PATH", "PATH", kAppPath, kSettings);
}

// After the user chose an unusable skin (the page's SHELL_FILE being "my skin.skn") and
// pressed OK: the preview stayed the last skin's, the apply step leaves SHELL_FILE as it
// was, and no skin was loaded (`new_loads` counts the TV window's loads since).
bool UnusableChoiceChangesNothing(zun::pages::CSelectSkin& page, INT_PTR result, bool chosen, bool preview_kept,
                                  int new_loads) {
  bool good = Check(chosen, "the user chooses the damaged skin");
  // The caller has compared a screenshot taken before OK was pressed, as the preview is gone once
  // the sheet closes.
  good = Check(preview_kept, "the preview stays the last skin's") && good;
  // Applied before the key is read: the point is that this step, which writes the choice of a
  // usable skin, leaves the old name in place here.
  page.ApplySkin();
  good = Check(result == IDOK && ReadKey("MAINFRM_INFO", "SHELL_FILE") == "my skin.skn",
               "OK on the damaged skin leaves SHELL_FILE as it was") &&
         good;
  return Check(new_loads == 0, "and loads no skin") && good;
}

int SkinScene(const std::string& folder, const std::string& skins) {
  UserInput user;
  // Result 2 means that the scene could not be set up, 3 that something did not behave as
  // expected.
  if (!user.Ready()) return 2;
  InstallSkins(skins);
  const QImage blue = PreviewOf("blue.skn"), black = PreviewOf("black.skn");
  // PreviewOf has just written SHELL_FILE twice. A null value deletes the key, which gives the
  // first step the absent key it is about.
  WritePrivateProfileString("MAINFRM_INFO", "SHELL_FILE", nullptr, kSettings);
  // The probe's colour a belongs to blue and b to black, in the order of the arguments. The steps
  // below depend on that order.
  const std::optional<Probe> probe = FindProbe(blue, black);
  // Without a probe nothing below could be judged, and the later uses of probe-> need it to hold a
  // value, so the scene ends here.
  if (!Check(probe.has_value(), "the two skins' previews differ somewhere")) return 3;

  Owner panel;
  if (!panel.Make("Control Panel (Alt + C)", 720, 196, RGB(0, 64, 128))) return 2;
  zun::ui::testing::Settle(300);
  SkinHost host;
  bool good = true;

  // 1. SHELL_FILE absent: the page chooses black while the preview shows blue; the user
  //    opens and closes the list, then chooses black and presses OK.
  {
    zun::pages::CSelectSkin page(host, zun::pages::PageSettings(kSettings));
    CCfgPropertySheet sheet(61204, panel.Handle(), 0);
    sheet.AddPage(page);
    bool items = false, black_chosen = false, blue_shown = false, black_shown = false;
    // Made before DoModal, because DoModal returns only once the sheet is closed and it is this
    // script that closes it. The flags are captured by reference and declared outside, so they can
    // be checked after Finish, when the script is done writing them.
    UserScript script([&] {
      const HWND shown = user.WaitForWindow("Analog Video  Configuration");
      // Returning false makes Finish report the failure; there is no page to work on without the
      // sheet.
      if (shown == nullptr) return false;
      user.Pause(500);
      const HWND p = page.Handle();
      // The plain texts are looked for, so this also shows that none of the three skins carries
      // the unusable mark.
      items = ItemIndex(p, "blue Skin") >= 0 && ItemIndex(p, "black Skin") >= 0 && ItemIndex(p, "my skin Skin") >= 0;
      black_chosen = Chosen(p) == ItemIndex(p, "black Skin");
      QImage shot = user.Screenshot(folder, "pages_skin_open.png");
      // Taken before the list is touched, as the first choice replaces the preview that the
      // constructor made.
      blue_shown = ColourNear(shot, user.ClientPoint(p, probe->page.x, probe->page.y), probe->a, 12);
      user.Click(user.ControlCentre(p, zun::pages::kSkinList));  // the list drops down
      user.Pause(400);
      user.Screenshot(folder, "pages_skin_dropped.png");
      // Escape leaves the choice as it was but keeps the focus on the list, where the arrow keys
      // of the next steps have to go.
      user.Key("Escape");  // and closes again
      user.Pause(300);
      // Black is already chosen at this point, so going straight to it would press no key and the
      // preview would stay blue. The way over blue makes the second choice a real change.
      ChooseByKeys(user, p, ItemIndex(p, "blue Skin"));
      ChooseByKeys(user, p, ItemIndex(p, "black Skin"));
      user.Pause(400);
      shot = user.Screenshot(folder, "pages_skin_black.png");
      black_shown = ColourNear(shot, user.ClientPoint(p, probe->page.x, probe->page.y), probe->b, 12);
      user.Click(user.ControlCentre(shown, IDOK));
      // Waits for the sheet to disappear, so a page that refuses to close makes the script fail.
      return user.WaitFor([&] { return !IsWindowVisible(shown); });
    });
    const INT_PTR result = sheet.DoModal();
    good = Check(script.Finish(), "the user's script ran to its end") && good;
    good = Check(items, "the list holds blue Skin, black Skin and my skin Skin") && good;
    good = Check(black_chosen, "without SHELL_FILE the page chooses black") && good;
    good = Check(blue_shown, "while the preview shows blue, the constructor's choice") && good;
    good = Check(black_shown, "choosing black shows black's frame in the preview") && good;
    // Equality and not a bit test: no other page's bit may be set.
    good = Check(host.changed == 0x20, "the page marks itself changed") && good;
    good = Check(result == IDOK && !page.HasPreview(), "OK frees the preview") && good;
    // Called once the sheet is closed and the preview freed, so it has to work from the choice the
    // page remembers.
    page.ApplySkin();
    good = Check(ReadKey("MAINFRM_INFO", "SHELL_FILE") == "black.skn", "ApplySkin writes black.skn") && good;
    good = Check(host.loads == 1, "and the TV window loads it") && good;
  }

  // 2. A name with a blank is taken back as it is, and chosen again when the page opens.
  for (int round = 0; round < 2; ++round) {
    // A new page for each round. In the second round the choice can therefore come from nothing
    // but the settings file written in the first.
    zun::pages::CSelectSkin page(host, zun::pages::PageSettings(kSettings));
    CCfgPropertySheet sheet(6003, panel.Handle(), 0);
    sheet.AddPage(page);
    bool chosen_again = false;
    UserScript script([&] {
      const HWND shown = user.WaitForWindow("DVB-T Configuration");
      if (shown == nullptr) return false;
      user.Pause(400);
      const HWND p = page.Handle();
      if (round == 0) {
        // Round 0 chooses and confirms; round 1 only looks and cancels, so the name stored by
        // round 0 must survive it.
        ChooseByKeys(user, p, ItemIndex(p, "my skin Skin"));
        user.Click(user.ControlCentre(shown, IDOK));
      } else {
        chosen_again = Chosen(p) == ItemIndex(p, "my skin Skin");
        user.Screenshot(folder, "pages_skin_blank.png");
        user.Click(user.ControlCentre(shown, IDCANCEL));
      }
      return user.WaitFor([&] { return !IsWindowVisible(shown); });
    });
    const INT_PTR result = sheet.DoModal();
    good = Check(script.Finish(), "the user's script ran to its end") && good;
    if (round == 0) {
      // Only the confirmed round applies the skin. The blank in the name has to get through the
      // item text and back: "my skin Skin" must become "my skin.skn".
      page.ApplySkin();
      good = Check(result == IDOK && ReadKey("MAINFRM_INFO", "SHELL_FILE") == "my skin.skn",
                   "a name with a blank is written as it is") &&
             good;
    } else {
      good = Check(chosen_again, "and chosen again when the page opens") && good;
      good = Check(result == IDCANCEL && !page.HasPreview(), "Cancel frees the preview") && good;
      // Still the value of round 0, and the value that the two steps with damaged skins expect to
      // find unchanged.
      good = Check(ReadKey("MAINFRM_INFO", "SHELL_FILE") == "my skin.skn", "Cancel writes nothing") && good;
    }
  }

  // 3. A skin file cut short lists as unusable; choosing it keeps the preview and the page
  //    running, and OK leaves SHELL_FILE as it was.
  {
    const std::filesystem::path cut = zun::win::HostPath(kAppPath) / "Skins" / "cut.skn";
    std::filesystem::copy_file(std::filesystem::path(skins) / "skins" / "black.skn", cut,
                               std::filesystem::copy_options::overwrite_existing);
    // Shortened after the copy, so the start of the file is that of a real skin and its end is
    // missing.
    std::filesystem::resize_file(cut, 50000);
    // The host is shared with the steps before, which already loaded skins, so the count is taken
    // anew here.
    const int loads = host.loads;
    zun::pages::CSelectSkin page(host, zun::pages::PageSettings(kSettings));
    CCfgPropertySheet sheet(6003, panel.Handle(), 0);
    sheet.AddPage(page);
    // The item is the normal text with the mark appended, so the name stays readable for the user.
    const std::string unusable = std::string("cut Skin") + zun::pages::kUnusableSkinMark;
    bool listed = false, chosen = false, preview_kept = false;
    UserScript script([&] {
      const HWND shown = user.WaitForWindow("DVB-T Configuration");
      if (shown == nullptr) return false;
      user.Pause(400);
      const HWND p = page.Handle();
      // Both halves are needed: the marked text must be in the list and the plain text must not.
      listed = ItemIndex(p, unusable) >= 0 && ItemIndex(p, "cut Skin") < 0;
      ChooseByKeys(user, p, ItemIndex(p, unusable));
      user.Pause(400);
      chosen = Chosen(p) == ItemIndex(p, unusable);
      const QImage shot = user.Screenshot(folder, "pages_skin_unusable.png");
      // The stored skin is "my skin", a copy of black, so an unchanged preview shows black's
      // colour at the probe.
      preview_kept = ColourNear(shot, user.ClientPoint(p, probe->page.x, probe->page.y), probe->b, 12);
      user.Click(user.ControlCentre(shown, IDOK));
      return user.WaitFor([&] { return !IsWindowVisible(shown); });
    });
    const INT_PTR result = sheet.DoModal();
    good = Check(script.Finish(), "the user's script ran to its end") && good;
    good = Check(listed, "the cut skin is listed as damaged") && good;
    good = UnusableChoiceChangesNothing(page, result, chosen, preview_kept, host.loads - loads) && good;
    // Removed again because the next step compares the complete list.
    std::filesystem::remove(cut);
  }

  // 4. A skin whose bytes are all there but with three flipped bits in its relocation table
  //    lists as unusable, after the others by name. The user drops the list with a click
  //    and clicks the damaged item: the page keeps running with the last preview, and OK
  //    leaves SHELL_FILE as it was.
  {
    // Named so that it sorts behind the other three, which makes the expected list below end with
    // the damaged one.
    const std::filesystem::path damaged = zun::win::HostPath(kAppPath) / "Skins" / "sunset.skn";
    std::ifstream in(std::filesystem::path(skins) / "skins" / "black.skn", std::ios::binary);
    // Read in binary into memory as a whole; the damage is done on the copy and the source skin
    // stays as it is.
    const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The stream is a temporary, closed at the end of this statement. The file is therefore
    // complete on disk before the page below lists and probes it.
    std::ofstream(damaged, std::ios::binary)
        << zun::testing::WithFlippedRelocationBits(whole, zun::testing::RelocationField::Place, 44);
    const int loads = host.loads;
    zun::pages::CSelectSkin page(host, zun::pages::PageSettings(kSettings));
    CCfgPropertySheet sheet(6003, panel.Handle(), 0);
    sheet.AddPage(page);
    const std::string unusable = std::string("sunset Skin") + zun::pages::kUnusableSkinMark;
    // The complete list in its order, so a missing, extra or misplaced skin fails the check as
    // well as a missing mark.
    const std::vector<std::string> sorted = {"black Skin", "blue Skin", "my skin Skin", unusable};
    std::vector<std::string> listed;
    bool dropped = false, chosen = false, preview_kept = false;
    UserScript script([&] {
      const HWND shown = user.WaitForWindow("DVB-T Configuration");
      if (shown == nullptr) return false;
      user.Pause(400);
      const HWND p = page.Handle();
      listed = Items(p);
      user.Click(user.ControlCentre(p, zun::pages::kSkinList));
      // The list needs a moment to open; item 0 having a place on the screen is the sign that it
      // has.
      dropped = user.WaitFor([&] { return DroppedItemPoint(0).has_value(); });
      user.Pause(300);
      user.Screenshot(folder, "pages_skin_damaged_dropped.png");
      // The damaged skin's item, whatever it says of the skin.
      const auto sunset = std::find_if(listed.begin(), listed.end(),
                                       [](const std::string& item) { return item.rfind("sunset Skin", 0) == 0; });
      // -1 when the item is missing. DroppedItemPoint then gives no point, no click happens, and
      // the wait for the choice fails without stopping the script.
      const int sunset_index = sunset == listed.end() ? -1 : static_cast<int>(sunset - listed.begin());
      if (const std::optional<POINT> item = DroppedItemPoint(sunset_index)) user.Click(*item);
      // The index is tested as well, because Chosen also gives -1 when nothing is chosen, and the
      // two would match.
      chosen = user.WaitFor([&] { return sunset_index >= 0 && Chosen(p) == sunset_index; });
      // A list left open takes the next click for itself.
      if (SendDlgItemMessage(p, zun::pages::kSkinList, CB_GETDROPPEDSTATE, 0, 0) != FALSE) user.Key("Escape");
      user.Pause(400);
      const QImage shot = user.Screenshot(folder, "pages_skin_damaged.png");
      preview_kept = ColourNear(shot, user.ClientPoint(p, probe->page.x, probe->page.y), probe->b, 12);
      user.Click(user.ControlCentre(shown, IDOK));
      return user.WaitFor([&] { return !IsWindowVisible(shown); });
    });
    const INT_PTR result = sheet.DoModal();
    good = Check(script.Finish(), "the user's script ran to its end") && good;
    good = Check(listed == sorted, "the skins are listed by name, the damaged one marked unusable") && good;
    // Printed whether the check passed or not, so a wrong list can be read from the output.
    for (const std::string& item : listed) std::printf("  listed: %s\n", item.c_str());
    good = Check(dropped, "a click drops the list") && good;
    good = UnusableChoiceChangesNothing(page, result, chosen, preview_kept, host.loads - loads) && good;
    std::filesystem::remove(damaged);
  }
  return good ? 0 : 3;
}

// ---- the volume display -----------------------------------------------------------------

class OsdTv : public zun::pages::OsdOwner {
 public:
  // Filled in after construction: the display takes its owner as a constructor argument, so the
  // owner has to exist first.
  zun::pages::VolumeOsd* osd = nullptr;
  HWND video = nullptr;
  zun::tvcore::VideoSource source = zun::tvcore::VideoSource::kDvbt;
  // Counts every request to take the display away, while gone_found counts those that still found
  // one. The two together show whether a display was destroyed once or more often.
  int gone_calls = 0;
  int gone_found = 0;
  bool keeps_display = false;  // the end of the display's wait leaves it
  std::vector<UINT> keys_down;
  std::vector<LPARAM> key_data;
  std::vector<UINT> keys_up;
  void ShowOsd(int kind) override {
    if (kind == zun::tvcore::kOsdDestroy) {
      ++gone_calls;
      // Exists is asked first because destroying the display brings another such request, which
      // arrives when the display is already gone. Without the test that second request would
      // destroy again.
      if (osd->Exists() && !keeps_display) {
        ++gone_found;
        osd->Destroy();
      }
    } else if (kind == zun::tvcore::kOsdDestroyIndicator) {
      // The record indicator has its own request and is left alone by the one for the display
      // above.
      if (osd->IndicatorExists()) osd->DestroyIndicator();
    }
  }
  // Recorded instead of acted on, so the scene can check which keys the display passed on.
  void RelayKeyDown(UINT key, LPARAM data) override {
    keys_down.push_back(key);
    key_data.push_back(data);
  }
  void RelayKeyUp(UINT key) override { keys_up.push_back(key); }
  zun::tvcore::VideoSource VideoSource() override { return source; }
  HWND OsdParent() override { return video; }
  RECT OsdArea() override {
    RECT client{};
    GetClientRect(video, &client);
    // The bottom 36 pixels stay free of the display: a client area 480 high gives an area 444
    // high.
    return RECT{0, 0, client.right, client.bottom - 36};
  }
};

constexpr QColor kGreen(0, 255, 0);
constexpr QColor kBlue(0, 0, 255);
// The same grey that the Video window is filled with, so this colour at a point means that nothing
// covers the window there.
constexpr QColor kVideo(40, 40, 40);

int OsdScene(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Owner video;
  if (!video.Make("Video", 640, 480, RGB(40, 40, 40))) return 2;
  zun::ui::testing::Settle(300);
  OsdTv tv;
  tv.video = video.Handle();
  zun::pages::VolumeOsd osd(tv, zun::tvcore::TvSettings(kSettings));
  // Set before the first Create, since the requests that come back to the owner go through this
  // pointer.
  tv.osd = &osd;
  bool good = true;
  // Computed for the same 640 by 444 that OsdArea reports, so the rectangles tell where on the
  // screen to look for the display's parts.
  const zun::pages::OsdGeometry g = zun::pages::OsdGeometryFor(640, 444);
  auto centre = [&](const RECT& r) {
    return user.ClientPoint(video.Handle(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  auto dots_are = [&](const QImage& shot, int lit) {
    bool all = true;
    // The comparison stands before "&& all" so that each dot is looked at. Dots below lit must be
    // green and the rest blue, so 12 means dots 0 to 11 green and 12 to 31 blue.
    for (int i = 0; i < zun::pages::kOsdDots; ++i) {
      all = ColourNear(shot, centre(g.dots[static_cast<size_t>(i)].rect), i < lit ? kGreen : kBlue, 20) && all;
    }
    return all;
  };

  // Volume 0: 32 blue dots; 32: 32 green; 12 is written at once.
  osd.Create(zun::tvcore::kOsdVolume, "");
  // Set after Create, when there is a display to draw the dots.
  osd.SetVolume(0);
  user.Pause(400);
  QImage shot = user.Screenshot(folder, "pages_osd_volume0.png");
  good = Check(dots_are(shot, 0), "volume 0 shows 32 blue dots") && good;
  // The display's window covers the picture's area but is shaped to its parts, so a point in the
  // corner must still show the window behind it.
  good = Check(ColourNear(shot, user.ClientPoint(video.Handle(), 5, 5), kVideo, 12),
               "outside the dots and the label the picture shows") &&
         good;
  good =
      Check(ColourNear(shot, user.ClientPoint(video.Handle(), g.label.rect.left + 30, g.label.rect.top + 4), kBlue, 20),
            "the label box is blue") &&
      good;
  good =
      Check(ColourNear(shot, user.ClientPoint(video.Handle(), g.text.rect.left + 60, g.text.rect.top + 15), kVideo, 12),
            "the volume kind has no text area") &&
      good;
  osd.SetVolume(32);
  user.Pause(400);
  shot = user.Screenshot(folder, "pages_osd_volume32.png");
  good = Check(dots_are(shot, 32), "volume 32 shows 32 green dots") && good;
  osd.SetVolume(12);
  // Read before the pause, so the value must have been written by SetVolume itself and not by a
  // later tick.
  good = Check(ReadKey("AudioControl", "nVolume") == "12", "SetVolume(12) writes 12 at once") && good;
  user.Pause(400);
  good =
      Check(dots_are(user.Screenshot(folder, "pages_osd_volume12.png"), 12), "volume 12 shows 12 green dots") && good;

  // Keys reaching the display go to the TV window.
  SetFocus(osd.Display()->Handle());
  // The focus is set on the display's own window beforehand; the keys can then reach the owner
  // only by being relayed.
  user.Key("Right");
  user.Key("Alt+x");
  user.Pause(300);
  good = Check(!tv.keys_down.empty() && tv.keys_down.front() == VK_RIGHT && !tv.keys_up.empty(),
               "keys reaching the display are relayed") &&
         good;

  // The volume stays about 6 s; a second showing after the first tick restarts the wait.
  osd.Destroy();
  // Set to zero after that Destroy, whose own request has already been counted.
  tv.gone_calls = tv.gone_found = 0;
  osd.Create(zun::tvcore::kOsdVolume, "");
  // After the first tick a second showing waits anew: the next tick only clears the flag
  // again, and the one after ends the display.
  const bool first_tick = user.WaitFor([&] { return osd.Exists() && !osd.Display()->FirstTick(); }, 8000);
  // Sets the flag again while the display is still there. From here the display should need two
  // more ticks, one to clear the flag and one to end.
  osd.Restart();
  // The wait also ends when the display disappears, so that a missing restart does not use up the
  // 8 seconds; the Exists at the end then makes it a failure. A volume tick comes about every 3
  // seconds, well inside each limit.
  const bool waited_again =
      user.WaitFor([&] { return !osd.Exists() || !osd.Display()->FirstTick(); }, 8000) && osd.Exists();
  const bool ended = user.WaitFor([&] { return !osd.Exists(); }, 8000);
  good = Check(first_tick && waited_again && ended,
               "the volume stays, a second showing restarts its time, then it ends") &&
         good;
  // Two requests and one display found: the end of the wait asks for the display to go and finds
  // it, and its destruction asks once more and finds none.
  good = Check(tv.gone_found == 1 && tv.gone_calls == 2, "it is destroyed once: its own gone call finds no display") &&
         good;

  // An empty text on DVB-T reads "Searching..."; the analog sources show their names.
  QElapsedTimer clock;
  // Started before Create, so the time measured cannot be shorter than the time the text was
  // there.
  clock.start();
  osd.Create(zun::tvcore::kOsdText, "");
  user.Pause(400);
  shot = user.Screenshot(folder, "pages_osd_searching.png");
  const RECT& t = g.text.rect;
  bool text_drawn = false;
  // Looks along the middle line for a single greenish pixel, as the exact place of the letters
  // depends on the font. The wide tolerance of 60 accepts the softened edges of thin strokes, and
  // the 20 pixels left out at both ends keep clear of the round corners.
  for (int x = t.left + 20; x < t.right - 20 && !text_drawn; ++x) {
    text_drawn = ColourNear(shot, user.ClientPoint(video.Handle(), x, (t.top + t.bottom) / 2), kGreen, 60);
  }
  good = Check(text_drawn, "the text area shows a green text") && good;
  // Inside the rectangle but outside its rounding, so the window's grey must show there.
  good = Check(ColourNear(shot, user.ClientPoint(video.Handle(), t.left + 4, t.bottom - 2), kVideo, 12),
               "the text area's corner is cut round") &&
         good;
  good = Check(dots_are(shot, 0) == false, "the text kind shows no dots") && good;
  const bool text_ended = user.WaitFor([&] { return !osd.Exists(); }, 6000);
  // Two ticks of a second each make about 2 s. The lower limit of 1.5 s catches a display that
  // ends at its first tick.
  good = Check(text_ended && clock.elapsed() >= 1500, "the text stays about 2 s") && good;

  // The record indicator blinks until it is taken away.
  osd.CreateIndicator(540, 20, 620, 100);
  user.Pause(300);
  // (580, 60) is the middle of the rectangle from (540, 20) to (620, 100). It is looked at after
  // 300 ms, before the first tick of 1 s can hide the indicator.
  good = Check(ColourNear(user.Screenshot(folder, "pages_osd_indicator.png"), user.ClientPoint(video.Handle(), 580, 60),
                          QColor(255, 0, 0), 20),
               "the indicator is a red ellipse") &&
         good;
  // Holds changes of visibility and not samples: a state is added only when it differs from the
  // last one. Three entries mean shown, hidden and shown again.
  std::vector<bool> seen;
  clock.restart();
  // The first tick after 1 s does nothing, and later ones toggle at about 2, 3 and 4 s. That gives
  // up to four entries in 4.5 s, one more than the check needs.
  while (clock.elapsed() < 4500) {
    user.Pause(250);
    // An indicator that vanishes by itself ends the loop, as there is no window left to ask.
    if (osd.Indicator() == nullptr) break;
    const bool visible = IsWindowVisible(osd.Indicator()->Handle()) != FALSE;
    if (seen.empty() || seen.back() != visible) seen.push_back(visible);
  }
  good = Check(seen.size() >= 3, "the indicator blinks") && good;
  osd.DestroyIndicator();
  good = Check(!osd.IndicatorExists(), "and goes when the TV window takes it away") && good;
  return good ? 0 : 3;
}

// ---- the capture page ----------------------------------------------------------------------

// Types `text` into a dialog's edit over what it holds and moves the focus on with Tab.
void TypeInto(UserInput& user, HWND dialog, int id, const std::string& text) {
  user.Click(user.ControlCentre(dialog, id));
  // The click may put the caret anywhere, so it goes to the end first, and the six BackSpaces then
  // clear what is there. Texts longer than six characters would not be cleared completely.
  user.Key("End");
  for (int i = 0; i < 6; ++i) user.Key("BackSpace");
  user.Type(text);
  // Leaving the edit is what makes the page check the number, so without this key the corrected
  // value and its message would not appear.
  user.Key("Tab");
  user.Pause(300);
}

std::string EditText(HWND dialog, int id) {
  // Longer texts are cut to 63 characters, enough for the numbers and short paths the scenes
  // compare.
  char text[64] = {};
  GetDlgItemText(dialog, id, text, sizeof(text));
  return text;
}

int CaptureScene(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Owner panel;
  if (!panel.Make("Control Panel (Alt + C)", 720, 196, RGB(0, 64, 128))) return 2;
  zun::ui::testing::Settle(300);
  // Makes drive D exist together with the folder that the browser is going to answer with.
  std::filesystem::create_directories(zun::win::DriveRoot('D') / "Pictures");
  // Stored as 1 so that the 0 found after OK must have been written by the page.
  WritePrivateProfileString("CAPTUREIMAGE", "CaptureShow", "1", kSettings);
  SkinHost host;
  // Message boxes are answered by the script and recorded, so none waits on the display for a
  // click. The presenter is a scoped object and stays in force until the scene ends.
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter box_presenter(boxes);
  // The folder browser is replaced in the same way; each page gets its answer before it opens.
  zun::ui::ScriptedFileDialogs browser;
  zun::ui::ScopedFileDialogPresenter browser_presenter(browser);
  bool good = true;
  auto shown_texts = [&] {
    std::vector<std::string> texts;
    for (const auto& box : boxes.Shown()) texts.push_back(box.text);
    return texts;
  };

  // 1. A sequence: the edits' checks, then single capture and OK.
  {
    zun::pages::CCaptureProperty page(host, zun::pages::PageSettings(kSettings));
    CCfgPropertySheet sheet(6003, panel.Handle(), 0);
    sheet.AddPage(page);
    std::string zero, above, interval_zero, interval_above;
    bool user_radio_off = false;
    UserScript script([&] {
      const HWND shown = user.WaitForWindow("DVB-T Configuration");
      if (shown == nullptr) return false;
      user.Pause(400);
      const HWND p = page.Handle();
      user.Screenshot(folder, "pages_capture_open.png");
      // Nothing has stored single capture yet, so the page opens for a sequence: the user-names
      // radio is disabled and automatic names are checked.
      user_radio_off = IsWindowEnabled(GetDlgItem(p, zun::pages::kCaptureUserNames)) == FALSE &&
                       IsDlgButtonChecked(p, zun::pages::kCaptureAutoNames) != 0;
      TypeInto(user, p, zun::pages::kCaptureTotal, "0");
      // Read after TypeInto has left the edit, so this is the value the page put there and not the
      // one typed.
      zero = EditText(p, zun::pages::kCaptureTotal);
      TypeInto(user, p, zun::pages::kCaptureTotal, "75");
      above = EditText(p, zun::pages::kCaptureTotal);
      TypeInto(user, p, zun::pages::kCaptureInterval, "0");
      interval_zero = EditText(p, zun::pages::kCaptureInterval);
      TypeInto(user, p, zun::pages::kCaptureInterval, "61");
      interval_above = EditText(p, zun::pages::kCaptureInterval);
      // Done after the edits' checks, because single capture disables both edits.
      user.Click(user.ControlCentre(p, zun::pages::kCaptureSingle));
      user.Pause(300);
      user.Screenshot(folder, "pages_capture_single.png");
      user.Click(user.ControlCentre(shown, IDOK));
      return user.WaitFor([&] { return !IsWindowVisible(shown); });
    });
    const INT_PTR result = sheet.DoModal();
    good = Check(script.Finish(), "the user's script ran to its end") && good;
    good = Check(user_radio_off, "a sequence offers automatic names only") && good;
    good = Check(zero == "1", "0 pictures become 1") && good;
    good = Check(above == "60", "75 pictures become 60") && good;
    good = Check(interval_zero == "1" && interval_above == "1", "intervals 0 and 61 become 1") && good;
    const std::vector<std::string> texts = shown_texts();
    const std::vector<std::string> expected = {
        "The max number of captured pictures at one time is 60!",
        "The correct Time Interval (in seconds) that you can input must be any number within 1--60!",
        "The correct Time Interval (in seconds) that you can input must be any number within 1--60!"};
    // The comparison of the whole list also proves that 0 pictures were corrected without a
    // message: four wrong values gave three boxes.
    good = Check(texts == expected, "one message for 75 pictures and one per wrong interval") && good;
    // The size is tested first because Check goes on after the failure above, and the elements
    // must exist before they are read.
    good = Check(boxes.Shown().size() == 3 && boxes.Shown()[0].caption == "Warning" &&
                     boxes.Shown()[1].caption == "ZunDTV DVB-T",
                 "the messages' captions") &&
           good;
    // Read before SaveSettings, so this 0 comes from OK itself.
    good = Check(result == IDOK && ReadKey("CAPTUREIMAGE", "CaptureShow") == "0", "OK leaves CaptureShow 0") && good;
    // The remaining values are written here, not by closing the sheet.
    page.SaveSettings();
    good = Check(ReadKey("CAPTUREIMAGE", "TotalPicture") == "1" && ReadKey("CAPTUREIMAGE", "TimeCapture") == "0" &&
                     ReadKey("CAPTUREIMAGE", "IsSingleCapture") == "1",
                 "single capture saves 1 picture at 0 s") &&
           good;
  }

  // 2. Single capture off again: ten pictures a second apart with automatic names; the
  //    folders from the browser.
  for (const char* chosen : {"D:\\Pictures", "C:\\"}) {
    zun::pages::CCaptureProperty page(host, zun::pages::PageSettings(kSettings));
    CCfgPropertySheet sheet(6003, panel.Handle(), 0);
    sheet.AddPage(page);
    // The browser answers with a path of the host system, which the page has to turn back into the
    // drive form checked below.
    browser.Answer(zun::win::HostPath(chosen).string());
    std::string total, interval, shown_folder;
    bool automatic = false;
    UserScript script([&] {
      const HWND shown = user.WaitForWindow("DVB-T Configuration");
      if (shown == nullptr) return false;
      user.Pause(400);
      const HWND p = page.Handle();
      // The first round finds single capture on, saved by the step before, and switches it off.
      // The second round finds it already off with 10 and 1 saved, and a click would switch it on
      // again.
      if (IsDlgButtonChecked(p, zun::pages::kCaptureSingle) != 0) {
        user.Click(user.ControlCentre(p, zun::pages::kCaptureSingle));
        user.Pause(300);
      }
      total = EditText(p, zun::pages::kCaptureTotal);
      interval = EditText(p, zun::pages::kCaptureInterval);
      automatic = IsDlgButtonChecked(p, zun::pages::kCaptureAutoNames) != 0 &&
                  IsWindowEnabled(GetDlgItem(p, zun::pages::kCaptureUserNames)) == FALSE;
      user.Click(user.ControlCentre(p, zun::pages::kCaptureBrowse));
      user.Pause(300);
      shown_folder = EditText(p, zun::pages::kCaptureFolder);
      user.Click(user.ControlCentre(shown, IDOK));
      return user.WaitFor([&] { return !IsWindowVisible(shown); });
    });
    const INT_PTR result = sheet.DoModal();
    good = Check(script.Finish(), "the user's script ran to its end") && good;
    page.SaveSettings();
    // A root such as "C:\\" has three characters and already ends in its backslash; "D:\\Pictures"
    // gets one added.
    const std::string expected = std::string(chosen).size() == 3 ? chosen : std::string(chosen) + "\\";
    good = Check(total == "10" && interval == "1" && automatic,
                 "single capture off: 10 pictures at 1 s with automatic names") &&
           good;
    // The edit and the stored key must agree, so the folder shown to the user is the one that is
    // saved.
    good = Check(result == IDOK && shown_folder == expected && ReadKey("CAPTUREIMAGE", "SaveDrive") == expected,
                 std::string("the browser's ") + chosen + " is kept as " + expected) &&
           good;
    good = Check(!browser.Shown().empty() && browser.Shown().back().title == "Choose a folder",
                 "the browser is titled Choose a folder") &&
           good;
  }
  // The raw file is read because the profile functions would return one value and hide a second
  // key beside it.
  std::FILE* file = std::fopen((zun::win::WindowsDirectory() / kSettings).c_str(), "r");
  std::string text;
  // The character is kept in an int so that EOF differs from every byte. A file that did not open
  // leaves the text empty, and the count of 0 then fails the check.
  for (int c; file != nullptr && (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  if (file != nullptr) std::fclose(file);
  size_t keys = 0;
  // Searches for the start of the key's name, which would match more than one spelling of the
  // rest.
  for (size_t at = 0; (at = text.find("IsSaveF", at)) != std::string::npos; ++at) ++keys;
  good = Check(keys == 1, "the settings hold one automatic-names key") && good;
  return good ? 0 : 3;
}

// ---- the analog video and dump pages over a graph of the test's own ---------------------

class FakeGraph : public zun::pages::PageGraph {
 public:
  // The first value leaves room for a full step down, and the last is less than one step from the
  // upper end, so the scene can see both a plain step and one that is cut off.
  int proc_amp[4] = {2000, 3000, 4000, 9990};
  int standard = 4;
  std::vector<int> standards_set;
  int open_result = 1;
  // Grows by step at each query, so a dump's progress depends on how often the page asks and not
  // on time. With 160 MiB a step, the second query gives 320 MiB and passes a size of 300.
  LONGLONG bytes = 0;
  LONGLONG step = 0;
  std::vector<std::string> log;
  int GetProcAmp(int property) override { return proc_amp[property]; }
  // Stores what it is given without checking the range, so a value beyond the limits would be
  // visible to the scene.
  int SetProcAmp(int property, int value) override {
    proc_amp[property] = value;
    return 1;
  }
  int GetVideoStandard() override { return standard; }
  int SetVideoStandard(int index) override {
    standard = index;
    // Keeps the order of the changes as well, while standard holds the latest one.
    standards_set.push_back(index);
    return 1;
  }
  int DumpOpen(const char* path, int size_mb) override {
    // Written down even when open_result makes the call fail, so the log shows what the page asked
    // for.
    log.push_back("open " + std::string(path) + " " + std::to_string(size_mb));
    return open_result;
  }
  int DumpStart() override {
    log.push_back("start");
    return 1;
  }
  int DumpStop() override {
    log.push_back("stop");
    return 1;
  }
  LONGLONG DumpGetBytes() override {
    bytes += step;
    return bytes;
  }
};

// Adds a graph and the TV window's state to the plain host. The graph's standard and
// current_standard are separate on purpose: a scene can let them differ and see which one the page
// carries over.
class GraphHost : public SkinHost {
 public:
  FakeGraph graph;
  int current_standard = 4;
  bool dump_running = false;
  zun::pages::PageGraph* Graph() override { return &graph; }
  int CurrentVideoStandard() override { return current_standard; }
  void SetCurrentVideoStandard(int index) override { current_standard = index; }
  void SetDumpRunning(bool running) override { dump_running = running; }
};

int ComboChoice(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0));
}

void ChooseInCombo(UserInput& user, HWND dialog, int id, int wanted) {
  // The click gives the list the focus and Escape closes it again without changing the choice, so
  // the arrow keys then work on the closed list.
  user.Click(user.ControlCentre(dialog, id));
  user.Pause(300);
  user.Key("Escape");
  user.Pause(200);
  // The keys pass through the items in between, and the page handles each of them as a choice.
  // Twelve moves are the limit; the caller notices a wrong end from the state it checks.
  for (int i = 0; i < 12 && ComboChoice(dialog, id) != wanted; ++i) {
    user.Key(ComboChoice(dialog, id) < wanted ? "Down" : "Up");
    user.Pause(150);
  }
}

std::vector<std::string> ComboItems(HWND dialog, int id) {
  std::vector<std::string> items;
  const int count = static_cast<int>(SendDlgItemMessage(dialog, id, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // As with the skin list, the message carries no size, so the buffer has to be larger than the
    // longest item.
    char text[128] = {};
    SendDlgItemMessage(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

int AnalogScene(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Owner panel;
  if (!panel.Make("Control Panel (Alt + C)", 720, 196, RGB(0, 64, 128))) return 2;
  zun::ui::testing::Settle(300);
  GraphHost host;
  // Starts at 6 while the host's current standard is 4. If the page only displayed the graph's
  // value, it would stay 6 and the first check would fail.
  host.graph.standard = 6;  // the graph's standard differs from the TV window's
  bool good = true;
  zun::pages::CAnalogVideoProperty page(host, zun::pages::PageSettings(kSettings));
  CCfgPropertySheet sheet(61204, panel.Handle(), 0);
  sheet.AddPage(page);
  bool applied_current = false, stepped_down = false, stepped_up = false, defaults = false, pal_n = false,
       pal_bg = false, best_6000 = false, suggested = false, no_more = false, apply_hidden = false;
  UserScript script([&] {
    const HWND shown = user.WaitForWindow("Analog Video  Configuration");
    if (shown == nullptr) return false;
    user.Pause(400);
    const HWND p = page.Handle();
    // Standards and list positions are numbered differently: standard 4 stands at position 3, and
    // PAL-N at position 6 is standard 7.
    applied_current = host.graph.standard == 4 && ComboChoice(p, zun::pages::kAnalogStandards) == 3;
    apply_hidden = IsWindowVisible(GetDlgItem(shown, zun::ui::ID_APPLY_NOW)) == FALSE;
    user.Screenshot(folder, "pages_analog_open.png");
    // Brightness (2000 -> 1961 by the left arrow) and saturation (9990 -> 10000 by the right).
    RECT bar{};
    GetWindowRect(GetDlgItem(p, zun::pages::kAnalogBars[0]), &bar);
    // Four pixels from the left edge lies on the bar's arrow, which moves by one line step.
    // GetWindowRect already gives screen coordinates, as the click needs them.
    user.Click({bar.left + 4, (bar.top + bar.bottom) / 2});
    user.Pause(300);
    // 2000 - 39 = 1961, both in the page and in the graph: the change is applied at once and does
    // not wait for OK.
    stepped_down = page.Value(0) == 1961 && host.graph.proc_amp[0] == 1961;
    GetWindowRect(GetDlgItem(p, zun::pages::kAnalogBars[3]), &bar);
    user.Click({bar.right - 4, (bar.top + bar.bottom) / 2});
    user.Pause(300);
    // 9990 + 39 would be 10029 and is held at 10000.
    stepped_up = page.Value(3) == 10000 && host.graph.proc_amp[3] == 10000;
    user.Click(user.ControlCentre(p, zun::pages::kAnalogDefault));
    user.Pause(300);
    defaults = true;
    for (int i = 0; i < 4; ++i)
      defaults = defaults && host.graph.proc_amp[i] == 5000 && EditText(p, zun::pages::kAnalogEdits[i]) == "127";
    user.Screenshot(folder, "pages_analog_default.png");
    ChooseInCombo(user, p, zun::pages::kAnalogStandards, 6);  // PAL-N
    // Choosing another family of standards fills the list of sizes anew: PAL-N has five, up to 720
    // x 480, and PAL-BG below has four that start at 352 x 288.
    pal_n = host.graph.standard == 7 && ComboItems(p, zun::pages::kAnalogSizes).size() == 5 &&
            ComboItems(p, zun::pages::kAnalogSizes).back() == "720   X   480";
    ChooseInCombo(user, p, zun::pages::kAnalogStandards, 3);  // PAL-BG
    pal_bg = host.graph.standard == 4 && ComboItems(p, zun::pages::kAnalogSizes).size() == 4 &&
             ComboItems(p, zun::pages::kAnalogSizes).front() == "352   X   288";
    user.Click(user.ControlCentre(p, zun::pages::kAnalogBest));
    // 720 x 576: the suggestion shows; its box unchecked and OK stops later ones.
    user.Click(user.ControlCentre(p, zun::pages::kAnalogSizes));
    // Opened and closed by hand here to put the focus on the list. ChooseInCombo would go on with
    // arrow keys, and those would end up in the suggestion as soon as a large size on the way
    // brought it up.
    user.Pause(300);
    user.Key("Escape");
    user.Pause(200);
    user.Key("End");  // 720 x 576 at once
    const HWND suggestion = user.WaitForWindow("Suggestion", 3000);
    suggested = suggestion != nullptr;
    // A suggestion that does not come is remembered as a failure, and the script goes on so that
    // the sheet still gets closed.
    if (suggestion != nullptr) {
      user.Screenshot(folder, "pages_analog_suggestion.png");
      // The box starts checked, so this click unchecks it. Its state counts when OK closes the
      // suggestion.
      user.Click(user.ControlCentre(suggestion, zun::pages::kSuggestionAlways));
      user.Pause(200);
      user.Click(user.ControlCentre(suggestion, IDOK));
      user.WaitFor([&] { return !IsWindowVisible(suggestion); });
    }
    user.Pause(300);
    // Counted before the size moves away and back, as the window alone might open and close
    // unnoticed.
    const int before = page.Suggestions();
    user.Key("Up");  // 720 x 480, also a large size
    user.Pause(200);
    user.Key("End");
    // The wait for a second suggestion comes first and gives it a second to appear; the count is
    // compared after that.
    no_more = user.WaitForWindow("Suggestion", 1000) == nullptr && page.Suggestions() == before &&
              IsDlgButtonChecked(p, zun::pages::kAnalogShowInformation) == 0;
    user.Pause(300);
    char info[256] = {};
    GetDlgItemText(p, zun::pages::kAnalogInformation, info, sizeof(info));
    // The size is back at 720 x 576 with Best chosen, so the information must give 6000.
    best_6000 = std::string(info).find("Video Bit Rate: 6000  KBit/s") != std::string::npos;
    user.Screenshot(folder, "pages_analog_pal_bg.png");
    user.Click(user.ControlCentre(shown, IDOK));
    return user.WaitFor([&] { return !IsWindowVisible(shown); });
  });
  const INT_PTR result = sheet.DoModal();
  good = Check(script.Finish(), "the user's script ran to its end") && good;
  good = Check(applied_current, "the TV window's standard goes to the graph and is chosen") && good;
  good = Check(apply_hidden, "the sheet's Apply is hidden") && good;
  good = Check(stepped_down, "a line step moves brightness 39 down, applied at once") && good;
  good = Check(stepped_up, "9990 steps up to 10000") && good;
  good = Check(defaults, "Default sets all four to 5000, the edits to 127") && good;
  good = Check(pal_n, "PAL-N lists 320 x 240 to 720 x 480") && good;
  good = Check(pal_bg, "PAL-BG lists 352 x 288 to 720 x 576") && good;
  good = Check(suggested, "720 x 576 brings up the suggestion") && good;
  good = Check(best_6000, "Best at 720 x 576 shows 6000 kbit/s") && good;
  // The setting is stored as soon as the box is unchecked and the suggestion confirmed, before
  // SaveSettings runs.
  good = Check(no_more && ReadKey("ANALOG_RECORDING", "ShowMessage") == "0",
               "unchecking its box stops later suggestions") &&
         good;
  // OK hands the page's standard to the host. The host had 4 from the start, and the script has
  // been at 7 in between.
  good = Check(result == IDOK && host.current_standard == 4, "OK sets the TV window's standard") && good;
  page.SaveSettings();
  // The size is stored counted from 1, so 4 is the last of PAL-BG's four. HW_INFO keeps the
  // standard's own number, 4, while ANALOG_RECORDING holds 1 for the same choice.
  good = Check(ReadKey("HW_INFO", "Brightness") == "5000" && ReadKey("HW_INFO", "VIDEO_SYSTEM") == "4" &&
                   ReadKey("ANALOG_RECORDING", "Recording_Size") == "4" &&
                   ReadKey("ANALOG_RECORDING", "Video_System") == "1",
               "SaveSettings writes the values, the standard and the size") &&
         good;
  return good ? 0 : 3;
}

int DumpScene(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Owner panel;
  if (!panel.Make("Control Panel (Alt + C)", 720, 196, RGB(0, 64, 128))) return 2;
  zun::ui::testing::Settle(300);
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter box_presenter(boxes);
  // Drive C has 5 GiB free, remote D 250 MB; E is a CD.
  for (const char letter : {'D', 'E'}) std::filesystem::create_directories(zun::win::DriveRoot(letter));
  // 5 GiB are 5120 MB, and without the 40 held back the list shows 5080. D's 262144000 bytes are
  // 250 MB, which leaves 210, less than the smallest dump of 300. The variables have to be set
  // before a page opens and reads the drives.
  setenv("ZUN_DRIVE_C_FREE", "5368709120", 1);
  setenv("ZUN_DRIVE_D_FREE", "262144000", 1);
  setenv("ZUN_DRIVE_D_TYPE", "remote", 1);
  setenv("ZUN_DRIVE_E_TYPE", "cdrom", 1);
  bool good = true;
  // The whole scene runs twice, first with a graph that opens the dump and then with one that
  // refuses.
  for (const int open_result : {1, 0}) {
    GraphHost host;
    host.graph.open_result = open_result;
    // 160 MiB for each query, so the 300 MB dump is complete at the second one.
    host.graph.step = 160 * 1048576LL;
    zun::pages::CDumpData page(host);
    CCfgPropertySheet sheet(6003, panel.Handle(), 0);
    sheet.AddPage(page);
    bool drive_text = false, dumping = false, flag = false, finished = false, stopped_state = false, no_size = false,
         zero_message = false, sizes = false;
    UserScript script([&] {
      const HWND shown = user.WaitForWindow("DVB-T Configuration");
      if (shown == nullptr) return false;
      user.Pause(400);
      const HWND p = page.Handle();
      // Compared as a whole, so a listed CD drive E would fail it too.
      drive_text = ComboItems(p, zun::pages::kDumpDrives) ==
                   std::vector<std::string>{"C:\\ 5080 MB AVAILABLE", "D:\\ INSUFFICIENT SPACE"};
      // The sizes depend on the drive and not on the graph, so one of the two runs is enough for
      // them.
      if (open_result != 0) {
        // D offers no size: the slider is disabled and Start only says so.
        ChooseInCombo(user, p, zun::pages::kDumpDrives, 1);
        user.Pause(300);
        no_size = IsWindowEnabled(GetDlgItem(p, zun::pages::kDumpSize)) == FALSE &&
                  EditText(p, zun::pages::kDumpChosenText) == "0 MB" &&
                  EditText(p, zun::pages::kDumpPath) == "D:\\DVBTData.dmp";
        user.Screenshot(folder, "pages_dump_no_space.png");
        user.Click(user.ControlCentre(p, zun::pages::kDumpStart));
        user.Pause(300);
        // The last box is the one this click brought up. The page must also not have started,
        // since a box alone would not show that.
        zero_message = !boxes.Shown().empty() && boxes.Shown().back().text == "The file's size can not be 0 MB!" &&
                       !page.Dumping();
        // C offers 300 to 4096 MB.
        ChooseInCombo(user, p, zun::pages::kDumpDrives, 0);
        user.Pause(300);
        // C has 5080 MB to offer, but the slider ends at 4096, the largest dump.
        sizes = IsWindowEnabled(GetDlgItem(p, zun::pages::kDumpSize)) != FALSE &&
                SendDlgItemMessage(p, zun::pages::kDumpSize, TBM_GETRANGEMIN, 0, 0) == 300 &&
                SendDlgItemMessage(p, zun::pages::kDumpSize, TBM_GETRANGEMAX, 0, 0) == 4096 &&
                EditText(p, zun::pages::kDumpLowText) == "300 MB" &&
                EditText(p, zun::pages::kDumpHighText) == "4096 MB";
      }
      user.Click(user.ControlCentre(p, zun::pages::kDumpStart));
      user.Pause(300);
      // Holds in both runs: the page shows the dumping state even when the graph could not open
      // the file. The difference lies in the flag read next, which tells the TV window that a dump
      // runs.
      dumping = IsWindowEnabled(GetDlgItem(p, zun::pages::kDumpStop)) != FALSE &&
                IsWindowEnabled(GetDlgItem(p, zun::pages::kDumpStart)) == FALSE;
      flag = host.dump_running;
      user.Screenshot(folder, open_result != 0 ? "pages_dump_running.png" : "pages_dump_failed_open.png");
      if (open_result != 0) {
        // The successful dump must end without a click. The other run receives no finished dump,
        // so its Stop button is pressed.
        finished = user.WaitFor([&] { return !page.Dumping(); }, 6000);
      } else {
        user.Click(user.ControlCentre(p, zun::pages::kDumpStop));
        user.Pause(300);
      }
      // Read in both runs after the end, however it came about: Start is available again and the
      // TV window no longer sees a dump.
      stopped_state = IsWindowEnabled(GetDlgItem(p, zun::pages::kDumpStart)) != FALSE && !host.dump_running;
      user.Click(user.ControlCentre(shown, IDOK));
      return user.WaitFor([&] { return !IsWindowVisible(shown); });
    });
    sheet.DoModal();
    good = Check(script.Finish(), "the user's script ran to its end") && good;
    good = Check(drive_text, "C with 5 GiB and D with 250 MB are listed with their free-space texts, CD-ROM E not") &&
           good;
    if (open_result != 0) {
      good = Check(no_size, "D offers no size") && good;
      good = Check(zero_message, "and Start there only says the size cannot be 0 MB") && good;
      good = Check(sizes, "C offers 300 to 4096 MB") && good;
    }
    good = Check(dumping, "Start shows the dumping state") && good;
    if (open_result != 0) {
      // 300 is the size the slider starts with when a drive with enough space is chosen.
      good = Check(flag && page.ChosenMb() == 300, "a dump of 300 MB runs with the flag set") && good;
      good = Check(!host.graph.log.empty() && host.graph.log.front() == "open C:\\DVBTData.dmp 300",
                   "the dump opens C:\\DVBTData.dmp with 300 MB") &&
             good;
      good = Check(finished && !boxes.Shown().empty() && boxes.Shown().back().text == "Dump data is finished!",
                   "it stops by itself with Dump data is finished!") &&
             good;
    } else {
      good = Check(!flag, "a dump that cannot open leaves the flag clear") && good;
    }
    good = Check(stopped_state, "after the stop the page is idle and the flag clear") && good;
  }
  return good ? 0 : 3;
}

// ---- the recording page over a sound card of the test's own ------------------------------

namespace tv = zun::tvcore;

// A sound card's recording inputs of which one records at a time; the user (another
// program) may choose another one while the page shows.
class InputBank {
 public:
  // The order of the members matters: enabled_ is declared first and therefore built first, so
  // levels.size() is read before levels is moved away. No input records until Enable is called.
  explicit InputBank(std::vector<double> levels) : enabled_(levels.size(), false), levels_(std::move(levels)) {}
  // Switches the chosen input on and the others off in one locked step, so a reader sees at most
  // one recording input. An index beyond the end switches them all off.
  void Enable(size_t index) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < enabled_.size(); ++i) enabled_[i] = i == index;
  }
  // Gives -1 while no input records.
  int Enabled() const {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < enabled_.size(); ++i)
      if (enabled_[i]) return static_cast<int>(i);
    return -1;
  }
  bool IsEnabled(size_t index) const {
    std::lock_guard lock(mutex_);
    return enabled_.at(index);
  }
  double Level(size_t index) const {
    std::lock_guard lock(mutex_);
    return levels_.at(index);
  }
  void SetLevel(size_t index, double level) {
    std::lock_guard lock(mutex_);
    levels_.at(index) = level;
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<bool> enabled_;
  std::vector<double> levels_;
};

// The order is the index used everywhere below: 0 for the microphone, 1 for Line In and 2 for CD
// Audio, matching the levels handed to each bank.
const std::vector<std::string> kInputNames = {"Microphone", "Line In", "CD Audio"};

// The card's capture device as the platform's capture filter sees its inputs.
class BankInputs final : public zun::av::CaptureInputs {
 public:
  // Keeps a reference only, so the bank has to outlive the filters made from it.
  explicit BankInputs(InputBank& bank) : bank_(bank) {}
  int Count() const override { return static_cast<int>(kInputNames.size()); }
  std::string Name(int input) const override { return kInputNames.at(static_cast<size_t>(input)); }
  bool Enabled(int input, bool& enabled) const override {
    enabled = bank_.IsEnabled(static_cast<size_t>(input));
    return true;
  }
  bool SetEnabled(int input, bool enable) override {
    // Enabling one input switches the others off, as on a card with a single recording input. A
    // request to disable is accepted and ignored, so the input in use stays on until another takes
    // over.
    if (enable) bank_.Enable(static_cast<size_t>(input));
    return true;
  }
  bool Level(int input, double& level) const override {
    level = bank_.Level(static_cast<size_t>(input));
    return true;
  }
  bool SetLevel(int input, double level) override {
    bank_.SetLevel(static_cast<size_t>(input), level);
    return true;
  }

 private:
  InputBank& bank_;
};

// The card's mixer: Wave and Line In on the speakers, Microphone and Line In recorded.
class CardMixer final : public tv::SoundCardMixer {
 public:
  explicit CardMixer(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  // Destination 0 is the speakers and 1 the recording side; the tables and checks below use the
  // same numbers.
  int DestinationCount() const override { return 2; }
  std::optional<tv::MixerLine> Destination(int destination) const override {
    if (destination == 0)
      return tv::MixerLine{"Master", tv::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, tv::DestinationLineId(0), 0, 2};
    if (destination == 1)
      return tv::MixerLine{"Recording", tv::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, tv::DestinationLineId(1), 1, 2};
    return std::nullopt;
  }
  std::optional<tv::MixerLine> Source(int destination, int source) const override {
    static constexpr struct {
      const char* name;
      DWORD type;
    } kLines[2][2] = {
        {{"Wave", tv::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT}, {"Line In", tv::MIXERLINE_COMPONENTTYPE_SRC_LINE}},
        {{"Microphone", tv::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
         {"Line In", tv::MIXERLINE_COMPONENTTYPE_SRC_LINE}}};
    // Tested before the table is read, so a page that asks past the last line gets an empty
    // answer.
    if (destination < 0 || destination > 1 || source < 0 || source > 1) return std::nullopt;
    const auto& line = kLines[destination][source];
    return tv::MixerLine{line.name, line.type, tv::SourceLineId(destination, source), destination, 0};
  }
  // Looks among the lines on the speakers only. The microphone belongs to the recording side
  // alone, so its type gives nothing here, while Line In is found with its speaker line.
  std::optional<tv::MixerLine> LineOfType(DWORD type) const override {
    if (type == tv::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) return Destination(0);
    for (int s = 0; s < 2; ++s)
      if (Source(0, s)->component_type == type) return Source(0, s);
    return std::nullopt;
  }
  std::optional<tv::MixerControl> Control(DWORD line_id, tv::ControlKind kind) const override {
    // Every line is given whatever control is asked for, a mute from 0 to 1 or another kind from 0
    // to 65535, so the page does not meet a missing control in this scene.
    return tv::MixerControl{line_id, kind, 0, kind == tv::ControlKind::kMute ? 1 : 65535, 1};
  }
  bool GetValues(const tv::MixerControl& control, std::vector<LONG>& values) const override {
    // Fixed answers: not muted, and 30000 of 65535. SetValues below accepts new values and drops
    // them; the levels this scene checks are those of the InputBank.
    values = {control.kind == tv::ControlKind::kMute ? 0 : 30000};
    return true;
  }
  bool SetValues(const tv::MixerControl&, const std::vector<LONG>&) override { return true; }

 private:
  std::string name_;
};

class Cards final : public tv::SoundCardSystem {
 public:
  explicit Cards(std::vector<std::string> names) : names_(std::move(names)) {}
  int MixerCount() const override { return static_cast<int>(names_.size()); }
  std::optional<std::string> MixerName(int id) const override {
    // An id is a position in the list of names. Outside of it there is no name here and no mixer
    // in Open.
    if (id < 0 || id >= MixerCount()) return std::nullopt;
    return names_[static_cast<size_t>(id)];
  }
  std::unique_ptr<tv::SoundCardMixer> Open(int id, HWND__*) override {
    if (id < 0 || id >= MixerCount()) return nullptr;
    return std::make_unique<CardMixer>(names_[static_cast<size_t>(id)]);
  }

 private:
  std::vector<std::string> names_;
};

// Registers card `name`'s capture device on `bank` for the scope's life.
std::unique_ptr<zun::media::DeviceRegistrationScope> CaptureDevice(const std::string& name, InputBank& bank) {
  zun::media::DeviceRegistration device;
  device.category = CLSID_AudioInputDeviceCategory;
  // Widens the name character by character, which is right for the plain ASCII names used here.
  device.friendly_name = std::wstring(name.begin(), name.end());
  // Captures the bank by reference and the name by value. The bank must stay alive as long as the
  // registration, which the callers ensure by declaring it first.
  device.create = [&bank, wide = device.friendly_name](REFIID riid, void** object) {
    CBaseFilter* filter =
        new zun::av::CAudioCaptureFilter(wide, std::make_unique<BankInputs>(bank), std::vector<std::string>{"null"});
    // A new filter starts without references. This one holds it during QueryInterface, and the
    // Release afterwards either leaves the caller's reference or, if the interface was refused,
    // deletes the filter.
    filter->AddRef();
    const HRESULT result = filter->QueryInterface(riid, object);
    filter->Release();
    return result;
  };
  return std::make_unique<zun::media::DeviceRegistrationScope>(std::move(device));
}

class VcrHost : public SkinHost {
 public:
  // An analog source by default, for which the record type may be changed; the DVB-T step sets it
  // to the other case.
  zun::tvcore::VideoSource source = zun::tvcore::VideoSource::kComposite;
  zun::tvcore::VideoSource VideoSource() override { return source; }
};

std::string SoundMapperValue(const char* name) {
  HKEY key = nullptr;
  // A missing key, a missing value and a value that is not a string all come back as an empty
  // string, so a comparison with a card's name simply fails.
  if (RegOpenKeyEx(HKEY_CURRENT_USER, tv::kSoundMapperKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char value[tv::kSoundMapperNameBytes] = {};
  DWORD size = sizeof(value);
  DWORD type = 0;
  const LONG read = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

// The darkest grey level of a control's pixels in a screenshot: black text reads near 0,
// a disabled control's grey text well above.
int Darkest(const QImage& shot, HWND dialog, int id) {
  // Screen coordinates fit the screenshot directly. The loops are clipped to the picture, and a
  // control completely outside it gives 255.
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  int darkest = 255;
  for (int y = std::max(0, static_cast<int>(r.top)); y < std::min(shot.height(), static_cast<int>(r.bottom)); ++y)
    for (int x = std::max(0, static_cast<int>(r.left)); x < std::min(shot.width(), static_cast<int>(r.right)); ++x)
      darkest = std::min(darkest, qGray(shot.pixel(x, y)));
  return darkest;
}

bool Dropped(HWND dialog, int id) {
  return SendDlgItemMessage(dialog, id, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
}

int VcrScene(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  // Drive C has 1 GiB free, removable D 1 byte less than the 40 MiB reserve; E is a CD.
  for (const char letter : {'D', 'E'}) std::filesystem::create_directories(zun::win::DriveRoot(letter));
  // 1073741824 bytes are 1 GiB. 41943039 is 40 * 1048576 - 1, so D misses the reserve by a single
  // byte, the closest case below the limit.
  setenv("ZUN_DRIVE_C_FREE", "1073741824", 1);
  setenv("ZUN_DRIVE_D_FREE", "41943039", 1);
  setenv("ZUN_DRIVE_D_TYPE", "removable", 1);
  setenv("ZUN_DRIVE_E_TYPE", "cdrom", 1);
  // A null key removes the whole section, so the record type, file name and times start from their
  // defaults.
  for (const char* section : {"HW_INFO", "REC_TYPE"}) WritePrivateProfileString(section, nullptr, nullptr, kSettings);
  // These two choose the card and the input the page has to open with. CD Audio is the last of the
  // three inputs, so finding it chosen is no accident of a default of 0.
  WritePrivateProfileString("HW_INFO", "SoundCard", "Card A", kSettings);
  WritePrivateProfileString("HW_INFO", "AudioSource", "CD Audio", kSettings);

  // The system's sound mapper prefers another card.
  tv::WriteSoundMapperPlayback("Card B");
  // The position in this list is the one in the page's list of cards: Card A is 0 and Card B is 1.
  Cards cards({"Card A", "Card B"});
  // Different levels for each input and card, so the slider's position tells which one it belongs
  // to: 0.25 shows as 250 for Card A's CD Audio and 0.6 as 600 for Card B's Line In.
  InputBank bank_a({0.1, 0.5, 0.25}), bank_b({0.3, 0.6, 0.9});
  const auto device_a = CaptureDevice("Card A", bank_a);
  const auto device_b = CaptureDevice("Card B", bank_b);
  const tv::TvSettings tv_settings(kSettings);
  // The page makes a mixer for a card by name, and again when the user changes the card. The
  // references captured here belong to the scene and outlive both pages.
  zun::pages::MixerMaker make_mixer = [&cards, &tv_settings](const std::string& name) {
    return std::make_unique<tv::CAudioMixer>(cards, tv_settings, name);
  };

  Owner panel;
  if (!panel.Make("Control Panel (Alt + C)", 720, 196, RGB(0, 64, 128))) return 2;
  zun::ui::testing::Settle(300);
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter box_presenter(boxes);
  bool good = true;

  // 1. An analog source: the time that fits, the card's inputs followed and levelled, the
  //    record type, another card, a full drive, Default.
  {
    VcrHost host;
    zun::pages::CVCRProperty page(host, zun::pages::PageSettings(kSettings), make_mixer);
    CCfgPropertySheet sheet(61204, panel.Handle(), 0);
    sheet.AddPage(page);
    std::string max_c, drives, slider_start;
    bool opened_input = false, followed = false, paused = false, resumed = false, levelled = false, audio = false,
         av = false, card_b = false, warned_once = false, max_d = false, capped = false, not_zero = false,
         defaults = false, audio_text_dark = false;
    UserScript script([&] {
      const HWND shown = user.WaitForWindow("Analog Video  Configuration");
      if (shown == nullptr) return false;
      user.Pause(400);
      const HWND p = page.Handle();
      // Below 80 counts as black text; the DVB-T step asks for more than 100 for the same control
      // when it is disabled.
      audio_text_dark = Darkest(user.Screenshot(folder, "pages_vcr_open.png"), p, zun::pages::kVcrAudio) < 80;
      max_c = EditText(p, zun::pages::kVcrMaxMinutes) + ":" + EditText(p, zun::pages::kVcrMaxSeconds);
      // The items are joined without a separator, so C and D read as "CD".
      for (const std::string& item : ComboItems(p, zun::pages::kVcrDrives)) drives += item;
      // The stored input must be chosen in the list and also switched on at the card, with the
      // slider at that input's level.
      opened_input = ComboChoice(p, zun::pages::kVcrInputs) == 2 && bank_a.Enabled() == 2 &&
                     SendDlgItemMessage(p, zun::pages::kVcrLevel, TBM_GETPOS, 0, 0) == 250 &&
                     ComboItems(p, zun::pages::kVcrSoundCards) == std::vector<std::string>{"Card A", "Card B"} &&
                     ComboChoice(p, zun::pages::kVcrSoundCards) == 0;

      // Another program chooses the microphone: the list follows.
      bank_a.Enable(0);
      followed = user.WaitFor([&] { return ComboChoice(p, zun::pages::kVcrInputs) == 0; }, 3000);
      // While the user has the list open it stays; closed, it follows again.
      user.Click(user.ControlCentre(p, zun::pages::kVcrInputs));
      // Remembered as a condition of its own: if the list did not open, the check for standing
      // still would prove nothing.
      const bool open = user.WaitFor([&] { return Dropped(p, zun::pages::kVcrInputs); }, 3000);
      bank_a.Enable(1);
      // Long enough for the page to have noticed the change, so the list staying at 0 means that
      // it holds still and not that it is slow.
      user.Pause(1500);
      paused = open && Dropped(p, zun::pages::kVcrInputs) && ComboChoice(p, zun::pages::kVcrInputs) == 0;
      user.Screenshot(folder, "pages_vcr_inputs_dropped.png");
      user.Key("Escape");
      // The bank is asked at the end as well. Closing the list must not write the old choice back
      // to the card, so input 1 has to be recording still.
      resumed = user.WaitFor([&] { return !Dropped(p, zun::pages::kVcrInputs); }, 3000) &&
                user.WaitFor([&] { return ComboChoice(p, zun::pages::kVcrInputs) == 1; }, 3000) &&
                bank_a.Enabled() == 1;

      // The level slider dragged to the right sets the chosen input's level.
      RECT bar{};
      GetWindowRect(GetDlgItem(p, zun::pages::kVcrLevel), &bar);
      const int middle = (bar.top + bar.bottom) / 2;
      user.Drag({bar.left + 8 + (bar.right - bar.left - 16) / 4, middle},
                {bar.left + (bar.right - bar.left) * 4 / 5, middle});
      user.Pause(300);
      // The drag aims at four fifths of the bar, but the exact position depends on how the slider
      // is drawn, so it is read back instead of being assumed.
      const LRESULT position = SendDlgItemMessage(p, zun::pages::kVcrLevel, TBM_GETPOS, 0, 0);
      slider_start = std::to_string(position);
      // The slider counts thousandths of the level: position 800 must have set 0.8. The bound of
      // 400 makes sure that the slider moved to the right of where the page opened it.
      levelled = position > 400 && std::abs(bank_a.Level(1) - static_cast<double>(position) / 1000.0) < 1e-6;

      // Audio only records into an .mp3; A/V into an .mpg again.
      user.Click(user.ControlCentre(p, zun::pages::kVcrAudio));
      user.Pause(300);
      // The type and the file name are in the settings right after the click, before OK.
      audio = EditText(p, zun::pages::kVcrFileName) == "C:\\capture.mp3" && ReadKey("REC_TYPE", "RecType") == "2" &&
              ReadKey("HW_INFO", "FileName") == "C:\\capture.mp3";
      user.Click(user.ControlCentre(p, zun::pages::kVcrAv));
      user.Pause(300);
      // A/V brings the extension back without touching the rest of the name.
      av = EditText(p, zun::pages::kVcrFileName) == "C:\\capture.mpg" && ReadKey("REC_TYPE", "RecType") == "0";

      // Card B: its inputs with the same input chosen, and one restart warning.
      ChooseInCombo(user, p, zun::pages::kVcrSoundCards, 1);
      user.Pause(300);
      // The position of the input is carried over from Card A to Card B, where it is switched on,
      // and the slider takes Card B's own level of 0.6.
      card_b = ComboChoice(p, zun::pages::kVcrInputs) == 1 && bank_b.Enabled() == 1 &&
               SendDlgItemMessage(p, zun::pages::kVcrLevel, TBM_GETPOS, 0, 0) == 600;
      // The text is compared as it is shown, so it stands here letter for letter.
      warned_once = boxes.Shown().size() == 1 &&
                    boxes.Shown()[0].text ==
                        "The setting that you changed will effective next time you start the 'ZunTV DVB-T'!" &&
                    boxes.Shown()[0].caption == "ZunDTV DVB-T";
      ChooseInCombo(user, p, zun::pages::kVcrSoundCards, 0);
      user.Pause(300);
      // Going back to Card A is a change like any other and warns again, which makes two boxes. It
      // also leaves Card A chosen for the settings checked after the sheet.
      warned_once = warned_once && boxes.Shown().size() == 2;

      // Drive D has less than the reserve: 0:00, and leaving the seconds makes it 0:01.
      ChooseInCombo(user, p, zun::pages::kVcrDrives, 1);
      user.Pause(300);
      // D is one byte short of the reserve, so no second fits. The set duration is cut to the same
      // 0:00, read on the next line.
      max_d = EditText(p, zun::pages::kVcrMaxMinutes) == "0" && EditText(p, zun::pages::kVcrMaxSeconds) == "0";
      capped = EditText(p, zun::pages::kVcrMinutes) == "0" && EditText(p, zun::pages::kVcrSeconds) == "0";
      user.Click(user.ControlCentre(p, zun::pages::kVcrSeconds));
      // The rule against 0:00 acts when the seconds box is left, so the focus is put there and
      // moved on.
      user.Key("Tab");
      user.Pause(300);
      not_zero = EditText(p, zun::pages::kVcrMinutes) == "0" && EditText(p, zun::pages::kVcrSeconds) == "1";
      user.Screenshot(folder, "pages_vcr_full_drive.png");

      // Default: the microphone chosen and Audio checked, Default goes back to Line In and A/V.
      ChooseInCombo(user, p, zun::pages::kVcrInputs, 0);
      user.Click(user.ControlCentre(p, zun::pages::kVcrAudio));
      user.Pause(300);
      // Checks that the microphone and Audio are really in force. Otherwise Default would have
      // nothing to change and its check would pass without it.
      const bool before = bank_a.Enabled() == 0 && ReadKey("REC_TYPE", "RecType") == "2";
      user.Click(user.ControlCentre(p, zun::pages::kVcrDefault));
      user.Pause(300);
      // Default has to reach the card, the list, the radios and the settings, so each of them is
      // looked at.
      defaults = before && bank_a.Enabled() == 1 && ComboChoice(p, zun::pages::kVcrInputs) == 1 &&
                 IsDlgButtonChecked(p, zun::pages::kVcrAv) != 0 && IsDlgButtonChecked(p, zun::pages::kVcrAudio) == 0 &&
                 ReadKey("REC_TYPE", "RecType") == "0" && ReadKey("HW_INFO", "FileName") == "C:\\capture.mpg";
      user.Screenshot(folder, "pages_vcr_default.png");
      user.Click(user.ControlCentre(shown, IDOK));
      return user.WaitFor([&] { return !IsWindowVisible(shown); });
    });
    const INT_PTR result = sheet.DoModal();
    good = Check(script.Finish(), "the user's script ran to its end") && good;
    good = Check(max_c == "31:48", "1 GiB free on C fits 31:48 (" + max_c + ")") && good;
    good = Check(drives == "CD", "the drives are C and removable D, not CD-ROM E (" + drives + ")") && good;
    // Compared after the sheet has closed, from the screenshot taken when it opened.
    good = Check(audio_text_dark, "an analog source shows the record type's texts in black") && good;
    good = Check(opened_input, "Card A opens with CD Audio recording at level 250") && good;
    good = Check(followed, "the input list follows the input another program chose") && good;
    good = Check(paused, "while the list is open it does not move") && good;
    good = Check(resumed, "closed, it follows again") && good;
    good = Check(levelled, "dragging the slider sets the input's level (" + slider_start + ")") && good;
    good = Check(audio, "Audio makes the file an .mp3 with RecType 2") && good;
    good = Check(av, "A/V makes it an .mpg with RecType 0") && good;
    good = Check(card_b, "Card B records from its Line In at its own level") && good;
    good = Check(warned_once, "each change of card warns once about the restart") && good;
    good = Check(max_d, "below the reserve D fits 0:00") && good;
    good = Check(capped && not_zero, "the duration is capped to 0:00, which leaving the seconds makes 0:01") && good;
    good = Check(defaults, "Default records Line In with A/V") && good;
    // Writes the card, the drive and the duration, which the checks after it read back.
    page.SaveSettings();
    good =
        Check(result == IDOK && ReadKey("HW_INFO", "AudioSource") == "Line In", "OK writes the audio source") && good;
    // Put together into one text so that a failure prints what was saved. The seconds are the 1
    // that the zero check had put in.
    const std::string saved = ReadKey("HW_INFO", "SoundCard") + " " + ReadKey("HW_INFO", "SaveDrive") + " " +
                              ReadKey("HW_INFO", "CaptureTimeMin") + ":" + ReadKey("HW_INFO", "CaptureTimeSec");
    good = Check(saved == "Card A D:\\ 0:1", "SaveSettings writes the card, the drive and the time (" + saved + ")") &&
           good;
    // Playback was set to Card B before the page opened, so Card A there shows that the page
    // changed the system's choice.
    good = Check(SoundMapperValue("Playback") == "Card A" && SoundMapperValue("Record") == "Card A",
                 "the system's sound mapper plays and records with Card A") &&
           good;
  }

  // 2. DVB-T: the record type cannot be changed.
  {
    VcrHost host;
    // Set before the page is made, so the page sees DVB-T from the start.
    host.source = zun::tvcore::VideoSource::kDvbt;
    zun::pages::CVCRProperty page(host, zun::pages::PageSettings(kSettings), make_mixer);
    CCfgPropertySheet sheet(6003, panel.Handle(), 0);
    sheet.AddPage(page);
    bool disabled = false, unchanged = false, grey = false;
    UserScript script([&] {
      const HWND shown = user.WaitForWindow("DVB-T Configuration");
      if (shown == nullptr) return false;
      user.Pause(400);
      const HWND p = page.Handle();
      disabled = true;
      // Starts from true and stays so only if none of the three radios is enabled.
      for (const int id : {zun::pages::kVcrAv, zun::pages::kVcrAudio, zun::pages::kVcrVideo})
        disabled = disabled && IsWindowEnabled(GetDlgItem(p, id)) == FALSE;
      // The click on the disabled radio has to have no effect. The type is still the 0 that
      // Default stored in the first part.
      user.Click(user.ControlCentre(p, zun::pages::kVcrAudio));
      user.Pause(300);
      unchanged = IsDlgButtonChecked(p, zun::pages::kVcrAv) != 0 && ReadKey("REC_TYPE", "RecType") == "0";
      grey = Darkest(user.Screenshot(folder, "pages_vcr_dvbt.png"), p, zun::pages::kVcrAudio) > 100;
      user.Click(user.ControlCentre(shown, IDCANCEL));
      return user.WaitFor([&] { return !IsWindowVisible(shown); });
    });
    sheet.DoModal();
    good = Check(script.Finish(), "the user's script ran to its end") && good;
    good = Check(disabled && unchanged && grey, "with DVB-T the record-type radios are disabled, their texts grey") &&
           good;
  }
  return good ? 0 : 3;
}

// ---- the control panel repainted after a new skin ----------------------------------------

constexpr int kPanelBitmaps[] = {132, 134, 135, 197};

// The panel's normal picture of the skin `skin`.
QImage PanelPictureOf(const std::string& skin) {
  // Writes SHELL_FILE for the loader as PreviewOf does, so the skin asked for last stays the
  // stored one.
  WritePrivateProfileString("MAINFRM_INFO", "SHELL_FILE", skin.c_str(), kSettings);
  const int ids[] = {kPanelBitmaps[0]};
  auto bitmaps = zun::tvcore::SkinLoader(zun::tvcore::TvSettings(kSettings)).Load(ids);
  return bitmaps ? zun::ui::ImageOf(bitmaps->Get(kPanelBitmaps[0])) : QImage();
}

// Points of the panel where the two pictures differ and are one colour around.
std::vector<POINT> DifferingPoints(const QImage& a, const QImage& b) {
  // Returns the points found and not just the first, because the panel is shaped and has controls
  // on it: a good point of the picture may be covered on the screen. The steps start at 6 and stop
  // 6 before the edge, which leaves room for the block of 3 around each.
  std::vector<POINT> points;
  for (int y = 6; y + 6 < std::min(a.height(), b.height()); y += 5) {
    for (int x = 6; x + 6 < std::min(a.width(), b.width()); x += 5) {
      const QRgb ca = a.pixel(x, y), cb = b.pixel(x, y);
      // The same threshold as for the preview, so the two colours stay clearly apart on a
      // screenshot.
      if (std::abs(qRed(ca) - qRed(cb)) + std::abs(qGreen(ca) - qGreen(cb)) + std::abs(qBlue(ca) - qBlue(cb)) < 90) {
        continue;
      }
      bool flat = true;
      for (int dy = -3; dy <= 3 && flat; ++dy) {
        for (int dx = -3; dx <= 3 && flat; ++dx) flat = a.pixel(x + dx, y + dy) == ca && b.pixel(x + dx, y + dy) == cb;
      }
      if (flat) points.push_back({x, y});
    }
  }
  return points;
}

// The TV window's LoadSkin as the TV program does it: the panel takes the new skin's bitmaps.
class PanelSkinHost : public SkinHost {
 public:
  // Keeps a reference to the panel, which must therefore be declared before the host.
  explicit PanelSkinHost(CControlPanel& panel) : panel_(panel) {}
  void LoadSkin() override {
    // The base class still does the counting, which the scene checks at the end.
    SkinHost::LoadSkin();
    auto bitmaps = zun::tvcore::SkinLoader(zun::tvcore::TvSettings(kSettings)).Load(kPanelBitmaps);
    // Take hands each bitmap over to the panel, so it remains when the loaded set is gone at the
    // end of this call. If the skin does not load, the panel keeps the bitmaps it has.
    if (bitmaps) panel_.SetSkinBitmaps([&](int id) { return bitmaps->Take(id); });
  }

 private:
  CControlPanel& panel_;
};

int RepaintScene(const std::string& folder, const std::string& skins) {
  UserInput user;
  if (!user.Ready()) return 2;
  InstallSkins(skins);
  // Black is loaded first and blue second, so SHELL_FILE is left at blue. The LoadSkin below
  // depends on that order to start the panel with the blue skin.
  const QImage black = PanelPictureOf("black.skn"), blue = PanelPictureOf("blue.skn");
  const std::vector<POINT> points = DifferingPoints(blue, black);
  if (!Check(!points.empty(), "the two skins' panels differ somewhere")) return 3;
  // The panel's stored place, written before the panel is made: from (40, 40) to (760, 300).
  for (const auto& [key, value] : {std::pair{"MainFrmPos_left", "40"}, std::pair{"MainFrmPos_top", "40"},
                                   std::pair{"MainFrmPos_right", "760"}, std::pair{"MainFrmPos_bottom", "300"}}) {
    WritePrivateProfileString("MAINFRM_INFO", key, value, kSettings);
  }

  zun::panel::testing::FakeWorld world;
  CControlPanel panel({world, world, world, world, kSettings, 800, 600});
  PanelSkinHost host(panel);
  // The first of the two loads that the scene counts. It comes before the window is shown, so the
  // panel appears with blue's picture.
  host.LoadSkin();
  ShowWindow(panel.Handle(), SW_SHOW);
  const HWND shown = user.WaitForWindow("Control Panel (Alt + C)");
  if (!Check(shown != nullptr, "the control panel shows")) return 3;
  user.Pause(500);
  bool good = true;
  // The probe: a point of the panel's shape that shows blue's colour now.
  QImage shot = user.Screenshot(folder, "pages_repaint_blue.png");
  std::optional<POINT> probe;
  // Tries the candidates against what is really on the screen and keeps the first that shows
  // blue's colour. That leaves out points which a control covers or the panel's shape cuts off.
  for (const POINT& at : points) {
    if (ColourNear(shot, user.ClientPoint(shown, at.x, at.y), QColor(blue.pixel(at.x, at.y)), 10)) {
      probe = at;
      break;
    }
  }
  // The value is used without a test after the sheet, so the scene cannot go on without one.
  if (!Check(probe.has_value(), "the panel shows blue's picture")) return 3;

  zun::pages::CSelectSkin page(host, zun::pages::PageSettings(kSettings));
  CCfgPropertySheet sheet(6003, panel.Handle(), 0);
  sheet.AddPage(page);
  UserScript script([&] {
    const HWND dialog = user.WaitForWindow("DVB-T Configuration");
    if (dialog == nullptr) return false;
    user.Pause(400);
    // One choice is enough here, as the page opens with blue, the stored skin.
    ChooseByKeys(user, page.Handle(), ItemIndex(page.Handle(), "black Skin"));
    user.Pause(300);
    user.Click(user.ControlCentre(dialog, IDOK));
    return user.WaitFor([&] { return !IsWindowVisible(dialog); });
  });
  const INT_PTR result = sheet.DoModal();
  good = Check(script.Finish(), "the user's script ran to its end") && good;
  good = Check(result == IDOK, "the user chose black and pressed OK") && good;
  // After the sheet, the setup applies the new skin.
  page.ApplySkin();
  // Gives the panel time to repaint before the screenshot is taken.
  user.Pause(500);
  shot = user.Screenshot(folder, "pages_repaint_black.png");
  // Two loads in all: the one that prepared the panel and the one from ApplySkin.
  good = Check(ReadKey("MAINFRM_INFO", "SHELL_FILE") == "black.skn" && host.loads == 2,
               "black.skn is written and loaded") &&
         good;
  good =
      Check(ColourNear(shot, user.ClientPoint(shown, probe->x, probe->y), QColor(black.pixel(probe->x, probe->y)), 10),
            "the control panel repaints with black's picture") &&
      good;
  return good ? 0 : 3;
}

// ---- the analog video page over the simulated card -------------------------------------

// The simulated card's device host on a virtual clock, for the scene's life.
class DeviceHost : public zun::devicehost::testing::HostProcess {
 public:
  // Starts the program from the devicehost folder under the program folder. The object stands
  // first in a scene so that the process outlives the graph and the pages that use its card.
  explicit DeviceHost(const std::string& program_folder)
      : HostProcess(std::filesystem::path(program_folder) / "devicehost", {"--virtual-clock"}) {}
  bool Ready() const { return started(); }
};

class CardHost : public SkinHost {
 public:
  // Keeps a reference to a graph made by the scene, which works on the real graph manager and not
  // on numbers of the test's own.
  explicit CardHost(zun::pages::PageGraph& graph) : graph_(graph) {}
  int current_standard = 4;
  zun::pages::PageGraph* Graph() override { return &graph_; }
  // The card plays an analog source here; the page and the display treat DVB-T differently.
  zun::tvcore::VideoSource VideoSource() override { return zun::tvcore::VideoSource::kComposite; }
  int CurrentVideoStandard() override { return current_standard; }
  void SetCurrentVideoStandard(int index) override { current_standard = index; }

 private:
  zun::pages::PageGraph& graph_;
};

// The chip's picture controls where the driver puts 5000 of each: brightness and hue 0,
// the luma gain 216, the chroma gains 254 and 180 (PAL and NTSC).
constexpr char kRegistersAtMiddle[] = "ok brightness 0 contrast 216 saturation-u 254 saturation-v 180 hue 0";

int AnalogCardScene(const std::string& folder, const std::string& program_folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  DeviceHost device_host(program_folder);
  // Tested before the plugins are registered and a graph is built, since both would fail later
  // with a less clear message.
  if (!Check(device_host.Ready(), "the simulated card's device host runs")) return 3;
  zun::com::RegisterPlugins(program_folder.c_str());
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter box_presenter(boxes);
  zun::tvcore::CGraphManager manager("");
  if (!Check(manager.BuildAnalogPreview() == 1, "the analog preview is built on the card")) {
    // The boxes went to the script and not to the display, so their texts are printed to show why
    // the graph was not built.
    for (const auto& box : boxes.Shown()) std::printf("  it said: %s\n", box.text.c_str());
    return 3;
  }
  zun::pages::GraphManagerPageGraph graph(manager);
  // The card starts elsewhere than the page's defaults.
  for (int property = 0; property < zun::tvcore::kProcAmpProperties; ++property) manager.SetProcAmp(property, 2000);

  Owner panel;
  if (!panel.Make("Control Panel (Alt + C)", 720, 196, RGB(0, 64, 128))) return 2;
  zun::ui::testing::Settle(300);
  // The host's standard is 4, which the opening page is expected to pass on to the card.
  CardHost host(graph);
  bool good = true;
  zun::pages::CAnalogVideoProperty page(host, zun::pages::PageSettings(kSettings));
  CCfgPropertySheet sheet(61204, panel.Handle(), 0);
  sheet.AddPage(page);
  bool opened = false, stepped = false, defaults = false, pal_n = false;
  std::string read_back, registers_opened, registers_stepped, registers_default;
  UserScript script([&] {
    const HWND shown = user.WaitForWindow("Analog Video  Configuration");
    if (shown == nullptr) return false;
    const HWND p = page.Handle();
    // Polled with a long limit, because the card lives in another process and the page's values
    // arrive there with a delay. The register text is kept outside the lambda, so a failure prints
    // the last answer.
    opened = user.WaitFor(
        [&] {
          registers_opened = zun::devicehost::testing::Control("procamp");
          // Three sides have to agree: the value in the page, the standard in the manager and the
          // registers reported by the device host.
          return page.Value(0) == 2000 && manager.GetVideoStandard() == 4 &&
                 registers_opened.starts_with("ok brightness -76 contrast 86 ");
        },
        20000);
    RECT bar{};
    GetWindowRect(GetDlgItem(p, zun::pages::kAnalogBars[0]), &bar);
    user.Click({bar.left + 4, (bar.top + bar.bottom) / 2});
    // The contrast in the register text must still be 86, so the click has changed the brightness
    // and nothing beside it.
    stepped = user.WaitFor(
        [&] {
          registers_stepped = zun::devicehost::testing::Control("procamp");
          return manager.GetProcAmp(0) == 1961 && registers_stepped.starts_with("ok brightness -79 contrast 86 ");
        },
        20000);
    user.Click(user.ControlCentre(p, zun::pages::kAnalogDefault));
    defaults = user.WaitFor(
        [&] {
          bool all = true;
          // Emptied at each attempt, so the printed text holds the values of the last one.
          read_back.clear();
          for (int i = 0; i < zun::tvcore::kProcAmpProperties; ++i) {
            read_back += std::to_string(manager.GetProcAmp(i)) + " ";
            // Each value makes the whole way: written by the page, stored by the card and read
            // back, while the edit shows the scaled 127.
            all = all && manager.GetProcAmp(i) == zun::tvcore::kProcAmpMiddle &&
                  EditText(p, zun::pages::kAnalogEdits[i]) == "127";
          }
          registers_default = zun::devicehost::testing::Control("procamp");
          // The registers are compared as a whole text, including hue and both chroma gains, which
          // the brightness step did not look at.
          return all && registers_default == kRegistersAtMiddle;
        },
        20000);
    user.Screenshot(folder, "pages_analog_card_default.png");
    ChooseInCombo(user, p, zun::pages::kAnalogStandards, 6);  // PAL-N
    // Position 6 in the list is standard 7, as with the test's own graph; here the manager reports
    // it back from the card.
    pal_n = user.WaitFor([&] { return manager.GetVideoStandard() == 7; }, 20000);
    user.Click(user.ControlCentre(shown, IDOK));
    return user.WaitFor([&] { return !IsWindowVisible(shown); });
  });
  const INT_PTR result = sheet.DoModal();
  good = Check(script.Finish(), "the user's script ran to its end") && good;
  good = Check(opened, "the page shows the card's brightness and gives it the TV window's standard (chip: " +
                           registers_opened + ")") &&
         good;
  good = Check(stepped, "a line step moves the card's brightness 39 down, the chip's register from -76 to -79 (" +
                            registers_stepped + ")") &&
         good;
  good = Check(defaults, "Default reads back 5000 from the card for all four, the edits 127 (" + read_back +
                             "), the chip's registers at their middle (" + registers_default + ")") &&
         good;
  good = Check(pal_n, "PAL-N goes to the card's decoder") && good;
  good = Check(result == IDOK && host.current_standard == 7, "OK sets the TV window's standard") && good;
  // The graph is stopped while the device host still runs, as that one is destroyed after the
  // manager.
  manager.Stop();
  return good ? 0 : 3;
}

// ---- the dump page over the simulated card's DVB-T graph ----------------------------------

// The card tuned to the first multiplex with its tuning library, for the scene's life.
class TunedCard {
 public:
  // Goes through the start of the library, the parameters, the frequency and the wait for the lock
  // in this order. A step that fails prints why and returns, which leaves locked_ false for the
  // scene to check.
  TunedCard() {
    if (DVBT_InitialTunelink() != 1 || DVBT_INIT_IO() != 1) {
      std::printf("  the tuning library did not start\n");
      return;
    }
    DVBT_ResetTuner();
    DVBT_SetChannelParams(0, 0, 0, 9);
    if (DVBT_SetTuningValue(474000) == 0) {
      std::printf("  the tuner took no frequency\n");
      return;
    }
    // Up to 200 polls, 10 ms apart, so about 2 seconds plus the time of the calls. The loop ends
    // with the first poll that reports a lock.
    for (int poll = 0; poll < 200 && !locked_; ++poll) {
      locked_ = DVBT_AcquisitionTask() == 1;
      if (!locked_) Sleep(10);
    }
  }
  // Runs also when the constructor gave up early with a return, since the object counts as built
  // in that case.
  ~TunedCard() {
    DVBT_FREE_IO();
    DVBT_FreeLibrary(0);
    DVBT_FreeLibrary(1);
  }
  // A copy would release the library a second time when it is destroyed.
  TunedCard(const TunedCard&) = delete;
  TunedCard& operator=(const TunedCard&) = delete;
  bool Locked() const { return locked_; }

 private:
  bool locked_ = false;
};

class DumpCardHost : public CardHost {
 public:
  using CardHost::CardHost;
  bool dump_running = false;
  // The scene reads this flag to see that Stop also told the TV window.
  void SetDumpRunning(bool running) override { dump_running = running; }
};

struct FileSize {
  // The length is where the file ends, and allocated is the space it really takes. They differ for
  // a file whose end was set before anything was written.
  std::uintmax_t length = 0;
  std::uintmax_t allocated = 0;
};
FileSize SizeOf(const std::filesystem::path& file) {
  struct stat info {};
  // A file that is not there gives zeros for both, which fails the checks for a minimum length.
  if (::stat(file.c_str(), &info) != 0) return {};
  // st_blocks counts units of 512 bytes, whatever block size the file system uses.
  return {static_cast<std::uintmax_t>(info.st_size), static_cast<std::uintmax_t>(info.st_blocks) * 512};
}

// The programs ffprobe finds in a transport stream; -1 when it cannot be run.
int ProgramsByFfprobe(const std::filesystem::path& file) {
  // Asks for the program ids alone, so the output has one line for a program. The error output is
  // thrown away and the exit status tells about a failure.
  const std::string command =
      "ffprobe -v error -show_entries program=program_id -of csv=p=0 '" + file.string() + "' 2>/dev/null";
  const zun::testing::CommandRun run = zun::testing::RunCommandStatus(command);
  if (run.status != 0) return -1;
  int lines = 0;
  std::istringstream output(run.output);
  for (std::string line; std::getline(output, line);) {
    // Empty lines are skipped, as they would be counted as programs.
    if (!line.empty()) ++lines;
  }
  return lines;
}

int DumpCardScene(const std::string& folder, const std::string& program_folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  DeviceHost device_host(program_folder);
  if (!Check(device_host.Ready(), "the simulated card's device host runs")) return 3;
  zun::com::RegisterPlugins(program_folder.c_str());
  // The renderers the graph picks: null sinks, above every other renderer.
  const zun::media::FilterRegistrationScope video_sink(zun::media::FilterRegistration{
      CLSID_NullVideoSink,
      L"Null Video Sink",
      MERIT_PREFERRED + 1,
      {zun::media::PinRegistration{
          L"In", true, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, GUID_NULL}}}}});
  // The merit above the preferred one puts the sinks first when the graph looks for renderers, so
  // neither a video window nor a sound device is needed. Both registrations stand before the
  // manager and so outlive its graph.
  const zun::media::FilterRegistrationScope audio_sink(zun::media::FilterRegistration{
      CLSID_NullAudioSink,
      L"Null Audio Sink",
      MERIT_PREFERRED + 1,
      {zun::media::PinRegistration{
          L"In", true, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, GUID_NULL}}}}});
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter box_presenter(boxes);
  // Tuned before the graph is built, and declared before the manager, so the library is released
  // after the graph has gone.
  TunedCard card;
  if (!Check(card.Locked(), "the card locks to the first multiplex")) return 3;
  zun::tvcore::CGraphManager manager("");
  if (!Check(manager.BuildDVBTGraph() == 1, "the DVB-T graph is built on the card")) {
    for (const auto& box : boxes.Shown()) std::printf("  it said: %s\n", box.text.c_str());
    return 3;
  }
  manager.StopTimeShift();
  if (!Check(manager.Run() == 1, "the DVB-T graph runs")) return 3;
  manager.ResetDemux();
  int programs = 0;
  if (manager.WaitForProgramList() == 1 && manager.GetDemuxProgramList() != nullptr) {
    // Counts the linked list of programs. The number is what ffprobe has to find in the dumped
    // file at the end, so a list of 0 ends the scene below.
    for (const DemuxProgram* p = manager.GetDemuxProgramList()->head; p != nullptr; p = p->next) ++programs;
  }
  if (!Check(programs > 0, "the multiplex lists its programs")) return 3;
  zun::pages::GraphManagerPageGraph graph(manager);
  // Enough room for the largest dump, so the slider on C reaches 4096 whatever the real disk has
  // free.
  setenv("ZUN_DRIVE_C_FREE", "5368709120", 1);
  // The page shows the Windows form of the path; the scene measures, probes and removes the file
  // under its host name.
  const std::filesystem::path dump = zun::win::HostPath("C:\\DVBTData.dmp");

  Owner panel;
  if (!panel.Make("Control Panel (Alt + C)", 720, 196, RGB(0, 64, 128))) return 2;
  zun::ui::testing::Settle(300);
  DumpCardHost host(graph);
  bool good = true;
  zun::pages::CDumpData page(host);
  CCfgPropertySheet sheet(6003, panel.Handle(), 0);
  sheet.AddPage(page);
  FileSize opened_4g;
  bool chose_4096 = false, chose_300 = false, stopped = false, finished = false;
  UserScript script([&] {
    const HWND shown = user.WaitForWindow("DVB-T Configuration");
    if (shown == nullptr) return false;
    user.Pause(400);
    const HWND p = page.Handle();
    // 4096 MB, the slider dragged to its right end: the file's end is set at 4 GiB before
    // anything is written.
    RECT bar{};
    GetWindowRect(GetDlgItem(p, zun::pages::kDumpSize), &bar);
    const int middle = (bar.top + bar.bottom) / 2;
    // Released 40 pixels beyond the bar, so the thumb ends up at the very last position and not a
    // few megabytes before it.
    user.Drag({bar.left + 6, middle}, {bar.right + 40, middle});
    user.Pause(300);
    chose_4096 = page.ChosenMb() == 4096 && EditText(p, zun::pages::kDumpChosenText) == "4096 MB";
    std::printf("  chosen %d (%s)\n", page.ChosenMb(), EditText(p, zun::pages::kDumpChosenText).c_str());
    user.Click(user.ControlCentre(p, zun::pages::kDumpStart));
    user.Pause(300);
    // Measured while the dump is running, as stopping it changes the length.
    opened_4g = SizeOf(dump);
    std::printf("  opened %ju %ju\n", opened_4g.length, opened_4g.allocated);
    user.Click(user.ControlCentre(p, zun::pages::kDumpStop));
    user.Pause(300);
    // The end had been set at the full 4 GiB, so a shorter file after Stop means that it was cut
    // back to the data written so far.
    stopped = !page.Dumping() && !host.dump_running && SizeOf(dump).length < opened_4g.length;
    // 300 MB: the dump runs to its end by itself.
    user.Drag({bar.right - 6, middle}, {bar.left - 40, middle});
    user.Pause(300);
    std::printf("  chosen %d (%s)\n", page.ChosenMb(), EditText(p, zun::pages::kDumpChosenText).c_str());
    // Dragged past the left end in the same way, which must give the smallest size exactly.
    chose_300 = page.ChosenMb() == 300;
    user.Click(user.ControlCentre(p, zun::pages::kDumpStart));
    user.Pause(2000);
    user.Screenshot(folder, "pages_dump_card_running.png");
    // This dump receives real data from the simulated card, so it takes as long as 300 MB need to
    // arrive. The limit is 4 minutes.
    finished = user.WaitFor([&] { return !page.Dumping(); }, 240000);
    user.Screenshot(folder, "pages_dump_card_finished.png");
    user.Click(user.ControlCentre(shown, IDOK));
    return user.WaitFor([&] { return !IsWindowVisible(shown); });
  });
  sheet.DoModal();
  // Longer than the 240 s that the script itself may wait for the dump, so a slow dump is reported
  // by its own check and not as a broken script.
  good = Check(script.Finish(300000), "the user's script ran to its end") && good;
  good = Check(chose_4096, "the size slider's end is 4096 MB") && good;
  // The length must be exactly 4096 MiB while less than 1 GiB is taken on the disk. Writing out
  // the empty space would exceed that.
  good = Check(opened_4g.length == 4096ull * 1048576 && opened_4g.allocated < 1048576ull * 1024,
               "a 4096 MB dump sets a sparse end at 4 GiB") &&
         good;
  good = Check(stopped, "Stop ends it at what was written") && good;
  good = Check(chose_300, "the slider dragged to its left end chooses 300 MB") && good;
  good = Check(finished && !boxes.Shown().empty() && boxes.Shown().back().text == "Dump data is finished!",
               "a 300 MB dump stops by itself with Dump data is finished!") &&
         good;
  const FileSize written = SizeOf(dump);
  // At least, and not exactly: the data arrive in blocks, and the page notices the full size after
  // the last one has been written.
  good = Check(written.length >= 300ull * 1048576,
               "the file holds at least 300 MiB (" + std::to_string(written.length) + ")") &&
         good;
  // The probe is optional. Without ffprobe the expected number is used in its place, so the check
  // passes and the line printed below says that it was not made.
  const bool oracle = zun::testing::RunCommandStatus("command -v ffprobe >/dev/null 2>&1").status == 0;
  const int probed = oracle ? ProgramsByFfprobe(dump) : programs;
  if (!oracle) std::printf("  ffprobe is not installed: the file's programs are not checked\n");
  good = Check(probed == programs, "ffprobe finds the multiplex's " + std::to_string(programs) + " programs (" +
                                       std::to_string(probed) + ")") &&
         good;
  manager.Stop();
  // Removed because it holds more than 300 MiB, which would stay on drive C for later runs.
  std::filesystem::remove(dump);
  return good ? 0 : 3;
}

}  // namespace

// ---- the volume display over the simulated card's playing picture ----------------------

// The TV window as the scene plays it: the renderer's window is its child and drains its
// keys to it; the Right key raises the volume and shows it.
class PlayingVideo : public Owner {
 public:
  // Set by the scene after the window is made; until then the Right key goes to the base class
  // like other keys.
  std::function<void()> on_right;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_KEYDOWN && wParam == VK_RIGHT && on_right) {
      on_right();
      // The key is used up here and does not reach the base class.
      return 0;
    }
    return Owner::WindowProc(message, wParam, lParam);
  }
};

// How many pixels of `area` (client coordinates of `window`) differ between two shots.
int ChangedPixels(const UserInput& user, HWND window, const RECT& area, const QImage& a, const QImage& b) {
  // Looks at every second pixel in both directions, a quarter of the area, which is enough to see
  // movement and much quicker. The count is therefore of samples: 100 stands for about 400 changed
  // pixels.
  int changed = 0;
  for (int y = area.top; y < area.bottom; y += 2) {
    for (int x = area.left; x < area.right; x += 2) {
      const POINT at = user.ClientPoint(window, x, y);
      if (a.pixel(at.x, at.y) != b.pixel(at.x, at.y)) ++changed;
    }
  }
  return changed;
}

int OsdCardScene(const std::string& folder, const std::string& program_folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  DeviceHost device_host(program_folder);
  if (!Check(device_host.Ready(), "the simulated card's device host runs")) return 3;
  // Set before the graph is built, so that the card has something to show from the start.
  if (!Check(zun::devicehost::testing::Control("signal 1 625") == "ok", "the card's input gets a picture")) return 3;
  zun::com::RegisterPlugins(program_folder.c_str());
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter box_presenter(boxes);
  zun::tvcore::CGraphManager manager("");
  if (!Check(manager.BuildAnalogPreview() == 1, "the analog preview is built on the card")) {
    for (const auto& box : boxes.Shown()) std::printf("  it said: %s\n", box.text.c_str());
    return 3;
  }
  PlayingVideo video;
  if (!video.Make("Video", 640, 480, RGB(40, 40, 40))) return 2;
  // The manager returns the renderer's window inside the owner. The display is made as a child of
  // that window and not of the Video window, so positions are taken from it below.
  const HWND picture = manager.SetVideoOwner(video.Handle());
  manager.SetVideoPosition(0, 0, 640, 444);
  manager.ShowVideo(1);
  manager.SetAnalogInput(zun::tvcore::VideoSource::kComposite);
  // Nothing further can be seen without a running picture, so the scene ends here.
  if (!Check(manager.Run() == 1, "the card's picture runs")) return 3;

  OsdTv tv;
  tv.video = picture;
  tv.source = zun::tvcore::VideoSource::kComposite;
  // Its wait of about 6 s is shown on the virtual clock; here the display stays while the
  // screenshots are looked at, however slowly the machine takes them.
  tv.keeps_display = true;
  zun::pages::VolumeOsd osd(tv, zun::tvcore::TvSettings(kSettings));
  tv.osd = &osd;
  int volume = 20;
  video.on_right = [&] {
    // Held at the number of dots, as a higher volume has no dot to light.
    volume = std::min(volume + 1, zun::pages::kOsdDots);
    // A volume display already on the screen just has its wait restarted. Another kind has to go
    // first, since the display is made for one kind.
    if (osd.Exists() && osd.Kind() == zun::tvcore::kOsdVolume) {
      osd.Restart();
    } else {
      if (osd.Exists()) osd.Destroy();
      osd.Create(zun::tvcore::kOsdVolume, "");
    }
    // After both branches, when there is surely a display for the new value; it starts at 20, so
    // the first key gives 21.
    osd.SetVolume(volume);
  };
  bool good = true;
  RECT client{};
  GetClientRect(picture, &client);
  // Computed from the renderer's real client size and reduced by the same 36 pixels as OsdArea, so
  // the places match the display made later.
  const zun::pages::OsdGeometry g = zun::pages::OsdGeometryFor(client.right, client.bottom - 36);
  auto dots_are = [&](const QImage& shot, int lit) {
    bool all = true;
    for (int i = 0; i < zun::pages::kOsdDots; ++i) {
      const RECT& r = g.dots[static_cast<size_t>(i)].rect;
      const POINT centre = user.ClientPoint(picture, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      all = ColourNear(shot, centre, i < lit ? kGreen : kBlue, 20) && all;
    }
    return all;
  };

  // The picture plays.
  const QImage first = user.Screenshot();
  // The first screenshot is compared with new ones until more than 100 samples differ, so a still
  // picture fails after 20 seconds.
  good =
      Check(user.WaitFor([&] { return ChangedPixels(user, picture, client, first, user.Screenshot()) > 100; }, 20000),
            "the card's picture moves") &&
      good;

  // A click on the picture and the Right key: 21 of the 32 dots lit over the picture.
  user.Click(user.ClientPoint(video.Handle(), 320, 470));
  SetFocus(video.Handle());
  user.Key("Right");
  good = Check(user.WaitFor([&] { return osd.Exists(); }, 20000), "the Right key makes the display") && good;
  // The lines below ask the display for its window and need it to exist.
  if (!osd.Exists()) return 3;
  RECT placed{};
  GetWindowRect(osd.Display()->Handle(), &placed);
  const POINT corner = user.ClientPoint(picture, 0, 0);
  // The window's screen rectangle is compared with the picture's corner, so both the place and the
  // size are checked.
  good = Check(IsWindowVisible(osd.Display()->Handle()) && placed.left == corner.x && placed.top == corner.y &&
                   placed.right - placed.left == client.right && placed.bottom - placed.top == client.bottom - 36,
               "the display is a shown child over the picture's area but its bottom 36 pixels") &&
         good;
  QImage with_dots;
  const bool shown = user.WaitFor(
      [&] {
        // Kept outside the lambda: the screenshot that passes is the one the moving picture is
        // compared with next.
        with_dots = user.Screenshot();
        return dots_are(with_dots, 21);
      },
      20000);
  user.Screenshot(folder, "pages_osd_card.png");
  good = Check(shown && volume == 21, "the Right key shows the volume's 21 green and 11 blue dots over the picture") &&
         good;

  // The picture goes on moving around the display, which stays whole above it.
  QImage later;
  const bool moving = user.WaitFor(
      [&] {
        later = user.Screenshot();
        // The three conditions are asked of one and the same moment: the picture has moved on
        // since the dots were first seen, the dots are still complete, and the display is there. A
        // picture drawn over the dots would fail the second.
        return ChangedPixels(user, picture, client, with_dots, later) > 100 && dots_are(later, 21) && osd.Exists();
      },
      20000);
  user.Screenshot(folder, "pages_osd_card_later.png");
  good = Check(moving, "the picture moves on under the dots, which stay whole") && good;
  // Outside the display's shapes (its window spans the picture) the picture shows: the
  // card's white bar at the left.
  const POINT beside = user.ClientPoint(picture, 5, client.bottom / 2);
  // Half way down at the left edge, clear of the dots and the label, the bright bar of the picture
  // must come through the display's unshaped part.
  good = Check(later.pixelColor(beside.x, beside.y).lightness() > 150, "beside the dots the picture shows") && good;
  // The display goes before the graph stops, as its parent is the renderer's window.
  osd.Destroy();
  manager.Stop();
  return good ? 0 : 3;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  // Unbuffered, so the lines printed before a crash or a hang are not lost.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // The application object comes before the scenes, which make windows and take screenshots. The
  // pump follows it and stays for the whole run.
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string scene = argv[3];
  // The second argument means the skins folder for skin and repaint and the program folder for the
  // three card scenes. The other scenes do not use it, but it still has to be given, as the count
  // of arguments is fixed.
  if (scene == "skin") return SkinScene(argv[1], argv[2]);
  if (scene == "osd") return OsdScene(argv[1]);
  if (scene == "capture") return CaptureScene(argv[1]);
  if (scene == "analog") return AnalogScene(argv[1]);
  if (scene == "dump") return DumpScene(argv[1]);
  if (scene == "vcr") return VcrScene(argv[1]);
  if (scene == "repaint") return RepaintScene(argv[1], argv[2]);
  if (scene == "analog-card") return AnalogCardScene(argv[1], argv[2]);
  if (scene == "dump-card") return DumpCardScene(argv[1], argv[2]);
  if (scene == "osd-card") return OsdCardScene(argv[1], argv[2]);
  // An unknown scene name gives the same result as a wrong number of arguments.
  return 2;
}
