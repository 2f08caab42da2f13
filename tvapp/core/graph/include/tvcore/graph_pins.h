// Pin and filter routines every graph build of the TV program uses: pins by name, by
// position and by direction, and the removal of everything downstream of a filter.
#pragma once

#include "media/interfaces.h"

namespace zun::tvcore {

// The first pin whose name equals `name` exactly (case-sensitive); S_OK with a reference,
// E_POINTER for a null filter, E_FAIL when there is none.
HRESULT FindPinByName(IBaseFilter* filter, const wchar_t* name, IPin** pin);
// The n-th pin (1-based) in enumeration order.
HRESULT FindPinByIndex(IBaseFilter* filter, int n, IPin** pin);
// The n-th input or output pin (1-based); E_FAIL when there are fewer.
HRESULT FindInputPin(IBaseFilter* filter, int n, IPin** pin);
HRESULT FindOutputPin(IBaseFilter* filter, int n, IPin** pin);
// For every connected pin of `filter` whose peer is an input pin: removes everything
// downstream of the peer's filter first, then disconnects both pins and removes the
// peer's filter from `graph`.
void RemoveDownstream(IFilterGraph* graph, IBaseFilter* filter);

}  // namespace zun::tvcore
