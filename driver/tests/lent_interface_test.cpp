// The interfaces lent to other drivers: the query, the token scheme, and the I2C and
// GPIO commands against what the simulated bus and register log saw.
#include <gtest/gtest.h>

#include "adapter_fixture.h"
#include "lent_interfaces.h"
#include "register_map.h"
#include "sim/chip/eeprom.h"

namespace zun::driver::testing {
namespace {

using zun::sim::I2cEvent;

constexpr GUID kUnknownInterface = zun::com::MakeGuid("{02295E88-BB3F-11D0-80CE-0020AFF7491E}");

// The started adapter with two EEPROM models on its bus, one at 0xC0 and one at 0xA0. They are
// attached before Start, so they already answer while the driver comes up.
class LentInterfaceTest : public AdapterTest {
 protected:
  void SetUp() override {
    AdapterTest::SetUp();
    chip_.Bus().Attach(0xC0, device_);
    chip_.Bus().Attach(0xA0, eeprom_);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
  }

  // Sends the query the way another driver would, as a plug and play request passed through the
  // host. The size is a separate argument so that a test can claim less room than the structure
  // has.
  NTSTATUS Query(const GUID& type, INTERFACE* header, USHORT size) {
    IRP irp{};
    irp.Stack.MajorFunction = IRP_MJ_PNP;
    irp.Stack.MinorFunction = IRP_MN_QUERY_INTERFACE;
    irp.Stack.QueryInterface.InterfaceType = &type;
    irp.Stack.QueryInterface.Size = size;
    irp.Stack.QueryInterface.Version = 1;
    irp.Stack.QueryInterface.Interface = header;
    return host_->SendDeviceRequest(SRB_UNKNOWN_DEVICE_COMMAND, &irp).status;
  }
  // Uses EXPECT because the ASSERT macros need a function that returns void. If the query fails,
  // the caller gets the structure with whatever was filled in, zero by default.
  I2CINTERFACE I2c() {
    I2CINTERFACE lent{};
    EXPECT_EQ(Query(GUID_I2C_INTERFACE, &lent.Header, sizeof(lent)), STATUS_SUCCESS);
    return lent;
  }
  // The control block must still hold the cookie from i2cOpen. There are two results: the return
  // value says whether the call was accepted, and control.Status whether the operation worked.
  NTSTATUS Write(const I2CINTERFACE& lent, I2CControl& control, UCHAR byte, ULONG flags) {
    control.Command = i2c_command::kWrite;
    control.Data = byte;
    control.Flags = flags;
    return lent.i2cAccess(nullptr, &control);
  }
  std::vector<I2cEvent> Events() {
    // This is a copy, so it survives the clearing on the next line.
    auto events = chip_.Bus().Events();
    chip_.Bus().ClearEvents();
    return events;
  }

  zun::sim::Eeprom device_;
  zun::sim::Eeprom eeprom_;
};

TEST_F(LentInterfaceTest, QueriesAnswerKnownTypesOfEnoughSize) {
  I2CINTERFACE i2c{};
  EXPECT_EQ(Query(GUID_I2C_INTERFACE, &i2c.Header, sizeof(i2c)), STATUS_SUCCESS);
  EXPECT_NE(i2c.i2cOpen, nullptr);
  EXPECT_NE(i2c.i2cAccess, nullptr);
  GPIOINTERFACE gpio{};
  EXPECT_EQ(Query(GUID_GPIO_INTERFACE, &gpio.Header, sizeof(gpio)), STATUS_SUCCESS);
  EXPECT_NE(gpio.gpioAccess, nullptr);
  // Too small to take the routines, an unknown type, no structure: not answered.
  EXPECT_EQ(Query(GUID_I2C_INTERFACE, &i2c.Header, 16), STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(Query(kUnknownInterface, &i2c.Header, sizeof(i2c)), STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(Query(GUID_I2C_INTERFACE, nullptr, sizeof(i2c)), STATUS_NOT_IMPLEMENTED);
  // The decoder command selects input 2: multiplexer 3, composite.
  DecoderControlCommand command{kSelectInputCommand, 2};
  // The same query path also carries decoder commands; here the command structure travels in the
  // place of the interface header.
  EXPECT_EQ(Query(kDecoderControlInterface, reinterpret_cast<INTERFACE*>(&command), sizeof(command)), STATUS_SUCCESS);
  EXPECT_EQ((chip_.Peek(reg::IFORM) >> 5) & 3, 3u);
}

TEST_F(LentInterfaceTest, I2cTokensAndTransactionsOnTheBus) {
  const I2CINTERFACE lent = I2c();
  I2CControl holder{};
  // The second argument is 1 to take the token and 0 to give it back. A nonzero cookie marks its
  // holder.
  ASSERT_EQ(lent.i2cOpen(nullptr, 1, &holder), STATUS_SUCCESS);
  EXPECT_NE(holder.dwCookie, 0u);
  EXPECT_EQ(holder.Status, lent_status::kNoError);
  I2CControl other{};
  // A busy bus is not a failed call: it returns success, and only the zero cookie and the status
  // tell the caller that it did not get the token.
  EXPECT_EQ(lent.i2cOpen(nullptr, 1, &other), STATUS_SUCCESS);
  EXPECT_EQ(other.dwCookie, 0u);
  EXPECT_EQ(other.Status, lent_status::kBusy);
  EXPECT_EQ(Write(lent, other, 0xC0, i2c_command::kFlagStart), STATUS_INVALID_HANDLE);
  EXPECT_EQ(other.Status, lent_status::kError);
  Events();

  // A write is a byte with its flags: 1 puts a start before it, 2 a stop after it, 0 neither.
  // Asking for both with 3 is refused and leaves the bus silent.
  struct Case {
    std::vector<std::pair<UCHAR, ULONG>> writes;
    ULONG status;
    std::vector<I2cEvent> events;
  };
  const Case cases[] = {
      {{{0xC0, 1}, {0x0B, 0}, {0x45, 2}},
       lent_status::kNoError,
       {{I2cEvent::kStart},
        {I2cEvent::kWrite, 0xC0, true},
        {I2cEvent::kWrite, 0x0B, true},
        {I2cEvent::kWrite, 0x45, true},
        {I2cEvent::kStop}}},
      {{{0xC0, 3}}, lent_status::kError, {}},
      {{{0xC0, 1}, {0x07, 2}},
       lent_status::kNoError,
       {{I2cEvent::kStart}, {I2cEvent::kWrite, 0xC0, true}, {I2cEvent::kWrite, 0x07, true}, {I2cEvent::kStop}}},
  };
  for (const Case& c : cases) {
    // Even the refused combination returns STATUS_SUCCESS; its error shows only in holder.Status.
    for (const auto& [byte, flags] : c.writes) EXPECT_EQ(Write(lent, holder, byte, flags), STATUS_SUCCESS);
    EXPECT_EQ(holder.Status, c.status);
    EXPECT_EQ(Events(), c.events);
  }
  // A read names its device by the byte written before it.
  EXPECT_EQ(Write(lent, holder, 0xA0, i2c_command::kFlagStart), STATUS_SUCCESS);
  holder.Command = i2c_command::kRead;
  EXPECT_EQ(lent.i2cAccess(nullptr, &holder), STATUS_SUCCESS);
  EXPECT_EQ(holder.Status, lent_status::kNoError);
  EXPECT_EQ(holder.Data, 0xFF);
  const auto events = Events();
  ASSERT_GE(events.size(), 2u);
  // The second event is already the write of 0xA1, so the 0xA0 byte did not go out as a write of
  // its own. The read took it as the device's address and set the low bit.
  EXPECT_EQ(events[1], (I2cEvent{I2cEvent::kWrite, 0xA1, true}));
  // A read without an address is an error and touches nothing.
  EXPECT_EQ(lent.i2cAccess(nullptr, &holder), STATUS_SUCCESS);
  // The first read used up the address byte, so a further read needs a new write with a start
  // before it.
  EXPECT_EQ(holder.Status, lent_status::kError);
  EXPECT_TRUE(Events().empty());

  // Giving the token back clears the holder's cookie, and only then can the other caller get one.
  EXPECT_EQ(lent.i2cOpen(nullptr, 0, &holder), STATUS_SUCCESS);
  EXPECT_EQ(holder.dwCookie, 0u);
  EXPECT_EQ(lent.i2cOpen(nullptr, 1, &other), STATUS_SUCCESS);
  EXPECT_NE(other.dwCookie, 0u);
}

TEST_F(LentInterfaceTest, GpioCommandsAndTheirChecks) {
  GPIOINTERFACE lent{};
  ASSERT_EQ(Query(GUID_GPIO_INTERFACE, &lent.Header, sizeof(lent)), STATUS_SUCCESS);
  GPIOControl control{};
  control.AsyncCompletionCallback = [](PDEVICE_OBJECT, PVOID) {};
  // A request for asynchronous completion is turned down through Status while the call returns
  // success, so the callback has to be cleared before the open that counts.
  EXPECT_EQ(lent.gpioOpen(nullptr, 1, &control), STATUS_SUCCESS);
  EXPECT_EQ(control.Status, lent_status::kNoAsynchronous);
  control.AsyncCompletionCallback = nullptr;
  ASSERT_EQ(lent.gpioOpen(nullptr, 1, &control), STATUS_SUCCESS);
  ASSERT_NE(control.dwCookie, 0u);
  // Pins points to a mask of the pins to change and Buffer to their levels. Eight bits are set in
  // 0xFF, hence the nPins of 8 after the write.
  ULONG pins = 0xFF;
  ULONG value = 0x0F;
  control.Pins = &pins;
  control.Buffer = &value;
  control.nBufferSize = sizeof(value);
  control.Command = gpio_command::kWrite;
  const auto mark = chip_.Log().Mark();
  ASSERT_EQ(lent.gpioAccess(nullptr, &control), STATUS_SUCCESS);
  EXPECT_EQ(control.nPins, 8u);
  // Only pins 4 and 5 are named now: pin 4 goes high, pin 5 low, and the rest keep their levels.
  // 0x0F with bit 4 added gives the 0x1F expected in the register.
  pins = 0x30;
  value = 0x10;
  ASSERT_EQ(lent.gpioAccess(nullptr, &control), STATUS_SUCCESS);
  const auto writes = chip_.Log().WritesSince(mark);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().offset, reg::GPIO_DATA);
  EXPECT_EQ(writes.back().value, 0x1Fu);
  control.Command = gpio_command::kRead;
  value = 0;
  ASSERT_EQ(lent.gpioAccess(nullptr, &control), STATUS_SUCCESS);
  // The read returns the whole data value, not just the two pins named for the last write.
  EXPECT_EQ(value, 0x1Fu);
  control.Command = gpio_command::kQueryInfo;
  ASSERT_EQ(lent.gpioAccess(nullptr, &control), STATUS_SUCCESS);
  EXPECT_EQ(control.nPins, 24u);
  // A read into no buffer, an unknown command, a wrong cookie.
  control.Command = gpio_command::kRead;
  control.Buffer = nullptr;
  EXPECT_EQ(lent.gpioAccess(nullptr, &control), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(control.Status, lent_status::kError);
  control.Command = 3;
  EXPECT_EQ(lent.gpioAccess(nullptr, &control), STATUS_INVALID_PARAMETER);
  GPIOControl stranger{};
  // A cookie one off from the valid one is enough to be refused, even while the token is out.
  stranger.dwCookie = control.dwCookie + 1;
  EXPECT_EQ(lent.gpioAccess(nullptr, &stranger), STATUS_INVALID_HANDLE);
  EXPECT_EQ(lent.gpioOpen(nullptr, 0, &control), STATUS_SUCCESS);
}

}  // namespace
}  // namespace zun::driver::testing
