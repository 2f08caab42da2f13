/*
 * Drives the simulated chip over a simulated bus, byte by byte as a host would, and checks
 * registers, microcode upload, mailbox, lock, measurements and reset. The fixture wires one
 * transmitter, tuner and chip together, and its helpers build the frames. Tests that need lock
 * follow one sequence: upload the microcode, tune through the repeater, set the bandwidth, start
 * acquisition by writing 1 to 0xF00, then poll 0xF17 or wait. Expected figures not set in the
 * fixture are the defaults of Multiplex.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "sim/chip/i2c_bus.h"
#include "sim/sp7/sp7.h"
#include "sim/transmitter/transmitter.h"
#include "sim/tuners/pll_tuner.h"

namespace {

using zun::sim::I2cBus;
using zun::sim::Multiplex;
using zun::sim::PllTuner;
using zun::sim::RepeatedDevice;
using zun::sim::Sp7;
using zun::sim::Transmitter;

const std::vector<std::uint16_t> kMicrocode = {0x1234, 0xBEEF, 0x0001};

// An SP7 on a bus with a 1/6 MHz PLL tuner (36000 kHz IF) behind its repeater, and a
// transmitter with one 8 MHz multiplex on 474 MHz.
class Sp7Bus : public testing::Test {
 protected:
  Sp7Bus() : sp7_(transmitter_, &tuner_), repeated_(sp7_, tuner_) {
    Multiplex multiplex;
    multiplex.frequency_khz = 474000;
    multiplex.bandwidth_mhz = 8;
    multiplex.params = {0, 0, 1, 0, 0, 1};  // 2k, 1/32, 16-QAM, no hierarchy, 2/3
    transmitter_.Add(multiplex);
    bus_.Attach(Sp7::kAddress, sp7_);
    bus_.Attach(0xC0, repeated_);
    sp7_.ExpectMicrocode(kMicrocode);
  }

  bool WriteFrame(const std::vector<std::uint8_t>& bytes) {
    bus_.Start();
    bool acked = true;
    // WriteByte stands first in the condition so that every byte is sent even after one was
    // refused; the result is true only if all were acknowledged.
    for (std::uint8_t byte : bytes) acked = bus_.WriteByte(byte) && acked;
    bus_.Stop();
    return acked;
  }
  void WriteReg(std::uint16_t reg, std::uint16_t value) {
    WriteFrame({0xE0, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg),
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
  }
  std::uint16_t ReadReg(std::uint16_t reg) {
    bus_.Start();
    bus_.WriteByte(0xE0);
    bus_.WriteByte(static_cast<std::uint8_t>(reg >> 8));
    bus_.WriteByte(static_cast<std::uint8_t>(reg));
    // A second start without a stop turns the transfer round to reading, and the chip keeps the
    // register number just written.
    bus_.Start();
    bus_.WriteByte(0xE1);
    const std::uint8_t high = bus_.ReadByte();
    // Acknowledging asks for the low byte as well; refusing after that one ends the read.
    bus_.MasterAcknowledge(true);
    const std::uint8_t low = bus_.ReadByte();
    bus_.MasterAcknowledge(false);
    bus_.Stop();
    return static_cast<std::uint16_t>(high << 8 | low);
  }
  void Upload(const std::vector<std::uint16_t>& words) {
    WriteReg(0x8F08, 0x1FFF);
    // This word is taken as the load address and does not count as microcode.
    WriteReg(0x8F0A, 0);
    // 0xCF0A is 0x8F0A with bit 14 set. Without that bit the second word would go to 0x8F0B and be
    // missing from the upload.
    std::vector<std::uint8_t> frame = {0xE0, 0xCF, 0x0A};
    for (std::uint16_t word : words) {
      frame.push_back(static_cast<std::uint8_t>(word >> 8));
      frame.push_back(static_cast<std::uint8_t>(word));
    }
    WriteFrame(frame);
  }
  // The repeater is open only for the tuner's frame. The tuner steps by 1000/6 kHz and lies 36000
  // kHz below the product: 3060 x 1000/6 - 36000 = 474000 kHz.
  void Tune(std::uint16_t divider) {
    WriteReg(0x206, 1);
    WriteFrame({0xC0, static_cast<std::uint8_t>(divider >> 8), static_cast<std::uint8_t>(divider), 0x88, 0x43});
    WriteReg(0x206, 0);
  }
  // Runs a mailbox command the way the host does and returns the answer words.
  std::vector<std::uint16_t> Command(std::uint16_t command, int answers) {
    // The state is not checked here; reads beyond the answer's words return 0, so a wrong count or
    // a failed command shows up as zeros.
    WriteReg(0xF10, command);
    std::vector<std::uint16_t> words;
    for (int i = 0; i < answers; ++i) words.push_back(ReadReg(0xF12));
    WriteReg(0xF10, 5);
    return words;
  }

  // The order of these members matters: the chip is built on the transmitter and the tuner, and
  // the repeated device on both chip and tuner, so each must come after what it refers to.
  Transmitter transmitter_;
  PllTuner tuner_{{36000, 6, 1000, true}};
  Sp7 sp7_;
  RepeatedDevice repeated_;
  I2cBus bus_;
};

TEST_F(Sp7Bus, RegistersAreSixteenBitsAndBurstsStayOnOneRegister) {
  WriteReg(0x0319, 0x01CA);
  EXPECT_EQ(ReadReg(0x0319), 0x01CA);
  // Without bit 14 the register number runs on; with it every word lands on one register.
  WriteFrame({0xE0, 0x03, 0x19, 0x00, 0x01, 0x00, 0x02});
  EXPECT_EQ(sp7_.Register(0x319), 1);
  EXPECT_EQ(sp7_.Register(0x31A), 2);
  // 0x4319 is register 0x319 with bit 14 set. Both words go there and the last one stays, while
  // 0x31A keeps the 2 from the burst before.
  WriteFrame({0xE0, 0x43, 0x19, 0x00, 0x03, 0x00, 0x04});
  EXPECT_EQ(sp7_.Register(0x319), 4);
  EXPECT_EQ(sp7_.Register(0x31A), 2);
}

TEST_F(Sp7Bus, MailboxAnswersOnlyAfterTheExpectedMicrocode) {
  Upload({0x1234, 0xBEEF});  // one word short
  EXPECT_FALSE(sp7_.MicrocodeRunning());
  WriteReg(0xF10, 0x81);
  EXPECT_EQ(ReadReg(0xF10), 2) << "no microcode: the command is never taken";
  EXPECT_EQ(ReadReg(0xF11), 0);

  // Opening a new upload discards the two words sent before; added to them, these three would not
  // match.
  Upload(kMicrocode);
  EXPECT_TRUE(sp7_.MicrocodeRunning());
  EXPECT_EQ(sp7_.UploadedWords(), kMicrocode);
  WriteReg(0xF10, 5);
  WriteReg(0xF10, 13);
  // These flags come from command 13 alone, as the command sent without microcode raised none.
  EXPECT_EQ(ReadReg(0x200), 0x11);
  EXPECT_EQ(ReadReg(0x200), 0) << "reading takes the flags";
  EXPECT_EQ(ReadReg(0xF11), 1);
  EXPECT_EQ(ReadReg(0xF10), 1);

  WriteReg(0xF10, 0x55);
  EXPECT_EQ(ReadReg(0xF11), 3) << "unknown command";
  EXPECT_EQ(ReadReg(0xF10), 3);
}

TEST_F(Sp7Bus, TunerAnswersOnlyThroughTheRepeater) {
  // The same frame that Tune sends, but with the repeater closed, so nobody acknowledges it and
  // the tuner stays without a frequency.
  EXPECT_FALSE(WriteFrame({0xC0, 0x0B, 0xF4, 0x88, 0x43}));
  EXPECT_FALSE(tuner_.FrequencyKhz().has_value());
  Tune(3060);
  EXPECT_EQ(tuner_.FrequencyKhz(), 474000);
}

struct LockCase {
  const char* what;
  std::uint16_t divider;
  std::uint16_t bandwidth_register;  // 0xF14
  bool locks;
};

class Sp7Lock : public Sp7Bus, public testing::WithParamInterface<LockCase> {};

TEST_P(Sp7Lock, LocksOnlyOnAMultiplexOfTheSetBandwidth) {
  const LockCase& c = GetParam();
  // The upload has to come before the write to 0xF00, which starts acquisition only if the
  // microcode is already complete.
  Upload(kMicrocode);
  Tune(c.divider);
  WriteReg(0xF14, c.bandwidth_register);
  WriteReg(0xF00, 1);
  int locked_at = 0;
  for (int poll = 1; poll <= 10 && locked_at == 0; ++poll) {
    // The state is in the low four bits: 1 while acquiring, 2 when locked.
    if ((ReadReg(0xF17) & 0xF) == 2) locked_at = poll;
  }
  EXPECT_EQ(locked_at != 0, c.locks);
  if (c.locks) {
    // The lock must come from the count of polls here, so the three reads have to finish before
    // the acquisition time is over.
    EXPECT_EQ(locked_at, 3);
  }
}

// Divider 3061 tunes about 167 kHz high, inside the 200 kHz capture range; 3108 gives 482000 kHz,
// a whole channel away. Register value 0x70 sets 6 MHz, which does not match the 8 MHz multiplex.
INSTANTIATE_TEST_SUITE_P(Cases, Sp7Lock,
                         testing::Values(LockCase{"on_multiplex", 3060, 0x60, true},
                                         LockCase{"one_step_off", 3061, 0x60, true},
                                         LockCase{"next_channel", 3108, 0x60, false},
                                         LockCase{"wrong_bandwidth", 3060, 0x70, false}),
                         [](const testing::TestParamInfo<LockCase>& info) { return std::string(info.param.what); });

// A demodulator locks in time whether or not it is polled: a driver that tunes, waits and
// then asks for the channel's figures finds it locked on its first read.
TEST_F(Sp7Bus, LockShowsOnTheFirstReadOnceTheAcquisitionTimeHasPassed) {
  Upload(kMicrocode);
  Tune(3060);
  WriteReg(0xF14, 0x60);
  WriteReg(0xF00, 1);
  // Nothing polls during the wait, so the lock seen next can only come from elapsed time; the 20
  // ms are a margin.
  std::this_thread::sleep_for(zun::sim::Sp7::kAcquisitionTime + std::chrono::milliseconds(20));
  EXPECT_EQ(ReadReg(0xF17) & 0xF, 2);
  // Off the multiplex nothing locks, however long it waits.
  Tune(3108);
  WriteReg(0xF00, 1);
  std::this_thread::sleep_for(zun::sim::Sp7::kAcquisitionTime + std::chrono::milliseconds(20));
  EXPECT_NE(ReadReg(0xF17) & 0xF, 2);
}

TEST_F(Sp7Bus, MeasurementsDescribeTheLockedMultiplex) {
  Upload(kMicrocode);
  Tune(3060);
  WriteReg(0x319, 0x1CA);
  WriteReg(0x31A, 0xAAB);
  WriteReg(0x309, 0x3AC);
  WriteReg(0x30A, 0x10C);
  WriteReg(0xF14, 0x60);
  WriteReg(0xF00, 1);
  // Measurements asked for before lock would be zeros, so the commands wait for it.
  while ((ReadReg(0xF17) & 0xF) != 2) {
  }
  // 0x0408 is 16-QAM as 1 << 10 plus code rate 2/3 as 1 << 3; 0x083F is the 2112 samples of a 2k
  // symbol with guard 1/32, minus one.
  EXPECT_EQ(Command(0x73, 3), (std::vector<std::uint16_t>{0x083F, 0, 0x0408}));
  EXPECT_EQ(Command(0x81, 2), (std::vector<std::uint16_t>{700, 250}));
  // Each count comes as its low 12 bits and then the rest, which is 0 for these values below 4096;
  // the two periods are single words.
  EXPECT_EQ(Command(0x80, 8), (std::vector<std::uint16_t>{1200, 0, 30, 0, 2, 0, 4096, 4096}));
  // The signal sits at the tuner's 36000 kHz IF, inverted: 2^24 - frac(3 x 36000 / 61000)
  // x 2^24 = 0x3AC10D; the rate word counts 61000 kHz at 8 MHz: 582997 << 5 = 0x11CAAA0.
  EXPECT_EQ(Command(0x71, 4), (std::vector<std::uint16_t>{0x10D, 0x3AC, 0xAA0, 0x11CA}));
}

TEST_F(Sp7Bus, ResetLineSilencesTheChipAndLosesTheMicrocode) {
  Upload(kMicrocode);
  // All pins low includes the reset line, and this edge clears the uploaded words. Releasing the
  // line brings back the acknowledge but not the microcode, which has to be uploaded again.
  sp7_.PinsChanged(0);
  EXPECT_FALSE(WriteFrame({0xE0, 0x02, 0x06, 0x00, 0x01}));
  sp7_.PinsChanged(Sp7::kResetPin);
  EXPECT_TRUE(WriteFrame({0xE0, 0x02, 0x06, 0x00, 0x01}));
  EXPECT_FALSE(sp7_.MicrocodeRunning());
}

}  // namespace
