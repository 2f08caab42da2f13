// Portwise against the capture driver running on the simulated chip: the GPIO, I2C and
// register command tables, the binding by exact name, and the block on the wire.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "board_io_test/test_card.h"
#include "com/factory.h"
#include "ks/board_io.h"
#include "media/guids.h"
#include "portwise/portwise.h"
#include "sim/chip/eeprom.h"
#include "zun/testing/test_paths.h"

namespace {

using zun::board_io_test::HexImage;
using zun::board_io_test::TestCard;

// Offsets of the fields, as clients and driver agree on them.
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Command) == 24 && offsetof(BOARDIO_GPIO_BLOCK, Result) == 28);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Value) == 32 && offsetof(BOARDIO_GPIO_BLOCK, Mode) == 36);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Bit) == 40 && offsetof(BOARDIO_GPIO_BLOCK, Mask) == 44);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Count) == 48 && offsetof(BOARDIO_GPIO_BLOCK, Offset) == 52);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, FirstBit) == 56 && offsetof(BOARDIO_GPIO_BLOCK, LastBit) == 60);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, BitsRead) == 68 && offsetof(BOARDIO_GPIO_BLOCK, Data) == 72);
static_assert(sizeof(BOARDIO_GPIO_BLOCK) == 328);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Command) == 24 && offsetof(BOARDIO_I2C_BLOCK, Status) == 28);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Frequency) == 32 && offsetof(BOARDIO_I2C_BLOCK, Sda) == 36);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Scl) == 40 && offsetof(BOARDIO_I2C_BLOCK, Address) == 48);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Data) == 50 && offsetof(BOARDIO_I2C_BLOCK, Data2) == 51);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Block) == 52 && offsetof(BOARDIO_I2C_BLOCK, BlockLength) == 116);
static_assert(sizeof(BOARDIO_I2C_BLOCK) == 120);
static_assert(offsetof(BOARDIO_REGISTER_BLOCK, Command) == 24 && offsetof(BOARDIO_REGISTER_BLOCK, Offset) == 28);
static_assert(offsetof(BOARDIO_REGISTER_BLOCK, WriteValue) == 32);
static_assert(offsetof(BOARDIO_REGISTER_BLOCK, ReadValue) == 36);
static_assert(sizeof(BOARDIO_REGISTER_BLOCK) == 40);

constexpr ULONG kGpioDataOffset = 0x200;

// Which way the requests reach the driver: in this process, or through the device
// host's socket.
enum class Route { kInProcess, kDeviceHost };

// Portwise bound to the card's capture filter, with a tap on its requests.
class PortwiseOnCard : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    if (GetParam() == Route::kInProcess) {
      local_ = std::make_unique<TestCard>();
      ASSERT_TRUE(local_->started());
      tap_ = &local_->tap();
    } else {
      host_ = std::make_unique<zun::board_io_test::DeviceHostCard>();
      ASSERT_TRUE(host_->started());
      tap_ = &host_->tap();
    }
    ASSERT_EQ(INIT_IO(), 1);
    tap_->ClearSent();
  }
  void TearDown() override {
    FREE_IO();
    FREE_TSIO();
  }

  // The data buffer of the last request, up to `length` bytes, as hexadecimal text.
  std::string LastData(std::size_t length) {
    if (tap_->Sent().empty()) return "";
    std::vector<std::uint8_t> bytes = tap_->Sent().back().data;
    bytes.resize(length);
    return HexImage(bytes);
  }
  std::size_t Requests() { return tap_->Sent().size(); }

  std::unique_ptr<TestCard> local_;
  std::unique_ptr<zun::board_io_test::DeviceHostCard> host_;
  zun::board_io_test::TappedChannel* tap_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Routes, PortwiseOnCard, ::testing::Values(Route::kInProcess, Route::kDeviceHost),
                         [](const auto& info) {
                           return info.param == Route::kInProcess ? std::string("InProcess")
                                                                  : std::string("DeviceHost");
                         });

// Portwise with the card in this process, where the tests see the chip and its bus.
class PortwiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(card_.started());
    ASSERT_EQ(INIT_IO(), 1);
    card_.tap().ClearSent();
  }
  void TearDown() override { FREE_IO(); }

  TestCard card_;
};

TEST(PortwiseBinding, OnlyTheExactNameIsBound) {
  struct Case {
    const wchar_t* listed;
    int expected;
  };
  const Case cases[] = {
      {L"Quillorex Capture", 1}, {L"Quillorex Capture 2", 0}, {L"quillorex capture", 0}, {L"Quillorex Captur", 0}};
  for (const Case& c : cases) {
    TestCard card(c.listed);
    ASSERT_TRUE(card.started());
    EXPECT_EQ(INIT_IO(), c.expected) << "device listed as " << std::wstring(c.listed).size() << " characters";
    FREE_IO();
  }
}

TEST(PortwiseBinding, WithoutDeviceInitReturnsZeroAndTheExportsSendNothing) {
  EXPECT_EQ(INIT_IO(), 0);
  EXPECT_EQ(INIT_TSIO(), 0);
  EXPECT_EQ(SETGPOE(0xFF), E_HANDLE);
  EXPECT_EQ(GETGPOE(), -1);
  EXPECT_EQ(I2CISINITOK(), 0);
  EXPECT_EQ(READDECODER(0), 0xFFFFFFFFu);
  EXPECT_EQ(WRITE878AUDIO(0, 1), E_HANDLE);
  FREE_IO();
  FREE_IO();  // a second free is harmless
}

TEST_P(PortwiseOnCard, GpioSettingsAndMasksReadBack) {
  struct Case {
    const char* name;
    HRESULT (*set)(ULONG);
    LONG (*get)();
    ULONG written;
    LONG read;
  };
  const Case cases[] = {
      {"clock mode", SETGPCLKMODE, GETGPCLKMODE, 1, 1},
      {"gpio mode", SETGPIOMODE, GETGPIOMODE, 2, 2},
      {"write enable", SETGPWEC, GETGPWEC, 1, 1},
      {"interrupt invert", SETGPINTI, GETGPINTI, 1, 1},
      {"interrupt control", SETGPINTC, GETGPINTC, 1, 1},
      {"output mask cut to 24 bits", SETGPOE, GETGPOE, 0xFF00F0F4, 0x00F0F4},
      {"input mask cut to 24 bits", SETGPIE, GETGPIE, 0xAB0F00F0, 0x0F00F0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tap_->ClearSent();
    EXPECT_EQ(c.set(c.written), S_OK);
    EXPECT_EQ(Requests(), 1u);  // a setting is one set request
    EXPECT_EQ(c.get(), c.read);
    EXPECT_EQ(Requests(), 3u);  // a read is a set and a get
  }
  EXPECT_EQ(GPIOISINITOK(), 1);
}

TEST_P(PortwiseOnCard, EnableBitsWithThePin24Cases) {
  EXPECT_EQ(SETGPOE(0), S_OK);
  EXPECT_EQ(SETGPOEBIT(23, 1), 0);
  EXPECT_EQ(GETGPOEBIT(23), 1);
  EXPECT_EQ(GETGPOE(), 0x800000);
  EXPECT_EQ(SETGPOEBIT(24, 1), 1);
  EXPECT_EQ(GETGPOEBIT(24), -1);
  EXPECT_EQ(GETGPOE(), 0x800000);  // nothing written for pin 24
  EXPECT_EQ(SETGPIEBIT(0, 1), 0);
  EXPECT_EQ(GETGPIEBIT(0), 1);
  EXPECT_EQ(SETGPIEBIT(24, 1), 1);
  EXPECT_EQ(GETGPIEBIT(-1), -1);
}

TEST_F(PortwiseTest, DataDwordsGoToTheWindowFromTheirDwordOffset) {
  ASSERT_EQ(SETGPOE(0xFFFFFF), S_OK);  // the pins follow the data register
  std::array<ULONG, 3> written{0x00ABCDEF, 0x00123456, 0x00000001};
  const auto mark = card_.chip().Log().Mark();
  EXPECT_EQ(SETGPDATA(written.data(), 3, 61), 0);
  std::vector<std::pair<ULONG, ULONG>> writes;
  for (const auto& access : card_.chip().Log().WritesSince(mark)) writes.emplace_back(access.offset, access.value);
  EXPECT_EQ(writes, (std::vector<std::pair<ULONG, ULONG>>{{kGpioDataOffset + 61 * 4, 0x00ABCDEF},
                                                          {kGpioDataOffset + 62 * 4, 0x00123456},
                                                          {kGpioDataOffset + 63 * 4, 0x00000001}}));
  // Every dword of the window is the one data register: all read back the last value.
  std::array<ULONG, 3> read{};
  EXPECT_EQ(GETGPDATA(read.data(), 3, 0), 0);
  EXPECT_EQ(read, (std::array<ULONG, 3>{1, 1, 1}));
  written = {0x00777777, 0, 0};
  EXPECT_EQ(SETGPDATA(written.data(), 1, 0), 0);
  EXPECT_EQ(card_.chip().Pins(), 0x777777u);
}

TEST_P(PortwiseOnCard, DataCountsAndOffsetsOutsideTheBlockAreRefusedUnsent) {
  struct Case {
    LONG count;
    LONG offset;
  };
  const Case refused[] = {{60, 5}, {65, 0}, {1000000, 0}, {-1, 0}, {1, -1}, {0, 65}, {1, 64}};
  std::array<ULONG, 64> buffer;
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " offset " << c.offset);
    buffer.fill(0x5A5A5A5A);
    EXPECT_EQ(GETGPDATA(buffer.data(), c.count, c.offset), 1);
    EXPECT_EQ(SETGPDATA(buffer.data(), c.count, c.offset), 1);
    EXPECT_EQ(buffer[0], 0x5A5A5A5Au);
    EXPECT_EQ(Requests(), 0u);
  }
  EXPECT_EQ(GETGPDATA(buffer.data(), 64, 0), 0);
  EXPECT_EQ(GETGPDATA(buffer.data(), 0, 64), 0);
}

TEST_P(PortwiseOnCard, DataBitsWithTheirLimits) {
  ASSERT_EQ(SETGPOE(0xFFFFFF), S_OK);
  ULONG word = 0x000ABCD0;
  ASSERT_EQ(SETGPDATA(&word, 1, 0), 0);
  ULONG bits = 0;
  EXPECT_EQ(GETGPDATABITS(4, 19, &bits, 0), 0);
  EXPECT_EQ(bits, 0xABCDu);

  struct Case {
    LONG first, last;
    ULONG value;
    LONG offset;
    LONG status;
  };
  const Case cases[] = {
      {2, 2, 2, 0, 1},                                              // the value does not fit one bit
      {2, 2, 1, 0, 0},  {0, 23, 0xFFFFFF, 0, 0}, {0, 24, 1, 0, 1},  // bit 24 is no pin
      {5, 4, 0, 0, 1},                                              // last before first
      {0, 3, 5, 63, 0},                                             // the last dword of the window
      {0, 3, 5, 64, 1},                                             // a dword offset past the window
      {0, 3, 5, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " = " << c.value << " at " << c.offset);
    EXPECT_EQ(SETGPDATABITS(c.first, c.last, c.value, c.offset), c.status);
  }
  EXPECT_EQ(GETGPDATABITS(0, 3, &bits, 63), 0);
  EXPECT_EQ(bits, 5u);
}

TEST_F(PortwiseTest, I2cSoftwareCommandsOnTheBus) {
  card_.eeprom().Set(0x10, 0x42);
  EXPECT_EQ(I2CINITSWMODE(100000), 0);
  // A write of the word address, then a read that runs on from it.
  I2CSWSTART();
  I2CSWWRITE(0xA0);
  I2CSWWRITE(0x10);
  I2CSWSTART();
  I2CSWWRITE(0xA1);
  card_.tap().ClearSent();
  BYTE byte = 0;
  EXPECT_EQ(I2CSWREAD(&byte), 0);
  EXPECT_EQ(byte, 0x42);
  ASSERT_EQ(card_.tap().Sent().size(), 1u);          // the read is a get request only
  EXPECT_EQ(card_.tap().Sent()[0].property[20], 1);  // flags: get
  I2CSWSENDNACK();
  I2CSWSTOP();
  using zun::sim::I2cEvent;
  EXPECT_EQ(card_.bus().Events(), (std::vector<I2cEvent>{{I2cEvent::kStart},
                                                         {I2cEvent::kWrite, 0xA0, true},
                                                         {I2cEvent::kWrite, 0x10, true},
                                                         {I2cEvent::kStart},
                                                         {I2cEvent::kWrite, 0xA1, true},
                                                         {I2cEvent::kRead, 0x42, false},
                                                         {I2cEvent::kStop}}));
  EXPECT_EQ(I2CISINITOK(), 1);
}

TEST_F(PortwiseTest, I2cHardwareWrites) {
  EXPECT_EQ(I2CINITHWMODE(100000), 0);
  EXPECT_EQ(I2CHWWRITE3(0xA0, 0x20, 0x77), 0);
  EXPECT_EQ(card_.eeprom().At(0x20), 0x77);
  EXPECT_EQ(I2CHWWRITE2(0xA0, 0x20), 0);  // the word address back to 0x20
  using zun::sim::I2cEvent;
  EXPECT_EQ(card_.bus().Events(), (std::vector<I2cEvent>{{I2cEvent::kStart},
                                                         {I2cEvent::kWrite, 0xA0, true},
                                                         {I2cEvent::kWrite, 0x20, true},
                                                         {I2cEvent::kWrite, 0x77, true},
                                                         {I2cEvent::kStop},
                                                         {I2cEvent::kStart},
                                                         {I2cEvent::kWrite, 0xA0, true},
                                                         {I2cEvent::kWrite, 0x20, true},
                                                         {I2cEvent::kStop}}));
  EXPECT_EQ(I2CSETFREQ(400000), S_OK);
  // Commands the driver does not serve fail their set; the get still reads.
  EXPECT_EQ(I2CSWREADSCL(), 1);  // the get's hardware read from address 0 finds nobody
  EXPECT_EQ(I2CGETLASTERROR(), 3) << "no acknowledge";
}

// Set-only exports answer with their own result, whatever an earlier get left.
TEST_P(PortwiseOnCard, SetResultsReachTheCaller) {
  ASSERT_EQ(I2CINITSWMODE(100000), 0);
  EXPECT_EQ(I2CSWSTART(), 0);
  EXPECT_EQ(I2CSWWRITE(0x30), 1) << "nobody acknowledges 0x30";
  EXPECT_EQ(I2CGETLASTERROR(), 4) << "the acknowledge wait timed out";
  I2CSWSTOP();
  EXPECT_EQ(I2CSWSTART(), 0);
  EXPECT_EQ(I2CSWWRITE(0xA0), 0) << "the EEPROM acknowledges";
  I2CSWSTOP();
}

TEST_F(PortwiseTest, HardwareReadReadsTheAddressItIsGiven) {
  card_.eeprom().Set(0x00, 0x3C);
  EXPECT_EQ(I2CINITHWMODE(100000), 0);
  EXPECT_EQ(I2CHWWRITE2(0xA0, 0x00), 0);  // the word address to 0
  BYTE byte = 0;
  EXPECT_EQ(I2CHWREAD(0xA1, &byte), 0);
  EXPECT_EQ(byte, 0x3C);
  EXPECT_EQ(I2CHWREAD(0x31, &byte), 1) << "nothing answers at 0x30";
  EXPECT_EQ(I2CGETLASTERROR(), 3) << "no acknowledge";
}

TEST_F(PortwiseTest, RegistersOfTheVideoFunction) {
  EXPECT_EQ(WRITEDECODER(0x104, 0x00000300), S_OK);  // interrupt mask
  EXPECT_EQ(card_.chip().Peek(0x104), 0x00000300u);
  EXPECT_EQ(READDECODER(0x104), 0x00000300u);
  EXPECT_TRUE(FAILED(WRITEDECODER(0x102, 1)));  // not a whole register: the request fails
}

TEST_P(PortwiseOnCard, RegisterWrittenReadsBack) {
  EXPECT_EQ(WRITEDECODER(0x104, 0x00000300), S_OK);
  EXPECT_EQ(READDECODER(0x104), 0x00000300u);
  EXPECT_EQ(Requests(), 3u);  // a write is a set; a read a set and a get
}

TEST_P(PortwiseOnCard, EepromThroughSoftwareI2cCommands) {
  ASSERT_EQ(I2CINITSWMODE(100000), 0);
  EXPECT_EQ(I2CSWSTART(), 0);
  I2CSWWRITE(0xA0);
  I2CSWWRITE(0x40);
  I2CSWWRITE(0x5A);
  I2CSWSTOP();
  I2CSWSTART();
  I2CSWWRITE(0xA0);
  I2CSWWRITE(0x40);
  I2CSWSTART();
  I2CSWWRITE(0xA1);
  BYTE byte = 0;
  EXPECT_EQ(I2CSWREAD(&byte), 0);
  EXPECT_EQ(byte, 0x5A);
  I2CSWSENDNACK();
  I2CSWSTOP();
  EXPECT_EQ(I2CISINITOK(), 1);
}

TEST(PortwiseThroughDeviceHost, AudioRegistersOfTheTransportStreamFunction) {
  zun::board_io_test::DeviceHostCard host;
  ASSERT_TRUE(host.started());
  ASSERT_EQ(INIT_TSIO(), 1);
  EXPECT_EQ(READDECODER(0), 0xFFFFFFFFu);  // the capture filter is not bound
  EXPECT_EQ(WRITE878AUDIO(0x10C, 0x00A5A5A5), S_OK);
  EXPECT_EQ(READ878AUDIO(0x10C), 0x00A5A5A5u);
  FREE_TSIO();
  EXPECT_EQ(READ878AUDIO(0x10C), 0xFFFFFFFFu);
}

// A copy of the library loaded afresh, as a program that loads it first sees it: the blocks
// the linked library kept from earlier tests in this process are not the copy's. The copy
// shares the loaded COM, media and kernel-streaming libraries, so it finds the same card.
class FreshPortwise {
 public:
  FreshPortwise() {
    Dl_info linked{};
    if (dladdr(reinterpret_cast<void*>(&INIT_IO), &linked) == 0 || linked.dli_fname == nullptr) return;
    static int copies = 0;
    path_ = zun::testing::ScratchDir() / ("portwise-copy-" + std::to_string(++copies) + ".so");
    std::error_code error;
    std::filesystem::copy_file(linked.dli_fname, path_, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return;
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~FreshPortwise() {
    if (handle_ != nullptr) dlclose(handle_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  FreshPortwise(const FreshPortwise&) = delete;
  FreshPortwise& operator=(const FreshPortwise&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The copy's export `name` as a function of the same type as the linked `linked`.
  template <typename Function>
  Function* Export(const char* name, Function* /*linked*/) {
    return reinterpret_cast<Function*>(dlsym(handle_, name));
  }

 private:
  std::filesystem::path path_;
  void* handle_ = nullptr;
};

// A freshly loaded library's blocks are zero, so these are the first requests of their
// blocks: every field the call does not set goes out as zero.
TEST_P(PortwiseOnCard, OneRequestOfEachFamilyOnTheWire) {
  FREE_IO();  // the fixture's binding is the linked library's; the copy binds its own
  FreshPortwise fresh;
  ASSERT_TRUE(fresh.loaded()) << dlerror();
  auto* init_io = fresh.Export("INIT_IO", &INIT_IO);
  auto* free_io = fresh.Export("FREE_IO", &FREE_IO);
  auto* set_gp_data_bits = fresh.Export("SETGPDATABITS", &SETGPDATABITS);
  auto* i2c_hw_write3 = fresh.Export("I2CHWWRITE3", &I2CHWWRITE3);
  auto* write_decoder = fresh.Export("WRITEDECODER", &WRITEDECODER);
  ASSERT_TRUE(init_io && free_io && set_gp_data_bits && i2c_hw_write3 && write_decoder);
  ASSERT_EQ(init_io(), 1);
  tap_->ClearSent();

  ASSERT_EQ(set_gp_data_bits(4, 19, 0xABCD, 2), 0);
  // The set request of the GPIO family: command 11, bits 4..19 of dword 2 to 0xABCD.
  ASSERT_FALSE(tap_->Sent().empty());
  EXPECT_EQ(tap_->Sent()[0].data.size(), 328u);
  EXPECT_EQ(HexImage(std::vector<std::uint8_t>(tap_->Sent()[0].data.begin(), tap_->Sent()[0].data.begin() + 72)),
            "00000000 00000000 00000000 00000000 00000000 00000000 |0B000000 00000000 00000000 00000000 "
            "00000000 CDAB0000 00000000 02000000 04000000 13000000 00000000 00000000");
  tap_->ClearSent();
  i2c_hw_write3(0x1E, 0x8A, 0x2D);  // the I2C family: address and two bytes
  EXPECT_EQ(LastData(120),
            "00000000 00000000 00000000 00000000 00000000 00000000 |09000011 00000000 00000000 00000000 "
            "00000000 00000000 1E008A2D 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
            "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000");
  tap_->ClearSent();
  ASSERT_EQ(write_decoder(0x104, 0x12345678), S_OK);
  EXPECT_EQ(LastData(40), "00000000 00000000 00000000 00000000 00000000 00000000 |20000011 04010000 78563412 00000000");
  free_io();
}

TEST_P(PortwiseOnCard, TheBlockKeepsWhatEarlierCallsLeft) {
  ASSERT_EQ(SETGPIOMODE(2), S_OK);
  ASSERT_EQ(SETGPOEBIT(7, 1), 0);
  // The mode field still holds 2 and the bit field 7 in the next request's block.
  const auto& data = tap_->Sent().back().data;
  EXPECT_EQ(data[36], 2);
  EXPECT_EQ(data[40], 7);
}

}  // namespace
