// The "Analog Video" page (dialog 160): the picture's brightness, contrast, hue and
// saturation applied live through the capture filter's proc-amp, the analog standard, and
// the quality and frame size of analog recordings with their bit rate; and the
// "Suggestion" dialog (216) that warns about large frame sizes.
#pragma once

#include <array>

#include "pages/analog_model.h"
#include "pages/page_settings.h"
#include "pages/pages_host.h"
#include "ui/dialog.h"
#include "ui/property_sheet.h"

namespace zun::pages {

inline constexpr int kAnalogPageId = 160;
inline constexpr int kAnalogStandards = 162;
inline constexpr int kAnalogBars[4] = {163, 165, 167, 169};
inline constexpr int kAnalogEdits[4] = {164, 166, 168, 170};
inline constexpr int kAnalogBest = 2079;
inline constexpr int kAnalogBetter = 2080;
inline constexpr int kAnalogGood = 2081;
inline constexpr int kAnalogSizes = 2084;
inline constexpr int kAnalogInformation = 2093;
inline constexpr int kAnalogShowInformation = 2023;
inline constexpr int kAnalogDefault = 2092;

inline constexpr int kSuggestionId = 216;
inline constexpr int kSuggestionText = 1128;
inline constexpr int kSuggestionIcon = 1129;
inline constexpr int kSuggestionAlways = 2023;

class CSuggestionDlg : public zun::ui::Dialog {
 public:
  explicit CSuggestionDlg(PageSettings settings);

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  PageSettings settings_;
};

class CAnalogVideoProperty : public zun::ui::PropertyPage {
 public:
  CAnalogVideoProperty(PagesHost& host, PageSettings settings);
  ~CAnalogVideoProperty() override;

  void SaveSettings();
  bool OnApply() override;

  int Value(int property) const { return values_[static_cast<size_t>(property)]; }
  int Standard() const { return standard_; }
  int Quality() const { return quality_; }
  int Size() const { return size_; }
  int Family() const { return family_; }
  // How many times the suggestion was shown.
  int Suggestions() const { return suggestions_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnInitDialog();
  void ShowValue(int property);
  void SetValue(int property, int value);
  void OnScroll(HWND bar, int code, int position);
  void FillSizes();
  void UpdateInformation();
  void OnStandardChange();
  void OnSizeChange();
  void OnQuality(int id);
  void OnDefault();

  PagesHost& host_;
  PageSettings settings_;
  std::array<int, 4> values_{};
  std::array<int, 4> opening_values_{};
  int standard_ = 6;
  int quality_ = 1;
  int family_ = 1;
  int size_ = 1;
  int suggestions_ = 0;
};

}  // namespace zun::pages
