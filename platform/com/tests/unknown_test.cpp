/*
 * Tests reference counting, aggregation and ComPtr on small COM objects. OuterThing aggregates an
 * InnerThing made through the class factory and also holds a nested part; both pass their
 * reference counting on to the outer object, so one count decides the life of all three. The tests
 * read that count directly and compare the live object count before and after to find leaks.
 * Objects start with a count of zero, and the first ComPtr brings it to one.
 */
#include "com/unknown.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "com/factory.h"
#include "com/ptr.h"

namespace {

constexpr IID IID_IInnerThing = zun::com::MakeGuid("{6E1C1A10-0000-4000-8000-000000000001}");
constexpr IID IID_IOuterThing = zun::com::MakeGuid("{6E1C1A10-0000-4000-8000-000000000002}");
constexpr IID IID_IPart = zun::com::MakeGuid("{6E1C1A10-0000-4000-8000-000000000003}");
constexpr CLSID CLSID_InnerThing = zun::com::MakeGuid("{6E1C1A10-0000-4000-8000-000000000010}");

struct IInnerThing : IUnknown {
  static constexpr const IID& iid = IID_IInnerThing;
  virtual int Value() = 0;
};
struct IOuterThing : IUnknown {
  static constexpr const IID& iid = IID_IOuterThing;
  virtual int Other() = 0;
};
struct IPart : IUnknown {
  static constexpr const IID& iid = IID_IPart;
  virtual int Part() = 0;
};

class InnerThing final : public CUnknown, public IInnerThing {
 public:
  // A null outer makes a standalone object; otherwise the outer object becomes the owner that
  // interface calls are passed to.
  explicit InnerThing(IUnknown* outer) : CUnknown(L"Inner", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IInnerThing) return GetInterface(static_cast<IInnerThing*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  int Value() override { return 42; }
  static CUnknown* Create(IUnknown* outer, HRESULT*) { return new InnerThing(outer); }
};

// Aggregates InnerThing and holds a nested part whose references are the owner's.
class OuterThing final : public CUnknown, public IOuterThing {
 public:
  // The part gets the outer object while that is still being built, so its constructor may only
  // store the pointer.
  OuterThing() : CUnknown(L"Outer", nullptr), part_(this) {
    // The count is still 0 here. A balanced AddRef and Release during creation would go 0, 1, 0
    // and delete the object inside its own constructor.
    ++ref_count_;  // keep the object alive while the inner one takes and drops references
    EXPECT_EQ(CoCreateInstance(CLSID_InnerThing, GetOwner(), CLSCTX_INPROC_SERVER, IID_IUnknown, inner_.PutVoid()),
              S_OK);
    // A plain decrement, since Release would see the count reach zero and delete the object.
    --ref_count_;
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IOuterThing) return GetInterface(static_cast<IOuterThing*>(this), object);
    if (riid == IID_IPart) return GetInterface(static_cast<IPart*>(&part_), object);
    // inner_ is the inner object's own unknown, which knows IInnerThing. The interface it hands
    // out counts its references on this object, so the caller keeps the whole aggregate alive.
    if (riid == IID_IInnerThing) return inner_->QueryInterface(riid, object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  int Other() override { return 7; }
  LONG Count() const { return ref_count_; }

 private:
  class PartObject final : public CUnknown, public IPart {
   public:
    explicit PartObject(OuterThing* owner) : CUnknown(L"Part", nullptr), owner_(owner) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
      if (riid == IID_IPart) return GetInterface(static_cast<IPart*>(this), object);
      return CUnknown::NonDelegatingQueryInterface(riid, object);
    }
    // The part's own count stays unused. It is a member, not a heap object, so it must never reach
    // the delete in CUnknown's release.
    ULONG NonDelegatingAddRef() override { return owner_->AddRef(); }
    ULONG NonDelegatingRelease() override { return owner_->Release(); }
    int Part() override { return 3; }

   private:
    // Not counted: the part lives inside its owner, and a counted pointer back would stop the
    // owner's count from ever reaching zero.
    OuterThing* owner_;
  };

  PartObject part_;
  zun::com::ComPtr<IUnknown> inner_;
};

class Aggregation : public ::testing::Test {
 protected:
  // Set up before each test body, so OuterThing's constructor finds the class registered.
  zun::com::ClassRegistration inner_class_{CLSID_InnerThing, L"Inner", &InnerThing::Create};
  LONG live_before_ = zun::com::LiveObjectCount();
};

TEST_F(Aggregation, InnerInterfacesShareTheOuterIdentityAndCount) {
  {
    // An inner block, so that the pointers are gone before the live count is compared.
    zun::com::ComPtr<OuterThing> outer(new OuterThing);
    EXPECT_EQ(outer->Count(), 1);
    zun::com::ComPtr<IInnerThing> inner;
    ASSERT_EQ(zun::com::QueryInterfaceAs(outer.Get(), inner.Put()), S_OK);
    EXPECT_EQ(inner->Value(), 42);
    EXPECT_EQ(outer->Count(), 2);  // the inner interface's reference is the outer object's
    // From the inner interface the outer interfaces are reachable, and the identity is one.
    zun::com::ComPtr<IOuterThing> back = inner.As<IOuterThing>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Other(), 7);
    // Both sides are asked for IUnknown, and the inner interface passes that question to the outer
    // object, so the same pointer comes back.
    EXPECT_TRUE(zun::com::IsSameObject(inner.Get(), outer.Get()));
  }
  EXPECT_EQ(zun::com::LiveObjectCount(), live_before_);
}

TEST_F(Aggregation, NestedPartCountsOnItsOwner) {
  zun::com::ComPtr<OuterThing> outer(new OuterThing);
  zun::com::ComPtr<IPart> part = outer.As<IPart>();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->Part(), 3);
  // One reference from outer and one from part, both on the outer object.
  EXPECT_EQ(outer->Count(), 2);
  outer.Reset();
  // The part keeps the whole object alive.
  EXPECT_GT(zun::com::LiveObjectCount(), live_before_);
  EXPECT_EQ(part->Part(), 3);
  // The last reference: the outer object is deleted, and its part and inner object go with it.
  part.Reset();
  EXPECT_EQ(zun::com::LiveObjectCount(), live_before_);
}

TEST_F(Aggregation, AnOuterObjectMayAskOnlyForIUnknown) {
  zun::com::ComPtr<OuterThing> outer(new OuterThing);
  zun::com::ComPtr<IInnerThing> wrong;
  // IUnknown is the one interface an aggregating caller may request, because it needs the inner
  // object's own unknown to control it.
  EXPECT_EQ(CoCreateInstance(CLSID_InnerThing, outer.Get(), CLSCTX_INPROC_SERVER, IID_IInnerThing, wrong.PutVoid()),
            CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(wrong);
}

TEST(Unknown, ReferenceCountsHoldAcrossThreads) {
  const LONG live_before = zun::com::LiveObjectCount();
  zun::com::ComPtr<IInnerThing> thing(new InnerThing(nullptr));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The threads share a plain pointer. It stays valid because thing keeps its reference until
    // they have been joined.
    threads.emplace_back([p = thing.Get()] {
      for (int i = 0; i < 20000; ++i) {
        p->AddRef();
        // The copy goes out of scope after the explicit Release, so the two references overlap.
        // Each pass still adds up to zero.
        zun::com::ComPtr<IUnknown> copy(p);
        p->Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // After 4 times 20000 balanced passes just thing's reference may be left, so adding one must
  // return 2.
  EXPECT_EQ(thing->AddRef(), 2u);
  EXPECT_EQ(thing->Release(), 1u);
  thing.Reset();
  EXPECT_EQ(zun::com::LiveObjectCount(), live_before);
}

TEST(Unknown, UnknownInterfaceIsRefusedWithNull) {
  zun::com::ComPtr<IInnerThing> thing(new InnerThing(nullptr));
  // Starts as a non-null value, so the test can tell that the refused query really cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(thing->QueryInterface(IID_IOuterThing, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(thing->QueryInterface(IID_IInnerThing, nullptr), E_POINTER);
}

TEST(ComPtr, CopiesMovesAndAttachesWithoutLosingReferences) {
  const LONG live_before = zun::com::LiveObjectCount();
  {
    zun::com::ComPtr<IInnerThing> a(new InnerThing(nullptr));
    zun::com::ComPtr<IInnerThing> b = a;
    zun::com::ComPtr<IInnerThing> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a, c);
    // Detach gives up the pointer with its reference, and Adopt takes that reference over without
    // adding one. An extra AddRef here would show up as a leak at the end.
    IInnerThing* raw = c.Detach();
    zun::com::ComPtr<IInnerThing> d = zun::com::Adopt(raw);
    IInnerThing* out = nullptr;
    ASSERT_EQ(d.CopyTo(&out), S_OK);
    // CopyTo added a reference for the plain pointer, which has to be released by hand.
    out->Release();
    zun::com::ComPtr<IUnknown> unknown = d.As<IUnknown>();
    EXPECT_TRUE(unknown);
    EXPECT_FALSE(d.As<IOuterThing>());
  }
  EXPECT_EQ(zun::com::LiveObjectCount(), live_before);
}

}  // namespace
