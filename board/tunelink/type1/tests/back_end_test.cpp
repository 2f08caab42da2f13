/*
 * Runs the back end against a simulated card, from microcode upload through tuning, lock and
 * measurement to release. The fixture supplies the transmitter, the microcode file, virtual time
 * and recorded message boxes, and the tests compare return values with what the simulated chip and
 * bus saw. InitIo holds the card until FreeIo, so a test that starts up twice has to free it in
 * between.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "sim_card.h"
#include "tunelink/type1/back_end.h"
#include "tunelink/type1/microcode.h"
#include "win/clock.h"
#include "win/msgbox.h"
#include "zun/testing/test_paths.h"

namespace {

using namespace zun::tunelink::type1;
using zun::sim::Multiplex;

// The words run from 0xA000 to 0xA12B without a repeat, so a lost, doubled or swapped word shows
// up in the comparison.
std::vector<std::uint16_t> TestMicrocode() {
  std::vector<std::uint16_t> words(300);
  std::iota(words.begin(), words.end(), std::uint16_t{0xA000});
  return words;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A card of type 1 on the simulated bus with a transmitter that has a 6 MHz multiplex on
// the default channel and an 8 MHz one on 474 MHz, virtual time and scripted boxes.
class Type1BackEnd : public ::testing::Test {
 protected:
  Type1BackEnd() {
    Multiplex default_channel;
    default_channel.frequency_khz = 593000;
    default_channel.bandwidth_mhz = 6;
    card_.transmitter.Add(default_channel);
    Multiplex other;
    other.frequency_khz = 474000;
    other.bandwidth_mhz = 8;
    other.params = {1, 2, 2, 0, 0, 2};  // 8k, 1/8, 64-QAM, 3/4
    // Tenths that exercise both directions of TenthsRounded: 875 becomes 88 and 414 becomes 41.
    other.quality_tenths = {875, 414};
    card_.transmitter.Add(other);
    card_.sp7.ExpectMicrocode(TestMicrocode());
    // The 0x2000 block comes first so that the upload has to pass over it and pick the type 0
    // block.
    WriteFile(current_ / kMicrocodeFileName, EncodeMicrocodeFile({{0x2000, {9, 9}}, {0x0000, TestMicrocode()}}));
  }
  // Gives the card back even when an ASSERT ends a test early, so the next test can start up.
  ~Type1BackEnd() override { back_end_.FreeIo(); }

  // Declaration order matters: back_end_ comes last because it is built from card_ and the two
  // folders, and it is destroyed before them. clock_ and boxes_ likewise precede the scoped
  // objects that refer to them.
  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
  zun::win::ScriptedMessageBoxes boxes_;
  zun::win::ScopedMessageBoxPresenter scoped_boxes_{boxes_};
  std::filesystem::path current_ = zun::testing::ScratchDir() / "current";
  std::filesystem::path install_ = zun::testing::ScratchDir() / "install";
  simtest::SimCard card_;
  BackEnd back_end_{card_.port, {current_, install_}};
};

TEST_F(Type1BackEnd, InitIoUploadsTheMicrocodeAndTunesTheDefaultChannel) {
  ASSERT_EQ(back_end_.InitIo(), 1);
  EXPECT_TRUE(boxes_.Shown().empty());
  EXPECT_EQ(card_.port.opens, 1);
  EXPECT_EQ(card_.sp7.UploadedWords(), TestMicrocode());
  EXPECT_EQ(card_.tuner.FrequencyKhz(), 593000);
  EXPECT_EQ(back_end_.GetLastLockFrequency(), 593000u);
  EXPECT_TRUE(card_.sp7.Locked());
  // 6 MHz, the tuner's inverted spectrum, AGC of tuner type 6, outputs on.
  EXPECT_EQ(card_.sp7.Register(0xF14), 0x70);
  // Agrees with RateWord at 61000 kHz sampling: 7 * 61000 / (48 * 6000) is 1.48264, and its
  // fraction is 0x7B8E39.
  EXPECT_EQ(card_.sp7.Register(0x319) << 12 | card_.sp7.Register(0x31A), 0x7B8E39);
  // Agrees with IfWord for a 36000 kHz IF: 108000 / 61000 leaves the fraction 0xC53EF4, and the
  // inverted spectrum turns it into 0x1000000 - 0xC53EF4.
  EXPECT_EQ(card_.sp7.Register(0x309) << 12 | card_.sp7.Register(0x30A), 0x3AC10C);
  EXPECT_EQ(card_.sp7.Register(0x311), 2);
  EXPECT_EQ(card_.sp7.Register(0x312), 2);
  EXPECT_EQ(card_.sp7.Register(0xC18), 13);
  EXPECT_EQ(card_.sp7.Register(0xC13), 1);
  EXPECT_EQ(card_.sp7.Register(0xC14), 1);
}

TEST_F(Type1BackEnd, StartUpSucceedsWithoutLockOnTheDefaultChannel) {
  // With nothing on the air the default channel cannot lock, yet InitIo has to return 1 and switch
  // the outputs on.
  card_.transmitter.Clear();
  ASSERT_EQ(back_end_.InitIo(), 1);
  EXPECT_FALSE(card_.sp7.Locked());
  EXPECT_EQ(card_.sp7.Register(0xC13), 1) << "output control runs after the polls";
}

struct FailureCase {
  // Becomes the test's name suffix, so it may hold only letters, digits and underscores, and no
  // two cases may share one.
  const char* what;
  std::vector<std::uint8_t> file;  // empty vector with `present` false: no file
  bool present;
  const char* text;
};
class Type1StartUpFailure : public Type1BackEnd, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Type1StartUpFailure, ShowsItsBoxAndLeavesTheCardFree) {
  const FailureCase& c = GetParam();
  // The fixture has already written a good file, which would hide the no_file case.
  std::filesystem::remove(current_ / kMicrocodeFileName);
  if (c.present) WriteFile(current_ / kMicrocodeFileName, c.file);
  EXPECT_EQ(back_end_.InitIo(), 0);
  const auto shown = boxes_.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, c.text);
  EXPECT_EQ(shown[0].caption, "Error");
  EXPECT_EQ(shown[0].type, MB_OK);
  // A failed start-up has to close the port it opened.
  EXPECT_EQ(card_.port.closes, 1);

  // The mutex went with the failure: with a good file the next start-up has the card.
  WriteFile(current_ / kMicrocodeFileName, EncodeMicrocodeFile({{0x0000, TestMicrocode()}}));
  EXPECT_EQ(back_end_.InitIo(), 1);
}

std::vector<std::uint8_t> BadCrcFile() {
  auto bytes = EncodeMicrocodeFile({{0x0000, TestMicrocode()}});
  bytes[8] ^= 0x01;  // the CRC word of the first block
  return bytes;
}

// The first message stands for a file that is not found. SP7_ReadMicrocode refuses by size: empty,
// an odd byte count, or too long, where 32770 is even so that only the length can be at fault.
// SP7_LoadMicrocode refuses files that were read whole but hold no usable type 0 block, a wrong
// CRC or a block that ends early.
INSTANTIATE_TEST_SUITE_P(
    Table, Type1StartUpFailure,
    ::testing::Values(
        FailureCase{"no_file", {}, false, "No microcode file present!"},
        FailureCase{"empty_file", {}, true, "SP7_ReadMicrocode fails."},
        FailureCase{"odd_length", {0x00, 0x01, 0x00}, true, "SP7_ReadMicrocode fails."},
        FailureCase{"too_large", std::vector<std::uint8_t>(32770, 0), true, "SP7_ReadMicrocode fails."},
        FailureCase{"no_type_0_block", EncodeMicrocodeFile({{0x2000, {1, 2}}}), true, "SP7_LoadMicrocode fails."},
        FailureCase{"crc_mismatch", BadCrcFile(), true, "SP7_LoadMicrocode fails."},
        FailureCase{"not_loadable", EncodeMicrocodeFile({{0x8000, {1, 2}}}), true, "SP7_LoadMicrocode fails."},
        FailureCase{"cut_short", {0x00, 0x01, 0x00, 0x00, 0x01, 0x00}, true, "SP7_LoadMicrocode fails."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.what); });

TEST_F(Type1BackEnd, MicrocodeFromTheInstallFolderWhenTheCurrentOneHasNone) {
  std::filesystem::remove(current_ / kMicrocodeFileName);
  WriteFile(install_ / kMicrocodeFileName, EncodeMicrocodeFile({{0x0000, TestMicrocode()}}));
  EXPECT_EQ(back_end_.InitIo(), 1);
  EXPECT_TRUE(card_.sp7.MicrocodeRunning());
  back_end_.FreeIo();
  // The current folder comes first.
  WriteFile(current_ / kMicrocodeFileName, EncodeMicrocodeFile({{0x0000, {1, 2, 3}}}));
  // The three-word file differs from the one in the install folder, so the uploaded words tell
  // which folder was used.
  EXPECT_EQ(back_end_.InitIo(), 1);
  EXPECT_EQ(card_.sp7.UploadedWords(), (std::vector<std::uint16_t>{1, 2, 3}));
}

TEST_F(Type1BackEnd, SecondInitIoIsRefusedWithoutTouchingTheCard) {
  ASSERT_EQ(back_end_.InitIo(), 1);
  // Drops the events of the first start-up, so that an empty list below proves the refused calls
  // sent nothing.
  card_.bus.ClearEvents();
  simtest::SimCard other_card;
  BackEnd second(other_card.port, {current_});
  EXPECT_EQ(second.InitIo(), 0);
  EXPECT_EQ(back_end_.InitIo(), 0);
  EXPECT_TRUE(card_.bus.Events().empty());
  // The refusal has to come before the port is opened, and without a message box.
  EXPECT_EQ(other_card.port.opens, 0);
  EXPECT_TRUE(boxes_.Shown().empty());
  back_end_.FreeIo();
  EXPECT_EQ(second.InitIo(), 1) << "free after FREE_IO";
  second.FreeIo();
}

TEST_F(Type1BackEnd, TuneLocksOnAMultiplexAndMeasuresIt) {
  ASSERT_EQ(back_end_.InitIo(), 1);
  ASSERT_EQ(back_end_.ResetTuner(), 1);
  ASSERT_EQ(back_end_.SetChannelParams(0, 0, 0, 9), 1);
  ASSERT_EQ(back_end_.SetTuningValue(474000), 1);
  // AcquisitionTask returns 0 until there is a lock; the bound turns a missing lock into a failure
  // instead of an endless loop.
  int polls = 0;
  while (back_end_.AcquisitionTask() == 0 && polls < 50) ++polls;
  ASSERT_LT(polls, 50);
  EXPECT_EQ(back_end_.GetLastLockFrequency(), 474000u);

  // Neither 99 here nor -1 below is an expected answer, so a value that was not written fails its
  // check.
  SHORT sampling = 99, if_offset = 99;
  LONG bandwidth = 99, inversion = 99;
  ASSERT_EQ(back_end_.GetChannelParams(&sampling, &if_offset, &bandwidth, &inversion), 1);
  // 0 is the code DecodeChannel gives for 8 MHz.
  EXPECT_EQ(bandwidth, 0);
  EXPECT_EQ(inversion, 1) << "locked through the inverting tuner";
  // The rate is rebuilt from a word with its low bits cut off, so 1 kHz of rounding is allowed.
  EXPECT_LE(std::abs(sampling), 1);

  LONG mode = -1, guard = -1, constellation = -1, hierarchy = -1, priority = -1, code_rate = -1;
  ASSERT_EQ(back_end_.GetOfdmParams(&mode, &guard, &constellation, &hierarchy, &priority, &code_rate), 1);
  EXPECT_EQ(std::vector<LONG>({mode, guard, constellation, hierarchy, priority, code_rate}),
            std::vector<LONG>({1, 2, 2, 0, 0, 2}));

  SHORT signal = 0;
  SHORT second = 0;
  // Null outputs are skipped, here and in GetBer below.
  ASSERT_EQ(back_end_.GetSN(&signal, nullptr), 1);
  EXPECT_EQ(signal, 88);
  ASSERT_EQ(back_end_.GetSN(&signal, &second), 1);
  EXPECT_EQ(second, 41);
  ULONG ber[3] = {0, 0, 0};
  ASSERT_EQ(back_end_.GetBer(&ber[0], nullptr, &ber[2]), 1);
  // The first figure is 1200 * 15625 / 4096 = 4577, and 4577 / 4096 rounds to 1. The third is the
  // plain count 0 * 4096 + 2.
  EXPECT_EQ(ber[0], ErrorFigures({1200, 0, 30, 0, 2, 0, 4096, 4096})[0]);
  EXPECT_EQ(ber[2], 2u);
}

TEST_F(Type1BackEnd, TuneWithoutMultiplexDoesNotLockAndMeasuresNothing) {
  ASSERT_EQ(back_end_.InitIo(), 1);
  ASSERT_EQ(back_end_.SetChannelParams(0, 0, 0, 9), 1);
  // The start-up has locked on 593000 kHz before this, so the zeros below also show that the old
  // lock does not carry over to an empty channel.
  ASSERT_EQ(back_end_.SetTuningValue(482000), 1);
  for (int poll = 0; poll < 50; ++poll) EXPECT_EQ(back_end_.AcquisitionTask(), 0);
  SHORT signal = 7;
  EXPECT_EQ(back_end_.GetSN(&signal, nullptr), 0);
  // A refused measurement must leave the caller's variable alone.
  EXPECT_EQ(signal, 7);
  LONG mode = 7;
  EXPECT_EQ(back_end_.GetOfdmParams(&mode, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(mode, 7);
}

// A scan of the UHF channels finds exactly the multiplexes the transmitter carries.
TEST_F(Type1BackEnd, ScanFindsTheTransmittedMultiplexes) {
  card_.transmitter.Clear();
  for (int khz : {506000, 650000, 842000}) {
    Multiplex multiplex;
    multiplex.frequency_khz = khz;
    card_.transmitter.Add(multiplex);
  }
  ASSERT_EQ(back_end_.InitIo(), 1);
  std::vector<ULONG> found;
  // 49 channels, the last at 858000 kHz, which is still inside the inclusive limit of tuner type
  // 6.
  for (ULONG khz = 474000; khz <= 858000; khz += 8000) {
    back_end_.ResetTuner();
    back_end_.SetChannelParams(0, 0, 0, 9);
    ASSERT_EQ(back_end_.SetTuningValue(khz), 1);
    // An empty channel is given up after ten polls and adds nothing to found.
    for (int poll = 0; poll < 10; ++poll) {
      if (back_end_.AcquisitionTask() == 1) {
        found.push_back(back_end_.GetLastLockFrequency());
        break;
      }
    }
  }
  EXPECT_EQ(found, (std::vector<ULONG>{506000, 650000, 842000}));
}

TEST_F(Type1BackEnd, FrequencyOutsideTheTunerLeavesTheDemodulatorAlone) {
  ASSERT_EQ(back_end_.InitIo(), 1);
  card_.bus.ClearEvents();
  // One kHz above the highest frequency of tuner type 6: BuildTunerFrames returns -1, so nothing
  // may reach the bus and the last lock frequency stays.
  EXPECT_EQ(back_end_.SetTuningValue(858001), 0);
  EXPECT_TRUE(card_.bus.Events().empty());
  EXPECT_EQ(back_end_.GetLastLockFrequency(), 593000u);
}

TEST_F(Type1BackEnd, MeasurementsNeedAStartedDemodulator) {
  ULONG ber = 5;
  // InitIo has not run here, so the call must fail and leave -2 as the last result.
  EXPECT_EQ(back_end_.GetBer(&ber, nullptr, nullptr), 0);
  EXPECT_EQ(back_end_.sp7().last_result(), -2);
  EXPECT_EQ(back_end_.AcquisitionTask(), 0);
}

TEST_F(Type1BackEnd, MailboxBusyOrErrorStatus) {
  ASSERT_EQ(back_end_.InitIo(), 1);
  card_.sp7.ForceMailboxState(2);
  // Clears the writes of the start-up, so that the empty list below covers this command alone.
  card_.sp7.ClearWrites();
  EXPECT_EQ(back_end_.sp7().SendCommand(0x81, 0, nullptr, 0, nullptr), 0);
  EXPECT_TRUE(card_.sp7.Writes().empty()) << "a busy mailbox gets no write";
  card_.sp7.ForceMailboxState(5);
  EXPECT_EQ(back_end_.sp7().SendCommand(0x55, 0, nullptr, 0, nullptr), -2);
  // The mailbox is still forced to 5, which gave -2 just before, so -1 here and below marks a
  // refusal for the arguments: command 0, then a count of 9.
  EXPECT_EQ(back_end_.sp7().SendCommand(0, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(back_end_.sp7().SendCommand(0x81, 9, nullptr, 0, nullptr), -1);
}

}  // namespace
