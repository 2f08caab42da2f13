/*
 * Turns COM calls on filters and pins into plain return values, where a failed enumeration gives
 * an empty or shorter list and a failed owner lookup a null pointer.
 */
#include "graph_pins.h"

#include "media/media_type.h"

namespace zun::media::detail {

using zun::com::ComPtr;

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<ComPtr<IPin>> pins;
  ComPtr<IEnumPins> enumerator;
  if (FAILED(filter->EnumPins(enumerator.Put()))) return pins;
  for (;;) {
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    if (enumerator->Next(1, pin.Put(), &fetched) != S_OK || fetched != 1) break;
    pins.push_back(pin);
  }
  return pins;
}

PIN_DIRECTION DirectionOf(IPin* pin) {
  // A pin that does not report a direction counts as an input.
  PIN_DIRECTION direction = PINDIR_INPUT;
  pin->QueryDirection(&direction);
  return direction;
}

ComPtr<IPin> PeerOf(IPin* pin) {
  ComPtr<IPin> peer;
  pin->ConnectedTo(peer.Put());
  return peer;
}

ComPtr<IBaseFilter> FilterOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  // QueryPinInfo returns pFilter with a reference the caller owns, which is handed to the ComPtr
  // here.
  return zun::com::Adopt(info.pFilter);
}

bool IsRendererFilter(IBaseFilter* filter) {
  bool has_connected_input = false;
  for (const ComPtr<IPin>& pin : PinsOf(filter)) {
    if (DirectionOf(pin.Get()) == PINDIR_OUTPUT) return false;
    if (PeerOf(pin.Get())) has_connected_input = true;
  }
  // An unconnected filter gets no data and so no end of stream; counting it as a renderer would
  // keep Notify waiting for its EC_COMPLETE.
  return has_connected_input;
}

std::vector<std::pair<GUID, GUID>> OfferedTypes(IPin* pin) {
  std::vector<std::pair<GUID, GUID>> types;
  ComPtr<IEnumMediaTypes> enumerator;
  if (FAILED(pin->EnumMediaTypes(enumerator.Put()))) return types;
  for (;;) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    if (enumerator->Next(1, &type, &fetched) != S_OK || fetched != 1) break;
    types.emplace_back(type->majortype, type->subtype);
    // Next allocates each type for the caller, and only the two GUIDs are kept, so it is freed in
    // every round.
    DeleteMediaType(type);
  }
  return types;
}

}  // namespace zun::media::detail
