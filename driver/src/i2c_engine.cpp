#include "i2c_engine.h"

#include <algorithm>

#include "kernel/time.h"
#include "register_map.h"

namespace zun::driver {
namespace {

BitField Bits(ChipRegister& parent, reg::Field field, AccessMode mode = AccessMode::kReadWrite) {
  return BitField(parent, field.position, field.width, mode);
}

constexpr ULONG kScl = 0x02;
constexpr ULONG kSda = 0x01;
constexpr ULONG kW3b = 0x04;
constexpr ULONG kNoStart = 0x10;
constexpr ULONG kNoStop = 0x20;
constexpr ULONG kRate = 0x40;
constexpr ULONG kMode = 0x80;
// Keeps MODE, RATE, SYNC, SCL and SDA; clears NOSTOP, NOSTART and W3B.
constexpr ULONG kTransferControl = 0xCB;

// Calibration ends by this many turns even when the clock shows no time passing (a
// virtual or coarse clock), so it cannot run on for ever.
constexpr std::uint64_t kCalibrationCeiling = 10'000'000'000ULL;

void StallMicroseconds(ULONG microseconds) {
  // The processor is stalled in steps of at most 50 us.
  while (microseconds > 0) {
    const ULONG step = std::min<ULONG>(microseconds, 50);
    KeStallExecutionProcessor(step);
    microseconds -= step;
  }
}

}  // namespace

LONGLONG PerformanceMilliseconds() {
  LARGE_INTEGER frequency;
  const LONGLONG count = KeQueryPerformanceCounter(&frequency).QuadPart;
  // Whole seconds and the rest apart, so the product cannot overflow on a long uptime.
  const LONGLONG seconds = count / frequency.QuadPart;
  const LONGLONG rest = count % frequency.QuadPart;
  return seconds * 1000 + rest * 1000 / frequency.QuadPart;
}

I2cEngine::I2cEngine(PUCHAR base)
    : int_stat_(base, reg::INT_STAT),
      i2c_done_(Bits(int_stat_, reg::I2CDONE, AccessMode::kClearOnWrite)),
      received_ack_(Bits(int_stat_, reg::RACK, AccessMode::kReadOnly)),
      i2c_(base, reg::I2C),
      db0_(Bits(i2c_, reg::I2CDB0)),
      db1_(Bits(i2c_, reg::I2CDB1)),
      db2_(Bits(i2c_, reg::I2CDB2)),
      mode_bit_(Bits(i2c_, reg::I2C_MODE)),
      rate_(Bits(i2c_, reg::I2C_RATE)),
      no_stop_(Bits(i2c_, reg::I2C_NOSTOP)),
      no_start_(Bits(i2c_, reg::I2C_NOSTART)),
      sync_(Bits(i2c_, reg::I2C_SYNC)),
      w3b_(Bits(i2c_, reg::I2C_W3B)),
      scl_(Bits(i2c_, reg::I2C_SCL)),
      sda_(Bits(i2c_, reg::I2C_SDA)) {}

int I2cEngine::Fail(ULONG error) {
  last_error_ = error;
  return 1;
}

bool I2cEngine::InMode(Mode mode) {
  if (mode_ == mode) return true;
  last_error_ = i2c_error::kWrongMode;
  return false;
}

void I2cEngine::SetControlBit(BitField& field, ULONG bit, ULONG value) {
  shadow_ = value != 0 ? (shadow_ | bit) : (shadow_ & ~bit);
  field.Write(value != 0 ? 1 : 0);
}

int I2cEngine::InitHardware(ULONG frequency) {
  shadow_ = kScl;
  scl_.Write(1);
  shadow_ |= kSda;
  sda_.Write(1);
  SetFrequency(frequency);
  mode_ = Mode::kHardware;
  return 0;
}

int I2cEngine::SetFrequency(ULONG frequency) {
  SetControlBit(mode_bit_, kMode, frequency > 1);
  SetControlBit(rate_, kRate, frequency == 400000);
  SetControlBit(no_stop_, kNoStop, 0);
  SetControlBit(no_start_, kNoStart, 0);
  return 0;
}

int I2cEngine::InitSoftware(ULONG frequency) {
  shadow_ = kScl;
  scl_.Write(1);
  shadow_ |= kSda;
  sda_.Write(1);
  SetFrequency(0);
  Calibrate(frequency);
  mode_ = Mode::kSoftware;
  return 0;
}

// Times ever longer empty loops until one takes 5 ms, then derives the turns of half a
// bit period at `frequency`. The count is 64 bits and the search has a ceiling, so a
// clock that does not move with the loop (virtual) or moves in coarse ticks still ends it.
void I2cEngine::Calibrate(ULONG frequency) {
  std::uint64_t count = 10000;
  LONGLONG elapsed_ms = 0;
  do {
    count *= 10;
    const LONGLONG start = PerformanceMilliseconds();
    zun::kernel::BusyLoop(count);
    elapsed_ms = PerformanceMilliseconds() - start;
  } while (elapsed_ms < 5 && count < kCalibrationCeiling);
  if (frequency > 1) {
    elapsed_ms = std::max<LONGLONG>(elapsed_ms, 1);
    count = count / static_cast<std::uint64_t>(elapsed_ms) * 1000 / frequency / 2;
  }
  delay_count_ = count;
}

void I2cEngine::BusyDelay() {
  zun::kernel::BusyLoop(delay_count_);
}

int I2cEngine::WaitForCompletion(ULONG timeout_ms) {
  const LONGLONG start = PerformanceMilliseconds();
  for (;;) {
    if (i2c_done_.Read() == 1) {
      i2c_done_.Write(1);  // clear-on-write: the other status bits are written 0
      return 0;
    }
    if (PerformanceMilliseconds() - start > static_cast<LONGLONG>(timeout_ms)) return Fail(i2c_error::kTimeout);
    StallMicroseconds(100);
  }
}

// One hardware transfer. The acknowledge is checked after every transfer, writes
// included: a device that did not answer is an error, not a success.
int I2cEngine::HwTransfer(ULONG value, ULONG stall_us) {
  if (!InMode(Mode::kHardware)) return 1;
  i2c_.Write(value);
  StallMicroseconds(stall_us);
  if (WaitForCompletion(kTimeoutMs) != 0) return 1;
  if (received_ack_.Read() != 1) return Fail(i2c_error::kNoAcknowledge);
  return 0;
}

int I2cEngine::HwReadByte(UCHAR address, UCHAR* byte) {
  if (!InMode(Mode::kHardware)) return 1;
  i2c_.Write(static_cast<ULONG>(address | 1) << 24 | (shadow_ & 0xFB));
  StallMicroseconds(500);
  if (WaitForCompletion(kTimeoutMs) != 0) return 1;
  *byte = static_cast<UCHAR>(db2_.Read());
  if (received_ack_.Read() != 1) return Fail(i2c_error::kNoAcknowledge);
  return 0;
}

int I2cEngine::HwWrite2(UCHAR address, UCHAR byte) {
  return HwTransfer(static_cast<ULONG>(address) << 24 | static_cast<ULONG>(byte) << 16 | (shadow_ & kTransferControl),
                    500);
}

int I2cEngine::HwWrite3(UCHAR address, UCHAR byte1, UCHAR byte2) {
  return HwTransfer(static_cast<ULONG>(address) << 24 | static_cast<ULONG>(byte1) << 16 |
                        static_cast<ULONG>(byte2) << 8 | (shadow_ & kTransferControl) | kW3b,
                    500);
}

int I2cEngine::HwWriteStart(UCHAR address, UCHAR byte) {
  return HwTransfer(
      static_cast<ULONG>(address) << 24 | static_cast<ULONG>(byte) << 16 | (shadow_ & kTransferControl) | kNoStop, 500);
}

int I2cEngine::HwWriteContinue(UCHAR byte) {
  return HwTransfer(static_cast<ULONG>(byte) << 24 | (shadow_ & kTransferControl) | kNoStop | kNoStart, 200);
}

int I2cEngine::HwWriteLast(UCHAR byte) {
  return HwTransfer(static_cast<ULONG>(byte) << 24 | (shadow_ & kTransferControl) | kNoStart, 200);
}

int I2cEngine::HwWriteBlock(UCHAR address, const UCHAR* data, ULONG count) {
  if (!InMode(Mode::kHardware)) return 1;
  if (count == 0) return 1;
  if (count == 1) return HwWrite2(address, data[0]);
  if (HwWriteStart(address, data[0]) != 0) return 1;
  for (ULONG i = 1; i + 1 < count; ++i) {
    if (HwWriteContinue(data[i]) != 0) return 1;
  }
  return HwWriteLast(data[count - 1]);
}

int I2cEngine::SwSetScl(ULONG level) {
  if (!InMode(Mode::kSoftware)) return 1;
  shadow_ = level != 0 ? (shadow_ | kScl) : (shadow_ & ~kScl);
  i2c_.Write(shadow_);
  const ULONG wanted = level != 0 ? 1 : 0;
  const LONGLONG start = PerformanceMilliseconds();
  while (scl_.Read() != wanted) {
    // A device may hold the clock low for a while (clock stretching), not for ever.
    if (PerformanceMilliseconds() - start > static_cast<LONGLONG>(kTimeoutMs)) return Fail(i2c_error::kTimeout);
  }
  BusyDelay();
  return 0;
}

int I2cEngine::SwSetSda(ULONG level) {
  if (!InMode(Mode::kSoftware)) return 1;
  shadow_ = level != 0 ? (shadow_ | kSda) : (shadow_ & ~kSda);
  i2c_.Write(shadow_);
  BusyDelay();
  return 0;
}

bool I2cEngine::SclStep(ULONG level) {
  if (SwSetScl(level) == 0) return true;
  last_error_ = i2c_error::kSclFailed;
  return false;
}

bool I2cEngine::SdaStep(ULONG level) {
  if (SwSetSda(level) == 0) return true;
  last_error_ = i2c_error::kSdaFailed;
  return false;
}

int I2cEngine::SwStart() {
  if (mode_ != Mode::kSoftware) {
    // Coming from another mode: software mode at 100 kHz and a start and stop to bring
    // every device on the bus to idle.
    InitSoftware(100000);
    SwStart();
    SwStop();
  }
  if (SdaStep(1) && SclStep(1) && SdaStep(0) && SclStep(0)) return 0;
  return 1;
}

int I2cEngine::SwStop() {
  if (!InMode(Mode::kSoftware)) return 1;
  if (SclStep(0) && SdaStep(0) && SclStep(1) && SdaStep(1)) return 0;
  return 1;
}

int I2cEngine::SwWriteByte(UCHAR byte) {
  if (!InMode(Mode::kSoftware)) return 1;
  for (int bit = 7; bit >= 0; --bit) {
    if (!SclStep(0) || !SdaStep((byte >> bit) & 1) || !SclStep(1)) return 1;
  }
  return SwWaitAck();
}

int I2cEngine::SwWaitAck() {
  if (!InMode(Mode::kSoftware)) return 1;
  if (!SclStep(0) || !SdaStep(1)) return 1;
  const LONGLONG start = PerformanceMilliseconds();
  while (sda_.Read() != 0) {
    if (PerformanceMilliseconds() - start > static_cast<LONGLONG>(kTimeoutMs)) {
      // Nobody acknowledged: free the bus; the time-out stands unless the stop failed.
      if (SwStop() == 0) last_error_ = i2c_error::kTimeout;
      return 1;
    }
  }
  if (SclStep(1) && SclStep(0)) return 0;
  return 1;
}

int I2cEngine::SwReadByte(UCHAR* byte) {
  if (!InMode(Mode::kSoftware)) return 1;
  UCHAR value = 0;
  for (int bit = 7; bit >= 0; --bit) {
    if (!SclStep(0) || !SclStep(1)) return 1;
    value = static_cast<UCHAR>(value | (sda_.Read() << bit));
  }
  *byte = value;
  return 0;
}

int I2cEngine::SwAck() {
  if (!InMode(Mode::kSoftware)) return 1;
  if (SclStep(0) && SdaStep(0) && SclStep(1) && SclStep(0) && SdaStep(1)) return 0;
  return 1;
}

int I2cEngine::SwNack() {
  if (!InMode(Mode::kSoftware)) return 1;
  if (SclStep(0) && SdaStep(1) && SclStep(1) && SclStep(0) && SdaStep(0)) return 0;
  return 1;
}

}  // namespace zun::driver
