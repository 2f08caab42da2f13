// The viewer's edit dialogs: Adjust Color (197) and Adjust Brightness (198) change the
// working picture live as their sliders move; OK keeps the values, Cancel puts the
// committed ones back.
#pragma once

#include "ui/dialog.h"

namespace zun::album {

class CViewWindow;

// Slider position p stands for the percentage p - 100.
inline constexpr int kSliderCentre = 100;

// What the two dialogs share: OK keeps the edit, Cancel puts the committed values back, the
// preview shows the working picture, and a change repaints it and the viewer.
class CAdjustDlg : public zun::ui::Dialog {
 protected:
  CAdjustDlg(zun::ui::DialogTemplate dialog, CViewWindow& viewer)
      : zun::ui::Dialog(std::move(dialog)), viewer_(viewer) {}
  virtual void Commit() = 0;
  virtual void Revert() = 0;
  // OK, Cancel and the preview's painting; false for any other message.
  bool HandleShared(UINT message, WPARAM wParam);
  void Repaint();

  CViewWindow& viewer_;
  bool ready_ = true;
  bool initialised_ = false;
};

class CAdjustColorDlg : public CAdjustDlg {
 public:
  explicit CAdjustColorDlg(CViewWindow& viewer);
  int Red() const { return red_; }
  int Green() const { return green_; }
  int Blue() const { return blue_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Commit() override;
  void Revert() override;
  void Apply();
  void Default();
  int red_ = 0;
  int green_ = 0;
  int blue_ = 0;
};

class CAdjustBrightnessDlg : public CAdjustDlg {
 public:
  explicit CAdjustBrightnessDlg(CViewWindow& viewer);
  int Value() const { return value_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Commit() override;
  void Revert() override;
  void Default();
  int value_ = 0;
};

// Add Text (207): stamps texts or the time into a private copy of the picture and saves
// that copy through Save As; the viewer's picture stays as it is.
INT_PTR RunAddTextDialog(CViewWindow& viewer);

INT_PTR RunAdjustColorDialog(CViewWindow& viewer);
INT_PTR RunAdjustBrightnessDialog(CViewWindow& viewer);

}  // namespace zun::album
