// The device property sets through the in-process channel: IKsPropertySet on the filter,
// the stream-class host's checks, the driver's handlers and the simulated chip.
#include <cstring>

#include "adapter_fixture.h"
#include "decoder_scaler.h"
#include "device_properties.h"
#include "sim/chip/eeprom.h"

namespace zun::driver::testing {
namespace {

// Starts the adapter and talks to it through the filter's property interface, with Set and Get
// sending whole blocks. Results have to be read in two places: the HRESULT says whether the
// request was taken, while many commands report their own success in a field of the block.
class PropertyTest : public AdapterTest {
 protected:
  void SetUp() override {
    AdapterTest::SetUp();
    // Written before Start so that the setting is in place when the driver comes up.
    SetDword("XTal1", 35);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
  }
  // The block is passed both as the instance data and as the property data, so the driver's answer
  // lands in the caller's own copy. Tests that reuse a block must expect its result fields to have
  // changed.
  template <typename Block>
  HRESULT Set(ULONG id, Block& block, const GUID& set = KSPROPSETID_BoardIo) {
    return properties_->Set(set, id, &block, sizeof(block), &block, sizeof(block));
  }
  // On success the byte count must cover the whole block; after a failure the count is not looked
  // at.
  template <typename Block>
  HRESULT Get(ULONG id, Block& block, const GUID& set = KSPROPSETID_BoardIo) {
    DWORD returned = 0;
    const HRESULT hr = properties_->Get(set, id, &block, sizeof(block), &block, sizeof(block), &returned);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(returned, sizeof(block));
    }
    return hr;
  }
  BOARDIO_GPIO_BLOCK Gpio(ULONG command) {
    BOARDIO_GPIO_BLOCK block{};
    block.Command = command;
    return block;
  }
  // Reads the value afresh from the registry at each call. It stays 0 when nothing has been saved.
  ULONG SavedStandard() {
    HKEY key = DriverData();
    DWORD value = 0, size = sizeof(value);
    RegQueryValueEx(key, "VideoStandard", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
  }
  // The property header comes first because the same memory serves as instance data and as value.
  struct StandardBlock {
    KSPROPERTY property;
    ULONG value;
    ULONG reserved;
  };
};

TEST_F(PropertyTest, GpioCommandTable) {
  struct Case {
    const char* name;
    BOARDIO_GPIO_BLOCK block;
    ULONG read_back;  // the command that reads the setting back, or 0
    LONG expected;    // the status word after the command (or after the read back)
  };
  // Starts from a zeroed block with the command set and lets the lambda fill in only the fields
  // that matter, so each case fits in one table entry.
  auto with = [this](ULONG command, auto fill) {
    BOARDIO_GPIO_BLOCK block = Gpio(command);
    fill(block);
    return block;
  };
  // Setters with a getter are checked through it; the other rows look at the command's own result,
  // 0 for done and 1 for refused. Reading a bit out of range gives -1 instead, since 0 and 1 are
  // valid levels. The output mask comes back as 0x00F0F4 because only the low 24 bits are kept.
  const Case cases[] = {
      {"clock mode", with(boardio::kSetClockMode, [](auto& b) { b.Value = 1; }), boardio::kGetClockMode, 1},
      {"gpio mode", with(boardio::kSetGpioMode, [](auto& b) { b.Mode = 2; }), boardio::kGetGpioMode, 2},
      {"write enable", with(boardio::kSetWriteEnable, [](auto& b) { b.Value = 1; }), boardio::kGetWriteEnable, 1},
      {"interrupt invert", with(boardio::kSetInterruptInvert, [](auto& b) { b.Value = 1; }),
       boardio::kGetInterruptInvert, 1},
      {"interrupt control", with(boardio::kSetInterruptControl, [](auto& b) { b.Value = 1; }),
       boardio::kGetInterruptControl, 1},
      {"output mask", with(boardio::kSetOutputEnableMask, [](auto& b) { b.Mask = 0xFF00F0F4; }),
       boardio::kGetOutputEnableMask, 0x00F0F4},
      {"input mask", with(boardio::kSetInputEnableMask, [](auto& b) { b.Mask = 0x0F00F0; }),
       boardio::kGetInputEnableMask, 0x0F00F0},
      {"output bit",
       with(boardio::kSetOutputEnableBit,
            [](auto& b) {
              // The highest valid bit; the next case tries 24, the first one outside.
              b.Bit = 23;
              b.Value = 1;
            }),
       0, 0},
      {"output bit outside",
       with(boardio::kSetOutputEnableBit,
            [](auto& b) {
              b.Bit = 24;
              b.Value = 1;
            }),
       0, 1},
      {"input bit outside", with(boardio::kSetInputEnableBit, [](auto& b) { b.Bit = 30; }), 0, 1},
      {"read output bit outside", with(boardio::kGetOutputEnableBit, [](auto& b) { b.Bit = 24; }), 0, -1},
      {"read input bit outside", with(boardio::kGetInputEnableBit, [](auto& b) { b.Bit = 99; }), 0, -1},
      {"data in window",
       with(boardio::kWriteData,
            [](auto& b) {
              // 60 + 4 = 64, which ends exactly at the edge of the window and is still allowed.
              b.Count = 4;
              b.Offset = 60;
            }),
       0, 0},
      {"data past window",
       with(boardio::kWriteData,
            [](auto& b) {
              // 60 + 5 = 65, one past the window.
              b.Count = 60;
              b.Offset = 5;
            }),
       0, 1},
      {"data count that overflows",
       with(boardio::kWriteData,
            [](auto& b) {
              // 0x7FFFFFFF + 5 is 0x80000004, a negative number in 32 signed bits. A limit check
              // on that sum alone would let it through.
              b.Count = 0x7FFFFFFF;
              b.Offset = 5;
            }),
       0, 1},
      {"data negative count", with(boardio::kWriteData, [](auto& b) { b.Count = 0xFFFFFFFF; }), 0, 1},
      {"read data past window", with(boardio::kReadData, [](auto& b) { b.Count = 65; }), 0, 1},
      {"bits",
       with(boardio::kWriteDataBits,
            [](auto& b) {
              // Bits 4 to 7 make a field four bits wide, so 0xF is the largest value that fits.
              b.FirstBit = 4;
              b.LastBit = 7;
              b.Mask = 0xF;
            }),
       0, 0},
      {"bits value too wide",
       with(boardio::kWriteDataBits,
            [](auto& b) {
              b.FirstBit = 4;
              b.LastBit = 7;
              // 0x10 needs a fifth bit and is refused rather than cut down to 0.
              b.Mask = 0x10;
            }),
       0, 1},
      {"bits reversed",
       with(boardio::kWriteDataBits,
            [](auto& b) {
              b.FirstBit = 7;
              b.LastBit = 4;
            }),
       0, 1},
      {"bits offset 64",
       with(boardio::kReadDataBits,
            [](auto& b) {
              b.LastBit = 3;
              // Offsets run from 0 to 63, so 64 is the first one outside even for a small field.
              b.Offset = 64;
            }),
       0, 1},
      {"ready", Gpio(boardio::kGpioReady), 0, 1},
  };
  // Taken by value because Set writes the answer into the block, and the table is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    // A value that no row expects, so a result the driver failed to write would show up.
    c.block.Result = 0x5A5A5A5A;
    // The request succeeds for the refused rows too; their failure is only in the block's Result.
    ASSERT_EQ(Set(KSPROPERTY_BOARDIO_GPIO, c.block), S_OK);
    BOARDIO_GPIO_BLOCK stored{};
    ASSERT_EQ(Get(KSPROPERTY_BOARDIO_GPIO, stored), S_OK);
    if (c.read_back != 0) {
      // Reading a setting takes two requests: a Set with the getter command runs it, and the Get
      // that follows fetches the stored block with the result.
      BOARDIO_GPIO_BLOCK read = Gpio(c.read_back);
      ASSERT_EQ(Set(KSPROPERTY_BOARDIO_GPIO, read), S_OK);
      ASSERT_EQ(Get(KSPROPERTY_BOARDIO_GPIO, stored), S_OK);
    } else {
      // The caller's block, with the result, became the stored block.
      EXPECT_EQ(std::memcmp(&stored.Command, &c.block.Command, 8), 0) << "command differs";
    }
    // Result is unsigned, so the cast is what lets the -1 of a refused bit read compare equal.
    EXPECT_EQ(static_cast<LONG>(stored.Result), c.expected);
  }
}

TEST_F(PropertyTest, GpioDataRoundTripsThroughTheWindow) {
  // Only pins 8 to 11 are made outputs, the same four that the write below drives.
  BOARDIO_GPIO_BLOCK enable = Gpio(boardio::kSetOutputEnableMask);
  enable.Mask = 0xF00;
  ASSERT_EQ(Set(KSPROPERTY_BOARDIO_GPIO, enable), S_OK);
  BOARDIO_GPIO_BLOCK write = Gpio(boardio::kWriteDataBits);
  write.FirstBit = 8;
  write.LastBit = 11;
  // The value is given from bit 0 up and shifted into the field: 0xA at bit 8 appears on the pins
  // as 0xA00. The read shifts it back down, so BitsRead is 0xA again.
  write.Mask = 0xA;
  ASSERT_EQ(Set(KSPROPERTY_BOARDIO_GPIO, write), S_OK);
  EXPECT_EQ(chip_.Pins() & 0xF00, 0xA00u);
  BOARDIO_GPIO_BLOCK read = Gpio(boardio::kReadDataBits);
  read.FirstBit = 8;
  read.LastBit = 11;
  ASSERT_EQ(Set(KSPROPERTY_BOARDIO_GPIO, read), S_OK);
  BOARDIO_GPIO_BLOCK stored{};
  ASSERT_EQ(Get(KSPROPERTY_BOARDIO_GPIO, stored), S_OK);
  EXPECT_EQ(stored.Result, 0u);
  EXPECT_EQ(stored.BitsRead, 0xAu);
}

TEST_F(PropertyTest, AnUnknownGpioCommandFailsAndIsStillStored) {
  BOARDIO_GPIO_BLOCK block = Gpio(0x77);
  block.Value = 1234;
  // The block is stored although the command fails, so the Get shows the unknown command and its
  // value. Register blocks behave the other way round and are not stored when refused.
  EXPECT_EQ(Set(KSPROPERTY_BOARDIO_GPIO, block), E_INVALIDARG);
  BOARDIO_GPIO_BLOCK stored{};
  ASSERT_EQ(Get(KSPROPERTY_BOARDIO_GPIO, stored), S_OK);
  EXPECT_EQ(stored.Command, 0x77u);
  EXPECT_EQ(stored.Value, 1234u);
}

TEST_F(PropertyTest, RegisterBlockReadsAndWritesInsideTheWindowOnly) {
  BOARDIO_REGISTER_BLOCK write{};
  write.Command = boardio::kWriteRegister;
  write.Offset = 0x104;
  write.WriteValue = 0x00000800;
  ASSERT_EQ(Set(KSPROPERTY_BOARDIO_REGISTER, write), S_OK);
  EXPECT_EQ(chip_.Peek(0x104), 0x800u);

  // Set up on the chip directly, so the driver's read is checked against a value that did not pass
  // through the driver.
  chip_.WriteRegister(0x10C, 2, 0x0401);
  BOARDIO_REGISTER_BLOCK read{};
  read.Command = boardio::kReadRegister;
  read.Offset = 0x10C;
  ASSERT_EQ(Set(KSPROPERTY_BOARDIO_REGISTER, read), S_OK);
  BOARDIO_REGISTER_BLOCK stored{};
  ASSERT_EQ(Get(KSPROPERTY_BOARDIO_REGISTER, stored), S_OK);
  EXPECT_EQ(stored.Offset, 0x10C);
  EXPECT_EQ(stored.ReadValue, chip_.Peek(0x10C));

  // Three ways to be refused: 0x1000 is the first offset past the window, 0xFFFD plus four bytes
  // would wrap around in 16 bits, and 0x102 is inside but not a multiple of four.
  for (USHORT offset : {USHORT{0x1000}, USHORT{0xFFFD}, USHORT{0x102}}) {
    SCOPED_TRACE(offset);
    const std::uint64_t mark = chip_.Log().Mark();
    BOARDIO_REGISTER_BLOCK outside{};
    outside.Command = boardio::kWriteRegister;
    outside.Offset = offset;
    EXPECT_EQ(Set(KSPROPERTY_BOARDIO_REGISTER, outside), E_INVALIDARG);
    // The error code alone would not show that the register was left alone; the log since the mark
    // does.
    EXPECT_TRUE(chip_.Log().WritesSince(mark).empty());
  }
  ASSERT_EQ(Get(KSPROPERTY_BOARDIO_REGISTER, stored), S_OK);
  EXPECT_EQ(stored.Offset, 0x10C);  // a refused block is not stored
}

TEST_F(PropertyTest, I2cHardwareReadsTheEepromThroughGetRequests) {
  zun::sim::Eeprom eeprom;
  eeprom.Set(0, 0x42);
  chip_.Bus().Attach(zun::sim::Eeprom::kAddress, eeprom);
  BOARDIO_I2C_BLOCK block{};
  // One block is reused for the whole sequence, so fields set for an earlier command are still
  // there in the later ones.
  block.Command = boardio::kI2cHardwareMode;
  block.Frequency = 100000;
  ASSERT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), S_OK);
  // The EEPROM must be told where to read before the read address is set, because the GET itself
  // only sends the device address and takes a byte.
  block.Command = boardio::kI2cHwWrite2;  // word address 0
  block.Address = 0xA0;
  block.Data = 0x00;
  ASSERT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), S_OK);
  block.Command = boardio::kI2cSetReadAddress;
  block.Address = 0xA1;
  ASSERT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), S_OK);
  // Every GET performs one byte read and returns only its status and byte.
  BOARDIO_I2C_BLOCK answer{};
  // The 777 must come back as 0, which shows that the answer replaces the whole block instead of
  // filling in two fields.
  answer.Frequency = 777;
  ASSERT_EQ(Get(KSPROPERTY_BOARDIO_I2C, answer), S_OK);
  EXPECT_EQ(answer.Status, 0u);
  EXPECT_EQ(answer.Data, 0x42);
  EXPECT_EQ(answer.Frequency, 0u);
  // The EEPROM is a local of this test while the bus belongs to the fixture, so it is taken off
  // before it goes out of scope.
  chip_.Bus().Detach(zun::sim::Eeprom::kAddress);
}

TEST_F(PropertyTest, I2cSoftwareGetClocksInOneByte) {
  zun::sim::Eeprom eeprom;
  eeprom.Set(0, 0x5C);
  chip_.Bus().Attach(zun::sim::Eeprom::kAddress, eeprom);
  BOARDIO_I2C_BLOCK block{};
  block.Command = boardio::kI2cSoftwareMode;
  block.Frequency = 100000;
  ASSERT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), S_OK);
  for (ULONG command : {boardio::kI2cSwStart}) {
    block.Command = command;
    ASSERT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), S_OK);
  }
  block.Command = boardio::kI2cSwWrite;
  // 0xA1 opens a read at once. No word address is sent, so the fresh EEPROM starts at 0, where
  // 0x5C was put.
  block.Data = 0xA1;
  ASSERT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), S_OK);
  BOARDIO_I2C_BLOCK answer{};
  ASSERT_EQ(Get(KSPROPERTY_BOARDIO_I2C, answer), S_OK);
  EXPECT_EQ(answer.Status, 0u);
  EXPECT_EQ(answer.Data, 0x5C);
  chip_.Bus().Detach(zun::sim::Eeprom::kAddress);
}

TEST_F(PropertyTest, I2cCommandTable) {
  // Each command's result lands in the stored block's status word and is answered in the
  // caller's block, which is not stored.
  struct Step {
    // expected_status is what the driver's stored block holds after the command, expected_answer
    // what the caller gets back. The two differ where a command answers "done" but leaves or sets
    // another stored status.
    const char* name;
    ULONG command;
    UCHAR address;
    ULONG expected_status;
    ULONG expected_answer;
  };
  // The order matters, as each row runs in the mode and with the last error left by those before
  // it. The frequency row, for example, still finds the stored 3 from the last error row while the
  // caller is answered 0.
  const Step steps[] = {
      {"ready check: stored 1, answered done", boardio::kI2cIsReady, 0, 1, 0},
      {"hardware mode", boardio::kI2cHardwareMode, 0, 0, 0},
      {"read from an absent device", boardio::kI2cHwRead, 0x31, 1, 1},
      {"last error: no acknowledge", boardio::kI2cLastError, 0, 3, 3},
      {"frequency leaves the status", boardio::kI2cSetFrequency, 0, 3, 0},
      {"read address", boardio::kI2cSetReadAddress, 0xA1, 0, 0},
      {"software mode", boardio::kI2cSoftwareMode, 0, 0, 0},
      {"hardware write in software mode", boardio::kI2cHwWrite2, 0xA0, 1, 1},
      {"last error: wrong mode", boardio::kI2cLastError, 0, 2, 2},
      {"start", boardio::kI2cSwStart, 0, 0, 0},
      {"write to an absent device", boardio::kI2cSwWrite, 0x30, 1, 1},
      {"last error: the acknowledge wait timed out", boardio::kI2cLastError, 0, 4, 4},
      {"nack", boardio::kI2cSwNack, 0, 0, 0},
      {"stop", boardio::kI2cSwStop, 0, 0, 0},
      {"SDA low", boardio::kI2cSwSetSda, 0, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    BOARDIO_I2C_BLOCK block{};
    block.Command = step.command;
    block.Frequency = 100000;
    block.Address = step.address;
    // The software write takes its byte from Data and the hardware commands their device from
    // Address, so the one column feeds both.
    block.Data = step.address;
    // No row expects 0x77, so an answer that was never written would be noticed.
    block.Status = 0x77;
    ASSERT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), S_OK);
    // The stored block is looked at directly because a GET would run a byte read on the bus and
    // change the state the next row depends on.
    EXPECT_EQ(Driver().i2c_block.Status, step.expected_status);
    EXPECT_EQ(block.Status, step.expected_answer);
    EXPECT_NE(Driver().i2c_block.Frequency, 100000u) << "the caller's block is not stored";
  }
}

TEST_F(PropertyTest, ABlockWriteLongerThanTheBlockSendsNothing) {
  BOARDIO_I2C_BLOCK block{};
  block.Command = boardio::kI2cHardwareMode;
  block.Frequency = 100000;
  ASSERT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), S_OK);
  // Drops whatever the mode change put on the bus, so the check below sees only the block write.
  chip_.Bus().ClearEvents();
  block.Command = boardio::kI2cHwWriteBlock;
  block.Address = 0xA0;
  // 65 is one more than the longest block accepted. It is refused before the start condition, not
  // cut to 64 bytes.
  block.BlockLength = 65;
  EXPECT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), S_OK);  // failures go to the status word
  EXPECT_EQ(Driver().i2c_block.Status, 1u);
  EXPECT_TRUE(chip_.Bus().Events().empty());
  block.BlockLength = 64;
  EXPECT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), S_OK);
  // Only that something was sent matters here; the transfer's status is not checked.
  EXPECT_FALSE(chip_.Bus().Events().empty());
}

TEST_F(PropertyTest, I2cCommandsThatAreNotServedFail) {
  // Known commands that cannot be sent with a Set, and one number that is no command. In this
  // property a byte is read with a GET instead.
  for (ULONG command :
       {boardio::kI2cReadDivider, boardio::kI2cSwRead, boardio::kI2cSwReadScl, boardio::kI2cSwReadSda, 0x11000099u}) {
    SCOPED_TRACE(command);
    BOARDIO_I2C_BLOCK block{};
    block.Command = command;
    EXPECT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), E_INVALIDARG);
  }
  BOARDIO_I2C_BLOCK block{};
  block.Command = boardio::kI2cNothing;
  // The command that does nothing still counts as served, unlike those above.
  EXPECT_EQ(Set(KSPROPERTY_BOARDIO_I2C, block), S_OK);
}

TEST_F(PropertyTest, TheHostChecksSetsItemsAndSizes) {
  // 1168 is ERROR_NOT_FOUND. The block has the right size for item 5, so in each check only one
  // thing is wrong: the item number, the data length that is one byte short, or the set.
  BOARDIO_REGISTER_BLOCK block{};
  EXPECT_EQ(properties_->Set(KSPROPSETID_BoardIo, 7, &block, sizeof(block), &block, sizeof(block)),
            HRESULT_FROM_WIN32(1168));  // no such item
  EXPECT_EQ(properties_->Set(KSPROPSETID_BoardIo, 5, &block, sizeof(block), &block, sizeof(block) - 1),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(properties_->Set(KSPROPSETID_TsBoardIo, 5, &block, sizeof(block), &block, sizeof(block)),
            HRESULT_FROM_WIN32(1168));  // the capture device has no transport-stream set
}

TEST_F(PropertyTest, ARefusedStandardFailsAndIsNotSaved) {
  StandardBlock block{};
  block.value = standard::kPalB;
  EXPECT_EQ(properties_->Set(PROPSETID_VIDCAP_VIDEODECODER, 1, &block, sizeof(block), &block, sizeof(block)), S_OK);
  EXPECT_EQ(SavedStandard(), standard::kPalB);
  // This standard is refused, and the refusal must leave both the registry value and the standard
  // in use at PAL B, so nothing is saved before the driver has accepted it.
  block.value = standard::kPal60;
  EXPECT_EQ(properties_->Set(PROPSETID_VIDCAP_VIDEODECODER, 1, &block, sizeof(block), &block, sizeof(block)),
            E_INVALIDARG);
  EXPECT_EQ(SavedStandard(), standard::kPalB);
  StandardBlock current{};
  EXPECT_EQ(
      properties_->Get(PROPSETID_VIDCAP_VIDEODECODER, 1, &current, sizeof(current), &current, sizeof(current), nullptr),
      S_OK);
  EXPECT_EQ(current.value, standard::kPalB);
  // PAL has 625 lines.
  StandardBlock status{};
  ASSERT_EQ(
      properties_->Get(PROPSETID_VIDCAP_VIDEODECODER, 2, &status, sizeof(status), &status, sizeof(status), nullptr),
      S_OK);
  EXPECT_EQ(status.value, 625u);
}

TEST_F(PropertyTest, ProcAmpKeepsValuesOutsideItsRangeOut) {
  struct ProcAmpBlock {
    KSPROPERTY property;
    LONG value;
    ULONG flags;
    ULONG capabilities;
    ULONG reserved;
  } block{};
  block.value = 7000;
  ASSERT_EQ(
      properties_->Set(PROPSETID_VIDCAP_VIDEOPROCAMP, procamp::kHue, &block, sizeof(block), &block, sizeof(block)),
      S_OK);
  // Outside the range, yet the Set returns S_OK. The value is dropped without an error, and only
  // the Get shows that 7000 is still in force.
  block.value = 10001;
  ASSERT_EQ(
      properties_->Set(PROPSETID_VIDCAP_VIDEOPROCAMP, procamp::kHue, &block, sizeof(block), &block, sizeof(block)),
      S_OK);
  ProcAmpBlock answer{};
  ASSERT_EQ(properties_->Get(PROPSETID_VIDCAP_VIDEOPROCAMP, procamp::kHue, &answer, sizeof(answer), &answer,
                             sizeof(answer), nullptr),
            S_OK);
  EXPECT_EQ(answer.value, 7000);
  // 2 is the manual flag. With the same value in the capabilities, the control offers no automatic
  // mode.
  EXPECT_EQ(answer.flags, 2u);
  EXPECT_EQ(answer.capabilities, 2u);
}

TEST_F(PropertyTest, TvAudioCapabilitiesCarryTheAdapterMediums) {
  // Laid out by hand: a 24-byte property header, the capabilities at 24, four bytes of padding,
  // then two mediums of 24 bytes each at 32 and 56, which ends at 80.
  UCHAR block[80] = {};
  ASSERT_EQ(properties_->Get(PROPSETID_VIDCAP_TVAUDIO, 0, block, sizeof(block), block, sizeof(block), nullptr), S_OK);
  ULONG capabilities;
  // Copied out because a byte array need not be aligned for the types stored in it.
  std::memcpy(&capabilities, block + 24, 4);
  KSPIN_MEDIUM input, output;
  std::memcpy(&input, block + 32, sizeof(input));
  std::memcpy(&output, block + 56, sizeof(output));
  // 2 stands for stereo in the TV audio modes.
  EXPECT_EQ(capabilities, 2u);
  EXPECT_EQ(input.Set, kTvAudioInMediumSet);
  EXPECT_EQ(output.Set, kTvAudioOutMediumSet);
  // The medium's Id carries the adapter's instance, so that the pins of two cards with the same
  // medium sets are not taken for a match.
  EXPECT_EQ(input.Id, adapter().instance);
}

TEST_F(PropertyTest, DeviceIoControlOnTheFilterHandle) {
  zun::com::ComPtr<IKsObject> object;
  ASSERT_EQ(filter_.As(&object), S_OK);
  BOARDIO_GPIO_BLOCK block = Gpio(boardio::kGpioReady);
  // The helpers above leave the header to the property interface; a direct request has to name the
  // set, the item and the direction itself.
  block.Property = {KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, KSPROPERTY_TYPE_SET};
  DWORD returned = 0;
  // Input and output are the same buffer, so the ready result comes back in block.Result.
  EXPECT_TRUE(DeviceIoControl(object->KsGetObjectHandle(), IOCTL_KS_PROPERTY, &block, sizeof(block), &block,
                              sizeof(block), &returned, nullptr));
  EXPECT_EQ(returned, sizeof(block));
  EXPECT_EQ(block.Result, 1u);
  // The address of a plain local stands in for a handle that no filter gave out. It must be turned
  // down with an error code, not treated as an object.
  int not_a_filter = 0;
  EXPECT_FALSE(DeviceIoControl(&not_a_filter, IOCTL_KS_PROPERTY, &block, sizeof(block), &block, sizeof(block),
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace zun::driver::testing
