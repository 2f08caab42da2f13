/*
 * Adapts DemuxCore to the DemuxEngine interface: MakeDemuxEngine builds an adapter that owns one
 * core on the caller's sink and passes each call straight through, adding no locking or checks of
 * its own to what the core does.
 */
#include "demux/demux_engine.h"

#include "demux_core.h"

namespace zun::demux {
namespace {

class CoreEngine final : public DemuxEngine {
 public:
  explicit CoreEngine(OutputSink& sink) : core_(sink) {}
  void ProcessSample(std::span<const std::uint8_t> sample, bool discontinuity) override {
    core_.ProcessSample(sample, discontinuity);
  }
  DemuxProgramList* GetProgramList() override { return core_.GetProgramList(); }
  int SelectProgram(int index) override { return core_.SelectProgram(index); }
  int SetAutoSelect(int value) override { return core_.SetAutoSelect(value); }

 private:
  DemuxCore core_;
};

}  // namespace

std::unique_ptr<DemuxEngine> MakeDemuxEngine(OutputSink& sink) {
  return std::make_unique<CoreEngine>(sink);
}

}  // namespace zun::demux
