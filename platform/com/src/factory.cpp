#include "com/factory.h"

#include <algorithm>
#include <mutex>

#include "com/ptr.h"

namespace zun::com {
namespace {

struct Entry {
  unsigned long id;
  CLSID clsid;
  std::wstring name;
  CreateObjectFunction create;
};

// The classes of every module in the process. The newest registration of a CLSID wins,
// so a module loaded later can stand in for one loaded earlier.
class Registry {
 public:
  static Registry& Instance() {
    static Registry registry;
    return registry;
  }

  unsigned long Add(REFCLSID clsid, const wchar_t* name, CreateObjectFunction create) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{++last_id_, clsid, name ? name : L"", create});
    return last_id_;
  }

  void Remove(unsigned long id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
  }

  CreateObjectFunction Find(REFCLSID clsid) {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(entries_.rbegin(), entries_.rend(),
                              [&clsid](const Entry& entry) { return entry.clsid == clsid; });
    return found == entries_.rend() ? nullptr : found->create;
  }

  std::vector<RegisteredClass> List() {
    std::lock_guard lock(mutex_);
    std::vector<RegisteredClass> classes;
    for (const Entry& entry : entries_) classes.push_back(RegisteredClass{entry.clsid, entry.name});
    return classes;
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
  unsigned long last_id_ = 0;
};

std::atomic<LONG> g_server_locks{0};

// The class factory handed out for every registered class.
class ClassFactory final : public CUnknown, public IClassFactory {
 public:
  explicit ClassFactory(CreateObjectFunction create) : CUnknown(L"Class factory", nullptr), create_(create) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    return CreateObject(create_, outer, riid, object);
  }

  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      g_server_locks.fetch_add(1);
    } else {
      g_server_locks.fetch_sub(1);
    }
    return S_OK;
  }

 private:
  CreateObjectFunction create_;
};

}  // namespace

HRESULT CreateObject(CreateObjectFunction create, IUnknown* outer, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // An aggregated object must hand its non-delegating unknown to the outer object.
  if (outer != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  HRESULT result = S_OK;
  CUnknown* made = create(outer, &result);
  if (made == nullptr) return FAILED(result) ? result : E_OUTOFMEMORY;
  // A new object has no reference yet: hold one while it is asked for the interface, so a
  // failed construction or query deletes it.
  made->NonDelegatingAddRef();
  const HRESULT query = FAILED(result) ? result : made->NonDelegatingQueryInterface(riid, object);
  made->NonDelegatingRelease();
  return FAILED(query) ? query : result;
}

ClassRegistration::ClassRegistration(REFCLSID clsid, const wchar_t* name, CreateObjectFunction create)
    : id_(Registry::Instance().Add(clsid, name, create)) {}

ClassRegistration::~ClassRegistration() { Registry::Instance().Remove(id_); }

std::vector<RegisteredClass> RegisteredClasses() { return Registry::Instance().List(); }

bool IsClassRegistered(REFCLSID clsid) { return Registry::Instance().Find(clsid) != nullptr; }

LONG ServerLockCount() { return g_server_locks.load(); }

}  // namespace zun::com

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*reserved*/, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if ((context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  zun::com::CreateObjectFunction create = zun::com::Registry::Instance().Find(clsid);
  if (create == nullptr) return REGDB_E_CLASSNOTREG;
  auto* factory = new zun::com::ClassFactory(create);
  factory->NonDelegatingAddRef();
  const HRESULT query = factory->NonDelegatingQueryInterface(riid, object);
  factory->NonDelegatingRelease();
  return query;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if ((context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  zun::com::CreateObjectFunction create = zun::com::Registry::Instance().Find(clsid);
  if (create == nullptr) return REGDB_E_CLASSNOTREG;
  return zun::com::CreateObject(create, outer, riid, object);
}

HRESULT CoInitialize(void* /*reserved*/) { return S_OK; }

void CoUninitialize() {}
