/*
 * Drives the demodulator with I2C frames through the card port. Most setters merely store values;
 * Start turns them into ratio words and writes the whole set, so a change takes effect at the next
 * Start. Measurements go through RequireLock, then the mailbox in SendCommand, then a decoder from
 * sp7_math. Tuner frames pass through a repeater that is opened just for them. Methods that give
 * up early return last_result_, which relies on each helper having stored its own result there.
 */
#include "tunelink/type1/sp7.h"

#include <algorithm>
#include <vector>

#include "tunelink/type1/microcode.h"
#include "tunelink/type1/sp7_registers.h"
#include "win/clock.h"

namespace zun::tunelink::type1 {

void DelayTicks(int ticks) {
  timeBeginPeriod(1);
  const DWORD start = timeGetTime();
  // The unsigned difference below stays right when the millisecond counter wraps around; one tick
  // waits at least 16 ms.
  const DWORD wait = static_cast<DWORD>(ticks) * 16;
  while (timeGetTime() - start < wait) Sleep(1);
  timeEndPeriod(1);
}

namespace {

struct RegisterSetting {
  std::uint16_t reg;
  std::uint16_t value;
};
// The chip's own start-up settings, written before its interrupts are set up and after.
constexpr RegisterSetting kEarlySettings[] = {{0x301, 2}, {0xD00, 16}, {0xD01, 0}};
// Start writes these after setting up the interrupts and before the values that depend on the
// channel.
constexpr RegisterSetting kFixedSettings[] = {{0x326, 1}, {0x327, 5},  {0x325, 1},  {0x324, 1},  {0x317, 1022},
                                              {0x316, 1}, {0x33C, 84}, {0x33B, 76}, {0x318, 80}, {0x313, 5}};
// The middle bits of kSp7RegBandwidthAgc, set at every start.
constexpr std::uint16_t kBandwidthAgcFixedBits = 0x60;

}  // namespace

// Register and value go high byte first: 1 to register 0xF00 is sent as E0 0F 00 00 01. The port
// reports no outcome, so the result is 1 regardless.
int Sp7Driver::WriteRegister(std::uint16_t reg, std::uint16_t value) {
  const std::uint8_t frame[5] = {kAddress, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg),
                                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  port_.I2cWrite(frame, 5);
  return Result(1);
}

int Sp7Driver::ReadRegister(std::uint16_t reg, std::uint16_t* value) {
  const std::uint8_t write[4] = {kAddress, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg),
                                 kAddress | 1};
  // The port returns no status, so the buffer starts as zeros to give a defined value if nothing
  // is filled in.
  std::uint8_t read[2] = {0, 0};
  port_.I2cWriteRead(4, write, 2, read);
  *value = static_cast<std::uint16_t>(read[0] << 8 | read[1]);
  return Result(1);
}

int Sp7Driver::BurstWrite(std::uint16_t reg, std::span<const std::uint16_t> words) {
  // The fixed-address bit lands in the high byte, so register 0xF12 is sent as 4F 12. A full burst
  // of 126 words makes a frame of 3 + 252 = 255 bytes.
  std::vector<std::uint8_t> frame = {kAddress, static_cast<std::uint8_t>((reg | kSp7RegFixedAddress) >> 8),
                                     static_cast<std::uint8_t>(reg)};
  for (std::uint16_t word : words) {
    frame.push_back(static_cast<std::uint8_t>(word >> 8));
    frame.push_back(static_cast<std::uint8_t>(word));
  }
  port_.I2cWrite(frame.data(), static_cast<int>(frame.size()));
  return Result(1);
}

int Sp7Driver::ReadInterrupts() {
  std::uint16_t value = 0;
  ReadRegister(kSp7RegInterrupts, &value);
  for (std::uint16_t byte : {static_cast<std::uint16_t>(value >> 8), static_cast<std::uint16_t>(value & 0xFF)}) {
    // Bits 4 and 5 of a byte count only when its bit 0 is set; bit 1 counts by itself. Thus 0x1110
    // adds 0x11 from the high byte and nothing from the low one. Flags accumulate, so one that
    // arrives during a wait for another is kept.
    pending_ |= (byte & 1) ? (byte & 0x33) : (byte & 0x02);
  }
  return 1;
}

// The mask must contain bit 0 or bit 1, and all its bits must be pending together. The wait gives
// up after 20 rounds, at least 320 ms; flags gathered by the last read stay pending for the next
// call.
int Sp7Driver::WaitInterrupt(std::uint16_t mask) {
  if ((mask & 3) == 0) return Result(-1);
  for (int round = 0; round < 20; ++round) {
    if ((pending_ & mask) == mask) {
      pending_ &= static_cast<std::uint16_t>(~mask);
      // Bit 0 accompanies bits 4 and 5, so it is restored while one of them is left. With 0x31
      // pending and mask 0x11, clearing leaves 0x20, which becomes 0x21 and can still satisfy a
      // wait for 0x21.
      if (pending_ & 0x30) pending_ |= 1;
      return Result(1);
    }
    DelayTicks(1);
    ReadInterrupts();
  }
  return Result(0);
}

// One exchange with the mailbox: check that it is free, place the input words, write the command,
// wait for the status, fetch the answer. At most 8 words go each way, and a command of 0 is
// refused because that value is the idle state.
int Sp7Driver::SendCommand(std::uint16_t command, int in_count, const std::uint16_t* in, int out_count,
                           std::uint16_t* out) {
  if (command == 0 || in_count < 0 || out_count < 0 || in_count > 8 || out_count > 8 ||
      (in_count > 0 && in == nullptr) || (out_count > 0 && out == nullptr)) {
    return Result(-1);
  }
  std::uint16_t state = 0;
  ReadRegister(kSp7RegMailboxState, &state);
  if (state != kSp7MailboxIdle && state != kSp7MailboxAnswered && state != kSp7MailboxFailed &&
      state != kSp7MailboxTaken) {
    return Result(0);
  }
  if (in_count > 0) {
    // An idle mailbox is first claimed for the host, before the data words go in.
    if (state == kSp7MailboxIdle) {
      WriteRegister(kSp7RegMailboxState, kSp7MailboxTaken);
      ReadRegister(kSp7RegMailboxState, &state);
    }
    BurstWrite(kSp7RegMailboxData, std::span<const std::uint16_t>(in, static_cast<std::size_t>(in_count)));
  }
  WriteRegister(kSp7RegMailboxState, command);
  bool done = false;
  for (int poll = 0; poll < 10 && !done; ++poll) {
    // The result of the wait is ignored, since the status register decides. A missed interrupt
    // therefore costs time but does not fail the command; ten unsuccessful waits take at least 3.2
    // s.
    WaitInterrupt(kSp7InterruptMailbox);
    std::uint16_t status = 0;
    ReadRegister(kSp7RegMailboxStatus, &status);
    if (status == kSp7StatusError) return Result(-2);
    done = status == kSp7StatusDone;
  }
  if (!done) return Result(0);
  if (out_count > 0) {
    std::uint16_t ignored = 0;
    ReadRegister(kSp7RegMailboxState, &ignored);
    // Each answer word is read from the same register, so the number of reads sets how many words
    // are fetched.
    for (int i = 0; i < out_count; ++i) ReadRegister(kSp7RegMailboxData, &out[i]);
    // Marks the answer as taken, a state that the check at the top accepts for the next command.
    WriteRegister(kSp7RegMailboxState, kSp7MailboxTaken);
  }
  return Result(1);
}

int Sp7Driver::SetSamplingMode(std::uint32_t sampling_khz, std::uint32_t if_khz, int inversion) {
  sampling_khz_ = sampling_khz;
  if_khz_ = if_khz;
  inversion_ = inversion == 1 ? 1 : 0;
  // Kept apart from inversion_ so that SetChannelParams can return to the tuner's own setting
  // after a caller has overridden it.
  tuner_inversion_ = inversion_;
  // Holds ChannelParams back until the next Start, because its decoding uses the clock and IF
  // stored here and the chip still runs on the old ones.
  mode_changed_ = 1;
  return Result(1);
}

int Sp7Driver::SetChannelParams(int sampling_offset, int if_offset, int bandwidth_code, int inversion) {
  sampling_offset_ = sampling_offset;
  if_offset_ = if_offset;
  // Code 0 and any unknown code mean 8000 kHz.
  bandwidth_khz_ = bandwidth_code == 1 ? 7000 : bandwidth_code == 2 ? 6000 : 8000;
  inversion_ = inversion == 1 ? 1 : inversion == 0 ? 0 : tuner_inversion_;
  return Result(1);
}

// The type decides which of two values carries the setting: type 1 uses agc_mode_, types 2 and 3
// use agc_select_, and the other is 0 there. Any other type clears both.
int Sp7Driver::SetAgcParams(int type, int flag, std::uint16_t word2, std::uint16_t word3, std::uint16_t word5) {
  agc_word2_ = word2;
  agc_word3_ = word3;
  agc_word5_ = word5;
  switch (type) {
    case 1:
      agc_mode_ = flag ? 4 : 2;
      agc_select_ = 0;
      break;
    case 2:
      agc_mode_ = 0;
      agc_select_ = flag ? 6 : 4;
      break;
    case 3:
      agc_mode_ = 0;
      agc_select_ = flag ? 7 : 5;
      break;
    default:
      agc_mode_ = 0;
      agc_select_ = 0;
  }
  return Result(1);
}

int Sp7Driver::SetOutputEnable(int a, int, int c) {
  // The first argument controls bits 0 and 2 together, the last one bit 3, so (1, 1, 1) gives 5 +
  // 8 = 13.
  output_enable_ = static_cast<std::uint16_t>((a != 0 ? 5 : 0) + (c != 0 ? 8 : 0));
  return WriteRegister(kSp7RegOutputEnable, output_enable_);
}

int Sp7Driver::SetTunerRepeater(int on) {
  std::uint16_t value = 0;
  ReadRegister(kSp7RegOutputEnable, &value);
  // Bit 3 of the output register must be set before the repeater is switched. Bits 0 and 2 survive
  // as a pair: 5 becomes 13, but a value with just one of them becomes 8.
  if ((value & 8) == 0) SetOutputEnable((value & 5) == 5, 0, 1);
  return WriteRegister(kSp7RegTunerRepeater, on != 0 ? 1 : 0);
}

int Sp7Driver::SetOutputControl(int a, int b) {
  WriteRegister(kSp7RegOutputControlA, a != 0 ? 1 : 0);
  // The second argument works in reverse: 0 writes 1. The start-up's (1, 0) therefore sets both
  // registers to 1.
  return WriteRegister(kSp7RegOutputControlB, b == 0 ? 1 : 0);
}

int Sp7Driver::SetOfdmParams(int mode_flag, int constellation, int hierarchy, int priority, int code_rate) {
  const OfdmSetting setting = BuildOfdmSetting(mode_flag, constellation, hierarchy, priority, code_rate);
  ofdm_manual_ = setting.manual ? 1 : 0;
  ofdm_word_ = setting.word;
  return Result(1);
}

int Sp7Driver::Start() {
  // The sum is formed signed because the offset may be negative: 61000 with -10 gives 60990.
  const auto fsa = static_cast<std::uint32_t>(static_cast<std::int32_t>(sampling_khz_) + sampling_offset_);
  const auto adjusted_if = static_cast<std::uint32_t>(
      AdjustedIf(static_cast<std::int32_t>(if_khz_), static_cast<std::int32_t>(sampling_khz_), if_offset_));
  const std::uint32_t rate = RateWord(fsa, bandwidth_khz_);
  // Bit 23 must be clear in the rate word. The check precedes the first register write, so a
  // refused start leaves a running acquisition undisturbed.
  if (rate & 0x800000) return Result(-1);
  const std::uint32_t if_word = IfWord(adjusted_if, fsa, inversion_ == 1);

  std::uint16_t ignored = 0;
  WriteRegister(kSp7RegAcquisition, 0);
  for (const auto& [reg, value] : kEarlySettings) WriteRegister(reg, value);
  // This read and the one below bypass ReadInterrupts, so their flags do not enter pending_.
  ReadRegister(kSp7RegInterrupts, &ignored);
  WriteRegister(kSp7RegInterruptControl, 1);
  ReadRegister(kSp7RegInterrupts, &ignored);
  for (const auto& [reg, value] : kFixedSettings) WriteRegister(reg, value);
  WriteRegister(kSp7RegAgcMode, agc_mode_);
  WriteRegister(kSp7RegAgcWord5, agc_word5_);
  WriteRegister(kSp7RegAgcWord2, agc_word2_);
  WriteRegister(kSp7RegAgcWord3, agc_word3_);
  // Each 24-bit word is split into two 12-bit halves: 0x123456 goes out as 0x123 and 0x456.
  WriteRegister(kSp7RegRateWordHigh, static_cast<std::uint16_t>(rate >> 12));
  WriteRegister(kSp7RegRateWordLow, static_cast<std::uint16_t>(rate & 0xFFF));
  WriteRegister(kSp7RegIfWordHigh, static_cast<std::uint16_t>(if_word >> 12));
  WriteRegister(kSp7RegIfWordLow, static_cast<std::uint16_t>(if_word & 0xFFF));
  WriteRegister(kSp7RegRateRange, RateRange(rate));
  WriteRegister(kSp7RegOfdmManual, ofdm_manual_ != 0 ? 1 : 0);
  WriteRegister(kSp7RegOfdmWord, ofdm_word_);
  // For 6000 kHz and AGC select 4 this is 2 * 8 + 0x60 + 4 = 0x74.
  WriteRegister(kSp7RegBandwidthAgc,
                static_cast<std::uint16_t>(BandwidthCode(bandwidth_khz_) * 8 + kBandwidthAgcFixedBits + agc_select_));
  WriteRegister(kSp7RegAcquisitionWord1, 0);
  WriteRegister(kSp7RegAcquisitionWord2, 0);
  // Written last, so the acquisition runs with all settings in place.
  WriteRegister(kSp7RegAcquisition, 1);
  started_ = 1;
  mode_changed_ = 0;
  return Result(1);
}

// May be called in any state. Clearing started_ makes status and measurement calls return -2 until
// the next Start.
int Sp7Driver::Stop() {
  WriteRegister(kSp7RegAcquisitionWord1, 0);
  WriteRegister(kSp7RegAcquisitionWord2, 0);
  WriteRegister(kSp7RegAcquisition, 0);
  started_ = 0;
  return Result(1);
}

// A result of 1 means that the state was read, not that the demodulator is locked; the answer is
// in the output.
int Sp7Driver::LockingStatus(int* locked) {
  if (!started_) return Result(-2);
  std::uint16_t state = 0;
  ReadRegister(kSp7RegLockState, &state);
  *locked = (state & kSp7LockStateMask) == kSp7LockStateLocked ? 1 : 0;
  return Result(1);
}

// Whatever is returned also stands in last_result_, so the measurements can pass it on: -2 when
// not started, 0 when not locked.
int Sp7Driver::RequireLock() {
  if (!started_) return Result(-2);
  int locked = 0;
  if (LockingStatus(&locked) != 1) return last_result_;
  return locked ? 1 : Result(0);
}

int Sp7Driver::SignalQuality(std::uint16_t* first, std::uint16_t* second) {
  if (RequireLock() != 1) return last_result_;
  std::uint16_t words[2] = {0, 0};
  if (SendCommand(kSp7CommandSignalQuality, 0, nullptr, 2, words) != 1) return last_result_;
  if (first != nullptr) *first = TenthsRounded(words[0]);
  if (second != nullptr) *second = TenthsRounded(words[1]);
  return Result(1);
}

int Sp7Driver::ErrorFigures(std::uint32_t* first, std::uint32_t* second, std::uint32_t* third) {
  if (RequireLock() != 1) return last_result_;
  std::array<std::uint16_t, 8> words{};
  if (SendCommand(kSp7CommandErrorFigures, 0, nullptr, 8, words.data()) != 1) return last_result_;
  // The namespace is spelled out because the member function of the same name hides the free one.
  const auto figures = type1::ErrorFigures(words);
  if (first != nullptr) *first = figures[0];
  if (second != nullptr) *second = figures[1];
  if (third != nullptr) *third = figures[2];
  return Result(1);
}

int Sp7Driver::ChannelParams(MeasuredChannel* channel) {
  if (RequireLock() != 1) return last_result_;
  if (mode_changed_) return Result(0);
  std::array<std::uint16_t, 4> words{};
  if (SendCommand(kSp7CommandChannel, 0, nullptr, 4, words.data()) != 1) return last_result_;
  *channel = DecodeChannel(words, sampling_khz_, if_khz_);
  return Result(1);
}

int Sp7Driver::TransmissionParameters(TransmissionParams* params) {
  if (RequireLock() != 1) return last_result_;
  std::array<std::uint16_t, 3> words{};
  if (SendCommand(kSp7CommandTransmissionParams, 0, nullptr, 3, words.data()) != 1) return last_result_;
  const auto decoded = DecodeTransmissionParams(words);
  if (!decoded) return Result(-2);
  *params = *decoded;
  return Result(1);
}

// Unlike the measurements this asks for no lock, so it also works while nothing is received.
int Sp7Driver::ResetTuner() {
  return SendCommand(kSp7CommandResetTuner, 0, nullptr, 0, nullptr);
}

int Sp7Driver::LoadMicrocode(std::span<const std::uint16_t> image) {
  const auto block = FindMicrocodeBlock(image, 0);
  // Checked before Stop, so an unusable image leaves the demodulator running.
  if (!block || (block->flags & kMicrocodeNotLoadable) != 0) return Result(-1);
  Stop();
  WriteRegister(kSp7RegProgramControl, kSp7ProgramUpload);
  WriteRegister(kSp7RegProgramData, kSp7ProgramLoadAddress);
  // A block of 300 words goes out as bursts of 126, 126 and 48. The fixed register address lets
  // each burst continue where the previous one ended.
  for (std::size_t sent = 0; sent < block->data.size(); sent += kMaxBurstWords) {
    BurstWrite(kSp7RegProgramData,
               block->data.subspan(sent, std::min<std::size_t>(kMaxBurstWords, block->data.size() - sent)));
  }
  return Result(1);
}

// Selects the tuner without touching the hardware; an unknown type leaves the earlier choice in
// force.
int Sp7Driver::TuneInit(int type) {
  const TunerType* tuner = FindTunerType(type);
  if (tuner == nullptr) return Result(-1);
  tuner_ = tuner;
  return Result(1);
}

int Sp7Driver::TuneProperties(TunerProperties* properties) {
  if (tuner_ == nullptr) return Result(-1);
  *properties = PropertiesOf(*tuner_);
  return Result(1);
}

int Sp7Driver::TuneProgram(std::uint32_t frequency_khz) {
  if (tuner_ == nullptr) return Result(-1);
  const int band = BandOf(*tuner_, frequency_khz);
  TunerFrames frames;
  // A frequency outside the tuner's range stops here, with the recorded band and frequency
  // unchanged.
  if (BuildTunerFrames(*tuner_, frequency_khz, band, &frames) != 1) return Result(-1);
  tuner_band_ = band;
  tuner_frequency_ = frames.frequency_khz;
  // A tuner without a PLL frame is done once the frequency is recorded; the repeater stays shut.
  if (frames.frames.empty()) return Result(1);
  if (tuner_->type == 14 && tuner_->frame_length != 10) return Result(-2);
  SetTunerRepeater(1);
  // The frames begin with the tuner's own I2C address, so they go straight to the port instead of
  // through WriteRegister, and the repeater must be open around them.
  for (const auto& frame : frames.frames) port_.I2cWrite(frame.data(), static_cast<int>(frame.size()));
  return SetTunerRepeater(0);
}

}  // namespace zun::tunelink::type1
