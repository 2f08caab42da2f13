/*
 * Tests creation by class id, from classes registered in the process and from a plug-in module,
 * and the task allocator. Counter objects carry a tag that tells which create function made them,
 * so the tests can see which registration answered. Class registrations, the lock count and loaded
 * modules belong to the whole process, so each test must leave them as it found them. The one test
 * that leaves a module loaded therefore runs in a process of its own.
 */
#include "com/factory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string_view>

#include "com/ptr.h"
#include "com/task_memory.h"
#include "win/registry.h"
#include "zun/testing/own_process.h"
#include "zun/testing/test_paths.h"

// The program or module built beside these tests.
static const std::string kTestPlugin = zun::testing::ProgramPath("com_test_plugin.ax").string();

namespace {

constexpr CLSID CLSID_PluginThing = zun::com::MakeGuid("{6E1C1A10-0000-4000-8000-0000000000F1}");
constexpr CLSID CLSID_Counter = zun::com::MakeGuid("{6E1C1A10-0000-4000-8000-0000000000F2}");

constexpr IID IID_ITag = zun::com::MakeGuid("{6E1C1A10-0000-4000-8000-0000000000F3}");

struct ITag : IUnknown {
  static constexpr const IID& iid = IID_ITag;
  virtual int Tag() = 0;
};

class Counter final : public CUnknown, public ITag {
 public:
  explicit Counter(int tag) : CUnknown(L"Counter", nullptr), tag_(tag) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // The cast picks the ITag base before the pointer becomes a void*. Counter has two bases, and
    // the caller will read the result as an ITag pointer.
    if (riid == IID_ITag) return GetInterface(static_cast<ITag*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  int Tag() override { return tag_; }
  int tag_;
};

// The result of As is used unchecked, so the object must offer ITag. The temporary pointer holds
// its reference until Tag has returned.
int TagOf(const zun::com::ComPtr<IUnknown>& object) {
  return object.As<ITag>()->Tag();
}

// Create functions return a new object that nobody holds a reference to yet. This one ignores the
// outer object and cannot fail by itself, so it leaves the result alone.
CUnknown* MakeFirst(IUnknown*, HRESULT*) {
  return new Counter(1);
}
CUnknown* MakeSecond(IUnknown*, HRESULT*) {
  return new Counter(2);
}
// Reports failure both ways: an error code in the result and no object.
CUnknown* MakeNothing(IUnknown*, HRESULT* result) {
  *result = E_OUTOFMEMORY;
  return nullptr;
}

TEST(ClassFactory, CreatesByClsidWhileRegistered) {
  zun::com::ComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
            REGDB_E_CLASSNOTREG);
  {
    // The registration lasts as long as this variable, so the enclosing block sets how long the
    // class can be created.
    zun::com::ClassRegistration first(CLSID_Counter, L"Counter", &MakeFirst);
    EXPECT_TRUE(zun::com::IsClassRegistered(CLSID_Counter));
    ASSERT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_ALL, IID_IUnknown, object.PutVoid()), S_OK);
    EXPECT_EQ(TagOf(object), 1);
    // Only in-process servers exist.
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.PutVoid()),
              REGDB_E_CLASSNOTREG);
    {
      // A later registration of the same class stands in for the earlier one until it goes.
      zun::com::ClassRegistration second(CLSID_Counter, L"Counter", &MakeSecond);
      ASSERT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC, IID_IUnknown, object.PutVoid()), S_OK);
      EXPECT_EQ(TagOf(object), 2);
    }
    // The second registration ended with the block above, so this factory belongs to the first one
    // and its object carries tag 1 again.
    zun::com::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid()),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.PutVoid()), S_OK);
    EXPECT_EQ(TagOf(object), 1);
    // The lock count is shared by the process, so the lock is paired with an unlock: 0, 1 and back
    // to 0.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(zun::com::ServerLockCount(), 1);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(zun::com::ServerLockCount(), 0);
  }
  EXPECT_FALSE(zun::com::IsClassRegistered(CLSID_Counter));
}

TEST(ClassFactory, PassesOnTheCreateFunctionsFailure) {
  // Creation must hand back the create function's own E_OUTOFMEMORY, not a general error of the
  // factory.
  zun::com::ClassRegistration failing(CLSID_Counter, L"Counter", &MakeNothing);
  zun::com::ComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
            E_OUTOFMEMORY);
  EXPECT_FALSE(object);
}

TEST(ClassFactory, PluginRegistersItsClassWhenLoaded) {
  // Holds only if nothing earlier in this process left the module loaded.
  EXPECT_FALSE(zun::com::IsClassRegistered(CLSID_PluginThing));
  // Loading runs the module's static constructors, and among them is the registration object that
  // adds the class. dlclose below runs its destructor, which takes the class out again.
  void* module = dlopen(kTestPlugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  EXPECT_TRUE(zun::com::IsClassRegistered(CLSID_PluginThing));
  bool listed = false;
  // Other classes may be registered too, so one entry with both the right id and the right name is
  // enough.
  for (const zun::com::RegisteredClass& c : zun::com::RegisteredClasses()) {
    listed |= c.clsid == CLSID_PluginThing && c.name == L"Plug-in thing";
  }
  EXPECT_TRUE(listed);
  {
    // The inner block releases the object before dlclose. Its code and virtual table lie in the
    // module, so a later release would call into unmapped memory.
    zun::com::ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_PluginThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()), S_OK);
  }
  dlclose(module);
  EXPECT_FALSE(zun::com::IsClassRegistered(CLSID_PluginThing));
}

// Creation by class id alone loads the registered module, which stays loaded for the rest of
// the process.
void CreateLoadsTheRegisteredModule() {
  zun::com::ComPtr<IUnknown> object;
  // Nothing in the process and nothing in the registry: not registered.
  EXPECT_EQ(CoCreateInstance(CLSID_PluginThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
            REGDB_E_CLASSNOTREG);
  // Registering writes the module's classes and leaves the module unloaded again.
  ASSERT_EQ(zun::com::RegisterServer(kTestPlugin.c_str()), S_OK);
  EXPECT_FALSE(zun::com::IsClassRegistered(CLSID_PluginThing));
  HKEY key = nullptr;
  // Looks at the registry directly, to show that the module's path is stored under the class id
  // and not just that creation works.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{6E1C1A10-0000-4000-8000-0000000000F1}\\InprocServer32", 0,
                         KEY_READ, &key),
            ERROR_SUCCESS);
  // Zero-filled, so the path still ends in a terminator if the query below fails.
  char path[4096] = {};
  DWORD size = sizeof path;
  EXPECT_EQ(RegQueryValueEx(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(std::string_view(path).ends_with(".ax")) << path;
  // Creation by class id alone loads the module.
  EXPECT_EQ(CoCreateInstance(CLSID_PluginThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()), S_OK);
  EXPECT_TRUE(zun::com::IsClassRegistered(CLSID_PluginThing));
  object.Reset();
  // A folder of plug-ins registers each; a file that is no module is refused.
  EXPECT_EQ(zun::com::UnregisterServer(kTestPlugin.c_str()), S_OK);
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("plugins-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // Both copies have the same content and differ in name alone, so the count of 1 expected below
  // turns on the .ax extension.
  std::filesystem::copy_file(kTestPlugin, folder / "com_test_plugin.ax");
  std::filesystem::copy_file(kTestPlugin, folder / "not_a_plugin.so");
  EXPECT_EQ(zun::com::RegisterPlugins(folder.c_str()), 1);
  std::filesystem::remove_all(folder);
  EXPECT_NE(zun::com::RegisterServer("/nonexistent/module.ax"), S_OK);
}

TEST(ClassFactory, LoadsTheModuleRegisteredForAClass) {
  // In a process of its own: the module it loads stays, and with it the class, which the
  // plug-in case must see unregistered before it loads the module itself.
  zun::testing::ExpectPassInOwnProcess(CreateLoadsTheRegisteredModule);
}

TEST(TaskMemory, BlocksCrossAndGrow) {
  auto* block = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(block, nullptr);
  // Copies three letters and the terminator, filling the 4-byte block exactly. The string
  // comparison after growing relies on that terminator having moved too.
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(CoTaskMemRealloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  CoTaskMemFree(block);
  CoTaskMemFree(nullptr);
  // A zero-byte request must still give a real block, so that callers can take null to mean
  // failure.
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);
}

}  // namespace
