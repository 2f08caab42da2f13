// IUnknown and the base of every COM object of the suite.
//
// An interface is a struct of pure virtual methods deriving from IUnknown, carrying its IID
// as `iid` so the smart pointer and QueryInterfaceAs can find it:
//
//   inline constexpr IID IID_IZunThing = zun::com::MakeGuid("{...}");
//   struct IZunThing : IUnknown {
//     static constexpr const IID& iid = IID_IZunThing;
//     virtual HRESULT DoIt(int value) = 0;
//   };
//
// An object derives from CUnknown and its interfaces, puts DECLARE_IUNKNOWN in its class
// and answers its own interfaces in NonDelegatingQueryInterface, passing anything else to
// the base. Reference counts are atomic, so references may be taken and dropped on any
// thread. An object created with an outer unknown is aggregated: its IUnknown methods go
// to the outer object, and the outer object holds the inner one through GetInner(), the
// non-delegating IUnknown. An object that lives inside another one (a pin inside its
// filter, an interface object nested in its owner) forwards its reference counts to its
// owner by overriding NonDelegatingAddRef/NonDelegatingRelease.
#pragma once

#include <atomic>
#include <string>

#include "com/guid.h"
#include "win/types.h"

inline constexpr IID IID_IUnknown = zun::com::MakeGuid("{00000000-0000-0000-C000-000000000046}");

struct IUnknown {
  static constexpr const IID& iid = IID_IUnknown;
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects are destroyed through Release, never through an interface
};
using LPUNKNOWN = IUnknown*;

// COM results beyond the Win32 basics.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

// The three methods an object answers for itself, whether or not it is aggregated.
struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  // `name` is the object's name for diagnostics; `outer` is the aggregating object or null.
  CUnknown(const wchar_t* name, IUnknown* outer);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  // Answers IID_IUnknown with the non-delegating unknown; everything else E_NOINTERFACE.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
  ULONG NonDelegatingAddRef() override;
  // Deletes the object when the count reaches zero.
  ULONG NonDelegatingRelease() override;

  // Where the object's IUnknown methods go: the outer object, or the object itself.
  IUnknown* GetOwner() const { return owner_; }
  // The non-delegating IUnknown, which an aggregating outer object keeps.
  IUnknown* GetInner() { return &inner_; }
  const std::wstring& ObjectName() const { return name_; }

 protected:
  std::atomic<LONG> ref_count_{0};

 private:
  // The object's own IUnknown, forwarding to the non-delegating methods.
  class Inner final : public IUnknown {
   public:
    explicit Inner(CUnknown* self) : self_(self) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
      return self_->NonDelegatingQueryInterface(riid, object);
    }
    ULONG AddRef() override { return self_->NonDelegatingAddRef(); }
    ULONG Release() override { return self_->NonDelegatingRelease(); }

   private:
    CUnknown* self_;
  };

  std::wstring name_;
  Inner inner_;
  IUnknown* owner_;
};

// The IUnknown methods of a CUnknown-derived class: everything goes to the owner.
#define DECLARE_IUNKNOWN                                        \
  HRESULT QueryInterface(REFIID riid, void** object) override { \
    return GetOwner()->QueryInterface(riid, object);            \
  }                                                             \
  ULONG AddRef() override {                                     \
    return GetOwner()->AddRef();                                \
  }                                                             \
  ULONG Release() override {                                    \
    return GetOwner()->Release();                               \
  }

// Hands out `unknown` as the answer of a QueryInterface: adds a reference and stores it.
HRESULT GetInterface(IUnknown* unknown, void** object);

namespace zun::com {

// COM objects (CUnknown) alive in the process; tests compare it before and after a run to
// prove every object was released.
LONG LiveObjectCount();

// QueryInterface for T's own IID: `QueryInterfaceAs(filter, &pin)`.
template <class T>
HRESULT QueryInterfaceAs(IUnknown* from, T** to) {
  if (to == nullptr) return E_POINTER;
  *to = nullptr;
  if (from == nullptr) return E_POINTER;
  return from->QueryInterface(T::iid, reinterpret_cast<void**>(to));
}

}  // namespace zun::com
