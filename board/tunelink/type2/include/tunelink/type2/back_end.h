// The card-type-2 back end behind the twelve tuning exports: the demodulator at 0x1E
// programs the tuner itself from PLL bytes in its registers; every tune sets the
// demodulator up afresh. No microcode.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace zun::tunelink::type2 {

inline constexpr const char* kCardMutexName = "Global\\Code_DVBT";

// The card as this back end reaches it. The transport in the exports, the simulated bus
// in tests.
class CardPort {
 public:
  virtual ~CardPort() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual void I2cWrite(const std::uint8_t* bytes, int count) = 0;
  // Reads registers 0..last_register (a read always starts at register 0) and returns
  // the last one.
  virtual std::uint8_t I2cRead(std::uint8_t address, int last_register) = 0;
};

class BackEnd {
 public:
  explicit BackEnd(CardPort& port) : port_(port) {}
  ~BackEnd();
  BackEnd(const BackEnd&) = delete;
  BackEnd& operator=(const BackEnd&) = delete;

  int InitIo();
  int FreeIo();
  int SetChannelParams(LONG bandwidth_code);
  int SetTuningValue(ULONG frequency_khz);
  int AcquisitionTask();
  int GetChannelParams(LONG* bandwidth_mhz, LONG* locked);
  ULONG GetLastLockFrequency() const { return last_frequency_khz_; }
  int GetSN(SHORT* signal);
  int GetBer(ULONG* first, ULONG* second, ULONG* third);
  int ResetTuner();

 private:
  void Write(std::uint8_t reg, std::uint8_t value);
  void WriteBlock(std::uint8_t reg, const std::uint8_t* bytes, int count);
  void WriteMulti(std::uint8_t reg, std::uint32_t value, int count);
  std::uint8_t Read(std::uint8_t reg);
  std::uint32_t ReadMulti(std::uint8_t reg, int count);
  void Modify(std::uint8_t reg, std::uint8_t and_mask, std::uint8_t or_mask);

  CardPort& port_;
  HANDLE mutex_ = nullptr;
  HANDLE thread_ = nullptr;  // the thread that started the card, whose level was raised
  bool open_ = false;
  std::uint32_t bandwidth_mhz_ = 6;
  std::uint32_t last_frequency_khz_ = 0;
};

}  // namespace zun::tunelink::type2
