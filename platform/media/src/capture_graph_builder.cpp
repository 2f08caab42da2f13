/*
 * Builds a chain of connections from a source to an optional intermediate filter and on to a sink,
 * or lets the graph render the end of the chain. The caller first hands over a graph, once, and
 * RenderStream then does its connecting through that graph. At each stage FreePin picks the pin to
 * use, by direction, by being unconnected and, for the source, by media type.
 */
#include <utility>

#include "com/factory.h"
#include "com/ptr.h"
#include "graph_pins.h"
#include "media/graph.h"

namespace zun::media {
namespace {

using detail::DirectionOf;
using detail::OfferedTypes;
using detail::PeerOf;
using detail::PinsOf;
using zun::com::ComPtr;

class CCaptureGraphBuilder final : public CUnknown, public ICaptureGraphBuilder2 {
 public:
  explicit CCaptureGraphBuilder(IUnknown* outer) : CUnknown(L"Capture graph builder", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_ICaptureGraphBuilder2) return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  static CUnknown* Create(IUnknown* outer, HRESULT*) { return new CCaptureGraphBuilder(outer); }

  HRESULT SetFiltergraph(IGraphBuilder* graph) override {
    if (graph == nullptr) return E_POINTER;
    // The graph can be set only once. A second call fails, even with the same graph.
    if (graph_) return E_UNEXPECTED;
    graph_ = graph;
    return S_OK;
  }
  HRESULT GetFiltergraph(IGraphBuilder** graph) override {
    if (graph == nullptr) return E_POINTER;
    return graph_.CopyTo(graph);
  }

  // The source may be a pin or a filter, and `type` matters only for a filter, where it selects
  // the output pin. Connections are made stage by stage, and one already made stays when a later
  // stage fails.
  HRESULT RenderStream(const GUID*, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                       IBaseFilter* sink) override {
    if (source == nullptr) return E_POINTER;
    if (!graph_) return E_UNEXPECTED;
    ComPtr<IPin> output;
    if (FAILED(source->QueryInterface(IID_IPin, output.PutVoid()))) {
      ComPtr<IBaseFilter> filter;
      if (FAILED(source->QueryInterface(IID_IBaseFilter, filter.PutVoid()))) return E_INVALIDARG;
      output = FreePin(filter.Get(), PINDIR_OUTPUT, type);
    }
    if (!output) return VFW_E_NOT_FOUND;
    // A pin passed in directly has not been through FreePin, so its direction and its being free
    // are checked here.
    if (DirectionOf(output.Get()) != PINDIR_OUTPUT || PeerOf(output.Get())) return VFW_E_NOT_FOUND;
    if (intermediate != nullptr) {
      ComPtr<IPin> middle_in = FreePin(intermediate, PINDIR_INPUT, nullptr);
      if (!middle_in) return VFW_E_NOT_FOUND;
      const HRESULT result = graph_->Connect(output.Get(), middle_in.Get());
      if (FAILED(result)) return result;
      // Looked up only after the input is connected, since a filter may offer its output pins, or
      // their types, only then.
      output = FreePin(intermediate, PINDIR_OUTPUT, nullptr);
      // An intermediate filter without a free output can itself end the chain, which is a success
      // unless a sink still has to be reached.
      if (!output) return sink == nullptr ? S_OK : VFW_E_NOT_FOUND;
    }
    if (sink != nullptr) {
      ComPtr<IPin> sink_in = FreePin(sink, PINDIR_INPUT, nullptr);
      if (!sink_in) return VFW_E_NOT_FOUND;
      return graph_->Connect(output.Get(), sink_in.Get());
    }
    return graph_->Render(output.Get());
  }

 private:
  // The first unconnected pin of a direction (offering the major type `type`, when given).
  static ComPtr<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction, const GUID* type) {
    // Pins are tried in the filter's own order. The type must equal an offered major type exactly,
    // so with a type given, a pin that offers no types is passed over.
    for (const ComPtr<IPin>& pin : PinsOf(filter)) {
      if (DirectionOf(pin.Get()) != direction || PeerOf(pin.Get())) continue;
      if (type == nullptr) return pin;
      for (const auto& offered : OfferedTypes(pin.Get())) {
        if (offered.first == *type) return pin;
      }
    }
    return nullptr;
  }

  ComPtr<IGraphBuilder> graph_;
};

// Ties the class id to Create, which is how CreateCaptureGraphBuilder reaches this class through
// CoCreateInstance.
const zun::com::ClassRegistration capture_builder_class{CLSID_CaptureGraphBuilder2, L"Capture graph builder",
                                                        &CCaptureGraphBuilder::Create};

}  // namespace

HRESULT CreateCaptureGraphBuilder(ICaptureGraphBuilder2** builder) {
  return CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                          reinterpret_cast<void**>(builder));
}

}  // namespace zun::media
