// Resources by module and id: dialog templates, menus, bitmaps and icons, in the language
// variants the string tables have (win/strings.h), and the calls that load them.
//
// A module registers its resources once, when it is loaded, with a static registrar keyed
// by its own module handle, one table per language variant:
//
//   const zun::ui::ResourceRegistrar kResources(zun::win::ThisModule(), {
//       {LANG_ENGLISH_US, {.dialogs = {...}, .menus = {...}, .bitmaps = {...}, .icons = {...}}},
//       {LANG_GERMAN_GERMANY, {...}},
//   });
//
// A resource is looked up in the table of the interface language (zun::win::UiLanguage)
// first, then in the same order of variants as LoadString (the language's main variant,
// another variant of it, English (United States), any table). A null module stands for the
// program. Names are ids (MAKEINTRESOURCE) or "#id"; the system's icons come with a null
// module and IDI_*.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCursor>

#include "ui/dialog.h"
#include "ui/gdi.h"
#include "win/strings.h"

// A numeric resource name.
inline LPCSTR MAKEINTRESOURCE(int id) {
  return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}
inline bool IS_INTRESOURCE(LPCSTR name) {
  return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

struct HICON__;
using HICON = HICON__*;
struct HMENU__;
using HMENU = HMENU__*;

// The system's icons (LoadIcon with a null module).
inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCE(32512);
inline const LPCSTR IDI_ERROR = MAKEINTRESOURCE(32513);
inline const LPCSTR IDI_QUESTION = MAKEINTRESOURCE(32514);
inline const LPCSTR IDI_WARNING = MAKEINTRESOURCE(32515);
inline const LPCSTR IDI_INFORMATION = MAKEINTRESOURCE(32516);
inline const LPCSTR IDI_HAND = IDI_ERROR;
inline const LPCSTR IDI_EXCLAMATION = IDI_WARNING;
inline const LPCSTR IDI_ASTERISK = IDI_INFORMATION;

// The system's cursors (LoadCursor with a null module).
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCSTR IDC_IBEAM = MAKEINTRESOURCE(32513);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(32514);
inline const LPCSTR IDC_CROSS = MAKEINTRESOURCE(32515);
inline const LPCSTR IDC_SIZENWSE = MAKEINTRESOURCE(32642);
inline const LPCSTR IDC_SIZENESW = MAKEINTRESOURCE(32643);
inline const LPCSTR IDC_SIZEWE = MAKEINTRESOURCE(32644);
inline const LPCSTR IDC_SIZENS = MAKEINTRESOURCE(32645);
inline const LPCSTR IDC_SIZEALL = MAKEINTRESOURCE(32646);
inline const LPCSTR IDC_NO = MAKEINTRESOURCE(32648);
inline const LPCSTR IDC_HAND = MAKEINTRESOURCE(32649);
inline const LPCSTR IDC_APPSTARTING = MAKEINTRESOURCE(32650);

inline constexpr UINT IMAGE_ICON = 1;
inline constexpr int kStandardIconSize = 32;

namespace zun::ui {

// One item of a menu resource: a command (text and id), a separator (empty text, id 0) or
// a popup (its items in `popup`). `flags` adds MF_GRAYED or MF_CHECKED.
struct MenuResource {
  std::string text = {};
  UINT id = 0;
  UINT flags = 0;
  std::vector<MenuResource> popup = {};
};

// The resources of one language variant. Bitmaps and icons are BMP files; cursors are
// cursor (.cur) files, which carry their hot spot.
struct ResourceTable {
  std::vector<DialogTemplate> dialogs;  // by DialogTemplate::id
  std::vector<std::pair<UINT, std::vector<MenuResource>>> menus;
  std::vector<std::pair<UINT, std::vector<BYTE>>> bitmaps;
  std::vector<std::pair<UINT, std::vector<BYTE>>> icons;
  std::vector<std::pair<UINT, std::vector<BYTE>>> cursors;
};

struct LanguageResources {
  LANGID language;
  ResourceTable resources;
};

// Registers a module's resources while the object lives (see the top of this file).
class ResourceRegistrar {
 public:
  ResourceRegistrar(HMODULE module, std::vector<LanguageResources> tables);
  ~ResourceRegistrar();
  ResourceRegistrar(const ResourceRegistrar&) = delete;
  ResourceRegistrar& operator=(const ResourceRegistrar&) = delete;

 private:
  std::uint64_t registration_;
};

// Dialog template `id` of `module` (its `module` field set, so the dialog's static icons
// and bitmaps load from it); nothing when the module has none.
std::optional<DialogTemplate> LoadDialogTemplate(HMODULE module, int id);

}  // namespace zun::ui

// A menu (a bar's items, or the popups of a context menu) made from menu resource `name`.
HMENU LoadMenu(HINSTANCE module, LPCSTR name);
// A bitmap (a DIB section) made from bitmap resource `name`.
HBITMAP LoadBitmap(HINSTANCE module, LPCSTR name);
// Icon `name` of `module`, or a system icon (null module, IDI_*). Icons loaded this way are
// shared: DestroyIcon leaves them.
HICON LoadIcon(HINSTANCE module, LPCSTR name);
// Cursor `name` of `module`, or a system cursor (null module, IDC_*). Shared like icons:
// DestroyCursor leaves them.
HCURSOR LoadCursor(HINSTANCE module, LPCSTR name);
BOOL DestroyCursor(HCURSOR cursor);
// An icon from a bitmap's picture (the caller destroys it).
HICON CreateIconFromBitmap(HBITMAP bitmap);
BOOL DestroyIcon(HICON icon);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
// DrawIconEx's flags: the picture with its mask.
inline constexpr UINT DI_NORMAL = 0x0003;
// `icon` scaled to `width` x `height` (its own size where 0) at (x, y). Frames of animated
// cursors and a brush to draw into first are not supported: `step` must be 0 and
// `background` null.
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH background, UINT flags);

namespace zun::ui {

// The picture of an icon (a null image for none).
QImage ImageOf(HICON icon);
// An icon resource made from `picture`: a 32-bit BMP file that keeps its alpha channel.
std::vector<BYTE> IconResource(const QImage& picture);
// The shape a cursor shows (the arrow for none).
QCursor ShapeOf(HCURSOR cursor);

}  // namespace zun::ui
