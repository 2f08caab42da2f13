/*
 * Exercises the tables of registered filters and devices: what is registered can be looked up,
 * replaced, enumerated and bound, and is gone again afterwards. Scope objects register on
 * construction and unregister on destruction, so their entries are removed even when an ASSERT
 * leaves a test early. The device tests go from the system device enumerator to a category's
 * monikers, read their properties, and in one case bind them to filters.
 */
#include <gtest/gtest.h>

#include "com/factory.h"
#include "com/task_memory.h"
#include "media/null_sinks.h"
#include "media/registry.h"
#include "test_filters.h"

namespace {

using namespace media_test;

constexpr CLSID kDemuxClass = zun::com::MakeGuid("{2E6B6E01-96E4-11D5-A4E5-0050BADD0E96}");

TEST(FilterRegistry, RegistrationDataIsKeptAsGiven) {
  // The second of each pin's four flags is the one read back as output; 0x600000 is the value of
  // MERIT_NORMAL, checked below.
  zun::media::FilterRegistration demux{
      kDemuxClass,
      L"Quillorex MPEG-2 DeMultiplexer",
      0x600000,
      {{L"Input",
        false,
        false,
        false,
        false,
        CLSID_NULL,
        L"Output",
        {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT}}},
       {L"Output", false, true, false, false, CLSID_NULL, L"Input", {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}}}}};
  {
    zun::media::FilterRegistrationScope scope(demux);
    const std::optional<zun::media::FilterRegistration> found = zun::media::FindRegisteredFilter(kDemuxClass);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, L"Quillorex MPEG-2 DeMultiplexer");
    EXPECT_EQ(found->merit, MERIT_NORMAL);
    ASSERT_EQ(found->pins.size(), 2u);
    EXPECT_EQ(found->pins[0].connects_to_pin, L"Output");
    EXPECT_TRUE(found->pins[1].output);
    EXPECT_TRUE(zun::media::PinTakesType(found->pins[0], MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT));
    EXPECT_FALSE(zun::media::PinTakesType(found->pins[0], MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM));
    // A second registration of the class replaces the first.
    demux.merit = MERIT_UNLIKELY;
    zun::media::RegisterFilter(demux);
    EXPECT_EQ(zun::media::FindRegisteredFilter(kDemuxClass)->merit, MERIT_UNLIKELY);
  }
  // The scope removes the class even though RegisterFilter replaced its entry meanwhile;
  // UnregisterFilter then finds nothing and returns false.
  EXPECT_FALSE(zun::media::FindRegisteredFilter(kDemuxClass));
  EXPECT_FALSE(zun::media::UnregisterFilter(kDemuxClass));
}

// Copies the string and frees the one the moniker allocated, so tests can compare plain values. A
// property that cannot be read turns into a marker text instead of an error.
std::wstring Property(IMoniker* moniker, const wchar_t* name) {
  wchar_t* value = nullptr;
  if (FAILED(moniker->ReadProperty(name, &value))) return L"<none>";
  std::wstring text = value;
  CoTaskMemFree(value);
  return text;
}

TEST(DeviceEnumerator, ListsACategoryByFriendlyNameAndBindsItsFilters) {
  ComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(
      CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices.PutVoid()),
      S_OK);
  ComPtr<IEnumMoniker> monikers;
  // An empty category gives S_FALSE and a null enumerator, not an empty one, so callers must test
  // for S_OK; SUCCEEDED would let the null through.
  EXPECT_EQ(devices->CreateClassEnumerator(KSCATEGORY_CAPTURE, monikers.Put(), 0), S_FALSE);
  EXPECT_FALSE(monikers);

  int made = 0;
  zun::media::DeviceRegistrationScope capture({KSCATEGORY_CAPTURE,
                                               L"Quillorex Transport Stream Capture #2",
                                               CLSID_NULL,
                                               [&made](REFIID riid, void** object) {
                                                 ++made;
                                                 // QueryInterface takes the caller's reference before
                                                 // the local ComPtr drops its own, so the filter
                                                 // survives the return.
                                                 ComPtr<CNullVideoSink> filter(new CNullVideoSink);
                                                 return filter->QueryInterface(riid, object);
                                               },
                                               {{L"DevicePath", L"\\\\?\\pci#ven_109e"}}});
  zun::media::DeviceRegistrationScope other({KSCATEGORY_CAPTURE, L"Another capture", CLSID_NullAudioSink, nullptr, {}});
  // Another category, so it must not appear in the capture list: the enumeration below finds two
  // entries, not three.
  zun::media::DeviceRegistrationScope crossbar(
      {AM_KSCATEGORY_CROSSBAR, L"Quillorex Analog Crossbar", CLSID_NULL, nullptr, {}});

  ASSERT_EQ(devices->CreateClassEnumerator(KSCATEGORY_CAPTURE, monikers.Put(), 0), S_OK);
  IMoniker* entries[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(monikers->Next(3, entries, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(Property(entries[0], L"FriendlyName"), L"Quillorex Transport Stream Capture #2");
  EXPECT_EQ(Property(entries[0], L"DevicePath"), L"\\\\?\\pci#ven_109e");
  EXPECT_EQ(Property(entries[0], L"CLSID"), L"<none>");
  EXPECT_EQ(Property(entries[1], L"FriendlyName"), L"Another capture");

  ComPtr<IBaseFilter> filter;
  // Binding runs the callback; the count of 1 shows that listing the device and reading its
  // properties did not.
  ASSERT_EQ(entries[0]->BindToObject(IID_IBaseFilter, filter.PutVoid()), S_OK);
  EXPECT_EQ(made, 1);
  // No callback was given for this entry, so the filter is created from its CLSID, which
  // GetClassID confirms.
  ASSERT_EQ(entries[1]->BindToObject(IID_IBaseFilter, filter.PutVoid()), S_OK);
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_NullAudioSink);
  for (ULONG i = 0; i < fetched; ++i) entries[i]->Release();
}

// A provider is asked at each enumeration: its devices come and go with what it finds.
TEST(DeviceEnumerator, ProvidersAreAskedAtEachEnumerationAfterTheRegisteredDevices) {
  ComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(
      CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices.PutVoid()),
      S_OK);
  bool present = false;
  // The provider holds a reference to present, so it sees changes made after registration; the
  // returned number is what unregisters it.
  const unsigned long provider = zun::media::RegisterDeviceProvider([&present](REFCLSID category) {
    std::vector<zun::media::DeviceRegistration> found;
    if (present && category == KSCATEGORY_CAPTURE) {
      found.push_back({KSCATEGORY_CAPTURE, L"Provided capture", CLSID_NullAudioSink, nullptr, {}});
    }
    return found;
  });
  // Registered after the provider and still listed before it: the order is by kind, not by time.
  zun::media::DeviceRegistrationScope registered({KSCATEGORY_CAPTURE, L"Registered capture", CLSID_NULL, nullptr, {}});
  auto names = [&devices] {
    std::vector<std::wstring> listed;
    ComPtr<IEnumMoniker> monikers;
    if (devices->CreateClassEnumerator(KSCATEGORY_CAPTURE, monikers.Put(), 0) != S_OK) return listed;
    IMoniker* entry = nullptr;
    while (monikers->Next(1, &entry, nullptr) == S_OK) {
      listed.push_back(Property(entry, L"FriendlyName"));
      entry->Release();
    }
    return listed;
  };
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"Registered capture"}));
  present = true;
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"Registered capture", L"Provided capture"}));
  // present is still true here, so the device disappears because the provider is gone.
  zun::media::UnregisterDeviceProvider(provider);
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"Registered capture"}));
}

}  // namespace
