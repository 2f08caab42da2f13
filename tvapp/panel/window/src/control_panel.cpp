/*
 * Paints and drives a shaped popup window whose state lives mostly in a PanelLogic object. Mouse
 * messages are hit-tested into a part id, hovered_, and a release then either calls the logic or
 * hands the part to the on_command callback. Handlers change state and invalidate an area, and
 * Paint rebuilds the picture from the skin bitmaps, the logic's fields and the hover state; the
 * bar during a seek drag is also drawn at once. The logic calls back through the timer and view
 * ports, which this window implements itself.
 */
#include "panel/control_panel.h"

#include <algorithm>
#include <array>
#include <map>

#include "panel/panel_resources.h"
#include "ui/common_dialogs.h"
#include "ui/menu.h"
#include "ui/resources.h"
#include "ui/user.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/screen_place.h"

namespace {

namespace layout = zun::panel::layout;
using zun::panel::PanelArea;

constexpr int kPlaceOffsetX = 629;
constexpr int kPlaceOffsetY = 35;
constexpr int kCentreBelow = 600;
// Row at which the lit volume arc changes shape in Paint: a knob at or below it lights one strip
// starting at x 380, a knob above it lights that strip in full and a second one starting at x 356.
constexpr int kVolumeSplit = 130;
constexpr COLORREF kTimeColour = RGB(19, 0, 124);
constexpr COLORREF kLockedColour = RGB(158, 228, 6);
constexpr COLORREF kUnlockedColour = RGB(113, 145, 67);
constexpr int kAudioIconWidth = 32;
constexpr int kIconHeight = 18;
// These two ids lie past 32, the highest other id in kTools, so no two tools of the window share
// one.
constexpr int kOwnToolEpg = 33;
constexpr int kOwnToolTeletext = 34;
// The Alt bit of a key message's data (bit 29, in the high word's 0x2000) and the flags the
// TV window's key handler takes for it.
constexpr LPARAM kAltBit = 0x20000000;
constexpr LPARAM kAltFlags = 100;
// The program panel asks to be snapped beside the panel (WM_ZUN_DOCK_PROGRAM_PANEL).
constexpr UINT kDockProgramPanel = WM_USER + 100;

// One tooltip: its id, the string id of its text and the panel rectangle that triggers it. Two
// tools may carry the same text, as 13 and 28 do with 6096, so that one hint answers over two
// rectangles.
struct Tool {
  int id;
  UINT text;
  RECT rect;
};
// SetTooltip later finds a tool by its id, as ShowNameText does with 8, so rows may be reordered
// but ids have to stay.
constexpr Tool kTools[] = {
    {1, 6045, {43, 51, 65, 72}},
    {26, 6045, {63, 41, 151, 74}},
    {2, 6046, {60, 91, 86, 111}},
    {4, 6047, {37, 121, 58, 132}},
    {kOwnToolEpg, 6048, {21, 95, 44, 105}},
    {kOwnToolTeletext, 6049, {67, 133, 86, 146}},
    {5, 6050, {97, 90, 211, 132}},
    {6, 6051, {213, 88, 351, 113}},
    {7, 6052, {281, 114, 347, 134}},
    {8, 6053, {99, 139, 234, 151}},
    {9, 6054, {239, 139, 348, 150}},
    {10, 6055, {357, 134, 375, 152}},
    {11, 6056, {373, 89, 404, 127}},
    {27, 6056, {390, 130, 424, 146}},
    {12, 6087, {474, 61, 527, 101}},
    {13, 6096, {438, 37, 466, 59}},
    {28, 6096, {459, 19, 493, 42}},
    {14, 6059, {503, 11, 539, 45}},
    {29, 6059, {530, 22, 556, 58}},
    {15, 6060, {434, 72, 457, 119}},
    {16, 6061, {541, 72, 565, 120}},
    {17, 4011, {475, 122, 526, 146}},
    {18, 6062, {578, 39, 596, 56}},
    {19, 6063, {599, 39, 615, 56}},
    {20, 6064, {617, 39, 635, 56}},
    {21, 6065, {587, 61, 669, 74}},
    {23, 6066, {589, 85, 679, 104}},
    {24, 6067, {583, 112, 671, 132}},
    {25, 6068, {567, 138, 631, 156}},
    {30, 6069, {172, 44, 396, 53}},
    {31, 6069, {172, 61, 396, 70}},
    {32, 6070, {209, 114, 249, 134}},
};

// A region of the pixels a predicate holds for, row by row in runs.
template <typename Inside>
HRGN RegionOf(Inside inside) {
  // Starts empty and grows by one rectangle for each run of inside pixels. The caller owns the
  // result and has to delete it or give it away.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (int y = 0; y < layout::kHeight; ++y) {
    int x = 0;
    while (x < layout::kWidth) {
      if (!inside(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < layout::kWidth && inside(x, y)) ++x;
      // Region rectangles leave out their right and bottom edges, so a run over x 10 to 14 in row
      // 5 becomes (10, 5, 15, 6).
      HRGN run = CreateRectRgn(start, y, x, y + 1);
      CombineRgn(region, region, run, RGN_OR);
      DeleteObject(run);
    }
  }
  return region;
}

RECT ToRect(const layout::Rect& r) {
  return RECT{r.left, r.top, r.right, r.bottom};
}

// Clears the caller's handle as well, so a slot can be refilled or deleted again without freeing
// one bitmap twice.
void DeleteBitmap(HBITMAP& bitmap) {
  if (bitmap != nullptr) DeleteObject(bitmap);
  bitmap = nullptr;
}

}  // namespace

// The part outlines by id, and the arrow that clips the program panel button's on look. The struct
// owns the handles; PartRegion lends them out, so its callers must not delete them.
struct CControlPanel::Regions {
  std::map<int, HRGN> shapes;
  HRGN arrow = nullptr;
  ~Regions() {
    for (auto& [part, region] : shapes) DeleteObject(region);
    if (arrow != nullptr) DeleteObject(arrow);
  }
};

// The program's own pictures of the panel: the on look, the signal icon and the audio
// icons by id, and the hand cursor (shared, never destroyed).
struct CControlPanel::OwnPictures {
  std::map<int, HBITMAP> bitmaps;
  HCURSOR hand = nullptr;
  OwnPictures() {
    const HMODULE module = zun::panel::PanelResourceModule();
    // One loop covers 149 and the run 176 to 188 by skipping the ids between. A bitmap that fails
    // to load gets no entry, so Get answers null and the drawing methods leave it out.
    for (int id = zun::panel::kBitmapOnLook; id <= 188; ++id) {
      if (id != zun::panel::kBitmapOnLook && id < zun::panel::kBitmapSignal) continue;
      if (HBITMAP bitmap = LoadBitmap(module, MAKEINTRESOURCE(id))) bitmaps[id] = bitmap;
    }
    hand = LoadCursor(module, MAKEINTRESOURCE(zun::panel::kCursorHand));
  }
  ~OwnPictures() {
    for (auto& [id, bitmap] : bitmaps) DeleteObject(bitmap);
  }
  HBITMAP Get(int id) const {
    const auto found = bitmaps.find(id);
    return found == bitmaps.end() ? nullptr : found->second;
  }
};

POINT CControlPanel::PlaceFor(int left, int top, int width, int height, int screen_width, int screen_height) {
  // The third and fourth arguments are a width and a height, so the sums are the frame's right and
  // bottom edges. A frame at (100, 50) of 800 x 500 gives (271, 515), which is not below 600 and
  // so is not centred on a screen 1280 wide.
  POINT place{left + width - kPlaceOffsetX, top + height - kPlaceOffsetY};
  // Below 600, or wholly beyond the left or right edge of the screen, the panel could not be
  // found: it opens centred. Elsewhere it moves as little as needed to show whole.
  const bool sideways_off = place.x + layout::kWidth <= 0 || place.x >= screen_width;
  if (place.y > kCentreBelow || sideways_off) {
    // On a 1280 x 1024 screen the centred place of the 720 x 196 panel is (280, 414).
    place = {(screen_width - layout::kWidth) / 2, (screen_height - layout::kHeight) / 2};
  }
  return zun::win::WholeOnScreen(place, layout::kWidth, layout::kHeight, screen_width, screen_height);
}

CControlPanel::CControlPanel(const Neighbours& n)
    : regions_(std::make_unique<Regions>()), own_(std::make_unique<OwnPictures>()), tv_(n.tv) {
  // This object fills two of the six ports, the timers and the view, which is how the logic
  // reaches the window.
  const zun::panel::PanelPorts ports{n.tv, n.graph, *this, *this, n.program_panel, n.peers};
  logic_ = std::make_unique<zun::panel::PanelLogic>(ports, n.settings_file);
  for (const layout::PartInfo& part : layout::kParts) {
    // Each outline is sampled once here; clipping and invalidating then use the stored region,
    // which matches the InPartShape test that OnButtonDown makes directly.
    regions_->shapes[part.id] = RegionOf([&](int x, int y) { return layout::InPartShape(part.id, x, y); });
  }
  regions_->arrow = RegionOf(layout::InProgramPanelArrow);

  const char* file = n.settings_file.c_str();
  // A missing key reads as 50. With all four missing PlaceFor starts from (-529, 65); 191 columns
  // of the panel still reach the screen, so it is not centred but left to WholeOnScreen to shift.
  auto read = [&](const char* key) { return static_cast<int>(GetPrivateProfileInt("MAINFRM_INFO", key, 50, file)); };
  const POINT place = PlaceFor(read("MainFrmPos_left"), read("MainFrmPos_top"), read("MainFrmPos_right"),
                               read("MainFrmPos_bottom"), n.screen_width, n.screen_height);

  // A hidden owner keeps the panel off the taskbar.
  hidden_owner_ = std::make_unique<zun::ui::Window>();
  zun::ui::WindowParams owner;
  owner.style = WS_POPUP;
  hidden_owner_->Create(owner);

  zun::ui::WindowParams params;
  params.title = zun::panel::PanelText(6032);
  // No caption or border is asked for, so client and window coordinates share their origin. The
  // window region and the menu position in ShowHelpMenu depend on that.
  params.style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
  params.x = place.x;
  params.y = place.y;
  params.width = layout::kWidth;
  params.height = layout::kHeight;
  params.parent = hidden_owner_->Handle();
  Create(params);
  // The system owns a region once SetWindowRgn has taken it, so this one is made fresh and neither
  // kept nor deleted here.
  SetWindowRgn(Handle(), RegionOf(layout::InOutline), TRUE);
  // The tools and the clock timer are both bound to the window handle, so they have to follow
  // Create.
  AddTooltips();
  SetTimer(zun::panel::kTimerClock, 900);
}

CControlPanel::~CControlPanel() {
  // Done here rather than left to the base destructor, which runs after this class's members are
  // gone: messages sent during destruction still find the logic, the regions and the bitmaps.
  Destroy();
  DeleteBitmap(normal_);
  DeleteBitmap(lit_);
  DeleteBitmap(pressed_);
  DeleteBitmap(disabled_);
}

void CControlPanel::AddTooltips() {
  for (const Tool& tool : kTools) {
    std::string text = zun::panel::PanelText(tool.text);
    // TTF_SUBCLASS makes the tooltip control watch the panel's mouse messages itself, so
    // WindowProc has none to relay.
    TOOLINFO info{TTF_SUBCLASS, Handle(), static_cast<UINT_PTR>(tool.id), tool.rect, text.data()};
    tooltips_.AddTool(info);
  }
}

// The argument goes to the tooltip alone, with string 6053 standing in for an empty one; the
// repaint takes its text from the logic's NameAreaText.
void CControlPanel::ShowNameText(const std::string& text) {
  SetTooltip(8, text.empty() ? zun::panel::PanelText(6053) : text);
  Invalidate(PanelArea::kName);
}

// Records the knob row and leaves the drawing to Paint. It raises no on_command, unlike a knob
// drag, so a volume set by the TV window is not echoed back to it.
void CControlPanel::DrawVolume(int volume) {
  logic_->knob_y = zun::panel::KnobOfVolume(volume);
  Invalidate(PanelArea::kVolume);
}

void CControlPanel::ShowHelpMenu(int x, int y) {
  HMENU menu = LoadMenu(zun::panel::PanelResourceModule(), MAKEINTRESOURCE(zun::panel::kMenuHelp));
  if (menu == nullptr) return;
  RECT me{};
  GetWindowRect(Handle(), &me);
  // This window is the menu's owner, so the choice arrives as WM_COMMAND in WindowProc. The call
  // returns once the menu has closed, and destroying the loaded menu then frees its submenu too.
  TrackPopupMenu(GetSubMenu(menu, 0), TPM_LEFTALIGN | TPM_RIGHTBUTTON, me.left + x, me.top + y, 0, Handle(), nullptr);
  DestroyMenu(menu);
}

void CControlPanel::SetSkinBitmaps(const std::function<HBITMAP(int)>& loader) {
  const std::array<std::pair<int, HBITMAP*>, 4> kept{
      {{132, &normal_}, {134, &lit_}, {135, &pressed_}, {197, &disabled_}}};
  for (const auto& [id, slot] : kept) {
    HBITMAP bitmap = loader(id);
    if (bitmap == nullptr) continue;
    // The old bitmap goes only when a replacement is in hand. The panel owns the new one from here
    // and deletes it on the next skin change or in its destructor, so nobody else may delete it.
    DeleteBitmap(*slot);
    *slot = bitmap;
  }
  InvalidateRect(Handle(), nullptr, TRUE);
}

// ---- ports -----------------------------------------------------------------------------

void CControlPanel::SetTimer(UINT id, UINT period_ms) {
  ::SetTimer(Handle(), id, period_ms);
}
void CControlPanel::KillTimer(UINT id) {
  ::KillTimer(Handle(), id);
}

void CControlPanel::Invalidate(PanelArea area) {
  // Starts as the whole panel, which is what kWhole keeps.
  RECT rect{0, 0, layout::kWidth, layout::kHeight};
  switch (area) {
    case PanelArea::kTime:
      rect = ToRect(layout::kTimeArea);
      break;
    case PanelArea::kSource:
      rect = ToRect(layout::kSourceArea);
      break;
    case PanelArea::kName:
      rect = ToRect(layout::kNameArea);
      break;
    case PanelArea::kMode:
      rect = ToRect(layout::kModeArea);
      break;
    case PanelArea::kSignal:
      rect = ToRect(layout::kSignalArea);
      break;
    case PanelArea::kAudioIcon:
      rect = ToRect(layout::kAudioIconArea);
      break;
    case PanelArea::kBar:
      // Rows 41 to 72 enclose the lit strips Paint draws between rows 44 and 69; a strip moved
      // outside them would leave stale pixels.
      rect = RECT{layout::kBarLeft, 41, 398, 73};
      break;
    case PanelArea::kUpperBar:
      rect = ToRect(layout::kUpperBar);
      break;
    case PanelArea::kRecordLamp:
      rect = RECT{439, 108, 550, 162};
      break;
    case PanelArea::kLockLamp:
      rect = ToRect(layout::kLockLamp);
      break;
    case PanelArea::kTransport:
      // A mode change enables and disables parts all over the panel, not only the ring.
      for (int part : layout::kSwitchableParts) InvalidatePart(part);
      // The parts have marked themselves; going on to the end would repaint the whole panel, as
      // rect still covers it.
      return;
    case PanelArea::kMute:
      rect = RECT{355, 132, 379, 155};
      break;
    case PanelArea::kVolume:
      rect = RECT{356, 85, 444, 157};
      // Encloses both strips of the arc, which together span columns 356 to 438 and, with the knob
      // at its top row of 86, rows 86 to 156.
      break;
    case PanelArea::kWhole:
      break;
  }
  InvalidateRect(Handle(), &rect, TRUE);
}

// An id without a stored shape is ignored. The update is bounded by the outline, so anything drawn
// for the part outside it needs an area invalidated as well.
void CControlPanel::InvalidatePart(int part) {
  const auto shape = regions_->shapes.find(part);
  if (shape != regions_->shapes.end()) InvalidateRgn(Handle(), shape->second, TRUE);
}

void CControlPanel::SetTooltip(int tool, const std::string& text) {
  tooltips_.UpdateTipText(Handle(), static_cast<UINT_PTR>(tool), text);
}

void CControlPanel::Warn(const std::string& text, bool owned) {
  // Without an owner the box does not disable the panel while it is open.
  MessageBox(owned ? Handle() : nullptr, text.c_str(), "ZunDTV DVB-T", MB_OK | MB_ICONWARNING);
}

namespace {

// A filter written with bars between its entries ("MPEG Files (*.mpg) | *.mpg ||") as the
// dialog takes it: entries ending in zeros, blanks and tabs around each entry dropped.
std::string DialogFilter(const std::string& barred) {
  // In the example above the first entry loses its trailing blank, the second becomes "*.mpg", and
  // the empty text between the last two bars stops the loop. A final entry with no bar after it is
  // taken too, as its end falls back to the string's size.
  std::string filter;
  std::size_t start = 0;
  while (start < barred.size()) {
    std::size_t end = barred.find('|', start);
    if (end == std::string::npos) end = barred.size();
    std::string entry = barred.substr(start, end - start);
    const std::size_t first = entry.find_first_not_of(" \t");
    const std::size_t last = entry.find_last_not_of(" \t");
    entry = first == std::string::npos ? std::string() : entry.substr(first, last - first + 1);
    if (entry.empty()) break;  // "||" ends the list
    filter.append(entry).push_back('\0');
    start = end + 1;
  }
  // The extra zero after the last entry's own makes the double zero by which the dialog finds the
  // end of the list.
  filter.push_back('\0');
  return filter;
}

}  // namespace

std::string CControlPanel::OpenFileDialog(const std::string& filter) {
  // A named local, because lpstrFilter points into it until the dialog returns.
  const std::string entries = DialogFilter(filter);
  char file[MAX_PATH] = {};
  OPENFILENAME request{};
  request.lStructSize = sizeof(request);
  request.hwndOwner = Handle();
  request.lpstrFilter = entries.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = file;
  request.nMaxFile = sizeof(file);
  request.Flags = OFN_READONLY;
  request.lpstrDefExt = "mpg";
  // Cancelling and failing both answer false, so an empty string means that no file was chosen.
  return GetOpenFileName(&request) ? std::string(file) : std::string();
}

std::string CControlPanel::SaveStillDialog(const std::string& initial_file, const std::string& title) {
  // The literal's own terminator follows the last zero written here and closes the list.
  static constexpr char kFilter[] = "BMP File (*.bmp)\0*.bmp\0All Files(*.*)\0*.*\0";
  char file[MAX_PATH] = {};
  // The buffer starts zeroed and its last byte is never copied over, so the name stays terminated;
  // a longer one is cut to MAX_PATH - 1 characters.
  initial_file.copy(file, sizeof(file) - 1);
  OPENFILENAME request{};
  request.lStructSize = sizeof(request);
  request.lpstrFilter = kFilter;
  request.nFilterIndex = 1;
  request.lpstrFile = file;
  request.nMaxFile = sizeof(file);
  request.lpstrTitle = title.c_str();
  request.Flags = OFN_OVERWRITEPROMPT;
  request.lpstrDefExt = "bmp";
  return GetSaveFileName(&request) ? std::string(file) : std::string();
}
void CControlPanel::EnablePanel(bool enabled) {
  EnableWindow(Handle(), enabled ? TRUE : FALSE);
}

// ---- painting ----------------------------------------------------------------------------

void CControlPanel::DrawLook(HDC hdc, HBITMAP bitmap, const layout::Look& wanted, HRGN clip) {
  // Looks reaching past the panel (the setup part's disabled look) are cut to it.
  layout::Look look = wanted;
  // With a panel 720 wide, a look at x 680 that is 100 wide is cut to 40. One that starts beyond
  // the edge ends up with no width and is dropped below.
  look.width = std::min(look.width, layout::kWidth - look.x);
  look.height = std::min(look.height, layout::kHeight - look.y);
  if (bitmap == nullptr || look.width <= 0 || look.height <= 0) return;
  HDC memory = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // SelectClipRgn replaces the clip of the DC, so its state is saved; without the restore all
  // later drawing would stay cut to this part.
  SaveDC(hdc);
  if (clip != nullptr) SelectClipRgn(hdc, clip);
  // Source and target use the same coordinates: a skin bitmap is a picture of the whole panel in
  // one state, and a look is the window copied out of it.
  BitBlt(hdc, look.x, look.y, look.width, look.height, memory, look.x, look.y, SRCCOPY);
  RestoreDC(hdc, -1);
  // A bitmap can be selected into only one DC at a time, so it is released here for the next
  // DrawLook of the same skin.
  SelectObject(memory, old);
  DeleteDC(memory);
}

void CControlPanel::DrawText(HDC hdc, const std::string& text, int x, int y, int height, int weight, COLORREF colour,
                             const char* face) {
  // A positive height is matched against the font's cell height, not its character height. The
  // font lives for this call, and is deselected before it is deleted.
  HFONT font = CreateFont(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, face);
  HGDIOBJ old = SelectObject(hdc, font);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, colour);
  TextOut(hdc, x, y, text.c_str(), static_cast<int>(text.size()));
  SelectObject(hdc, old);
  DeleteObject(font);
}

// The source starts at the bitmap's own corner, as these icons are small pictures and not
// panel-sized skins. A smaller width shows just the left part, which is how the signal percentage
// becomes visible.
void CControlPanel::DrawIcon(HDC hdc, HBITMAP bitmap, int x, int y, int width, DWORD operation) {
  if (bitmap == nullptr || width <= 0) return;
  HDC memory = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(hdc, x, y, width, kIconHeight, memory, 0, 0, operation);
  SelectObject(memory, old);
  DeleteDC(memory);
}

HRGN CControlPanel::PartRegion(int part) const {
  const auto shape = regions_->shapes.find(part);
  return shape == regions_->shapes.end() ? nullptr : shape->second;
}

// Draws in layers, each over the one before: the skin, state looks, texts, the part under the
// pointer, then icons, channel inversion and lock lamp. Looks are opaque copies, so moving one to
// a later place hides what it overlaps.
void CControlPanel::Paint(HDC hdc) {
  zun::panel::PanelLogic& p = *logic_;
  // Without a skin the panel is a black ground, and every text is drawn white on it: the
  // skin's own text colours are chosen for its pictures and would not show.
  const bool bare = normal_ == nullptr;
  const auto text_colour = [bare](COLORREF skinned) { return bare ? RGB(255, 255, 255) : skinned; };
  if (bare) {
    const RECT all{0, 0, layout::kWidth, layout::kHeight};
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(hdc, &all, black);
    DeleteObject(black);
  }
  DrawLook(hdc, normal_, {0, 0, layout::kWidth, layout::kHeight}, nullptr);
  if (p.muted) {
    // While muted the arc takes its pressed look and the knob row is not shown. The mute part has
    // to stay in the layout with a look, as the answer of FindPart is used directly.
    DrawLook(hdc, pressed_, layout::FindPart(layout::kPartMute)->look, PartRegion(layout::kPartMute));
    DrawLook(hdc, pressed_, layout::kMutedArcLook, PartRegion(layout::kPartVolume));
  } else if (p.knob_y < kVolumeSplit) {
    // With the knob at 100 this strip is lit in full, rows 130 to 156, and the next one adds rows
    // 100 to 129. With the knob at 140 the other branch lights 17 rows, 140 to 156.
    DrawLook(hdc, lit_, {380, kVolumeSplit, 59, 27}, nullptr);
    DrawLook(hdc, lit_, {356, p.knob_y, 60, kVolumeSplit - p.knob_y}, nullptr);
  } else {
    DrawLook(hdc, lit_, {380, p.knob_y, 59, 157 - p.knob_y}, nullptr);
  }
  if (p.program_panel_shown) {
    DrawLook(hdc, pressed_, layout::FindPart(layout::kPartProgramPanel)->look, PartRegion(layout::kPartProgramPanel));
  }
  const zun::panel::EnableContext context = p.Context();
  for (int part : layout::kSwitchableParts) {
    // Follows the mute and program panel looks, so a part that is switched off shows its disabled
    // picture over them.
    if (!zun::panel::PartEnabled(part, p.mode, context))
      DrawLook(hdc, disabled_, layout::DisabledLook(part), PartRegion(part));
  }
  const std::string& time = p.mode == zun::tvcore::PlayMode::kLive        ? p.clock_text
                            : p.mode == zun::tvcore::PlayMode::kTimeShift ? p.delay_text
                                                                          : p.elapsed_text;
  DrawText(hdc, time, 108, 100, 28, 700, text_colour(kTimeColour), "Arial");
  if (p.mode == zun::tvcore::PlayMode::kRecord || p.mode == zun::tvcore::PlayMode::kPlayback) {
    const int bar = p.mode == zun::tvcore::PlayMode::kPlayback ? p.SeekBar() : 0;
    if (bar > 0) DrawLook(hdc, lit_, {layout::kBarLeft, 44, bar, 26}, nullptr);
    if (p.mode == zun::tvcore::PlayMode::kRecord) {
      const zun::panel::RecordBars bars = zun::panel::RecordBarWidths(static_cast<std::int64_t>(p.ElapsedSeconds()));
      // Recording lights two thin strips, rows 44 to 52 and 61 to 69, in place of playback's
      // single strip of 26 rows. DrawLook skips a width of 0, so neither needs a test.
      DrawLook(hdc, lit_, {layout::kBarLeft, 44, bars.upper, 9}, nullptr);
      DrawLook(hdc, lit_, {layout::kBarLeft, 61, bars.lower, 9}, nullptr);
    }
  }
  if (p.mode == zun::tvcore::PlayMode::kTimeShift || p.mode == zun::tvcore::PlayMode::kPlayback ||
      (p.mode == zun::tvcore::PlayMode::kRecord && p.record_lamp)) {
    // Lit steadily in time shift and playback; while recording it is lit only when record_lamp is
    // set.
    DrawLook(hdc, lit_, layout::kRecordLampLook, PartRegion(layout::kPartRecord));
  }
  // The global DrawText is used for this text because it centres it in the rectangle and ends a
  // name wider than 125 pixels with an ellipsis, which the member built on TextOut does not do.
  RECT name = {100, 134, 225, 152};
  {
    HFONT font = CreateFont(15, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = SelectObject(hdc, font);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(255, 255, 255));
    const std::string text = p.NameAreaText();
    ::DrawText(hdc, text.c_str(), static_cast<int>(text.size()), &name,
               DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    SelectObject(hdc, old);
    DeleteObject(font);
  }
  const zun::tvcore::VideoSource source = tv_.VideoSource();
  const bool dvbt = source == zun::tvcore::VideoSource::kDvbt;
  const std::string label = dvbt ? zun::panel::ShortSourceLabel(p.source_label) : p.source_label;
  DrawText(hdc, label,
           source == zun::tvcore::VideoSource::kComposite ? 270
           : source == zun::tvcore::VideoSource::kSVideo  ? 255
                                                          : 220,
           94, 15, 500, text_colour(RGB(0, 0, 0)), dvbt ? "System" : "Arial");
  DrawText(hdc, p.mode_text, 262, 137, 15, 700, RGB(255, 255, 255), "Arial");
  // The part under the pointer: lit, or pressed while the button is down on it. The on-state
  // toggles (the program panel button while shown, mute while muted) keep their on look.
  // The on-state toggles draw their lit look from the program's own on look: the program
  // panel button over its arrow, the mute button over its shape. The channel parts have no
  // look: the hovered one is inverted.
  const layout::PartInfo* hovered = layout::FindPart(hovered_);
  if (hovered != nullptr && hovered->look.width > 0) {
    const bool on =
        (hovered_ == layout::kPartProgramPanel && p.program_panel_shown) || (hovered_ == layout::kPartMute && p.muted);
    // Tested before the on state, so a toggle that is on still shows its press.
    if (pressed_part_ == hovered_) {
      DrawLook(hdc, pressed_, hovered->look, PartRegion(hovered_));
    } else if (on) {
      DrawLook(hdc, own_->Get(zun::panel::kBitmapOnLook), hovered->look,
               hovered_ == layout::kPartProgramPanel ? regions_->arrow : PartRegion(hovered_));
    } else {
      DrawLook(hdc, lit_, hovered->look, PartRegion(hovered_));
    }
  }
  const zun::panel::AudioIconIds icon = zun::panel::AudioIcon(p.audio_state, p.muted);
  if (icon.mask != 0) {
    const layout::Rect& area = layout::kAudioIconArea;
    // The mask comes first: SRCAND keeps the ground where the mask is white and blackens it where
    // it is black. SRCPAINT then ORs the picture into the black hole; in the reverse order the
    // mask would wipe the picture.
    DrawIcon(hdc, own_->Get(icon.mask), area.left, area.top, kAudioIconWidth, SRCAND);
    DrawIcon(hdc, own_->Get(icon.picture), area.left, area.top, kAudioIconWidth, SRCPAINT);
  }
  DrawIcon(hdc, own_->Get(zun::panel::kBitmapSignal), layout::kSignalArea.left, layout::kSignalArea.top,
           zun::panel::SignalIconWidth(p.signal_percent), SRCAND);
  // Inverts the pixels already there, so it has to follow the skin layers.
  if (hovered_ == layout::kPartLeftChannel || hovered_ == layout::kPartRightChannel)
    InvertRgn(hdc, PartRegion(hovered_));
  // A negative state draws no lamp; 1 gives the locked colour and any other value from 0 up the
  // unlocked one.
  if (p.lock_state >= 0) {
    HBRUSH brush = CreateSolidBrush(p.lock_state == 1 ? kLockedColour : kUnlockedColour);
    HRGN lamp = CreateEllipticRgn(layout::kLockLamp.left, layout::kLockLamp.top, layout::kLockLamp.right,
                                  layout::kLockLamp.bottom);
    FillRgn(hdc, lamp, brush);
    DeleteObject(lamp);
    DeleteObject(brush);
  }
}

// ---- input -------------------------------------------------------------------------------

void CControlPanel::OnMouseMove(int x, int y, bool button) {
  zun::panel::PanelLogic& p = *logic_;
  // A held button over no part moves the window, provided the press did not begin on a part
  // (OnButtonDown clears background_drag_).
  if (hovered_ == layout::kNoPart && button && background_drag_) {
    ReleaseCapture();
    // The move starts where the pointer is on the screen.
    POINT screen{x, y};
    ClientToScreen(Handle(), &screen);
    // Posing as a press on a caption starts the system's own move loop for a window that has none.
    // The call returns when the move ends, and the loop takes the button release itself.
    SendMessage(Handle(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    Invalidate(PanelArea::kVolume);
    return;
  }
  const int part = zun::panel::PartAt(x, y, p.mode, p.Context());
  if (part != layout::kNoPart) {
    // Set on each move, because no WM_SETCURSOR comes while the mouse is captured.
    SetCursor(own_->hand != nullptr ? own_->hand : LoadCursor(nullptr, IDC_HAND));
    if (part != hovered_) {
      // This only marks the old part. Paint runs later, when hovered_ already names the new one,
      // so the old part comes out unlit.
      if (hovered_ != layout::kNoPart) InvalidatePart(hovered_);
      const layout::PartInfo* info = layout::FindPart(part);
      hovered_ = part;
      pressed_part_ = layout::kNoPart;
      // The channel parts have no look but show inverted.
      if (info != nullptr &&
          (info->look.width > 0 || part == layout::kPartLeftChannel || part == layout::kPartRightChannel)) {
        InvalidatePart(part);
      }
      // Captured on mere hovering, so that the move taking the pointer off the panel can still
      // arrive here, find no part and unlight the old one.
      SetCapture(Handle());
    }
    if (part == layout::kPartVolume && !p.muted && button && !p.seek_drag) {
      // The clamp keeps the knob on the arc, so y 84 counts as 86. The two drag flags exclude each
      // other: a seek drag that crosses the knob leaves the volume alone, and the reverse.
      p.knob_y = std::clamp(y, 86, 155);
      volume_drag_ = true;
      Invalidate(PanelArea::kVolume);
      if (on_command) on_command(layout::kPartVolume);
    }
    if (part == layout::kPartBar && p.mode == zun::tvcore::PlayMode::kPlayback && button && !volume_drag_) {
      p.seek_drag_x = x;
      p.seek_drag = true;
      // Drawn straight to the window so the bar follows the pointer without waiting for WM_PAINT.
      // Nothing is sought yet; OnButtonUp passes the last x to ReleaseSeek.
      HDC hdc = GetDC(Handle());
      DrawLook(hdc, lit_, {layout::kBarLeft, 44, std::max(x - layout::kBarLeft, 0), 26}, nullptr);
      ReleaseDC(Handle(), hdc);
      // Pixels lit by an earlier, longer bar lie right of the pointer, so that stretch is
      // repainted.
      RECT rest{x, 44, layout::kBarRight, 70};
      InvalidateRect(Handle(), &rest, TRUE);
    }
    return;
  }
  if (hovered_ != layout::kNoPart) InvalidatePart(hovered_);
  hovered_ = layout::kNoPart;
  pressed_part_ = layout::kNoPart;
  // A seek drag keeps the capture even off the bar; otherwise a release outside the panel would
  // not reach OnButtonUp and the seek would stay open.
  if (!p.seek_drag) ReleaseCapture();
}

void CControlPanel::OnButtonDown(int x, int y) {
  zun::panel::PanelLogic& p = *logic_;
  // Every release forgets the part under the pointer; a press where the pointer stayed since
  // (a second click on the same button) finds it again as a move there would.
  if (hovered_ == layout::kNoPart) OnMouseMove(x, y, false);
  // The channel flags flip on the press; RunPart repaints the icon and tells on_command at the
  // release.
  if (layout::InPartShape(layout::kPartLeftChannel, x, y)) p.left_on = !p.left_on;
  if (layout::InPartShape(layout::kPartRightChannel, x, y)) p.right_on = !p.right_on;
  if (hovered_ == layout::kPartMute) {
    // Flipped before the callback, so that the receiver reads the new state from Logic().
    p.muted = !p.muted;
    if (on_command) on_command(layout::kPartMute);
  }
  if (hovered_ == layout::kPartVolume) p.knob_y = std::clamp(y, 86, 155);
  if (hovered_ == layout::kNoPart) return;
  // Holds until the release, so sliding off a button with the mouse button down does not start
  // moving the window.
  background_drag_ = false;
  const layout::PartInfo* info = layout::FindPart(hovered_);
  if (info != nullptr && info->has_pressed_look) {
    // Cleared as soon as the pointer enters another part or leaves them all, so coming back shows
    // the part lit, not pressed.
    pressed_part_ = hovered_;
    InvalidatePart(hovered_);
  }
}

void CControlPanel::OnButtonUp(int x, int y) {
  zun::panel::PanelLogic& p = *logic_;
  // Has to run while hovered_ still tells whether the pointer is on the bar, which is why the
  // resets come after it.
  if (p.seek_drag) p.ReleaseSeek(x, hovered_ == layout::kPartBar);
  p.seek_drag = false;
  volume_drag_ = false;
  background_drag_ = true;
  ReleaseCapture();
  // The part is copied and the input state reset before it runs: an action may open a menu or a
  // dialog, whose message loop can deliver further mouse messages to this window.
  const int part = hovered_;
  hovered_ = layout::kNoPart;
  pressed_part_ = layout::kNoPart;
  if (part == layout::kNoPart) return;
  RunPart(part, x, y);
  // With hovered_ cleared, this repaints the part in its resting look, including any change its
  // action made.
  InvalidatePart(part);
}

// Parts named here go to the logic or repaint; the default passes other ids to on_command, so a
// new part of the TV window needs no case of its own.
void CControlPanel::RunPart(int part, int x, int y) {
  zun::panel::PanelLogic& p = *logic_;
  switch (part) {
    case layout::kPartHelp:
      ShowHelpMenu(x, y);
      break;
    case layout::kPartPlay:
      p.StartPlayback();
      break;
    case layout::kPartTimeShift:
      p.StartTimeShift();
      break;
    case layout::kPartStop:
      p.StopAll();
      break;
    case layout::kPartRecord:
      p.StartRecord();
      break;
    case layout::kPartForward:
      p.SkipForward();
      break;
    case layout::kPartBackward:
      p.SkipBackward();
      break;
    case layout::kPartOpenFile:
      p.OpenPlaybackFile();
      break;
    case layout::kPartSnapshot:
      p.OnSnapshot();
      break;
    case layout::kPartMute:
      // Muted on the press; the release shows it.
      Invalidate(PanelArea::kAudioIcon);
      Invalidate(PanelArea::kMute);
      Invalidate(PanelArea::kVolume);
      break;
    // Their work is done before this point, the volume's in OnMouseMove and the bar's in
    // ReleaseSeek. Without the empty case both would fall to the default and raise on_command.
    case layout::kPartBar:
    case layout::kPartVolume:
      break;
    case layout::kPartLeftChannel:
    case layout::kPartRightChannel:
      Invalidate(PanelArea::kAudioIcon);
      Invalidate(PanelArea::kMute);
      Invalidate(PanelArea::kVolume);
      if (on_command) on_command(part);
      break;
    default:
      if (on_command) on_command(part);
      break;
  }
}

LRESULT CControlPanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC hdc = BeginPaint(Handle(), &paint);
      Paint(hdc);
      EndPaint(Handle(), &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Reports the ground as erased. Paint covers the panel itself, and a separate erase before
      // it would show as flicker.
      return 1;
    case WM_MOUSEMOVE:
      OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), (wParam & MK_LBUTTON) != 0);
      return 0;
    // A quick second click is a press of its own (mute twice mutes and plays again).
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_TIMER:
      logic_->OnTimer(static_cast<UINT>(wParam));
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (on_key) on_key(message, wParam, lParam);
      return 0;
    case WM_SYSKEYDOWN:
      // Data of 0x20380001 has the bit and sends 100; F10 pressed alone also comes as
      // WM_SYSKEYDOWN but without the bit, and sends 0. The base class is not called, so the
      // default handling, such as closing on Alt+F4, does not happen here.
      if (on_key) on_key(message, wParam, (lParam & kAltBit) != 0 ? kAltFlags : 0);
      return 0;
    case WM_CLOSE:
      // The default handling would destroy the window at once; returning 0 leaves its end to the
      // callback.
      if (on_close) on_close();
      return 0;
    case WM_COMMAND:
      if (on_menu && (LOWORD(wParam) == zun::panel::kMenuAbout || LOWORD(wParam) == zun::panel::kMenuHelpManual)) {
        on_menu(LOWORD(wParam));
        return 0;
      }
      break;
    case kDockProgramPanel:
      if (on_dock_request) {
        on_dock_request();
      } else if (on_moved) {
        on_moved();
      }
      return 0;
    case WM_MOVE:
      if (tv_window_rect) {
        const RECT tv = tv_window_rect();
        RECT me{};
        GetWindowRect(Handle(), &me);
        // Compares the TV window's lower right corner with the panel's upper left one.
        const zun::panel::DockResult dock = zun::panel::DockPanel(tv.right, tv.bottom, me.left, me.top);
        if (set_docked) set_docked(dock.docked);
        // Moving the window sends a nested WM_MOVE through this same case before the call returns.
        // A window already at the docked place is not moved again, which ends the nesting.
        if (dock.snap) MoveWindow(Handle(), dock.x, dock.y, layout::kWidth, layout::kDockedHeight, TRUE);
      }
      // Comes after the snap, so the callback finds the panel at its final place.
      if (on_moved) on_moved();
      break;
    default:
      break;
  }
  return Window::WindowProc(message, wParam, lParam);
}
