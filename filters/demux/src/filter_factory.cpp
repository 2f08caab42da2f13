// The filter made for a caller that links it rather than loading its plug-in.
#include "demux/demux.h"
#include "demux_filter.h"

namespace zun::demux {

CUnknown* CreateDemuxFilter(IUnknown* outer, HRESULT* result) {
  return CZunFilter::CreateInstance(outer, result);
}

}  // namespace zun::demux
