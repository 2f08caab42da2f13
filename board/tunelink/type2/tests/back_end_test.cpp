/*
 * Runs the back end against a simulated demodulator and transmitter, with a port that turns each
 * transfer into bus steps. Tunes are checked by the registers they write and by the lock and
 * measurements that follow. Start-up is checked for who may hold the card, within one process and
 * across two, and for the thread level it leaves. The named mutex outlasts any single back end
 * object, so each test has to free the card for the next.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sim/chip/i2c_bus.h"
#include "sim/demod2/demod2.h"
#include "sim/transmitter/transmitter.h"
#include "tunelink/type2/back_end.h"
#include "win/sync.h"
#include "win/thread.h"

namespace {

using namespace zun::tunelink::type2;
using zun::sim::Demod2;

// Stands in for the card's transport and records what the back end asks of it. Opens and closes
// are only counted, so the bus can be used without a start-up, as several tests do.
class SimPort final : public CardPort {
 public:
  explicit SimPort(zun::sim::I2cBus& bus) : bus_(bus) {}
  bool Open() override {
    ++opens;
    level_during_open = GetThreadPriority(GetCurrentThread());
    return open_result;
  }
  void Close() override { ++closes; }
  void I2cWrite(const std::uint8_t* bytes, int count) override {
    bus_.Start();
    for (int i = 0; i < count; ++i) bus_.WriteByte(bytes[i]);
    bus_.Stop();
  }
  std::uint8_t I2cRead(std::uint8_t address, int last_register) override {
    bus_.Start();
    // The address with its lowest bit set asks for a read.
    bus_.WriteByte(static_cast<std::uint8_t>(address + 1));
    std::uint8_t value = 0;
    // Reading begins at register 0 and runs up to the wanted one, and only the last byte is kept.
    // Register 0x09 therefore takes ten bytes. All but the last are acknowledged, which tells the
    // chip to go on sending.
    for (int i = 0; i <= last_register; ++i) {
      value = bus_.ReadByte();
      bus_.MasterAcknowledge(i < last_register);
    }
    bus_.Stop();
    return value;
  }
  bool open_result = true;
  int opens = 0;
  int closes = 0;
  // This value stays when Open is never called, so a test can tell a refused start-up from one
  // that reached the card.
  int level_during_open = THREAD_PRIORITY_ERROR_RETURN;

 private:
  zun::sim::I2cBus& bus_;
};

// A card of type 2 on the simulated bus; the transmitter has an 8 MHz multiplex on 474 MHz.
class Type2BackEnd : public ::testing::Test {
 protected:
  Type2BackEnd() {
    zun::sim::Multiplex multiplex;
    multiplex.frequency_khz = 474000;
    multiplex.bandwidth_mhz = 8;
    multiplex.quality_tenths = {730, 0};
    transmitter_.Add(multiplex);
    bus_.Attach(Demod2::kAddress, demod_);
  }
  ~Type2BackEnd() override { back_end_.FreeIo(); }

  // The order matters: each member is built on those above it, and destruction runs the other way,
  // so the back end can still close its port.
  zun::sim::Transmitter transmitter_;
  Demod2 demod_{transmitter_};
  zun::sim::I2cBus bus_;
  SimPort port_{bus_};
  BackEnd back_end_{port_};
};

TEST_F(Type2BackEnd, TuneRegisterTrace) {
  ASSERT_EQ(back_end_.InitIo(), 1);
  ASSERT_EQ(back_end_.SetChannelParams(0), 1);
  ASSERT_EQ(back_end_.SetTuningValue(474000), 1);
  using W = Demod2::RegisterWrite;
  // Writes only, in order; the read of 0x01 during the tune leaves no entry. A block shows as one
  // entry per register, such as the divider 3061 = 0x0BF5 in 0x59 and 0x5A and again in 0x80 and
  // 0x81. Registers 0x89 and 0x53 appear twice because later steps modify them.
  const std::vector<W> expected = {{0x8A, 0x2D}, {0x89, 0x30}, {0x50, 0x80}, {0x8E, 0x40}, {0x67, 0x10}, {0x68, 0x23},
                                   {0x69, 0x00}, {0x6A, 0xFF}, {0x6B, 0xFF}, {0x6C, 0x00}, {0x6D, 0xFF}, {0x6E, 0x00},
                                   {0x6F, 0x40}, {0x70, 0x40}, {0xB5, 0x7A}, {0x53, 0x00}, {0x56, 0xF1}, {0x57, 0x06},
                                   {0x7D, 0x0F}, {0x58, 0xC2}, {0x5B, 0xBC}, {0x5C, 0x08}, {0x59, 0x0B}, {0x5A, 0xF5},
                                   {0x80, 0x0B}, {0x81, 0xF5}, {0x54, 0x72}, {0x55, 0x49}, {0x89, 0x30}, {0x75, 0x01},
                                   {0x51, 0x00}, {0x53, 0x00}, {0x7B, 0x03}, {0x5D, 0x01}};
  EXPECT_EQ(demod_.Writes(), expected);
  EXPECT_EQ(back_end_.GetLastLockFrequency(), 474000u);
}

TEST_F(Type2BackEnd, BandwidthWordsAndTheirClockBit) {
  struct Case {
    LONG code;
    std::uint16_t word;
    std::uint8_t register89;
  };
  // Codes 0, 1 and 2 stand for 8, 7 and 6 MHz. The 8 MHz case leaves 0x89 at 0x30, while the other
  // two add bit 3 and give 0x38.
  for (const Case& c : {Case{0, 0x7249, 0x30}, Case{1, 0x6400, 0x38}, Case{2, 0x55B7, 0x38}}) {
    back_end_.SetChannelParams(c.code);
    back_end_.SetTuningValue(474000);
    EXPECT_EQ(demod_.Register(0x54) << 8 | demod_.Register(0x55), c.word);
    EXPECT_EQ(demod_.Register(0x89), c.register89);
  }
}

TEST_F(Type2BackEnd, LocksAndMeasuresOnAMultiplex) {
  ASSERT_EQ(back_end_.InitIo(), 1);
  back_end_.SetChannelParams(0);
  back_end_.SetTuningValue(474000);
  EXPECT_EQ(back_end_.AcquisitionTask(), 1);
  LONG bandwidth = 0, locked = 0;
  EXPECT_EQ(back_end_.GetChannelParams(&bandwidth, &locked), 1);
  EXPECT_EQ(bandwidth, 8);
  EXPECT_EQ(locked, 1);
  SHORT signal = 0;
  EXPECT_EQ(back_end_.GetSN(&signal), 1);
  // The multiplex has a quality of 730 tenths, which reads back as 73.
  EXPECT_EQ(signal, 73);
  ULONG ber[3] = {0, 0, 0};
  EXPECT_EQ(back_end_.GetBer(&ber[0], &ber[1], &ber[2]), 1);
  // 1200 errors in a count of 4096 give 300000 / 4096 = 73.
  EXPECT_EQ(ber[0], 1200u * 250 / 4096);
  EXPECT_EQ(ber[2], 2u);
  // The low byte of the period is the 0x0F that the tune wrote to 0x7D. Two packets give 480 /
  // 4111 = 0 quarters, which rounds to 0.
  EXPECT_EQ(ber[1], (2u * 240 / 0x100F + 2) / 4);
}

TEST_F(Type2BackEnd, NoLockWithoutAMultiplexOrWithTheWrongBandwidth) {
  back_end_.SetTuningValue(474000);  // 6 MHz until told otherwise
  EXPECT_EQ(back_end_.AcquisitionTask(), 0);
  back_end_.SetChannelParams(0);
  // Now the bandwidth fits but no multiplex is on this frequency, so each cause is tried by
  // itself.
  back_end_.SetTuningValue(482000);
  EXPECT_EQ(back_end_.AcquisitionTask(), 0);
  // Starts away from 0, so the check below proves that GetSN wrote the 0.
  SHORT signal = 5;
  EXPECT_EQ(back_end_.GetSN(&signal), 1);
  EXPECT_EQ(signal, 0);
  LONG locked = 1;
  back_end_.GetChannelParams(nullptr, &locked);
  EXPECT_EQ(locked, 0);
}

TEST_F(Type2BackEnd, FrequencyBeyondTheTablesIsReportedAndStillTuned) {
  ::testing::internal::CaptureStdout();
  // 864000 is the last frequency in the control table and the first beyond the band table, hence a
  // single message.
  back_end_.SetTuningValue(864000);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error Input Centerfreq\n");
  ::testing::internal::CaptureStdout();
  back_end_.SetTuningValue(870000);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error Input Centerfreq\nError Input Centerfreq\n");
  EXPECT_EQ(demod_.Register(0x5B), 0xBC);
  EXPECT_EQ(demod_.Register(0x5C), 8);
  EXPECT_EQ(back_end_.GetLastLockFrequency(), 870000u);
}

TEST_F(Type2BackEnd, SecondInitIoIsRefusedWithoutTouchingTheCard) {
  ASSERT_EQ(back_end_.InitIo(), 1);
  // Forgets the first start-up's traffic, so an empty list afterwards speaks for the second one
  // alone.
  bus_.ClearEvents();
  SimPort other(bus_);
  BackEnd second(other);
  EXPECT_EQ(second.InitIo(), 0);
  EXPECT_EQ(other.opens, 0);
  EXPECT_TRUE(bus_.Events().empty());
}

// A child process holds the card through its own start-up; a start-up here is refused
// without a bus event while it does, and succeeds once the child has freed the card. The
// named objects live in a folder of this test's own, so no other test sees the card held.
TEST_F(Type2BackEnd, StartUpIsRefusedWhileAnotherProcessHoldsTheCard) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char folder[] = "/tmp/type2-runtime-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const char* previous = std::getenv("ZUN_RUNTIME_DIR");
  // Copied because the setenv below may make the pointer from getenv invalid.
  const std::string previous_folder = previous != nullptr ? previous : "";
  setenv("ZUN_RUNTIME_DIR", folder, 1);

  int held[2];
  int release[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(release), 0);
  // The pipes and the folder setting come before the fork, so both processes share them.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's copy of the card: start up, say so, wait for the word, free the card.
    const int status = back_end_.InitIo() == 1 ? 0 : 1;
    char byte = 'h';
    const bool told = write(held[1], &byte, 1) == 1;
    const bool heard = read(release[0], &byte, 1) == 1;
    back_end_.FreeIo();
    // _exit ends the child at once, without running the fixture's destructor or the remaining
    // tests a second time. Status 1 means that the start-up was refused, 2 that a pipe failed.
    _exit(told && heard ? status : 2);
  }
  // With the parent's write end closed, the read below returns 0 instead of waiting for ever if
  // the child dies early.
  close(held[1]);
  close(release[0]);
  char byte = 0;
  ASSERT_EQ(read(held[0], &byte, 1), 1);

  bus_.ClearEvents();
  SimPort port(bus_);
  BackEnd here(port);
  EXPECT_EQ(here.InitIo(), 0);
  EXPECT_EQ(port.opens, 0);
  EXPECT_TRUE(bus_.Events().empty());

  EXPECT_EQ(write(release[1], &byte, 1), 1);
  int status = -1;
  // Waiting for the child's end makes sure that it has freed the card before the next start-up is
  // tried.
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child held the card";
  EXPECT_EQ(here.InitIo(), 1) << "free once the other process let it go";
  EXPECT_EQ(port.opens, 1);
  here.FreeIo();

  close(held[0]);
  close(release[1]);
  if (previous != nullptr) {
    setenv("ZUN_RUNTIME_DIR", previous_folder.c_str(), 1);
  } else {
    unsetenv("ZUN_RUNTIME_DIR");
  }
  std::filesystem::remove_all(folder);
}

TEST_F(Type2BackEnd, FailedOpenLeavesTheMutexFree) {
  port_.open_result = false;
  EXPECT_EQ(back_end_.InitIo(), 0);
  port_.open_result = true;
  // Succeeds only if the failed start-up closed its mutex handle; one left open would make the
  // name exist already.
  EXPECT_EQ(back_end_.InitIo(), 1);
}

// Start-up raises the calling thread to the highest level for the opening of the card
// and leaves it above normal afterwards, whether or not the card opened; a start-up
// refused because the card is held leaves the level alone. Each case runs on a thread of
// its own, which starts at the normal level.
TEST_F(Type2BackEnd, StartUpRaisesTheThreadForTheOpenAndLeavesItAboveNormal) {
  struct Case {
    const char* what;
    bool card_held_elsewhere;
    bool open_succeeds;
    int result;
    int level_during_open;
    int level_after;
  };
  const Case cases[] = {
      {"card opens", false, true, 1, THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_ABOVE_NORMAL},
      {"open fails", false, false, 0, THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_ABOVE_NORMAL},
      {"card held", true, true, 0, THREAD_PRIORITY_ERROR_RETURN, THREAD_PRIORITY_NORMAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Created and released on the test's own thread, because a mutex has to be released by the
    // thread that owns it. For the same reason the back end below starts up and frees the card
    // within one thread.
    HANDLE holder = c.card_held_elsewhere ? CreateMutex(nullptr, TRUE, kCardMutexName) : nullptr;
    SimPort port(bus_);
    port.open_result = c.open_succeeds;
    std::thread([&] {
      BackEnd back_end(port);
      EXPECT_EQ(back_end.InitIo(), c.result);
      EXPECT_EQ(port.level_during_open, c.level_during_open);
      EXPECT_EQ(GetThreadPriority(GetCurrentThread()), c.level_after);
      back_end.FreeIo();
      EXPECT_EQ(GetThreadPriority(GetCurrentThread()), c.level_after) << "freeing the card keeps the level";
    }).join();
    if (holder != nullptr) {
      ReleaseMutex(holder);
      CloseHandle(holder);
    }
    // Whatever happened, the card is free again for the next start-up.
    EXPECT_EQ(back_end_.InitIo(), 1);
    back_end_.FreeIo();
  }
}

TEST_F(Type2BackEnd, ResetTuner) {
  EXPECT_EQ(back_end_.ResetTuner(), 1);
  // Only the last write counts here, as a reset is a single register write.
  EXPECT_EQ(demod_.Writes().back(), (Demod2::RegisterWrite{0x50, 0xC0}));
}

}  // namespace
