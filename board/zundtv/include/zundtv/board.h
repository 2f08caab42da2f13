// The workings behind ZunDTV's exports, over the Portwise calls they make. The exports
// plug in Portwise itself; tests plug in the commands served on the simulated chip.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "win/types.h"

namespace zun::zundtv {

// The Portwise exports ZunDTV uses, with their results.
class BoardCalls {
 public:
  virtual ~BoardCalls() = default;
  virtual int InitIo() = 0;
  virtual int InitTsIo() = 0;
  virtual void FreeIo() = 0;
  virtual void FreeTsIo() = 0;
  virtual int I2cIsInitOk() = 0;
  virtual LONG I2cInitSwMode(ULONG frequency) = 0;
  virtual LONG GpioIsInitOk() = 0;
  virtual HRESULT SetGpioMode(ULONG mode) = 0;
  virtual LONG SetOutputEnableBit(LONG bit, ULONG value) = 0;
  virtual LONG SetInputEnableBit(LONG bit, ULONG value) = 0;
  virtual LONG SetDataBits(LONG first, LONG last, ULONG value, LONG offset) = 0;
  virtual LONG GetDataBits(LONG first, LONG last, ULONG* value, LONG offset) = 0;
  virtual LONG I2cStart() = 0;
  virtual LONG I2cStop() = 0;
  virtual LONG I2cWrite(BYTE byte) = 0;  // status 1: no acknowledge
  virtual LONG I2cRead(BYTE* byte) = 0;
  virtual LONG I2cSendAck() = 0;
  virtual LONG I2cSendNack() = 0;
  virtual ULONG ReadDecoder(USHORT offset) = 0;
  virtual ULONG ReadAudio(USHORT offset) = 0;
  virtual HRESULT WriteAudio(USHORT offset, ULONG value) = 0;
};

// A busy wait of n x 16 ms on the multimedia time at 1 ms timer resolution.
void Delay(DWORD ticks);

class Board {
 public:
  static constexpr BYTE kEepromAddress = 0xA0;

  explicit Board(BoardCalls& calls) : calls_(calls) {}

  int HwInit();
  void Free();

  BYTE GetRemoteData();
  int SetRemoteData(BYTE code);
  ULONG IsRemoteDataReady();
  BYTE GetRemoteFlag();
  int SetRemoteFlag(unsigned flag);

  int GetDecoderStatusByte(unsigned selector, ULONG* status);
  int Get878Audio(USHORT offset, ULONG* value);
  int Set878Audio(USHORT offset, ULONG value);

  int IsEepromExist();
  BYTE ReadEeprom(BYTE address);

  // Start, the bytes each followed by a one-tick wait, stop; always 1.
  int WriteBytes(std::initializer_list<BYTE> bytes);
  BYTE Read(BYTE address);
  USHORT Read2(BYTE address, BYTE byte, USHORT word);
  BYTE Read3(BYTE address, BYTE reg);

 private:
  LONG WriteAndWait(BYTE byte, DWORD ticks = 1);

  BoardCalls& calls_;
};

}  // namespace zun::zundtv
