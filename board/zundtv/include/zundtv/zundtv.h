// ZunDTV: the board's I/O for programs other than the TV program, on Portwise. It starts
// the board's I/O, reads the infrared receiver's key code on GPIO pins 4-7 and 16-19
// (pin 5 set: a code is there) and drives the acknowledge flag on pin 2, makes I2C
// transactions from software-mode I2C commands, reads and writes the EEPROM at 0xA0 and
// reaches chip registers. Waits count 16 ms ticks of the multimedia time. No lock: one
// thread at a time.
#pragma once

#include "win/types.h"

#define ZUNDTV_API extern "C" __attribute__((visibility("default")))

// 1 when both filters are bound and the I2C engine answers; nothing is undone on failure.
ZUNDTV_API int ZUNDVB_HWInit(void);
ZUNDTV_API void ZUNDVB_Free(void);
ZUNDTV_API void ZUNDVB_Delay(DWORD ticks);

// The remote control.
ZUNDTV_API BYTE ZUNDVB_GetRemoteData(void);
ZUNDTV_API int ZUNDVB_SetRemoteData(BYTE code);
ZUNDTV_API ULONG ZUNDVB_IsRemoteDataReady(void);
ZUNDTV_API BYTE ZUNDVB_GetRemoteFlag(void);
ZUNDTV_API int ZUNDVB_SetRemoteFlag(unsigned flag);

// Chip registers.
ZUNDTV_API int ZUNDVB_GetDecoderStatusByte(unsigned selector, ULONG* status);
ZUNDTV_API int ZUNDVB_Get878Audio(USHORT offset, ULONG* value);
ZUNDTV_API int ZUNDVB_Set878Audio(USHORT offset, ULONG value);

// The EEPROM.
ZUNDTV_API int ZUNDVB_IsEEPROMExist(void);
ZUNDTV_API BYTE ZUNDVB_ReadEEPROM(BYTE address);  // 255 when it does not answer
ZUNDTV_API int ZUNDVB_WriteSubSystemID(USHORT id);
ZUNDTV_API int ZUNDVB_WriteHardwareID(USHORT id);

// I2C transactions; addresses are 8-bit write addresses, words go high byte first.
ZUNDTV_API int ZUNDVB_I2CWrite(BYTE address, BYTE byte);
ZUNDTV_API int ZUNDVB_I2CWrite2(BYTE address, BYTE byte1, BYTE byte2);
ZUNDTV_API int ZUNDVB_I2CWriteWord(BYTE address, USHORT word);
ZUNDTV_API int ZUNDVB_I2CWriteWord2(BYTE address, BYTE byte, USHORT word);
ZUNDTV_API int ZUNDVB_I2CWriteDWord(BYTE address, USHORT word1, USHORT word2);
ZUNDTV_API int ZUNDVB_I2CWriteDWord2(BYTE address, BYTE byte, USHORT word1, USHORT word2);
ZUNDTV_API BYTE ZUNDVB_I2CRead(BYTE address);
ZUNDTV_API USHORT ZUNDVB_I2CRead2(BYTE address, BYTE byte, USHORT word);
ZUNDTV_API BYTE ZUNDVB_I2CRead3(BYTE address, BYTE reg);
