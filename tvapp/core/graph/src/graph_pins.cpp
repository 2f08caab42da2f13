// Pins by name, position and direction, and removal downstream of a filter.
#include "tvcore/graph_pins.h"

#include <cwchar>
#include <vector>

#include "com/ptr.h"

namespace zun::tvcore {

namespace {

using zun::com::ComPtr;

// The n-th pin (1-based) that `wanted` accepts, in enumeration order.
template <typename Predicate>
HRESULT NthPin(IBaseFilter* filter, int n, IPin** pin, Predicate wanted) {
  // Once both pointers are valid, `*pin` is cleared, so the caller finds null there after any
  // later failure.
  if (filter == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put())) || !pins) return E_FAIL;
  pins->Reset();
  int count = 0;
  ComPtr<IPin> candidate;
  while (pins->Next(1, candidate.Put(), nullptr) == S_OK) {
    if (!wanted(candidate.Get())) continue;
    // Only accepted pins are counted: for input, output, input, the second input pin is found at
    // the third step. A count starting at 1 never equals an `n` of 0 or less, which ends in
    // E_FAIL. The AddRef gives the caller a reference to release.
    if (++count == n) {
      *pin = candidate.Get();
      (*pin)->AddRef();
      return S_OK;
    }
  }
  return E_FAIL;
}

bool HasDirection(IPin* pin, PIN_DIRECTION wanted) {
  PIN_DIRECTION direction;
  return SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted;
}

}  // namespace

HRESULT FindPinByName(IBaseFilter* filter, const wchar_t* name, IPin** pin) {
  if (filter == nullptr || name == nullptr || pin == nullptr) return E_POINTER;
  return NthPin(filter, 1, pin, [name](IPin* candidate) {
    PIN_INFO info{};
    if (FAILED(candidate->QueryPinInfo(&info))) return false;
    // QueryPinInfo adds a reference to the filter it reports; without this release each name
    // comparison would leak one.
    if (info.pFilter) info.pFilter->Release();
    return std::wcscmp(info.achName, name) == 0;
  });
}

HRESULT FindPinByIndex(IBaseFilter* filter, int n, IPin** pin) {
  return NthPin(filter, n, pin, [](IPin*) { return true; });
}

HRESULT FindInputPin(IBaseFilter* filter, int n, IPin** pin) {
  return NthPin(filter, n, pin, [](IPin* candidate) { return HasDirection(candidate, PINDIR_INPUT); });
}

HRESULT FindOutputPin(IBaseFilter* filter, int n, IPin** pin) {
  return NthPin(filter, n, pin, [](IPin* candidate) { return HasDirection(candidate, PINDIR_OUTPUT); });
}

// Works depth first and keeps `filter` itself: in A to B to C, a call on A removes C, then B.
void RemoveDownstream(IFilterGraph* graph, IBaseFilter* filter) {
  if (graph == nullptr || filter == nullptr) return;
  // Collect first: removing filters changes the enumeration.
  std::vector<ComPtr<IPin>> own_pins;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put())) || !pins) return;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) own_pins.push_back(pin);
  for (const ComPtr<IPin>& own : own_pins) {
    ComPtr<IPin> peer;
    if (own->ConnectedTo(peer.Put()) != S_OK || !peer) continue;
    // A peer that is an input lies downstream. Connections on the filter's own input pins have an
    // output as peer and are skipped, so the walk never turns back upstream.
    if (!HasDirection(peer.Get(), PINDIR_INPUT)) continue;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) continue;
    ComPtr<IBaseFilter> downstream = zun::com::Adopt(info.pFilter);
    RemoveDownstream(graph, downstream.Get());
    // Disconnect breaks only the side it is given, so both ends of the connection need a call.
    graph->Disconnect(own.Get());
    graph->Disconnect(peer.Get());
    graph->RemoveFilter(downstream.Get());
  }
}

}  // namespace zun::tvcore
