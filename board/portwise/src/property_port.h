// A bound filter's board-I/O property requests: IKsPropertySet::Set and ::Get with one
// block as both the instance data and the property data.
#pragma once

#include "com/ptr.h"
#include "ks/ks_proxy.h"

namespace zun::portwise {

class PropertyPort {
 public:
  // Keeps the filter and its property-set interface; false (nothing kept) when the filter
  // has none.
  bool Bind(zun::com::ComPtr<IUnknown> filter);
  void Release();
  bool bound() const;

  HRESULT Set(REFGUID set, ULONG id, void* block, ULONG size);
  HRESULT Get(REFGUID set, ULONG id, void* block, ULONG size);

 private:
  zun::com::ComPtr<IUnknown> filter_;
  zun::com::ComPtr<IKsPropertySet> properties_;
};

}  // namespace zun::portwise
