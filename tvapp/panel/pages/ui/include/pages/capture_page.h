// The "Capture image" page (dialog 500): one picture or a sequence (how many, how far
// apart), automatic or user-chosen names and the folder the pictures go to, kept in
// [CAPTUREIMAGE] by SaveSettings after the sheet's OK.
#pragma once

#include "pages/capture_model.h"
#include "pages/page_settings.h"
#include "pages/pages_host.h"
#include "ui/property_sheet.h"

namespace zun::pages {

inline constexpr int kCapturePageId = 500;
inline constexpr int kCaptureTotal = 501;
inline constexpr int kCaptureTotalSpin = 502;
inline constexpr int kCaptureInterval = 503;
inline constexpr int kCaptureIntervalSpin = 504;
inline constexpr int kCaptureSingle = 505;
inline constexpr int kCaptureDrives = 506;
inline constexpr int kCaptureAutoNames = 407;
inline constexpr int kCaptureUserNames = 408;
inline constexpr int kCaptureFolder = 1117;
inline constexpr int kCaptureBrowse = 1118;
inline constexpr int kCaptureShow = 1012;

class CCaptureProperty : public zun::ui::PropertyPage {
 public:
  CCaptureProperty(PagesHost& host, PageSettings settings);
  ~CCaptureProperty() override;

  void SaveSettings();
  void OnOK() override;
  const CaptureModel& Model() const { return model_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnInitDialog();
  void Fill();
  void ReadEdits();
  void OnTotalKillFocus();
  void OnIntervalKillFocus();
  void OnBrowse();

  PagesHost& host_;
  PageSettings settings_;
  CaptureModel model_;
};

}  // namespace zun::pages
