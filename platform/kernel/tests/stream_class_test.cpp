// The stream class against a small minidriver: registration checks, the property checks
// made before a request reaches the minidriver, completion exactly once, descriptor
// addresses, the DMA buffer's physical addresses and PCI configuration requests.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

#include "kernel/fault.h"
#include "kernel/irp.h"
#include "kernel/stream_class.h"
#include "kernel/time.h"
#include "win/clock.h"

namespace {

const GUID kTestSet = zun::com::MakeGuid("{11111111-2222-3333-4444-555555555555}");

// Item 1 takes 32 bytes and can be read and set; item 2 takes 40 bytes and can only be read. The
// cases in the property test depend on these numbers.
const KSPROPERTY_ITEM kItems[] = {
    {1, TRUE, 32, 32, TRUE, nullptr},
    {2, TRUE, 40, 40, FALSE, nullptr},
};
// The count of 2 has to match the length of kItems.
const KSPROPERTY_SET kSets[] = {{&kTestSet, 2, kItems}};

// What the test minidriver saw and how it completes.
struct Minidriver {
  // Counts only requests that get as far as ReceivePacket, so a request refused by the class
  // leaves it unchanged.
  int property_requests = 0;
  bool complete_twice = false;
  bool complete_on_other_thread = false;
};
// ReceivePacket is a plain function without a context argument, so it finds the current fixture's
// Minidriver here. SetUp sets it before a device exists and TearDown clears it.
Minidriver* g_minidriver = nullptr;

void Complete(PHW_STREAM_REQUEST_BLOCK srb) {
  StreamClassDeviceNotification(DeviceRequestComplete, srb->HWDeviceExtension, srb);
}

// Answers a request from the stream class and hands it back through Complete. Success is set
// first, so a command without a case of its own also completes successfully. The flags in
// Minidriver choose the completing thread and an extra completion.
void ReceivePacket(PHW_STREAM_REQUEST_BLOCK srb) {
  srb->Status = STATUS_SUCCESS;
  switch (srb->Command) {
    case SRB_INITIALIZE_DEVICE:
      // Announces how large the SRB_GET_STREAM_INFO answer is: a header alone, with no stream
      // entries after it.
      srb->CommandData.ConfigInfo->StreamDescriptorSize = sizeof(HW_STREAM_HEADER);
      break;
    case SRB_GET_STREAM_INFO: {
      HW_STREAM_HEADER header{};
      header.NumDevPropArrayEntries = 1;
      // The header carries a published descriptor address instead of a pointer, which the class
      // can turn back into the table with ResolveDescriptor.
      header.DevicePropertiesArray = StreamClassPublishDescriptor(srb->HWDeviceExtension, kSets);
      std::memcpy(srb->CommandData.StreamBuffer, &header, sizeof(header));
      srb->ActualBytesTransferred = sizeof(header);
      break;
    }
    case SRB_GET_DEVICE_PROPERTY:
    case SRB_SET_DEVICE_PROPERTY:
      ++g_minidriver->property_requests;
      // Reports the whole output buffer as transferred without writing to it, so a 32-byte request
      // comes back with 32 bytes.
      srb->ActualBytesTransferred = srb->CommandData.PropertyInfo->PropertyOutputSize;
      break;
    default:
      break;
  }
  if (g_minidriver->complete_on_other_thread) {
    // The join means the completion has happened before ReceivePacket returns; only the thread
    // differs.
    std::thread([srb] { Complete(srb); }).join();
  } else {
    Complete(srb);
  }
  if (g_minidriver->complete_twice) Complete(srb);
}

// Registers the test minidriver with driver_ for each test. A test then builds a StreamClassDevice
// on driver_ and calls Start before it sends properties.
class StreamClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_minidriver = &minidriver_;
    HW_INITIALIZATION_DATA data{};
    data.HwInitializationDataSize = kHwInitializationDataSize;
    data.HwReceivePacket = ReceivePacket;
    data.DeviceExtensionSize = 64;
    data.PerRequestExtensionSize = 16;
    data.DmaBufferSize = 4096;
    ASSERT_EQ(StreamClassRegisterAdapter(&driver_, nullptr, &data), STATUS_SUCCESS);
  }
  void TearDown() override { g_minidriver = nullptr; }

  // Sends one property request, using the same block for the property and its data and the same
  // size for both. The block is 64 bytes, so size must not exceed that.
  zun::kernel::RequestResult Property(zun::kernel::StreamClassDevice& device, ULONG id, ULONG flags, ULONG size) {
    std::array<UCHAR, 64> block{};
    KSPROPERTY property{kTestSet, id, flags};
    std::memcpy(block.data(), &property, sizeof(property));
    return device.DeviceProperty(reinterpret_cast<KSPROPERTY*>(block.data()), size, block.data(), size);
  }

  Minidriver minidriver_;
  DRIVER_OBJECT driver_;
};

TEST_F(StreamClassTest, RegistrationNeedsItsSizeAndARequestEntry) {
  // A fresh driver object, since SetUp has already registered driver_. The first try has only a
  // wrong size and the second only a missing entry, so each status has one cause.
  DRIVER_OBJECT other;
  HW_INITIALIZATION_DATA data{};
  data.HwInitializationDataSize = 64;
  data.HwReceivePacket = ReceivePacket;
  EXPECT_EQ(StreamClassRegisterAdapter(&other, nullptr, &data), STATUS_INVALID_PARAMETER);
  data.HwInitializationDataSize = kHwInitializationDataSize;
  data.HwReceivePacket = nullptr;
  EXPECT_EQ(StreamClassRegisterAdapter(&other, nullptr, &data), STATUS_INVALID_PARAMETER);
  EXPECT_FALSE(other.Registered);
}

TEST_F(StreamClassTest, PropertyRequestsAreCheckedAgainstThePublishedTable) {
  zun::kernel::StreamClassDevice device(driver_, {});
  ASSERT_EQ(device.Start(), STATUS_SUCCESS);
  struct Case {
    ULONG id, flags, size;
    NTSTATUS status;
  };
  const Case cases[] = {
      {1, KSPROPERTY_TYPE_GET, 32, STATUS_SUCCESS},
      {1, KSPROPERTY_TYPE_SET, 32, STATUS_SUCCESS},
      {1, KSPROPERTY_TYPE_GET, 31, STATUS_BUFFER_TOO_SMALL},
      {2, KSPROPERTY_TYPE_SET, 40, STATUS_NOT_FOUND},  // get only
      {3, KSPROPERTY_TYPE_GET, 40, STATUS_NOT_FOUND},  // no such item
      {1, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET, 32, STATUS_INVALID_PARAMETER},
  };
  // Two of the six cases succeed. The minidriver must have counted exactly those two, which shows
  // that the others were refused before reaching it.
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " flags " << c.flags << " size " << c.size);
    EXPECT_EQ(Property(device, c.id, c.flags, c.size).status, c.status);
    if (c.status == STATUS_SUCCESS) ++sent;
  }
  EXPECT_EQ(minidriver_.property_requests, sent);
}

TEST_F(StreamClassTest, ACompletionFromAnotherThreadEndsTheWait) {
  // Set before Start, so the requests Start sends are completed from another thread too.
  minidriver_.complete_on_other_thread = true;
  zun::kernel::StreamClassDevice device(driver_, {});
  EXPECT_EQ(device.Start(), STATUS_SUCCESS);
  EXPECT_EQ(Property(device, 1, KSPROPERTY_TYPE_GET, 32).bytes, 32u);
}

TEST_F(StreamClassTest, ASecondCompletionIsAFault) {
  zun::kernel::StreamClassDevice device(driver_, {});
  ASSERT_EQ(device.Start(), STATUS_SUCCESS);
  zun::kernel::ScopedFaultRecorder faults;
  // Turned on only after Start, so that the start-up requests complete once, and turned off again
  // so that later requests do as well.
  minidriver_.complete_twice = true;
  Property(device, 1, KSPROPERTY_TYPE_GET, 32);
  minidriver_.complete_twice = false;
  EXPECT_TRUE(faults.Caught(zun::kernel::FaultKind::kRequestCompletion));
}

TEST_F(StreamClassTest, DescriptorAddressesAndDmaPhysicalAddresses) {
  zun::kernel::StreamClassDevice device(driver_, {});
  ASSERT_EQ(device.Start(), STATUS_SUCCESS);
  // The same table the minidriver publishes for SRB_GET_STREAM_INFO, so the address expected below
  // is the first one handed out, not a new one.
  const DESCRIPTOR_ADDRESS address = StreamClassPublishDescriptor(device.DeviceExtension(), kSets);
  EXPECT_EQ(address, 0x00100000u);  // the first object published
  EXPECT_EQ(device.ResolveDescriptor(address), kSets);
  // Only the start of a published object resolves; an address 4 bytes into it gives null.
  EXPECT_EQ(device.ResolveDescriptor(address + 4), nullptr);

  auto* buffer = static_cast<UCHAR*>(StreamClassGetDmaBuffer(device.DeviceExtension()));
  ASSERT_NE(buffer, nullptr);
  ULONG length = 0;
  LARGE_INTEGER physical = StreamClassGetPhysicalAddress(device.DeviceExtension(), nullptr, buffer + 100, 0, &length);
  ULONG base_length = 0;
  const LARGE_INTEGER base =
      StreamClassGetPhysicalAddress(device.DeviceExtension(), nullptr, device.DmaBuffer(), 0, &base_length);
  EXPECT_NE(base.QuadPart, 0);
  EXPECT_EQ(physical.QuadPart, base.QuadPart + 100);
  // The length is what remains up to the end of the 4096-byte buffer: 3996 bytes from offset 100.
  EXPECT_EQ(length, 4096u - 100);
  int outside = 0;
  // A local variable lies outside the DMA buffer, so both the address and the length, still 3996
  // from before, must come back as zero.
  physical = StreamClassGetPhysicalAddress(device.DeviceExtension(), nullptr, &outside, 0, &length);
  EXPECT_EQ(physical.QuadPart, 0);
  EXPECT_EQ(length, 0u);
}

TEST(MasterClock, StreamTimeRunsOnTheProcessClock) {
  zun::win::VirtualClock clock;
  zun::win::ScopedClock scoped{clock};
  zun::kernel::MasterClock master;
  clock.Advance(std::chrono::milliseconds(40));
  HW_TIME_CONTEXT context{};
  context.Function = TIME_GET_STREAM_TIME;
  StreamClassQueryMasterClockSync(master.Handle(), &context);
  // 40 ms is 40,000,000 ns, or 400,000 units of 100 ns.
  EXPECT_EQ(context.Time, 400000u);
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  // Exact equality works because the virtual clock is not advanced between the two readings.
  EXPECT_EQ(context.SystemTime, static_cast<ULONGLONG>(now.QuadPart));
}

// A configuration space of 256 bytes that counts bytes like a bus driver does.
class FakeConfig : public zun::kernel::ConfigSpace {
 public:
  ULONG ReadConfig(ULONG offset, PVOID buffer, ULONG length) override {
    // Clips at the end of the space: 4 bytes at 0xFE give 2, and an offset of 256 or more gives 0.
    const ULONG n = offset >= 256 ? 0 : std::min<ULONG>(length, 256 - offset);
    // For an offset beyond the space the copy is empty, and the start of the array is used so that
    // no pointer past its end is formed.
    std::memcpy(buffer, bytes.data() + (offset < 256 ? offset : 0), n);
    return n;
  }
  ULONG WriteConfig(ULONG offset, const void* buffer, ULONG length) override {
    const ULONG n = offset >= 256 ? 0 : std::min<ULONG>(length, 256 - offset);
    std::memcpy(bytes.data() + (offset < 256 ? offset : 0), buffer, n);
    return n;
  }
  std::array<UCHAR, 256> bytes{};
};

// Returning STATUS_MORE_PROCESSING_REQUIRED stops further completion and leaves the IRP with the
// test, which still reads its status and frees it.
NTSTATUS CountCompletion(PDEVICE_OBJECT, PIRP, PVOID context) {
  ++*static_cast<int*>(context);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

TEST(ConfigRequest, ReportsTheBusStatusAndCompletesOnce) {
  FakeConfig config;
  // The three bytes after it are zero, so the little-endian dword at 0x2C reads as 0x34.
  config.bytes[0x2C] = 0x34;
  DEVICE_OBJECT device;
  device.Config = &config;
  struct Case {
    UCHAR minor;
    ULONG offset;
    NTSTATUS status;
  };
  // The read at 0xFE runs over the end of the space: 2 of the 4 bytes wanted arrive, and the
  // request has to fail.
  for (const Case& c :
       {Case{IRP_MN_READ_CONFIG, 0x2C, STATUS_SUCCESS}, Case{IRP_MN_READ_CONFIG, 0xFE, STATUS_UNSUCCESSFUL},
        Case{IRP_MN_WRITE_CONFIG, 0x40, STATUS_SUCCESS}}) {
    PIRP irp = IoAllocateIrp(1, FALSE);
    ASSERT_NE(irp, nullptr);
    ULONG value = 0;
    int completions = 0;
    // The next location is the one the called driver will see as its own, so it must be filled in
    // before IoCallDriver.
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_PNP;
    stack->MinorFunction = c.minor;
    stack->ReadWriteConfig = {PCI_WHICHSPACE_CONFIG, &value, c.offset, sizeof(value)};
    // The three TRUE values ask for the routine on success, error and cancel, so the failing read
    // is counted too.
    IoSetCompletionRoutine(irp, CountCompletion, &completions, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(&device, irp), c.status);
    EXPECT_EQ(irp->IoStatus.Status, c.status);
    EXPECT_EQ(completions, 1);
    if (c.offset == 0x2C) {
      EXPECT_EQ(value, 0x34u);
    }
    IoFreeIrp(irp);
  }
}

}  // namespace
