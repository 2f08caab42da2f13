// The SP7 demodulator driver and the tuner in front of it: register access, the command
// mailbox, the acquisition start, the measurements, the microcode upload and the tuner
// programming through the demodulator's I2C repeater.
//
// Every operation returns a result it also keeps as the last result: 1 done, 0 not
// ready or timed out, -1 bad argument, -2 failure or demodulator not started.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tunelink/type1/card_port.h"
#include "tunelink/type1/sp7_math.h"
#include "tunelink/type1/tuners.h"

namespace zun::tunelink::type1 {

// A busy wait of n x 16 ms on the multimedia time at 1 ms timer resolution.
void DelayTicks(int ticks);

class Sp7Driver {
 public:
  static constexpr std::uint8_t kAddress = 0xE0;
  static constexpr int kMaxBurstWords = 126;

  explicit Sp7Driver(CardPort& port) : port_(port) {}

  int WriteRegister(std::uint16_t reg, std::uint16_t value);
  int ReadRegister(std::uint16_t reg, std::uint16_t* value);
  int BurstWrite(std::uint16_t reg, std::span<const std::uint16_t> words);
  int SendCommand(std::uint16_t command, int in_count, const std::uint16_t* in, int out_count, std::uint16_t* out);
  int WaitInterrupt(std::uint16_t mask);

  int SetSamplingMode(std::uint32_t sampling_khz, std::uint32_t if_khz, int inversion);
  int SetChannelParams(int sampling_offset, int if_offset, int bandwidth_code, int inversion);
  int SetAgcParams(int type, int flag, std::uint16_t word2, std::uint16_t word3, std::uint16_t word5);
  int SetOutputEnable(int a, int unused, int c);
  int SetTunerRepeater(int on);
  int SetOutputControl(int a, int b);
  int SetOfdmParams(int mode_flag, int constellation, int hierarchy, int priority, int code_rate);
  int Start();
  int Stop();
  int LockingStatus(int* locked);

  int SignalQuality(std::uint16_t* first, std::uint16_t* second);
  int ErrorFigures(std::uint32_t* first, std::uint32_t* second, std::uint32_t* third);
  int ChannelParams(MeasuredChannel* channel);
  int TransmissionParameters(TransmissionParams* params);
  int ResetTuner();

  int LoadMicrocode(std::span<const std::uint16_t> image);

  // The tuner.
  int TuneInit(int type);
  int TuneProperties(TunerProperties* properties);
  int TuneProgram(std::uint32_t frequency_khz);
  std::uint32_t TunerFrequency() const { return tuner_frequency_; }

  int last_result() const { return last_result_; }
  bool started() const { return started_ != 0; }

 private:
  int Result(int result) {
    last_result_ = result;
    return result;
  }
  int ReadInterrupts();
  // Requires a started, locked demodulator: 1, else the result to return.
  int RequireLock();

  CardPort& port_;
  std::uint32_t sampling_khz_ = 61000;
  std::uint32_t if_khz_ = 36125;
  std::uint32_t bandwidth_khz_ = 8000;
  int sampling_offset_ = 0;
  int if_offset_ = 0;
  int inversion_ = 0;
  int tuner_inversion_ = 0;
  int mode_changed_ = 1;
  int started_ = 0;
  std::uint16_t agc_mode_ = 2;
  std::uint16_t agc_word2_ = 0;
  std::uint16_t agc_word3_ = 0;
  std::uint16_t agc_word5_ = 0;
  std::uint16_t agc_select_ = 0;
  std::uint16_t ofdm_manual_ = 0;
  std::uint16_t ofdm_word_ = 0;
  std::uint16_t output_enable_ = 15;
  std::uint16_t pending_ = 0;
  int last_result_ = 1;

  const TunerType* tuner_ = nullptr;
  std::uint32_t tuner_frequency_ = 0;
  int tuner_band_ = 0;
};

}  // namespace zun::tunelink::type1
