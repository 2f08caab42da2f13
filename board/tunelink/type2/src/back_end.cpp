/*
 * Starts up the card and tunes its demodulator by register writes over the I2C port, then reads
 * lock, signal and error counts back. Start-up takes a named mutex before it opens the port, so
 * one holder has the card at a time. A tune turns the frequency and the stored bandwidth into
 * register values with the tuning-word functions and writes them in a fixed order. Setting the
 * bandwidth only stores it, so it has to come before the tune that should use it.
 */
#include "tunelink/type2/back_end.h"

#include <cstdio>

#include "tunelink/type2/tuning_words.h"
#include "win/sync.h"
#include "win/thread.h"

namespace zun::tunelink::type2 {

BackEnd::~BackEnd() {
  FreeIo();
}

int BackEnd::InitIo() {
  HANDLE mutex = CreateMutex(nullptr, TRUE, kCardMutexName);
  if (mutex == nullptr) return 0;
  // The error code has to be read straight after CreateMutex. A mutex that already exists is not
  // owned by this caller, even though TRUE asked for it, so the handle is closed without a
  // release. A second InitIo on a started back end ends here too.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return 0;
  }
  // The card is opened at the highest level so the start-up is not held up, and the
  // thread then stays above normal for the tuning that follows, whether or not the card
  // opened.
  HANDLE thread = GetCurrentThread();
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  const bool opened = port_.Open();
  SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
  if (!opened) {
    // Nothing stays held, so a later start-up can have the card.
    CloseHandle(thread);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
  }
  mutex_ = mutex;
  thread_ = thread;
  open_ = true;
  return 1;
}

int BackEnd::FreeIo() {
  // Each handle is cleared once it is given back, so the destructor's call after an explicit
  // FreeIo releases nothing twice.
  if (mutex_ != nullptr) {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    mutex_ = nullptr;
  }
  if (thread_ != nullptr) {
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (open_) port_.Close();
  open_ = false;
  return 1;
}

void BackEnd::Write(std::uint8_t reg, std::uint8_t value) {
  WriteBlock(reg, &value, 1);
}

void BackEnd::WriteBlock(std::uint8_t reg, const std::uint8_t* bytes, int count) {
  // Holds the address, the first register and the data, so count may be 16 at most.
  std::uint8_t frame[2 + 16] = {kDemodulatorAddress, reg};
  for (int i = 0; i < count; ++i) frame[2 + i] = bytes[i];
  port_.I2cWrite(frame, 2 + count);
}

void BackEnd::WriteMulti(std::uint8_t reg, std::uint32_t value, int count) {
  std::uint8_t bytes[4];
  // Filled from the end, so the highest byte goes to the lowest register: 0xF106 written at 0x56
  // puts 0xF1 in 0x56 and 0x06 in 0x57.
  for (int i = count - 1; i >= 0; --i) {
    bytes[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
  WriteBlock(reg, bytes, count);
}

std::uint8_t BackEnd::Read(std::uint8_t reg) {
  return port_.I2cRead(kDemodulatorAddress, reg);
}

std::uint32_t BackEnd::ReadMulti(std::uint8_t reg, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | Read(static_cast<std::uint8_t>(reg + i));
  return value;
}

void BackEnd::Modify(std::uint8_t reg, std::uint8_t and_mask, std::uint8_t or_mask) {
  Write(reg, static_cast<std::uint8_t>((Read(reg) & and_mask) | or_mask));
}

int BackEnd::SetChannelParams(LONG bandwidth_code) {
  bandwidth_mhz_ = bandwidth_code == 1 ? 7 : bandwidth_code == 2 ? 6 : 8;
  return 1;
}

int BackEnd::SetTuningValue(ULONG frequency_khz) {
  const std::uint32_t f = frequency_khz;
  const std::uint32_t mode = kModeFlags;
  const std::uint32_t adc = AdcClockKhz(mode, kConfigFlags, kTunerIfKhz);

  // Demodulator set-up.
  Write(0x8A, Register8A(mode));
  Write(0x89, Register89(mode, ClockSetting(mode, kConfigFlags, kTunerIfKhz)));
  Read(0x01);
  Write(0x50, 0x80);
  Write(0x8E, 0x40);
  WriteBlock(0x67, kConfigBlock, sizeof kConfigBlock);
  Write(0xB5, 0x7A);

  // Input frequency.
  const InputFrequency input = InputFrequencyWord(adc, kConfigFlags, kTunerIfKhz);
  Modify(0x53, static_cast<std::uint8_t>(~0x04u), input.bit2 ? 0x04 : 0x00);
  WriteMulti(0x56, input.word, 2);
  Write(0x7D, kRegister7D);

  // Tuner bytes.
  Write(0x58, kTunerControl);
  const TunerByte control = ControlByte(f);
  const TunerByte band = BandByte(f);
  // A frequency outside a table gets one message for that table, and the tune goes on with the
  // fallback byte. 864000 prints one line, 870000 two.
  if (!band.in_table) std::puts("Error Input Centerfreq");
  if (!control.in_table) std::puts("Error Input Centerfreq");
  const std::uint8_t tuner_bytes[2] = {control.value, band.value};
  WriteBlock(0x5B, tuner_bytes, 2);
  const std::uint16_t divider = TunerDivider(f, kConfigFlags, kTunerIfKhz);
  WriteMulti(0x59, divider, 2);
  WriteMulti(0x80, divider, 2);

  // Bandwidth.
  if (bandwidth_mhz_ != 0) {
    WriteMulti(0x54, BandwidthWord(bandwidth_mhz_, adc), 2);
    const bool clear = (mode & 3) == 0 && bandwidth_mhz_ == 8;
    // Bit 3 stays clear only for 8 MHz with the two low mode bits at 0. Register 0x89 was written
    // whole above, so no bit is left from an earlier tune.
    Modify(0x89, static_cast<std::uint8_t>(~0x08u), clear ? 0x00 : 0x08);
  }

  Modify(0x75, 0xFD, 0x01);
  Modify(0x51, 0x7F, 0x00);
  // The mask 0xF4 keeps bit 2, which the input frequency step has set or cleared.
  Modify(0x53, 0xF4, 0x00);
  Modify(0x7B, 0xFF, 0x03);
  Write(0x5D, 1);
  // Kept for every tune, whether or not a lock follows.
  last_frequency_khz_ = f;
  return 1;
}

int BackEnd::AcquisitionTask() {
  return Read(0x00) == 0xFB && Read(0x01) == 0x06 ? 1 : 0;
}

int BackEnd::GetChannelParams(LONG* bandwidth_mhz, LONG* locked) {
  if (bandwidth_mhz != nullptr) *bandwidth_mhz = static_cast<LONG>(bandwidth_mhz_);
  const int lock = AcquisitionTask();
  if (locked != nullptr) *locked = lock != 0 ? 1 : 0;
  return 1;
}

int BackEnd::GetSN(SHORT* signal) {
  const bool locked = (Read(0x8A) & 0x20) != 0 && (Read(0x01) & 0x06) == 0x06;
  // Register 0x09 is read only when both lock tests pass; without a lock the signal is 0.
  const SHORT value = locked ? static_cast<SHORT>(Read(0x09)) : 0;
  if (signal != nullptr) *signal = value;
  return 1;
}

int BackEnd::GetBer(ULONG* first, ULONG* second, ULONG* third) {
  const std::uint32_t count = ReadMulti(0xB2, 3);
  const std::uint32_t errors = count != 0 ? ReadMulti(0x0A, 3) : 0;
  // A tune writes 0x7A to 0xB5, which has this bit set. With the bit clear, or with a count of 0,
  // the first result is 0xFFFFFFFF.
  const bool counting = (Read(0xB5) & 0x02) != 0;
  if (first != nullptr) *first = ErrorRate(errors, count, counting);
  const std::uint32_t packets = ReadMulti(0x0D, 3);
  if (third != nullptr) *third = packets;
  const std::uint32_t period = ReadMulti(0x7C, 2);
  if (second != nullptr) *second = PacketErrorRate(packets, period);
  return 1;
}

int BackEnd::ResetTuner() {
  Write(0x50, 0xC0);
  return 1;
}

}  // namespace zun::tunelink::type2
