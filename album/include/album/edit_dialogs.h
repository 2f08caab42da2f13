// The viewer's edit dialogs: Adjust Color (197) and Adjust Brightness (198) change the
// working picture live as their sliders move; OK keeps the values, Cancel puts the
// committed ones back.
#pragma once

#include "ui/dialog.h"

namespace zun::album {

class CViewWindow;

// Slider position p stands for the percentage p - 100.
inline constexpr int kSliderCentre = 100;

class CAdjustColorDlg : public zun::ui::Dialog {
 public:
  explicit CAdjustColorDlg(CViewWindow& viewer);
  int Red() const { return red_; }
  int Green() const { return green_; }
  int Blue() const { return blue_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Apply();
  void Default();
  CViewWindow& viewer_;
  int red_ = 0;
  int green_ = 0;
  int blue_ = 0;
  bool ready_ = true;
  bool initialised_ = false;
};

class CAdjustBrightnessDlg : public zun::ui::Dialog {
 public:
  explicit CAdjustBrightnessDlg(CViewWindow& viewer);
  int Value() const { return value_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Default();
  CViewWindow& viewer_;
  int value_ = 0;
  bool ready_ = true;
  bool initialised_ = false;
};

// Add Text (207): stamps texts or the time into a private copy of the picture and saves
// that copy through Save As; the viewer's picture stays as it is.
INT_PTR RunAddTextDialog(CViewWindow& viewer);

INT_PTR RunAdjustColorDialog(CViewWindow& viewer);
INT_PTR RunAdjustBrightnessDialog(CViewWindow& viewer);

}  // namespace zun::album
