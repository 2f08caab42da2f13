/*
 * Turns the board operations into ordered calls on calls_, through which Board reaches the
 * hardware. HwInit has to succeed before the board is used, and Free takes it down again. The
 * remote control works on GPIO bits, where a pin's direction is set before its data is read or
 * driven. The EEPROM and other I2C devices are reached byte by byte, with Delay pacing the bus.
 */
#include "zundtv/board.h"

#include "com/factory.h"
#include "win/clock.h"

namespace zun::zundtv {
namespace {
constexpr LONG kRemotePins[] = {4, 5, 6, 7, 16, 17, 18, 19};
constexpr LONG kFlagPin = 2;
constexpr LONG kNoAcknowledge = 1;
}  // namespace

// The unsigned subtraction stays right when timeGetTime wraps to 0. Delay(2) lasts at least 32 ms,
// and Delay(0) does not sleep.
void Delay(DWORD ticks) {
  timeBeginPeriod(1);
  const DWORD start = timeGetTime();
  while (timeGetTime() - start < ticks * 16) Sleep(1);
  timeEndPeriod(1);
}

int Board::HwInit() {
  CoInitialize(nullptr);
  if (calls_.InitIo() == 0 || calls_.InitTsIo() == 0 || calls_.I2cIsInitOk() == 0) return 0;
  calls_.I2cInitSwMode(100000);
  calls_.GpioIsInitOk();
  calls_.SetGpioMode(0);
  return 1;
}

void Board::Free() {
  calls_.FreeTsIo();
  calls_.FreeIo();
  CoUninitialize();
}

BYTE Board::GetRemoteData() {
  for (LONG pin : kRemotePins) calls_.SetInputEnableBit(pin, 0);
  ULONG bits = 0;
  calls_.GetDataBits(4, 19, &bits, 0);
  // Pin 4 arrives as bit 0 and pin 16 as bit 12, so code 0x35 reads as 0x3005 and folds to 0x30 |
  // 0x05; the masks drop pins 8-15.
  return static_cast<BYTE>(((bits >> 8) & 0xF0) | (bits & 0x0F));
}

int Board::SetRemoteData(BYTE code) {
  for (LONG pin : kRemotePins) calls_.SetOutputEnableBit(pin, 1);
  if (calls_.SetDataBits(4, 7, code & 0x0Fu, 0) != 0) return 0;
  return calls_.SetDataBits(16, 19, static_cast<ULONG>(code >> 4), 0) == 0 ? 1 : 0;
}

// Pin 5 also carries bit 1 of the key code, so a code with that bit clear, such as 0x35, gives 0.
ULONG Board::IsRemoteDataReady() {
  calls_.SetInputEnableBit(5, 0);
  ULONG bit = 0;
  if (calls_.GetDataBits(5, 5, &bit, 0) != 0) return 0;
  return bit;
}

BYTE Board::GetRemoteFlag() {
  calls_.SetInputEnableBit(kFlagPin, 0);
  ULONG bit = 0;
  calls_.GetDataBits(kFlagPin, kFlagPin, &bit, 0);
  return static_cast<BYTE>(bit & 0xFF);
}

int Board::SetRemoteFlag(unsigned flag) {
  calls_.SetOutputEnableBit(kFlagPin, 1);
  return calls_.SetDataBits(kFlagPin, kFlagPin, flag & 0xFF, 0) == 0 ? 1 : 0;
}

int Board::GetDecoderStatusByte(unsigned selector, ULONG* status) {
  // Only the low byte selects: 0x100 passes as 0, and a refused selector leaves *status untouched.
  if ((selector & 0xFF) != 0) return 0;
  const ULONG value = calls_.ReadDecoder(0);
  if (status != nullptr) *status = value;
  return 1;
}

int Board::Get878Audio(USHORT offset, ULONG* value) {
  const ULONG read = calls_.ReadAudio(offset);
  if (value != nullptr) *value = read;
  return 1;
}

int Board::Set878Audio(USHORT offset, ULONG value) {
  calls_.WriteAudio(offset, value);
  return 1;
}

LONG Board::WriteAndWait(BYTE byte, DWORD ticks) {
  const LONG status = calls_.I2cWrite(byte);
  Delay(ticks);
  return status;
}

int Board::IsEepromExist() {
  for (int probe = 0; probe < 3; ++probe) {
    calls_.I2cStart();
    if (WriteAndWait(kEepromAddress) != kNoAcknowledge) return 1;
  }
  return 0;
}

BYTE Board::ReadEeprom(BYTE address) {
  if (!IsEepromExist()) return 255;
  bool addressed = false;
  // A byte without acknowledge starts the whole sequence again, since the address written before
  // the second start decides which byte is read.
  for (int attempt = 0; attempt < 10 && !addressed; ++attempt) {
    calls_.I2cStart();
    if (WriteAndWait(kEepromAddress) == kNoAcknowledge) continue;
    if (WriteAndWait(address) == kNoAcknowledge) continue;
    calls_.I2cStart();
    addressed = calls_.I2cWrite(kEepromAddress | 1) != kNoAcknowledge;
  }
  if (!addressed) return 255;
  Delay(2);
  BYTE byte = 0;
  calls_.I2cRead(&byte);
  Delay(1);
  calls_.I2cStop();
  return byte;
}

// The first byte is the device address. The result is 1 whatever the bus acknowledged.
int Board::WriteBytes(std::initializer_list<BYTE> bytes) {
  calls_.I2cStart();
  for (BYTE byte : bytes) WriteAndWait(byte);
  calls_.I2cStop();
  return 1;
}

BYTE Board::Read(BYTE address) {
  calls_.I2cStart();
  WriteAndWait(static_cast<BYTE>(address + 1));
  BYTE byte = 0;
  calls_.I2cRead(&byte);
  Delay(1);
  calls_.I2cStop();
  return byte;
}

USHORT Board::Read2(BYTE address, BYTE byte, USHORT word) {
  calls_.I2cStart();
  WriteAndWait(address, 20);
  WriteAndWait(byte, 10);
  WriteAndWait(static_cast<BYTE>(word >> 8), 10);
  WriteAndWait(static_cast<BYTE>(word & 0xFF), 10);
  calls_.I2cStart();
  WriteAndWait(static_cast<BYTE>(address + 1), 20);
  BYTE high = 0;
  BYTE low = 0;
  calls_.I2cRead(&high);
  // The acknowledge asks the device for the second byte; the refusal after that one ends the read.
  calls_.I2cSendAck();
  Delay(20);
  calls_.I2cRead(&low);
  calls_.I2cSendNack();
  calls_.I2cStop();
  return static_cast<USHORT>(high << 8 | low);
}

BYTE Board::Read3(BYTE address, BYTE reg) {
  // WriteBytes ends with a stop, so reg is set in a transaction of its own, whereas Read2 turns
  // round with a second start.
  WriteBytes({address, reg});
  calls_.I2cStart();
  WriteAndWait(static_cast<BYTE>(address + 1), 2);
  BYTE byte = 0;
  calls_.I2cRead(&byte);
  calls_.I2cSendNack();
  calls_.I2cStop();
  return byte;
}

}  // namespace zun::zundtv
