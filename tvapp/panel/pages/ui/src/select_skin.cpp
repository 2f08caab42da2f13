/*
 * Lets the user choose a skin from a list and shows its preview picture. The constructor loads the
 * preview of the current skin, and a new selection loads another through LoadPreview. usable_ is
 * indexed by list row and keeps skins marked unusable from being previewed or applied. OnOK notes
 * the chosen file name in apply_name_, and ApplySkin must follow it, since an empty name makes
 * ApplySkin change nothing.
 */
#include "pages/select_skin.h"

#include <vector>

#include "pages/pages_strings.h"
#include "pages/skin_choice.h"
#include "panel/setup_flow.h"
#include "tvcore/skin/skin_probe.h"
#include "win/module.h"
#include "win/paths.h"

namespace zun::pages {
namespace {

using zun::ui::ControlKind;

// The part of the bitmap, from its top left corner, that Paint scales into the preview rectangle.
constexpr int kPreviewSourceWidth = 365;
constexpr int kPreviewSourceHeight = 283;

zun::ui::DialogTemplate SkinPageTemplate() {
  zun::ui::DialogTemplate page;
  page.id = kSkinPageId;
  page.caption = "Select skins";
  page.width = 252;
  page.height = 232;
  page.controls = {
      {ControlKind::Static, IDC_STATIC, "Skins:", 12, 14, 40, 10},
      {ControlKind::ComboBox, kSkinList, "", 56, 12, 150, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
      {ControlKind::GroupBox, IDC_STATIC, " Preview ", 7, 52, 194, 174},
  };
  return page;
}

extern "C" {
using SkinBitmapFunction = HBITMAP (*)(int id);
}

}  // namespace

CSelectSkin::CSelectSkin(PagesHost& host, PageSettings settings)
    : PropertyPage(SkinPageTemplate()), host_(host), settings_(std::move(settings)) {
  current_name_ = settings_.PreviewShellFile();
  preview_ = LoadPreview(current_name_);
}

CSelectSkin::~CSelectSkin() {
  Destroy();
}

// Returns null for a refused name, a skin that fails the check, a library that does not load or
// one without the bitmap function. Callers have to expect null.
CSelectSkin::Bitmap CSelectSkin::LoadPreview(const std::string& name) const {
  // A stored name with a folder part would load a library from anywhere.
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return nullptr;
  const std::string path = settings_.AppPath() + kSkinLoadFolder + name;
  // A damaged skin would end the program inside the loader: it is loaded only once it was
  // found to load safely.
  if (!zun::tvcore::SkinLoadsSafely(zun::win::HostPath(path))) return nullptr;
  HMODULE module = LoadLibrary(path.c_str());
  if (module == nullptr) return nullptr;
  Bitmap bitmap;
  const auto load = reinterpret_cast<SkinBitmapFunction>(GetProcAddress(module, "ZunLoadBitmap"));
  if (load != nullptr) bitmap.reset(load(kSkinPreviewId));
  // The bitmap is a GDI object of its own, so the library can go once it has been handed over.
  FreeLibrary(module);
  return bitmap;
}

// Covers -1, which the list gives for no selection, and rows beyond the end of usable_.
bool CSelectSkin::Usable(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < usable_.size() && usable_[static_cast<std::size_t>(index)];
}

std::string CSelectSkin::ItemText(int index) const {
  const HWND list = GetDlgItem(Handle(), kSkinList);
  const LRESULT length = SendMessage(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  // The length leaves out the closing zero, hence the extra character.
  std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
  SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  return text.data();
}

void CSelectSkin::OnInitDialog() {
  host_.MarkChangedPage(zun::panel::kChangedSkin);
  const std::string stored = settings_.PageShellFile();
  chosen_ = 0;
  const HWND list = GetDlgItem(Handle(), kSkinList);
  SendMessage(list, CB_RESETCONTENT, 0, 0);
  const std::string suffix = PagesText(kStrSkinSuffix);
  const SkinList skins = ListSkins(settings_.AppPath(), stored);
  // The list has no CBS_SORT style, so row i stays skins.files[i], and usable_ and chosen_ can be
  // used with row numbers.
  for (std::size_t i = 0; i < skins.files.size(); ++i) {
    std::string item = SkinItemText(skins.files[i], suffix);
    if (!skins.usable[i]) item += kUnusableSkinMark;
    SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  usable_ = skins.usable;
  chosen_ = skins.chosen;
  SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(chosen_), 0);
}

void CSelectSkin::OnSelChangeSkin() {
  chosen_ = static_cast<int>(SendDlgItemMessage(Handle(), kSkinList, CB_GETCURSEL, 0, 0));
  // An unusable row stays selected in the list, but the preview does not change and OnOK passes
  // over it.
  if (chosen_ < 0 || !Usable(chosen_)) return;
  const std::string name = SkinFileOfItem(ItemText(chosen_), PagesText(kStrSkinSuffix));
  // A skin that gives no preview leaves the one shown.
  if (Bitmap bitmap = LoadPreview(name)) preview_ = std::move(bitmap);
  InvalidateRect(Handle(), nullptr, TRUE);
}

void CSelectSkin::Paint() {
  PAINTSTRUCT paint;
  // BeginPaint and EndPaint run even without a preview, because they mark the window as painted;
  // otherwise WM_PAINT would keep coming.
  HDC hdc = BeginPaint(Handle(), &paint);
  if (preview_ != nullptr) {
    HDC source = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(source, preview_.get());
    SetStretchBltMode(hdc, COLORONCOLOR);
    const RECT& r = kSkinPreviewRect;
    StretchBlt(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, source, 0, 0, kPreviewSourceWidth,
               kPreviewSourceHeight, SRCCOPY);
    // The old bitmap goes back before the context is deleted, so that preview_ is free to be drawn
    // again or deleted.
    SelectObject(source, old);
    DeleteDC(source);
  }
  EndPaint(Handle(), &paint);
}

// An unusable or missing selection leaves apply_name_ as it was. The preview is released either
// way.
void CSelectSkin::OnOK() {
  // The list is gone with the page's window once the sheet closes: the name is taken now.
  if (Handle() != nullptr && chosen_ >= 0 && Usable(chosen_)) {
    const std::string item = ItemText(chosen_);
    if (!item.empty()) apply_name_ = SkinFileOfItem(item, PagesText(kStrSkinSuffix));
  }
  preview_.reset();
}

void CSelectSkin::OnCancel() {
  preview_.reset();
}

void CSelectSkin::ApplySkin() {
  preview_.reset();
  if (apply_name_.empty()) return;
  // The name is stored before LoadSkin, which is given no name of its own.
  settings_.SetShellFile(apply_name_);
  host_.LoadSkin();
}

INT_PTR CSelectSkin::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kSkinList && HIWORD(wParam) == CBN_SELCHANGE) {
        OnSelChangeSkin();
        return TRUE;
      }
      break;
    case WM_PAINT:
      Paint();
      return TRUE;
    default:
      break;
  }
  return PropertyPage::DialogProc(message, wParam, lParam);
}

}  // namespace zun::pages
