// Class factories and creation by CLSID.
//
// Every module of the process registers its classes here in process: a plug-in module
// holds a ClassRegistration per class as a static object, so its classes appear when the
// module is loaded and disappear when it is unloaded. CoCreateInstance and
// CoGetClassObject then find a class by CLSID whichever module registered it. A class no
// loaded module has is looked up under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 of
// the platform registry, and the module named there is loaded (and kept) first, so a
// program creates a filter by class id alone once its module was registered
// (RegisterServer, as an install step or the first run does). Only in-process servers
// exist; a request without an in-process context finds nothing.
#pragma once

#include <string>
#include <vector>

#include "com/guid.h"
#include "com/unknown.h"

inline constexpr IID IID_IClassFactory = zun::com::MakeGuid("{00000001-0000-0000-C000-000000000046}");

struct IClassFactory : IUnknown {
  static constexpr const IID& iid = IID_IClassFactory;
  // Creates an object; `outer` aggregates it (then `riid` must be IID_IUnknown).
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  // Keeps the server loaded while locked.
  virtual HRESULT LockServer(BOOL lock) = 0;
};

// Class contexts; only the in-process ones are served.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
// Nothing to set up in this layer; kept so callers read as on Windows.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

namespace zun::com {

// Makes one new object of a class, with no reference taken yet (`new CThing(...)`), or
// returns null when it could not be made. A failure code left in *result (already S_OK on
// entry) discards the object; a success code other than S_OK is passed on to the caller.
// `outer` is the aggregating object or null.
using CreateObjectFunction = CUnknown* (*)(IUnknown* outer, HRESULT* result);

// Creates an object of a CUnknown-derived class through its create function and asks it
// for `riid` (the usual body of a class factory's CreateInstance).
HRESULT CreateObject(CreateObjectFunction create, IUnknown* outer, REFIID riid, void** object);

// One class made available in process for as long as this object lives.
class ClassRegistration {
 public:
  ClassRegistration(REFCLSID clsid, const wchar_t* name, CreateObjectFunction create);
  ~ClassRegistration();
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;

 private:
  unsigned long id_;
};

// What is registered, for tests and for a server's own registration code.
struct RegisteredClass {
  CLSID clsid;
  std::wstring name;
  HMODULE module;  // the module whose code creates the objects (null: not found)
};

// The file name ending of the suite's plug-in modules (filters and other COM servers).
inline constexpr char kPluginExtension[] = ".ax";

// Writes the classes a module registers under HKEY_CLASSES_ROOT\CLSID (the class's name as
// the default value, the module's file under InprocServer32). S_OK when classes were
// written, S_FALSE when the module has none, a failure when it cannot be loaded or the
// registry refuses. UnregisterServer removes the same keys.
HRESULT RegisterServer(const char* module_path);
HRESULT UnregisterServer(const char* module_path);
// Registers every plug-in module (kPluginExtension) in a folder; returns how many had
// classes.
int RegisterPlugins(const char* folder);
std::vector<RegisteredClass> RegisteredClasses();
bool IsClassRegistered(REFCLSID clsid);
// Class factories locked with LockServer(TRUE) and not yet unlocked.
LONG ServerLockCount();

}  // namespace zun::com
