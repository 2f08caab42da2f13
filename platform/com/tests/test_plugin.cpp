// A plug-in module: its class is registered while the module is loaded.
#include "com/factory.h"
#include "com/unknown.h"

namespace {

constexpr CLSID CLSID_PluginThing = zun::com::MakeGuid("{6E1C1A10-0000-4000-8000-0000000000F1}");

class PluginThing final : public CUnknown, public IUnknown {
 public:
  PluginThing() : CUnknown(L"Plug-in thing", nullptr) {}
  DECLARE_IUNKNOWN
  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    if (outer != nullptr) {
      *result = CLASS_E_NOAGGREGATION;
      return nullptr;
    }
    return new PluginThing;
  }
};

const zun::com::ClassRegistration registration{CLSID_PluginThing, L"Plug-in thing", &PluginThing::Create};

}  // namespace
