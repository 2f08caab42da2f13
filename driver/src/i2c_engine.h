// The chip's I2C bus, driven two ways: in hardware mode the chip's master sends up to
// three bytes per transfer and signals completion with I2CDONE; in software mode the
// driver works SCL and SDA itself, timing each half bit with a calibrated busy loop.
// Operations return 0, or 1 with LastError() telling why.
#pragma once

#include <array>
#include <cstdint>

#include "chip_register.h"
#include "pool.h"

namespace zun::driver {

namespace i2c_error {
inline constexpr ULONG kNone = 0;
inline constexpr ULONG kWrongMode = 2;
inline constexpr ULONG kNoAcknowledge = 3;
inline constexpr ULONG kTimeout = 4;
inline constexpr ULONG kSclFailed = 5;
inline constexpr ULONG kSdaFailed = 6;
}  // namespace i2c_error

class I2cEngine : public PoolObject {
 public:
  enum class Mode { kNotSetUp = 0, kHardware = 1, kSoftware = 2 };
  static constexpr ULONG kTimeoutMs = 500;

  explicit I2cEngine(PUCHAR base);

  int InitHardware(ULONG frequency);
  int SetFrequency(ULONG frequency);
  int InitSoftware(ULONG frequency);

  int HwReadByte(UCHAR address, UCHAR* byte);
  int HwWrite2(UCHAR address, UCHAR byte);
  int HwWrite3(UCHAR address, UCHAR byte1, UCHAR byte2);
  int HwWriteStart(UCHAR address, UCHAR byte);
  int HwWriteContinue(UCHAR byte);
  int HwWriteLast(UCHAR byte);
  int HwWriteBlock(UCHAR address, const UCHAR* data, ULONG count);

  int SwSetScl(ULONG level);
  int SwSetSda(ULONG level);
  int SwStart();
  int SwStop();
  int SwWriteByte(UCHAR byte);
  int SwWaitAck();
  int SwReadByte(UCHAR* byte);
  int SwAck();
  int SwNack();

  ULONG LastError() const { return last_error_; }
  int SetReadAddress(UCHAR address) {
    read_address_ = address;
    return 0;
  }
  UCHAR ReadAddress() const { return read_address_; }
  bool IsHardwareMode() const { return mode_ == Mode::kHardware; }
  Mode mode() const { return mode_; }
  std::uint64_t DelayCount() const { return delay_count_; }

  // The buffer of the I2C interface lent to other drivers.
  struct InterfaceBuffer {
    ULONG length = 0;
    std::array<UCHAR, 256> data{};
    std::array<UCHAR, 256> flags{};
  };
  InterfaceBuffer& interface_buffer() { return interface_buffer_; }

 private:
  int Fail(ULONG error);
  bool InMode(Mode mode);
  void SetControlBit(BitField& field, ULONG bit, ULONG value);
  int HwTransfer(ULONG value, ULONG stall_us);
  int WaitForCompletion(ULONG timeout_ms);
  void Calibrate(ULONG frequency);
  void BusyDelay();
  bool SclStep(ULONG level);
  bool SdaStep(ULONG level);

  InterfaceBuffer interface_buffer_;
  UCHAR read_address_ = 0;
  std::uint64_t delay_count_ = 0;
  ULONG last_error_ = i2c_error::kNone;
  Mode mode_ = Mode::kNotSetUp;
  ULONG shadow_ = 0;  // the control byte last written

  DwordRegister int_stat_;
  BitField i2c_done_;
  BitField received_ack_;
  DwordRegister i2c_;
  BitField db0_, db1_, db2_;
  BitField mode_bit_, rate_, no_stop_, no_start_, sync_, w3b_, scl_, sda_;
};

// Milliseconds of the performance counter.
LONGLONG PerformanceMilliseconds();

}  // namespace zun::driver
