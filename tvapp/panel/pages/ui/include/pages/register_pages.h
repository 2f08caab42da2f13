// The entry point the TV window uses: registers the skin, capture, recording, dump and
// analog video pages with the setup sheet's runner, each page made fresh per setup with
// its commit after OK (ApplySkin, SaveSettings), and the graph manager's wrappers as the
// pages' graph.
#pragma once

#include "pages/page_settings.h"
#include "pages/pages_host.h"
#include "pages/vcr_page.h"
#include "panel/setup_sheet.h"
#include "tvcore/graph_manager.h"

namespace zun::pages {

void RegisterSetupPages(zun::panel::SetupSheetRunner& runner, PagesHost& host, PageSettings settings,
                        MixerMaker make_mixer);

// CGraphManager's wrappers as the pages' graph.
class GraphManagerPageGraph final : public PageGraph {
 public:
  explicit GraphManagerPageGraph(zun::tvcore::CGraphManager& manager) : manager_(manager) {}
  int GetProcAmp(int property) override { return manager_.GetProcAmp(property); }
  int SetProcAmp(int property, int value) override { return manager_.SetProcAmp(property, value); }
  int GetVideoStandard() override { return manager_.GetVideoStandard(); }
  int SetVideoStandard(int index) override { return manager_.SetVideoStandard(index); }
  int DumpOpen(const char* path, int size_mb) override { return manager_.DumpOpen(path, size_mb); }
  int DumpStart() override { return manager_.DumpStart(); }
  int DumpStop() override { return manager_.DumpStop(); }
  LONGLONG DumpGetBytes() override { return manager_.DumpGetBytes(); }

 private:
  zun::tvcore::CGraphManager& manager_;
};

}  // namespace zun::pages
