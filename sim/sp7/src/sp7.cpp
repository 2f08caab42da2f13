/*
 * Simulates a demodulator chip as a bus sees it, through 16-bit registers. Select, Write, Read and
 * Stop turn bus bytes into words for WriteRegister and ReadRegister, where some registers start
 * uploads, acquisition or mailbox commands instead of just storing a value. Order matters: the
 * expected microcode must be complete before acquisition starts or a command is sent, as both
 * check it at that moment. Lock is not stored but worked out on demand from the received
 * frequency, the bandwidth register, the transmitter, and the polls or time since the last
 * restart.
 */
#include "sim/sp7/sp7.h"

#include <cmath>

namespace zun::sim {

namespace {

// Bit 14 of a register number in a write frame keeps the register fixed.
constexpr std::uint16_t kFixedPointer = 0x4000;
// A write of this value to the program control register opens an upload.
constexpr std::uint16_t kUploadOpen = 0x1FFF;
constexpr std::uint16_t kMailboxDone = 0x11;  // interrupt flags of a mailbox answer

// Mailbox states and the status of a command.
constexpr std::uint16_t kMailboxIdle = 0;
constexpr std::uint16_t kMailboxAnswered = 1;
constexpr std::uint16_t kMailboxBusy = 2;
constexpr std::uint16_t kMailboxFailed = 3;
constexpr std::uint16_t kMailboxTaken = 5;
constexpr std::uint16_t kStatusDone = 1;
constexpr std::uint16_t kStatusUnknownCommand = 3;

// Acquisition states in the low bits of the lock-state register.
constexpr std::uint16_t kAcquiring = 1;
constexpr std::uint16_t kLocked = 2;

// The microcode's commands.
constexpr std::uint16_t kCommandResetTuner = 13;
constexpr std::uint16_t kCommandChannel = 0x71;
constexpr std::uint16_t kCommandTransmissionParams = 0x73;
constexpr std::uint16_t kCommandErrorFigures = 0x80;
constexpr std::uint16_t kCommandSignalQuality = 0x81;

// The symbol length in samples minus one for each mode (2k, 8k) and guard interval.
constexpr std::uint16_t kSymbolLength[2][4] = {{0x083F, 0x087F, 0x08FF, 0x09FF}, {0x20FF, 0x21FF, 0x23FF, 0x27FF}};

}  // namespace

// The records of writes and commands, the upload count and the expected microcode are not cleared,
// so they carry on across a reset.
void Sp7::PowerOn() {
  registers_.assign(0x10000, 0);
  frame_bytes_ = 0;
  read_low_next_ = false;
  upload_open_ = false;
  upload_address_pending_ = false;
  uploaded_.clear();
  mailbox_in_.clear();
  mailbox_out_.clear();
  running_ = false;
  RestartAcquisition();
}

void Sp7::RestartAcquisition() {
  lock_polls_ = 0;
  acquisition_start_ = std::chrono::steady_clock::now();
}

// The reset line is active low. Only its falling edge clears the chip; a further call with the
// line still low changes nothing.
void Sp7::PinsChanged(std::uint32_t levels) {
  const bool reset = (levels & kResetPin) == 0;
  if (reset && !in_reset_) PowerOn();
  in_reset_ = reset;
}

// A read keeps the register pointer, which lets a host write a register number, start again and
// read from there. Clearing the half-word flag makes each read begin with a high byte.
bool Sp7::Select(bool read) {
  if (in_reset_) return false;
  if (read) {
    read_low_next_ = false;
  } else {
    frame_bytes_ = 0;
  }
  return true;
}

// Bytes 0 and 1 of a frame give the register number, high byte first; after that each pair is one
// data word, written when its low byte arrives. A high byte left alone at the end of a frame has
// no effect.
bool Sp7::Write(std::uint8_t byte) {
  if (frame_bytes_ == 0) {
    high_byte_ = byte;
  } else if (frame_bytes_ == 1) {
    const auto reg = static_cast<std::uint16_t>(high_byte_ << 8 | byte);
    pointer_fixed_ = (reg & kFixedPointer) != 0;
    pointer_ = static_cast<std::uint16_t>(reg & ~kFixedPointer);
  } else if (frame_bytes_ % 2 == 0) {
    high_byte_ = byte;
  } else {
    WriteRegister(pointer_, static_cast<std::uint16_t>(high_byte_ << 8 | byte));
    if (!pointer_fixed_) ++pointer_;
  }
  ++frame_bytes_;
  return true;
}

std::uint8_t Sp7::Read() {
  if (!read_low_next_) {
    // The register is read once per word and the low byte comes from the kept value. Reading can
    // clear flags, take a mailbox word or count a poll, so a second access would repeat that
    // effect and could mix two values.
    read_value_ = ReadRegister(pointer_);
    read_low_next_ = true;
    return static_cast<std::uint8_t>(read_value_ >> 8);
  }
  read_low_next_ = false;
  if (!pointer_fixed_) ++pointer_;
  return static_cast<std::uint8_t>(read_value_ & 0xFF);
}

void Sp7::Stop() {
  frame_bytes_ = 0;
}

// The whole upload must match, so one that is short, too long or altered does not run; nor does
// any while no microcode is expected.
bool Sp7::MicrocodeRunning() const {
  return !expected_microcode_.empty() && uploaded_ == expected_microcode_;
}

int Sp7::BandwidthMhz() const {
  // Bits 3 and 4 select the bandwidth: 0x60 gives 0, hence 8 MHz, and 0x70 gives 2, hence 6 MHz.
  switch ((registers_[kBandwidth] >> 3) & 3) {
    case 2:
      return 6;
    case 3:
      return 7;
    default:
      return 8;
  }
}

std::optional<int> Sp7::ReceivedFrequency() const {
  if (tuner_ != nullptr) return tuner_->FrequencyKhz();
  return direct_frequency_khz_;
}

// Looked up afresh on each call, so a retune or a new bandwidth shows at once. A result here means
// a multiplex is within reach, not yet that lock is reached; Locked adds that.
const Multiplex* Sp7::Acquired() const {
  if (!running_) return nullptr;
  const auto frequency = ReceivedFrequency();
  return frequency ? transmitter_.Lockable(*frequency, BandwidthMhz()) : nullptr;
}

// Enough polls or enough elapsed time will do. Both run from the last RestartAcquisition, which a
// retune alone does not call.
bool Sp7::Locked() const {
  return Acquired() != nullptr &&
         (lock_polls_ >= polls_to_lock_ || std::chrono::steady_clock::now() - acquisition_start_ >= kAcquisitionTime);
}

void Sp7::WriteRegister(std::uint16_t reg, std::uint16_t value) {
  writes_.push_back({reg, value});
  switch (reg) {
    case kProgramControl:
      registers_[reg] = value;
      if (value == kUploadOpen) {
        upload_open_ = true;
        upload_address_pending_ = true;
        uploaded_.clear();
        ++uploads_;
      }
      return;
    case kProgramData:
      if (!upload_open_) return;
      // The first data word after opening is the load address. It is left out of the upload, which
      // would otherwise never equal the expected words.
      if (upload_address_pending_) {
        upload_address_pending_ = false;
      } else {
        uploaded_.push_back(value);
      }
      return;
    case kAcquisition:
      registers_[reg] = value;
      // Decided once, at this write: microcode completed later does not start acquisition until
      // the register is written again.
      running_ = value == 1 && MicrocodeRunning();
      RestartAcquisition();
      return;
    case kMailboxData:
      mailbox_in_.push_back(value);
      return;
    case kMailboxState:
      // These two values are the host's handshake and never run as commands. Taking the answer
      // also drops the words not yet read.
      if (value == kMailboxIdle || value == kMailboxTaken) {
        registers_[reg] = value;
        if (value == kMailboxTaken) mailbox_out_.clear();
      } else {
        RunCommand(value);
      }
      return;
    default:
      registers_[reg] = value;
  }
}

std::uint16_t Sp7::ReadRegister(std::uint16_t reg) {
  switch (reg) {
    case kInterrupts: {
      const std::uint16_t pending = registers_[reg];
      registers_[reg] = 0;
      return pending;
    }
    case kMailboxData: {
      if (mailbox_out_.empty()) return 0;
      const std::uint16_t word = mailbox_out_.front();
      mailbox_out_.pop_front();
      return word;
    }
    case kLockState:
      if (!running_) return 0;
      // Counted before the test, so with three polls to lock the third read itself reports the
      // lock.
      ++lock_polls_;
      return Locked() ? kLocked : kAcquiring;
    default:
      return registers_[reg];
  }
}

// Without microcode neither the status nor the interrupt flags change, and the host sees only a
// busy mailbox. Otherwise the command is answered within this call, and even an unknown one raises
// the flags.
void Sp7::RunCommand(std::uint16_t command) {
  commands_.push_back(command);
  if (!MicrocodeRunning()) {
    registers_[kMailboxState] = kMailboxBusy;  // nobody there to take the command: busy for good
    mailbox_in_.clear();
    return;
  }
  const auto answer = Answer(command);
  mailbox_in_.clear();
  // Needed for a failing command, which would otherwise leave the previous answer's words to be
  // read.
  mailbox_out_.clear();
  if (answer) {
    mailbox_out_.assign(answer->begin(), answer->end());
    registers_[kMailboxStatus] = kStatusDone;
    registers_[kMailboxState] = kMailboxAnswered;
  } else {
    registers_[kMailboxStatus] = kStatusUnknownCommand;
    registers_[kMailboxState] = kMailboxFailed;
  }
  registers_[kInterrupts] |= kMailboxDone;
}

// The words of the channel measurement: w0, w1 the IF word of the received signal (24
// bits, 12 in each), w2, w3 the rate word R whose bits 5 and up count the sampling clock
// in steps of 3 x bandwidth / (4096 x 56). Without a multiplex the programmed IF word
// comes back unchanged.
std::vector<std::uint16_t> Sp7::MeasuredChannel() const {
  constexpr double kFullScale = 16777216.0;  // 2^24
  constexpr std::uint32_t kWordMask = 0xFFF;
  const double bandwidth_khz = BandwidthMhz() * 1000.0;
  // For 61000 kHz at 8 MHz this is 61000 x 4096 x 56 / 24000 = 582997 after rounding, shifted to
  // 0x11CAAA0.
  const auto rate = static_cast<std::uint32_t>(std::llround(kSamplingClockKhz * 4096.0 * 56.0 / (3.0 * bandwidth_khz)))
                    << 5;
  std::uint32_t if_word =
      static_cast<std::uint32_t>(registers_[kIfWordHigh]) << 12 | (registers_[kIfWordLow] & kWordMask);
  const Multiplex* multiplex = Locked() ? Acquired() : nullptr;
  const auto tuned = ReceivedFrequency();
  if (multiplex != nullptr && tuner_ != nullptr && tuned) {
    // Tuning above the multiplex's centre raises the IF by the same amount, tuning below lowers
    // it.
    const double signal_if = tuner_->IfKhz() - (multiplex->frequency_khz - *tuned);
    const double ratio = 3.0 * signal_if / kSamplingClockKhz;
    // Taking away the floor leaves a fraction from 0 up to 1, also for a negative ratio.
    const auto word = static_cast<std::uint32_t>(std::llround((ratio - std::floor(ratio)) * kFullScale));
    // The mask turns 2^24, which results when the fraction rounds to zero, back into 0.
    if_word = (static_cast<std::uint32_t>(kFullScale) - word) & 0xFFFFFF;  // the tuner inverts
  }
  // The upper rate word needs 13 bits: 0x11CA at 8 MHz would lose its top bit under the 12-bit
  // mask.
  return {static_cast<std::uint16_t>(if_word & kWordMask), static_cast<std::uint16_t>((if_word >> 12) & kWordMask),
          static_cast<std::uint16_t>(rate & kWordMask), static_cast<std::uint16_t>((rate >> 12) & 0x1FFF)};
}

// The microcode's answers. Measurements describe the acquired multiplex; without lock
// they are zero.
std::optional<std::vector<std::uint16_t>> Sp7::Answer(std::uint16_t command) {
  // Acquired alone would give figures before lock is reached, so Locked is asked first.
  const Multiplex* multiplex = Locked() ? Acquired() : nullptr;
  auto low = [](std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFF); };
  auto high = [](std::uint32_t v) { return static_cast<std::uint16_t>((v >> 12) & 0xFFFF); };
  switch (command) {
    case kCommandResetTuner:  // reset the tuner's acquisition
      RestartAcquisition();
      // An empty answer is still a success; only nullopt makes RunCommand report an unknown
      // command.
      return std::vector<std::uint16_t>{};
    case kCommandChannel:  // channel: the measured IF and sampling ratios
      return MeasuredChannel();
    case kCommandTransmissionParams: {  // transmission parameters
      if (multiplex == nullptr) return std::vector<std::uint16_t>{0, 0, 0};
      const TransmissionParams& p = multiplex->params;
      // The masks keep both indexes inside the table. 8k with guard 1/32 gives 0x20FF, sent as
      // 0x0FF and 2.
      const std::uint16_t k = kSymbolLength[p.mode & 1][p.guard & 3];
      return std::vector<std::uint16_t>{
          static_cast<std::uint16_t>(k & 0xFFF), static_cast<std::uint16_t>(k >> 12),
          static_cast<std::uint16_t>(p.constellation << 10 | p.hierarchy << 7 | p.priority << 6 | p.code_rate << 3)};
    }
    case kCommandErrorFigures: {  // error counters
      if (multiplex == nullptr) return std::vector<std::uint16_t>(8, 0);
      return std::vector<std::uint16_t>{low(multiplex->pre_errors),
                                        high(multiplex->pre_errors),
                                        low(multiplex->post_errors),
                                        high(multiplex->post_errors),
                                        low(multiplex->uncorrected),
                                        high(multiplex->uncorrected),
                                        static_cast<std::uint16_t>(multiplex->pre_period),
                                        static_cast<std::uint16_t>(multiplex->post_period)};
    }
    case kCommandSignalQuality:  // signal quality
      if (multiplex == nullptr) return std::vector<std::uint16_t>{0, 0};
      return std::vector<std::uint16_t>{multiplex->quality_tenths[0], multiplex->quality_tenths[1]};
    default:
      return std::nullopt;
  }
}

}  // namespace zun::sim
