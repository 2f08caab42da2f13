// The driver's frame: registry settings at initialisation, the stream information, the
// serialised adapter queue, the adapter's life cycle and PCI configuration access.
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "adapter_fixture.h"
#include "decoder_scaler.h"
#include "device_properties.h"
#include "kernel/debug.h"
#include "stream_info.h"
#include "zun/testing/test_paths.h"

namespace zun::driver::testing {
namespace {

// One row of the table: what DriverData holds before the start, and what the started driver must
// then show. `values` is written only when `make_driver_data` is true. `debug_text` is compared
// whole, so an empty string demands a start that prints nothing.
struct SettingsCase {
  const char* name;
  bool make_driver_data;
  std::vector<std::pair<const char*, std::vector<BYTE>>> values;
  ULONG standard;
  ULONG preview_formats;
  const char* debug_text;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const SettingsCase& c, std::ostream* out) {
  *out << c.name;
}

// The value's bytes in memory order. On a little-endian machine Dword(0x0100) is 00 01 00 00,
// which is why the BobModeOther row has a first byte of 0.
std::vector<BYTE> Dword(DWORD value) {
  std::vector<BYTE> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

class SettingsTest : public AdapterTest, public ::testing::WithParamInterface<SettingsCase> {};

// The key is filled before Start because the driver reads its settings while it initialises;
// values written later would not show in the results checked here.
TEST_P(SettingsTest, InitialisationReadsDriverData) {
  const SettingsCase& c = GetParam();
  if (c.make_driver_data) {
    HKEY key = DriverData();
    for (const auto& [name, bytes] : c.values) {
      // The length picks the registry type: four bytes go in as REG_DWORD, while the three-byte
      // BobMode and the eleven-byte VideoStandard go in as REG_BINARY.
      RegSetValueEx(key, name, 0, bytes.size() == 4 ? REG_DWORD : REG_BINARY, bytes.data(),
                    static_cast<DWORD>(bytes.size()));
    }
    RegCloseKey(key);
  }
  zun::kernel::ScopedDebugCapture debug;
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(adapter().decoder->GetStandard(), c.standard);
  HW_STREAM_INFORMATION preview;
  // The descriptor is a 40-byte header followed by 80-byte stream records, so offset 40 + 80 = 120
  // is record 1, the preview stream. Copying it out avoids reading a structure through a byte
  // pointer that may not be aligned for it.
  std::memcpy(&preview, host_->StreamDescriptor().data() + 40 + 80, sizeof(preview));
  EXPECT_EQ(preview.NumberOfFormatArrayEntries, c.preview_formats);
  EXPECT_EQ(debug.Text(), c.debug_text);
}

const std::vector<BYTE> kLongValue(11, 0x10);

// Rows that differ only in their value show the rule: BobMode bytes 1, 7, 7 give 12 preview
// formats, while 0x0100, whose first byte is 0, leaves 6. The refused and the overlong standard
// both end at NTSC-M. The lambda makes each name part of the test's name, so names must be unique
// and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    RegistryTable, SettingsTest,
    ::testing::Values(
        SettingsCase{"NoDriverData", false, {}, standard::kNtscM, 6, "--->ReadXTalRegistryValues Fails\n"},
        SettingsCase{"EmptyDriverData", true, {}, standard::kNtscM, 6, ""},
        SettingsCase{"SavedPalB", true, {{"VideoStandard", Dword(0x10)}}, standard::kPalB, 6, ""},
        SettingsCase{"RefusedPal60FallsBackToNtsc", true, {{"VideoStandard", Dword(0x800)}}, standard::kNtscM, 6, ""},
        SettingsCase{"BobModeFirstByte", true, {{"BobMode", {1, 7, 7}}}, standard::kNtscM, 12, ""},
        SettingsCase{"BobModeOther", true, {{"BobMode", Dword(0x0100)}}, standard::kNtscM, 6, ""},
        SettingsCase{"ValueTooLongCountsAsMissing", true, {{"VideoStandard", kLongValue}}, standard::kNtscM, 6, ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(AdapterTest, CrystalsComeFromTheRegistryOrDefaultTo28) {
  SetDword("XTal1", 35);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  // With a 35 MHz second crystal the decoder serves the PAL and SECAM standards.
  EXPECT_EQ(adapter().decoder->SupportedStandards(), standard::kNtscM | 0x7F7B0u);
}

TEST_F(AdapterTest, AnUnopenableDriverKeyIsReported) {
  // The path is cleared after DriverEntry but before Start. The start must still succeed, with the
  // warning as its only output and a decoder limited to NTSC-M.
  physical_device_.DriverKey.clear();
  zun::kernel::ScopedDebugCapture debug;
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(debug.Text(), "--->Warning:Fail to Open Registry Handle!!!\n");
  EXPECT_EQ(adapter().decoder->SupportedStandards(), standard::kNtscM);
}

// Checks the descriptor twice: field by field, so that a failure names the field, then byte for
// byte against the stored image, which also covers whatever the field checks pass over.
TEST_F(AdapterTest, StreamInformationMatchesItsGoldenImage) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  const std::vector<UCHAR>& image = host_->StreamDescriptor();
  ASSERT_EQ(image.size(), kStreamDescriptorSize);
  HW_STREAM_HEADER header;
  std::memcpy(&header, image.data(), sizeof(header));
  EXPECT_EQ(header.NumberOfStreams, 4u);
  EXPECT_EQ(header.SizeOfHwStreamInformation, 80u);
  EXPECT_EQ(header.NumDevPropArrayEntries, 4u);
  EXPECT_EQ(header.NumDevEventArrayEntries, 0u);
  const auto* topology = static_cast<const KSTOPOLOGY*>(host_->ResolveDescriptor(header.Topology));
  ASSERT_NE(topology, nullptr);
  ASSERT_EQ(topology->CategoriesCount, 3u);
  EXPECT_EQ(topology->Categories[0], KSCATEGORY_VIDEO);
  EXPECT_EQ(topology->Categories[1], KSCATEGORY_CAPTURE);
  EXPECT_EQ(topology->Categories[2], KSCATEGORY_TVAUDIO);
  // These arrays are indexed by stream number: capture, preview, VBI, analog input. Their records
  // start at offsets 40, 120, 200 and 280.
  const ULONG formats[] = {6, 6, 2, 1};
  const ULONG flows[] = {KSPIN_DATAFLOW_OUT, KSPIN_DATAFLOW_OUT, KSPIN_DATAFLOW_OUT, KSPIN_DATAFLOW_IN};
  const ULONG mediums[] = {1, 1, 0, 1};
  const ULONG property_sets[] = {3, 3, 3, 0};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    HW_STREAM_INFORMATION info;
    std::memcpy(&info, image.data() + 40 + 80 * i, sizeof(info));
    EXPECT_EQ(info.NumberOfPossibleInstances, 1u);
    EXPECT_EQ(info.DataFlow, flows[i]);
    EXPECT_EQ(info.NumberOfFormatArrayEntries, formats[i]);
    EXPECT_EQ(info.MediumsCount, mediums[i]);
    EXPECT_EQ(info.NumStreamPropArrayEntries, property_sets[i]);
    EXPECT_EQ(info.Category, info.Name);
  }
  // The analog input's medium carries the adapter instance (the first adapter: 0).
  HW_STREAM_INFORMATION analog;
  std::memcpy(&analog, image.data() + 40 + 240, sizeof(analog));
  const auto* medium = static_cast<const KSPIN_MEDIUM*>(host_->ResolveDescriptor(analog.Mediums));
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(medium->Set, kAnalogVideoInMediumSet);
  EXPECT_EQ(medium->Id, 0u);

  std::ifstream golden(zun::testing::SourceDir() / "driver/tests/data/stream_info.golden", std::ios::binary);
  // A golden file that cannot be opened gives an empty vector, so the comparison fails rather than
  // passing unnoticed. A deliberate change to the descriptor needs a new golden file.
  const std::vector<UCHAR> expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
  EXPECT_EQ(image, expected);
}

TEST_F(AdapterTest, InitialisationCompleteRegistersTheTwoPinlessInterfaces) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  ASSERT_EQ(physical_device_.Interfaces.size(), 2u);
  const auto& tv_audio = physical_device_.Interfaces[0];
  EXPECT_EQ(tv_audio.category, KSCATEGORY_TVAUDIO);
  EXPECT_EQ(tv_audio.pin_outputs, (std::vector<bool>{false, true}));
  EXPECT_EQ(tv_audio.pin_medium_sets[1], kTvAudioOutMediumSet);
  const auto& capture = physical_device_.Interfaces[1];
  EXPECT_EQ(capture.category, KSCATEGORY_CAPTURE);
  EXPECT_EQ(capture.pin_outputs, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(capture.pin_medium_sets[0], KSMEDIUMSETID_Standard);
  EXPECT_EQ(capture.pin_medium_sets[3], kAnalogVideoInMediumSet);
}

TEST_F(AdapterTest, TheDriverWideAdapterExistsOnlyWhileInitialised) {
  EXPECT_EQ(CurrentAdapter(), nullptr);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(CurrentAdapter(), &adapter());
  EXPECT_EQ(host_->Stop(), STATUS_SUCCESS);
  EXPECT_EQ(CurrentAdapter(), nullptr);
  // Checked while the host object still exists, so it is Stop, not the host's destruction, that
  // must have returned the pool blocks.
  EXPECT_EQ(zun::kernel::PoolLeakReport(kPoolTag), "");
}

TEST_F(AdapterTest, NoAccessRangeFailsAndLeavesNoAdapter) {
  zun::kernel::DeviceResources resources{nullptr, 0, 11, &physical_device_};
  // The host is built by hand because the fixture's Start passes the chip's window, and this case
  // needs a null base and zero length.
  host_ = std::make_unique<zun::kernel::StreamClassDevice>(driver_, resources);
  EXPECT_EQ(host_->Start(), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(CurrentAdapter(), nullptr);
}

// The third allocation fails after two have succeeded. TearDown's leak report then checks that the
// failed start gave those two blocks back.
TEST_F(AdapterTest, AFailedAllocationFailsInitialisationCleanly) {
  zun::kernel::FailNthPoolAllocation(3);  // the register lock, the I2C engine, then the GPIO port
  EXPECT_EQ(Start(), STATUS_INSUFFICIENT_RESOURCES);
  zun::kernel::FailNthPoolAllocation(0);
  EXPECT_EQ(CurrentAdapter(), nullptr);
}

TEST_F(AdapterTest, UnknownRequestsAreNotImplemented) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(host_->SendDeviceRequest(SRB_SURPRISE_REMOVAL, nullptr).status, STATUS_NOT_IMPLEMENTED);
}

TEST_F(AdapterTest, PagingOutStopsDmaAndMasksInterrupts) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  chip_.WriteRegister(0x10C, 2, 0x0403);
  chip_.WriteRegister(0x104, 4, 0x800);
  EXPECT_EQ(host_->SendDeviceRequest(SRB_PAGING_OUT_DRIVER, nullptr).status, STATUS_SUCCESS);
  // Of the 0x0403 written above, paging out clears the two low bits and must keep 0x0400. The mask
  // limits the comparison to the 16 bits written.
  EXPECT_EQ(chip_.Peek(0x10C) & 0xFFFF, 0x0400u);
  EXPECT_EQ(chip_.Peek(0x104), 0u);
}

// Requests observed while they run: each start and end with the thread that ran it.
struct Observed {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<ULONG, bool>> events;
  // Grows in step with `events`: threads[i] is the thread that reported events[i]. `mutex` guards
  // both lists and `release_first`.
  std::vector<std::thread::id> threads;
  bool release_first = false;
};
// The observer is a plain function without captures, so it reaches the test's local state through
// this pointer. It is set before the observer is installed and cleared after it is removed.
Observed* g_observed = nullptr;

void Observe(PHW_STREAM_REQUEST_BLOCK srb, bool starting) {
  if (srb->Command != SRB_GET_DEVICE_PROPERTY) return;
  auto* property = srb->CommandData.PropertyInfo->Property;
  std::unique_lock lock(g_observed->mutex);
  g_observed->events.emplace_back(property->Id, starting);
  g_observed->threads.push_back(std::this_thread::get_id());
  g_observed->changed.notify_all();
  // The first request holds the queue until the test has sent the second.
  if (property->Id == KSPROPERTY_BOARDIO_GPIO && starting) {
    // Waiting gives up the mutex, so the test can take it to read `events` and set
    // `release_first`. Holding it here would deadlock the two.
    g_observed->changed.wait(lock, [] { return g_observed->release_first; });
  }
}

TEST_F(AdapterTest, ConcurrentRequestsRunOneAtATimeOnTheFirstThread) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  Observed observed;
  g_observed = &observed;
  SetRequestObserver(Observe);
  BOARDIO_GPIO_BLOCK gpio{};
  BOARDIO_REGISTER_BLOCK reg{};
  // Property 2 is the one Observe holds, so this thread stays inside its request until the test
  // releases it.
  std::thread first(
      [&] { properties_->Get(KSPROPSETID_BoardIo, 2, &gpio, sizeof(gpio), &gpio, sizeof(gpio), nullptr); });
  {
    std::unique_lock lock(observed.mutex);
    observed.changed.wait(lock, [&] { return !observed.events.empty(); });
  }
  std::thread second([&] { properties_->Get(KSPROPSETID_BoardIo, 5, &reg, sizeof(reg), &reg, sizeof(reg), nullptr); });
  // The second request is queued behind the first and does not start on its own.
  auto queued = [this] {
    KIRQL old_irql;
    KeAcquireSpinLock(&adapter().queue_lock, &old_irql);
    const bool waiting = !IsListEmpty(&adapter().queue);
    KeReleaseSpinLock(&adapter().queue_lock, old_irql);
    return waiting;
  };
  // Polls for at least five seconds at most, so a request that never queues fails the check below
  // instead of hanging the test. That check does not return early, because leaving with joinable
  // threads would terminate the process.
  for (int i = 0; i < 5000 && !queued(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(queued());
  {
    std::lock_guard lock(observed.mutex);
    EXPECT_EQ(observed.events.size(), 1u);
    observed.release_first = true;
    observed.changed.notify_all();
  }
  first.join();
  second.join();
  // Done only after both joins: until then a request may still call Observe, which uses the local
  // `observed`.
  SetRequestObserver(nullptr);
  g_observed = nullptr;
  const std::vector<std::pair<ULONG, bool>> expected = {{2, true}, {2, false}, {5, true}, {5, false}};
  EXPECT_EQ(observed.events, expected);
  ASSERT_EQ(observed.threads.size(), 4u);
  // Index 2 is the start of the second request. It ran on the first caller's thread, which drained
  // the queue after finishing its own request.
  EXPECT_EQ(observed.threads[2], observed.threads[0]);
}

TEST_F(AdapterTest, ConfigurationReadsReportTheBusStatus) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  ULONG ids = 0xFFFFFFFF;
  EXPECT_EQ(PciConfigTransfer(&physical_device_, true, &ids, 0, 4), STATUS_SUCCESS);
  // The first four bytes of PCI configuration space, low half first: vendor 0x109E, then device
  // 0x036E.
  EXPECT_EQ(ids, 0x036E109Eu);
  EXPECT_EQ(Driver().subsystem_vendor_id, 0x1461);
  EXPECT_EQ(Driver().subsystem_id, 0x0761);
  // A read past the end of the space fails and leaves nothing half-read behind.
  ULONG value = 0xFFFFFFFF;
  // Four bytes from 0xFE would reach 0x101, past the 256-byte space. Starting from all ones shows
  // that the failed read itself zeroes the value.
  EXPECT_EQ(PciConfigTransfer(&physical_device_, true, &value, 0xFE, 4), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace zun::driver::testing
