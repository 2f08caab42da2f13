/*
 * Finds the create function for a CLSID and turns it into an object or a class factory, and writes
 * or removes the registry keys that let a later process find the same class. ClassRegistration
 * objects feed the process-wide Registry. CoCreateInstance and CoGetClassObject go through
 * FindOrLoad, which asks that Registry first and, on a miss, loads the module named under
 * InprocServer32 and asks again. RegisterServer and UnregisterServer load a module so that its
 * registrations appear, then pick out the entries that carry its handle. Registry and
 * LoadedServers each guard their data with their own mutex.
 */
#include "com/factory.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "com/ptr.h"
#include "win/module.h"
#include "win/registry.h"

namespace zun::com {
namespace {

struct Entry {
  unsigned long id;
  CLSID clsid;
  std::wstring name;
  CreateObjectFunction create;
  HMODULE module;  // the module whose code makes the objects
};

// The classes of every module in the process. The newest registration of a CLSID wins,
// so a module loaded later can stand in for one loaded earlier.
class Registry {
 public:
  // Built on first use, because ClassRegistration objects are statics of other translation units
  // and may be constructed before any static defined here.
  static Registry& Instance() {
    static Registry registry;
    return registry;
  }

  unsigned long Add(REFCLSID clsid, const wchar_t* name, CreateObjectFunction create) {
    std::lock_guard lock(mutex_);
    // The address of the create function identifies the module, so a registration needs no module
    // argument and RegisterServer can compare handles.
    entries_.push_back(
        Entry{++last_id_, clsid, name ? name : L"", create, zun::win::ModuleOf(reinterpret_cast<const void*>(create))});
    return last_id_;
  }

  void Remove(unsigned long id) {
    std::lock_guard lock(mutex_);
    // Matches the id rather than the CLSID, since two modules may have registered the same class
    // and only the one going away may lose its entry.
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
  }

  // Entries stay in the order they were added, so the search from the back meets the newest first.
  // If ids 1 and 2 share a CLSID, 2 is found; once 2 is removed, 1 answers again. Null means no
  // entry.
  CreateObjectFunction Find(REFCLSID clsid) {
    std::lock_guard lock(mutex_);
    auto found =
        std::find_if(entries_.rbegin(), entries_.rend(), [&clsid](const Entry& entry) { return entry.clsid == clsid; });
    return found == entries_.rend() ? nullptr : found->create;
  }

  // Returns a copy, so callers can loop over it and write to the registry without holding the
  // mutex.
  std::vector<RegisteredClass> List() {
    std::lock_guard lock(mutex_);
    std::vector<RegisteredClass> classes;
    for (const Entry& entry : entries_) classes.push_back(RegisteredClass{entry.clsid, entry.name, entry.module});
    return classes;
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
  unsigned long last_id_ = 0;
};

// One count for the factories of all classes together, changed by LockServer and read by
// ServerLockCount; atomic, as no mutex covers it.
std::atomic<LONG> g_server_locks{0};

// The class factory handed out for every registered class.
class ClassFactory final : public CUnknown, public IClassFactory {
 public:
  // Keeps the function found when the factory was asked for; a later registration of the same
  // CLSID does not change it.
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

constexpr char kClsidKey[] = "CLSID\\";
constexpr char kServerKey[] = "\\InprocServer32";

std::string ClassKey(REFCLSID clsid) {
  return kClsidKey + GuidToString(clsid);
}

// The module file registered for a class under HKEY_CLASSES_ROOT, or empty.
std::string RegisteredServer(REFCLSID clsid) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, (ClassKey(clsid) + kServerKey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return {};
  }
  std::string path(4096, '\0');
  DWORD size = static_cast<DWORD>(path.size());
  DWORD type = REG_NONE;
  // A value longer than the 4096-byte buffer fails the query and then counts as no registered
  // server.
  const LONG status = RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path.data()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  // The buffer started as zeros, so the cut falls at the end of the text even when the value was
  // stored without a terminator.
  path.resize(std::strlen(path.c_str()));
  return path;
}

// Modules loaded because a class was asked for. As with an in-process server, they stay
// loaded for the rest of the process: objects and factories they made may still live.
class LoadedServers {
 public:
  static LoadedServers& Instance() {
    static LoadedServers servers;
    return servers;
  }
  // Loads the module registered for `clsid` once; true when it is (or already was) loaded.
  bool Load(REFCLSID clsid) {
    const std::string path = RegisteredServer(clsid);
    if (path.empty()) return false;
    std::lock_guard lock(mutex_);
    if (tried_.count(path) != 0) return false;
    tried_.insert(path);
    return LoadLibrary(path.c_str()) != nullptr;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> tried_;
};

// The class's create function, loading its registered module when no module of the
// process has it yet.
CreateObjectFunction FindOrLoad(REFCLSID clsid) {
  CreateObjectFunction create = Registry::Instance().Find(clsid);
  // Loading a module runs the constructors of its static ClassRegistration objects, so only a
  // second Find can see the class. It still gives null when the module does not register this
  // CLSID.
  if (create == nullptr && LoadedServers::Instance().Load(clsid)) create = Registry::Instance().Find(clsid);
  return create;
}

// A null name writes the key's default value, any other name the value so called. Missing keys are
// created.
LONG SetDefaultString(HKEY root, const std::string& sub_key, const char* name, const std::string& text) {
  HKEY key = nullptr;
  LONG status =
      RegCreateKeyEx(root, sub_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // The size of a REG_SZ value includes its terminator: "Both" is stored as 5 bytes.
  status = RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return status;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  // Characters outside ASCII become '?', so such a class name is not kept exactly in the registry.
  for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

}  // namespace

HRESULT RegisterServer(const char* module_path) {
  if (module_path == nullptr) return E_POINTER;
  HMODULE module = LoadLibrary(module_path);
  if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  char file[4096];
  // A length equal to the buffer size means the path was cut off; that counts as a failure, so no
  // truncated path is written.
  const DWORD length = GetModuleFileName(module, file, sizeof file);
  HRESULT result = length == 0 || length >= sizeof file ? E_FAIL : S_FALSE;
  for (const RegisteredClass& entry : RegisteredClasses()) {
    if (entry.module != module || FAILED(result)) continue;
    const std::string key = ClassKey(entry.clsid);
    LONG status = SetDefaultString(HKEY_CLASSES_ROOT, key, nullptr, Narrow(entry.name));
    if (status == ERROR_SUCCESS) status = SetDefaultString(HKEY_CLASSES_ROOT, key + kServerKey, nullptr, file);
    if (status == ERROR_SUCCESS) {
      status = SetDefaultString(HKEY_CLASSES_ROOT, key + kServerKey, "ThreadingModel", "Both");
    }
    // The first class written turns S_FALSE into S_OK. After a failure the loop skips the
    // remaining classes, but keys already written stay.
    result = status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
  }
  FreeLibrary(module);
  return result;
}

HRESULT UnregisterServer(const char* module_path) {
  if (module_path == nullptr) return E_POINTER;
  HMODULE module = LoadLibrary(module_path);
  if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT result = S_FALSE;
  for (const RegisteredClass& entry : RegisteredClasses()) {
    if (entry.module != module) continue;
    const std::string key = ClassKey(entry.clsid);
    // The subkey goes first, because RegDeleteKey does not delete a key that still has subkeys.
    RegDeleteKey(HKEY_CLASSES_ROOT, (key + kServerKey).c_str());
    if (RegDeleteKey(HKEY_CLASSES_ROOT, key.c_str()) == ERROR_SUCCESS) result = S_OK;
  }
  FreeLibrary(module);
  return result;
}

int RegisterPlugins(const char* folder) {
  if (folder == nullptr) return 0;
  std::error_code error;
  std::vector<std::filesystem::path> modules;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    if (item.path().extension() == kPluginExtension && item.is_regular_file(error)) modules.push_back(item.path());
  }
  // Directory order is unspecified; sorting makes the outcome repeatable when two modules write
  // the same CLSID key, the later path winning.
  std::sort(modules.begin(), modules.end());
  int registered = 0;
  for (const auto& module : modules) {
    if (RegisterServer(module.c_str()) == S_OK) ++registered;
  }
  return registered;
}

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
  // The query adds its own reference, so the count goes 1, 2 and back to 1 on success, but 1 to 0
  // on failure, which deletes the object. The non-delegating calls matter under aggregation, where
  // the plain ones would reach the outer object.
  const HRESULT query = FAILED(result) ? result : made->NonDelegatingQueryInterface(riid, object);
  made->NonDelegatingRelease();
  // With a successful query, a create function that left S_FALSE has S_FALSE returned to the
  // caller.
  return FAILED(query) ? query : result;
}

ClassRegistration::ClassRegistration(REFCLSID clsid, const wchar_t* name, CreateObjectFunction create)
    : id_(Registry::Instance().Add(clsid, name, create)) {}

ClassRegistration::~ClassRegistration() {
  Registry::Instance().Remove(id_);
}

std::vector<RegisteredClass> RegisteredClasses() {
  return Registry::Instance().List();
}

bool IsClassRegistered(REFCLSID clsid) {
  return Registry::Instance().Find(clsid) != nullptr;
}

LONG ServerLockCount() {
  return g_server_locks.load();
}

}  // namespace zun::com

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*reserved*/, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // CLSCTX_INPROC is 3, so CLSCTX_LOCAL_SERVER (4) alone is refused while CLSCTX_ALL (7) passes.
  if ((context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  zun::com::CreateObjectFunction create = zun::com::FindOrLoad(clsid);
  if (create == nullptr) return REGDB_E_CLASSNOTREG;
  auto* factory = new zun::com::ClassFactory(create);
  // Held only during the query, so a factory asked for an interface it lacks is deleted by the
  // release below.
  factory->NonDelegatingAddRef();
  const HRESULT query = factory->NonDelegatingQueryInterface(riid, object);
  factory->NonDelegatingRelease();
  return query;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if ((context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  zun::com::CreateObjectFunction create = zun::com::FindOrLoad(clsid);
  if (create == nullptr) return REGDB_E_CLASSNOTREG;
  return zun::com::CreateObject(create, outer, riid, object);
}

HRESULT CoInitialize(void* /*reserved*/) {
  return S_OK;
}

void CoUninitialize() {}
