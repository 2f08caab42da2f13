// What the graph manager's tests share: the suite's plug-ins registered from the build,
// null video and audio renderers in the filter registry, a stand-in transport-stream
// capture device, scripted message boxes, and the graph's topology as an edge list.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "com/factory.h"
#include "media/base_pins.h"
#include "media/null_sinks.h"
#include "media/registry.h"
#include "tvcore/graph_manager.h"
#include "win/msgbox.h"

namespace zun::tvcore::testing {

// A capture filter with the card's one output pin "MPEG-2 TS" that never delivers.
class CSilentTsCapture final : public CBaseFilter {
 public:
  CSilentTsCapture();
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override;

 private:
  class Pin final : public CBaseOutputPin {
   public:
    Pin(CSilentTsCapture* filter, CCritSec* lock);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  };
  CCritSec lock_;
  std::unique_ptr<Pin> pin_;
};

// Registers the plug-ins of the build's bin folder, the null renderers (the renderers
// Render picks for video and PCM) and scripts the message boxes.
class GraphTestBase : public ::testing::Test {
 protected:
  GraphTestBase();
  ~GraphTestBase() override;

  // Lists a capture device of `name` bound to a CSilentTsCapture.
  void AddTsCaptureDevice(const std::wstring& name);
  std::vector<std::string> BoxTexts() const;
  // The same, each failure box as its code (see CodeOf).
  std::vector<std::string> BoxCodes() const;

  zun::win::ScriptedMessageBoxes boxes_;

 private:
  zun::win::ScopedMessageBoxPresenter presenter_{boxes_};
  std::vector<std::unique_ptr<zun::com::ClassRegistration>> classes_;
  std::vector<std::unique_ptr<zun::media::FilterRegistrationScope>> filters_;
  std::vector<std::unique_ptr<zun::media::DeviceRegistrationScope>> devices_;
};

// The GraphErrorCode of a failure box that says in words what failed and what the user can
// do: a sentence, a sentence, and "(Error code 0x...)". Any other box gives its text, a box
// of a bare code "bare 0x...".
std::string CodeOf(const std::string& box);

// "from filter:pin -> to filter:pin" for every connection of the graph, sorted.
std::vector<std::string> EdgeList(IFilterGraph* graph);
// The names of the filters in the graph, sorted.
std::vector<std::string> FilterNames(IFilterGraph* graph);
// The null sink of class `clsid` in the graph (null when there is none).
CNullSink* NullSinkOf(IGraphBuilder* graph, const CLSID& clsid);
// Where tests keep what a person looks at (tables, screenshots): build/<preset>/test-output/tvgraph.
std::string TestOutputDir();

}  // namespace zun::tvcore::testing
