// The "Select skins" page (dialog 191): the skins of the install folder in a drop-down
// list with a preview of the chosen one's TV window frame; after the sheet's OK the choice
// goes to [MAINFRM_INFO] SHELL_FILE and the TV window loads it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pages/page_settings.h"
#include "pages/pages_host.h"
#include "ui/gdi.h"
#include "ui/property_sheet.h"

namespace zun::pages {

inline constexpr int kSkinPageId = 191;
inline constexpr int kSkinList = 1030;
inline constexpr int kSkinPreviewId = 138;
// The preview: the bitmap taken as 365 x 283 pixels, stretched into (20, 110) 325 x 252.
inline constexpr RECT kSkinPreviewRect = {20, 110, 345, 362};

class CSelectSkin : public zun::ui::PropertyPage {
 public:
  CSelectSkin(PagesHost& host, PageSettings settings);
  ~CSelectSkin() override;

  // Writes the chosen file into SHELL_FILE and has the TV window load it.
  void ApplySkin();
  void OnOK() override;
  void OnCancel() override;

  int Chosen() const { return chosen_; }
  const std::string& ApplyName() const { return apply_name_; }
  bool HasPreview() const { return preview_ != nullptr; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
  };
  using Bitmap = std::unique_ptr<HBITMAP__, BitmapDeleter>;

  void OnInitDialog();
  void OnSelChangeSkin();
  void Paint();
  std::string ItemText(int index) const;
  bool Usable(int index) const;
  // Bitmap 138 of the skin file `name` in the skins folder; null when it cannot be had.
  Bitmap LoadPreview(const std::string& name) const;

  PagesHost& host_;
  PageSettings settings_;
  std::string current_name_;
  std::string apply_name_;
  Bitmap preview_;
  int chosen_ = -1;
  // Of each list item: its skin can be loaded. An unusable one is listed but never applied.
  std::vector<bool> usable_;
};

}  // namespace zun::pages
