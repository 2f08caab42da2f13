/*
 * Connects pins by a search that backtracks, adding registered filters where a direct link is not
 * enough. For Render, RenderPin picks a filter, TryRenderThrough joins it and RenderOutputsOf goes
 * on with its free outputs through RenderPin again, until a filter has none left. For Connect,
 * ConnectVia looks for a chain of middle filters that ends at one given input. Each trial notes
 * the size of filters_ and RemoveAddedSince cuts back to it on failure, which relies on new
 * filters being added at the end. kMaxDepth bounds both searches.
 */
#include "filter_graph.h"

#include <algorithm>

#include "com/factory.h"
#include "graph_pins.h"
#include "media/async_source.h"

namespace zun::media::detail {

namespace {

// Whether data reaches `filter` from `source`, through the connected inputs of `filter`
// and of the filters before it (or `source` is `filter` itself). An output of `filter`
// joined to an input of such a source would close a loop.
bool IsFedBy(IBaseFilter* filter, IBaseFilter* source) {
  if (zun::com::IsSameObject(filter, source)) return true;
  for (const ComPtr<IPin>& pin : PinsOf(filter)) {
    if (DirectionOf(pin.Get()) != PINDIR_INPUT) continue;
    const ComPtr<IPin> peer = PeerOf(pin.Get());
    if (!peer) continue;
    const ComPtr<IBaseFilter> upstream = FilterOf(peer.Get());
    // The walk ends only in a graph without loops, which RenderPin preserves by skipping the
    // filters found here.
    if (upstream && IsFedBy(upstream.Get(), source)) return true;
  }
  return false;
}

}  // namespace

HRESULT CFilterGraph::Connect(IPin* output, IPin* input) {
  if (output == nullptr || input == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  ConnectionScope connecting(*this);
  return ConnectVia(output, input, 0);
}

HRESULT CFilterGraph::Render(IPin* output) {
  if (output == nullptr) return E_POINTER;
  if (DirectionOf(output) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (PeerOf(output)) return VFW_E_ALREADY_CONNECTED;
  CAutoLock lock(&lock_);
  ConnectionScope connecting(*this);
  return RenderPin(output, 0);
}

HRESULT CFilterGraph::RenderFile(const wchar_t* file, const wchar_t*) {
  ComPtr<IBaseFilter> source;
  HRESULT result = AddSourceFilter(file, nullptr, source.Put());
  if (FAILED(result)) return result;
  bool rendered = false;
  for (const ComPtr<IPin>& pin : PinsOf(source.Get())) {
    // One rendered output is enough for success: a file whose video finds a renderer but whose
    // audio does not still gives S_OK.
    if (DirectionOf(pin.Get()) == PINDIR_OUTPUT && SUCCEEDED(Render(pin.Get()))) rendered = true;
  }
  return rendered ? S_OK : VFW_E_CANNOT_RENDER;
}

HRESULT CFilterGraph::AddSourceFilter(const wchar_t* file, const wchar_t* name, IBaseFilter** filter) {
  if (file == nullptr || filter == nullptr) return E_POINTER;
  *filter = nullptr;
  ComPtr<IBaseFilter> source;
  HRESULT result = CreateAsyncFileSource(source.Put());
  if (FAILED(result)) return result;
  ComPtr<IFileSourceFilter> loader = source.As<IFileSourceFilter>();
  if (!loader) return E_NOINTERFACE;
  // Loading comes before AddFilter, so a file that cannot be opened leaves the graph as it was.
  result = loader->Load(file, nullptr);
  if (FAILED(result)) return result;
  result = AddFilter(source.Get(), name ? name : file);
  if (FAILED(result)) return result;
  *filter = source.Detach();
  return S_OK;
}

// Lists the registered filters with an input that takes one of the types, best merit first.
// ConnectVia also asks for an output, since a middle filter must pass the data on.
std::vector<FilterRegistration> CFilterGraph::Candidates(const std::vector<std::pair<GUID, GUID>>& types,
                                                         bool need_outputs) {
  std::vector<FilterRegistration> found;
  for (const FilterRegistration& filter : RegisteredFilters()) {
    if (filter.merit <= MERIT_DO_NOT_USE) continue;
    bool takes = false;
    bool has_output = false;
    for (const PinRegistration& pin : filter.pins) {
      if (pin.output) {
        has_output = true;
        continue;
      }
      // A pin that offers no types gives nothing to choose by, so each filter with an input stays
      // in and the connection attempt decides.
      if (types.empty()) takes = true;
      for (const auto& [major, minor] : types) takes = takes || PinTakesType(pin, major, minor);
    }
    if (takes && (!need_outputs || has_output)) found.push_back(filter);
  }
  // The stable sort keeps filters of equal merit in the order RegisteredFilters gave them.
  std::stable_sort(found.begin(), found.end(),
                   [](const FilterRegistration& a, const FilterRegistration& b) { return a.merit > b.merit; });
  return found;
}

ComPtr<IBaseFilter> CFilterGraph::AddRegistered(const FilterRegistration& registration) {
  ComPtr<IBaseFilter> filter;
  if (FAILED(CoCreateInstance(registration.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()))) {
    return nullptr;
  }
  if (FAILED(AddFilter(filter.Get(), registration.name.c_str()))) return nullptr;
  return filter;
}

void CFilterGraph::RemoveAddedSince(std::size_t count) {
  while (filters_.size() > count) {
    // Holds its own reference, so the filter outlives its entry in filters_ while RemoveFilter
    // works on it.
    ComPtr<IBaseFilter> last = filters_.back().filter;
    RemoveFilter(last.Get());
  }
}

std::vector<ComPtr<IPin>> CFilterGraph::FreePins(IBaseFilter* filter, PIN_DIRECTION direction) {
  std::vector<ComPtr<IPin>> pins;
  for (const ComPtr<IPin>& pin : PinsOf(filter)) {
    if (DirectionOf(pin.Get()) == direction && !PeerOf(pin.Get())) pins.push_back(pin);
  }
  return pins;
}

// A filter with no free output ends the chain and counts as success. Of two outputs, none rendered
// is a failure, one gives VFW_S_PARTIAL_RENDER and both give S_OK. The partial result passes
// SUCCEEDED, so the search settles for it and tries no further filter.
HRESULT CFilterGraph::RenderOutputsOf(IBaseFilter* filter, int depth) {
  std::vector<ComPtr<IPin>> outputs = FreePins(filter, PINDIR_OUTPUT);
  if (outputs.empty()) return S_OK;
  int rendered = 0;
  for (const ComPtr<IPin>& output : outputs) {
    if (SUCCEEDED(RenderPin(output.Get(), depth))) ++rendered;
  }
  if (rendered == 0) return VFW_E_CANNOT_RENDER;
  return rendered == static_cast<int>(outputs.size()) ? S_OK : VFW_S_PARTIAL_RENDER;
}

HRESULT CFilterGraph::TryRenderThrough(IPin* output, IPin* input, IBaseFilter* filter, int depth) {
  const std::size_t before = filters_.size();
  if (FAILED(output->Connect(input, nullptr))) return VFW_E_CANNOT_CONNECT;
  // Asked for only after the join, because a filter may create its outputs, or know their types,
  // only once its input is connected.
  const HRESULT result = RenderOutputsOf(filter, depth + 1);
  if (SUCCEEDED(result)) return result;
  // Filters added further down go first, then the link itself. Each pin keeps its own record of a
  // connection, so both ends are disconnected.
  RemoveAddedSince(before);
  output->Disconnect();
  input->Disconnect();
  return result;
}

HRESULT CFilterGraph::RenderPin(IPin* output, int depth) {
  if (depth > kMaxDepth) return VFW_E_CANNOT_RENDER;
  ComPtr<IBaseFilter> own = FilterOf(output);
  // Filters already in the graph first, except those whose data reaches this pin.
  for (const ComPtr<IBaseFilter>& filter : Snapshot()) {
    if (IsFedBy(own.Get(), filter.Get())) continue;
    for (const ComPtr<IPin>& input : FreePins(filter.Get(), PINDIR_INPUT)) {
      const HRESULT result = TryRenderThrough(output, input.Get(), filter.Get(), depth);
      if (SUCCEEDED(result)) return result;
    }
  }
  // Then registered filters, highest merit first.
  for (const FilterRegistration& registration : Candidates(OfferedTypes(output), false)) {
    // Counted before the candidate is added, so the cut below removes it too. TryRenderThrough
    // counts after that and so leaves the candidate in place for its next input.
    const std::size_t before = filters_.size();
    ComPtr<IBaseFilter> filter = AddRegistered(registration);
    if (!filter) continue;
    for (const ComPtr<IPin>& input : FreePins(filter.Get(), PINDIR_INPUT)) {
      const HRESULT result = TryRenderThrough(output, input.Get(), filter.Get(), depth);
      if (SUCCEEDED(result)) return result;
    }
    RemoveAddedSince(before);
  }
  return VFW_E_CANNOT_RENDER;
}

// Tries the direct link first, then one middle filter at a time. If a source pin does not fit a
// renderer, a decoder is joined to the source at depth 0 and its output to the renderer at depth
// 1. Unlike RenderPin, it takes middle filters only from the registered ones, not from those
// already in the graph.
HRESULT CFilterGraph::ConnectVia(IPin* output, IPin* input, int depth) {
  if (DirectionOf(output) != PINDIR_OUTPUT || DirectionOf(input) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  if (SUCCEEDED(output->Connect(input, nullptr))) return S_OK;
  // At the last level only the direct link above is tried.
  if (depth >= kMaxDepth) return VFW_E_CANNOT_CONNECT;
  for (const FilterRegistration& registration : Candidates(OfferedTypes(output), true)) {
    const std::size_t before = filters_.size();
    ComPtr<IBaseFilter> filter = AddRegistered(registration);
    if (!filter) continue;
    for (const ComPtr<IPin>& middle_in : FreePins(filter.Get(), PINDIR_INPUT)) {
      if (FAILED(output->Connect(middle_in.Get(), nullptr))) continue;
      for (const ComPtr<IPin>& middle_out : FreePins(filter.Get(), PINDIR_OUTPUT)) {
        // Success returns with the upstream link left standing, so the whole chain stays connected
        // as the recursion unwinds.
        if (SUCCEEDED(ConnectVia(middle_out.Get(), input, depth + 1))) return S_OK;
      }
      output->Disconnect();
      middle_in->Disconnect();
    }
    RemoveAddedSince(before);
  }
  return VFW_E_CANNOT_CONNECT;
}

}  // namespace zun::media::detail
