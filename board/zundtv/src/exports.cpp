// ZunDTV's exports on one board per process, reached through Portwise.
#include "portwise/portwise.h"
#include "zundtv/board.h"
#include "zundtv/zundtv.h"

namespace {

using zun::zundtv::Board;

// Passes each BoardCalls method on to one Portwise function and returns its result unchanged. It
// holds no state and no order of calls: the sequences are Board's, so the tests can put a
// simulated chip behind the same Board.
class PortwiseCalls final : public zun::zundtv::BoardCalls {
 public:
  int InitIo() override { return INIT_IO(); }
  int InitTsIo() override { return INIT_TSIO(); }
  void FreeIo() override { FREE_IO(); }
  void FreeTsIo() override { FREE_TSIO(); }
  int I2cIsInitOk() override { return I2CISINITOK(); }
  LONG I2cInitSwMode(ULONG frequency) override { return I2CINITSWMODE(frequency); }
  LONG GpioIsInitOk() override { return GPIOISINITOK(); }
  HRESULT SetGpioMode(ULONG mode) override { return SETGPIOMODE(mode); }
  LONG SetOutputEnableBit(LONG bit, ULONG value) override { return SETGPOEBIT(bit, value); }
  LONG SetInputEnableBit(LONG bit, ULONG value) override { return SETGPIEBIT(bit, value); }
  // first and last are pin numbers, both included, and value is right-aligned: 0xA for pins 16-19
  // drives pins 17 and 19 high.
  LONG SetDataBits(LONG first, LONG last, ULONG value, LONG offset) override {
    return SETGPDATABITS(first, last, value, offset);
  }
  LONG GetDataBits(LONG first, LONG last, ULONG* value, LONG offset) override {
    return GETGPDATABITS(first, last, value, offset);
  }
  LONG I2cStart() override { return I2CSWSTART(); }
  LONG I2cStop() override { return I2CSWSTOP(); }
  LONG I2cWrite(BYTE byte) override { return I2CSWWRITE(byte); }
  LONG I2cRead(BYTE* byte) override { return I2CSWREAD(byte); }
  LONG I2cSendAck() override { return I2CSWSENDACK(); }
  LONG I2cSendNack() override { return I2CSWSENDNACK(); }
  ULONG ReadDecoder(USHORT offset) override { return READDECODER(offset); }
  ULONG ReadAudio(USHORT offset) override { return READ878AUDIO(offset); }
  HRESULT WriteAudio(USHORT offset, ULONG value) override { return WRITE878AUDIO(offset, value); }
};

// Both objects are built when an export first asks for the board, and live until the process ends.
// calls has to come first: board works through it, so it must be there before board and outlast
// it.
Board& TheBoard() {
  static PortwiseCalls calls;
  static Board board(calls);
  return board;
}

}  // namespace

ZUNDTV_API int ZUNDVB_HWInit(void) {
  return TheBoard().HwInit();
}
// The Board object stays, so ZUNDVB_HWInit can start the I/O again afterwards.
ZUNDTV_API void ZUNDVB_Free(void) {
  TheBoard().Free();
}
// Works on the clock alone and needs no ZUNDVB_HWInit.
ZUNDTV_API void ZUNDVB_Delay(DWORD ticks) {
  zun::zundtv::Delay(ticks);
}
ZUNDTV_API BYTE ZUNDVB_GetRemoteData(void) {
  return TheBoard().GetRemoteData();
}
ZUNDTV_API int ZUNDVB_SetRemoteData(BYTE code) {
  return TheBoard().SetRemoteData(code);
}
ZUNDTV_API ULONG ZUNDVB_IsRemoteDataReady(void) {
  return TheBoard().IsRemoteDataReady();
}
ZUNDTV_API BYTE ZUNDVB_GetRemoteFlag(void) {
  return TheBoard().GetRemoteFlag();
}
ZUNDTV_API int ZUNDVB_SetRemoteFlag(unsigned flag) {
  return TheBoard().SetRemoteFlag(flag);
}
ZUNDTV_API int ZUNDVB_GetDecoderStatusByte(unsigned selector, ULONG* status) {
  return TheBoard().GetDecoderStatusByte(selector, status);
}
ZUNDTV_API int ZUNDVB_Get878Audio(USHORT offset, ULONG* value) {
  return TheBoard().Get878Audio(offset, value);
}
ZUNDTV_API int ZUNDVB_Set878Audio(USHORT offset, ULONG value) {
  return TheBoard().Set878Audio(offset, value);
}
ZUNDTV_API int ZUNDVB_IsEEPROMExist(void) {
  return TheBoard().IsEepromExist();
}
ZUNDTV_API BYTE ZUNDVB_ReadEEPROM(BYTE address) {
  return TheBoard().ReadEeprom(address);
}
// The word goes high byte first: 0x1461 puts 0x14 at 0xFC and 0x61 at 0xFD, as the EEPROM steps
// its address after a byte.
ZUNDTV_API int ZUNDVB_WriteSubSystemID(USHORT id) {
  return ZUNDVB_I2CWriteWord2(Board::kEepromAddress, 0xFC, id);
}
// Takes two bytes from 0x41 on: 0x0761 leaves 0x07 there and 0x61 at 0x42.
ZUNDTV_API int ZUNDVB_WriteHardwareID(USHORT id) {
  return ZUNDVB_I2CWriteWord2(Board::kEepromAddress, 0x41, id);
}

namespace {
BYTE High(USHORT word) {
  return static_cast<BYTE>(word >> 8);
}
BYTE Low(USHORT word) {
  return static_cast<BYTE>(word & 0xFF);
}
}  // namespace

// In this and the following writes the list order is the order on the bus, so the address has to
// stand first. WriteBytes adds the start and the stop.
ZUNDTV_API int ZUNDVB_I2CWrite(BYTE address, BYTE byte) {
  return TheBoard().WriteBytes({address, byte});
}
ZUNDTV_API int ZUNDVB_I2CWrite2(BYTE address, BYTE byte1, BYTE byte2) {
  return TheBoard().WriteBytes({address, byte1, byte2});
}
ZUNDTV_API int ZUNDVB_I2CWriteWord(BYTE address, USHORT word) {
  return TheBoard().WriteBytes({address, High(word), Low(word)});
}
ZUNDTV_API int ZUNDVB_I2CWriteWord2(BYTE address, BYTE byte, USHORT word) {
  return TheBoard().WriteBytes({address, byte, High(word), Low(word)});
}
ZUNDTV_API int ZUNDVB_I2CWriteDWord(BYTE address, USHORT word1, USHORT word2) {
  return TheBoard().WriteBytes({address, High(word1), Low(word1), High(word2), Low(word2)});
}
// The longest write, six bytes: address 0xA0, byte 0x41 and words 0xBEEF and 0x0007 go out as A0
// 41 BE EF 00 07.
ZUNDTV_API int ZUNDVB_I2CWriteDWord2(BYTE address, BYTE byte, USHORT word1, USHORT word2) {
  return TheBoard().WriteBytes({address, byte, High(word1), Low(word1), High(word2), Low(word2)});
}
// Takes the write address, as the writes do; Board adds 1 for the read, so 0xA0 becomes 0xA1.
ZUNDTV_API BYTE ZUNDVB_I2CRead(BYTE address) {
  return TheBoard().Read(address);
}
ZUNDTV_API USHORT ZUNDVB_I2CRead2(BYTE address, BYTE byte, USHORT word) {
  return TheBoard().Read2(address, byte, word);
}
ZUNDTV_API BYTE ZUNDVB_I2CRead3(BYTE address, BYTE reg) {
  return TheBoard().Read3(address, reg);
}
