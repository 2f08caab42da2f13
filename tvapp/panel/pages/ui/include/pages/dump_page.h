// The "Dump Data" page (dialog 221): writes the raw DVB-T transport stream to a file of a
// chosen size through the demultiplexer's dump, showing the progress.
#pragma once

#include <string>

#include "pages/dump_model.h"
#include "pages/pages_host.h"
#include "ui/property_sheet.h"

namespace zun::pages {

// Holds the control ids of the dump dialog and the page class that keeps a dump's path, chosen
// size, upper size and running state in memory. Unlike its sibling pages it is given no
// PageSettings and declares no SaveSettings, OnOK or OnApply.
inline constexpr int kDumpPageId = 221;
// Ids need to be unique only within one dialog; the VCR page uses 406 too.
inline constexpr int kDumpDrives = 406;
inline constexpr int kDumpPath = 1130;
inline constexpr int kDumpBrowse = 1131;
inline constexpr int kDumpSize = 1132;
inline constexpr int kDumpChosenText = 1134;
inline constexpr int kDumpLowText = 1135;
inline constexpr int kDumpHighText = 1136;
inline constexpr int kDumpStart = 1137;
inline constexpr int kDumpStop = 1138;
inline constexpr int kDumpProgress = 1139;
inline constexpr int kDumpWrittenText = 1140;
inline constexpr UINT kDumpTimer = 1;

class CDumpData : public zun::ui::PropertyPage {
 public:
  explicit CDumpData(PagesHost& host);
  ~CDumpData() override;

  const std::string& Path() const { return path_; }
  int ChosenMb() const { return chosen_mb_; }
  int LargestMb() const { return largest_mb_; }
  bool Dumping() const { return dumping_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnInitDialog();
  void UpdateSizes();
  void EnableIdle(bool idle);
  void OnStart();
  void OnStop();
  void OnTimer();
  void OnBrowse();

  // Held by reference, so the host must outlive the page.
  PagesHost& host_;
  std::string path_;
  // Megabytes, whereas PageGraph::DumpGetBytes reports bytes as a LONGLONG: convert in 64 bits,
  // since 4096 MB in bytes overflows an int.
  int chosen_mb_ = 0;
  int largest_mb_ = 0;
  bool dumping_ = false;
};

}  // namespace zun::pages
