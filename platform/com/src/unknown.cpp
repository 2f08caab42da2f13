/*
 * Implements the shared base of COM objects: the object's own reference count and interface
 * lookup, which the owner's calls end up in, plus a process-wide count of live objects. Derived
 * classes answer for their interfaces and pass the rest down to CUnknown.
 */
#include "com/unknown.h"

#include "com/ptr.h"

namespace {

std::atomic<LONG> g_live_objects{0};

}  // namespace

// Without an outer object the owner is this object's own inner unknown, so owner_ is never null.
CUnknown::CUnknown(const wchar_t* name, IUnknown* outer)
    : name_(name ? name : L""), inner_(this), owner_(outer ? outer : &inner_) {
  g_live_objects.fetch_add(1, std::memory_order_relaxed);
}

CUnknown::~CUnknown() {
  g_live_objects.fetch_sub(1, std::memory_order_relaxed);
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown) return GetInterface(GetInner(), object);
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() {
  return static_cast<ULONG>(ref_count_.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG CUnknown::NonDelegatingRelease() {
  // Acquire-release ordering makes other threads' writes to the object visible to the thread that
  // deletes it.
  const LONG count = ref_count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    // Guards against a release from inside the destructor reaching zero twice.
    ref_count_.store(1, std::memory_order_relaxed);
    delete this;
    return 0;
  }
  return static_cast<ULONG>(count);
}

HRESULT GetInterface(IUnknown* unknown, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = unknown;
  unknown->AddRef();
  return S_OK;
}

namespace zun::com {

LONG LiveObjectCount() {
  return g_live_objects.load(std::memory_order_relaxed);
}

bool IsSameObject(IUnknown* a, IUnknown* b) {
  if (a == nullptr || b == nullptr) return a == b;
  ComPtr<IUnknown> identity_a;
  ComPtr<IUnknown> identity_b;
  // Interface pointers of one object may differ, so only the IUnknown pointers are compared.
  if (FAILED(a->QueryInterface(IID_IUnknown, identity_a.PutVoid()))) return false;
  if (FAILED(b->QueryInterface(IID_IUnknown, identity_b.PutVoid()))) return false;
  return identity_a == identity_b;
}

}  // namespace zun::com
