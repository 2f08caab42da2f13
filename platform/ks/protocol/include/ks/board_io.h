// The board-I/O property protocol: the two property sets, the three command blocks and
// every command code, as the capture driver serves them and the board libraries send
// them. Every request passes one block as both the property buffer and the data buffer;
// all fields are little-endian; the first 24 bytes are the property header, which the
// server ignores in the data buffer.
#pragma once

#include "com/guid.h"
#include "win/types.h"

inline constexpr GUID KSPROPSETID_BoardIo = zun::com::MakeGuid("{C44A1A10-0A37-11D2-8328-006097BA83AB}");
inline constexpr GUID KSPROPSETID_TsBoardIo = zun::com::MakeGuid("{9693C761-1024-11D2-A94A-006097923D05}");

inline constexpr ULONG KSPROPERTY_BOARDIO_GPIO = 2;
inline constexpr ULONG KSPROPERTY_BOARDIO_I2C = 4;
inline constexpr ULONG KSPROPERTY_BOARDIO_REGISTER = 5;
inline constexpr ULONG KSPROPERTY_TSBOARDIO_REGISTER = 5;

namespace boardio {

// GPIO commands (property 2).
inline constexpr ULONG kSetClockMode = 1, kSetGpioMode = 2, kSetWriteEnable = 3, kSetInterruptInvert = 4,
                       kSetInterruptControl = 5, kSetOutputEnableBit = 6, kSetOutputEnableMask = 7,
                       kSetInputEnableBit = 8, kSetInputEnableMask = 9, kWriteData = 10, kWriteDataBits = 11;
inline constexpr ULONG kGetClockMode = 0x10000001, kGetGpioMode = 0x10000002, kGetWriteEnable = 0x10000003,
                       kGetInterruptInvert = 0x10000004, kGetInterruptControl = 0x10000005,
                       kGetOutputEnableBit = 0x10000006, kGetOutputEnableMask = 0x10000007,
                       kGetInputEnableBit = 0x10000008, kGetInputEnableMask = 0x10000009, kReadData = 0x1000000A,
                       kReadDataBits = 0x1000000B, kGpioReady = 0x1000000C;

// I2C commands (property 4).
inline constexpr ULONG kI2cIsReady = 0x11000001, kI2cHardwareMode = 0x11000002, kI2cSoftwareMode = 0x11000003,
                       kI2cSetFrequency = 0x11000004, kI2cReadDivider = 0x11000005, kI2cHwRead = 0x11000006,
                       kI2cHwWrite2 = 0x11000008, kI2cHwWrite3 = 0x11000009, kI2cHwWriteBlock = 0x1100000A,
                       kI2cSwStart = 0x1100000B, kI2cSwStop = 0x1100000C, kI2cSwRead = 0x1100000D,
                       kI2cSwWrite = 0x1100000E, kI2cSwAck = 0x1100000F, kI2cSwNack = 0x11000010,
                       kI2cSwSetScl = 0x11000011, kI2cSwReadScl = 0x11000012, kI2cSwSetSda = 0x11000013,
                       kI2cSwReadSda = 0x11000014, kI2cNothing = 0x11000015, kI2cLastError = 0x11000017,
                       kI2cSetReadAddress = 0x11000018;

// Register commands (property 5 of each set).
inline constexpr ULONG kReadRegister = 0x11000019, kWriteRegister = 0x11000020;
inline constexpr ULONG kTsReadRegister = 0x11000021, kTsWriteRegister = 0x11000022;

}  // namespace boardio

#pragma pack(push, 1)

struct BoardIoPropertyHeader {
  GUID Set;
  ULONG Id;
  ULONG Flags;  // 1 get, 2 set
};

struct BOARDIO_GPIO_BLOCK {
  BoardIoPropertyHeader Property;
  ULONG Command;
  ULONG Result;  // status, or the value read
  ULONG Value;   // clock mode, write-enable control, interrupt invert/control, bit value
  ULONG Mode;    // GPIO mode
  ULONG Bit;     // pin 0..23
  ULONG Mask;    // 24-bit mask (7, 9) or bit-field value (11)
  ULONG Count;   // dword count
  ULONG Offset;  // dword offset into the GPIO data window, 0..63
  ULONG FirstBit;
  ULONG LastBit;
  ULONG Reserved;
  ULONG BitsRead;  // bit field read, shifted down to bit 0
  ULONG Data[64];
};

struct BOARDIO_I2C_BLOCK {
  BoardIoPropertyHeader Property;
  ULONG Command;
  ULONG Status;     // 0 done, 1 failed (or the value a command puts there)
  ULONG Frequency;  // bus frequency in Hz
  ULONG Sda;        // SDA level 0 or 1
  ULONG Scl;        // SCL level 0 or 1
  ULONG Reserved1;
  BYTE Address;  // device address, bit 0 = read
  BYTE Reserved2;
  BYTE Data;   // byte to write, or the byte read
  BYTE Data2;  // second byte to write
  BYTE Block[64];
  ULONG BlockLength;
};

struct BOARDIO_REGISTER_BLOCK {
  BoardIoPropertyHeader Property;
  ULONG Command;
  USHORT Offset;  // byte offset into the function's register space
  USHORT Reserved;
  ULONG WriteValue;
  ULONG ReadValue;
};

#pragma pack(pop)

static_assert(sizeof(BoardIoPropertyHeader) == 24);
static_assert(sizeof(BOARDIO_GPIO_BLOCK) == 328);
static_assert(sizeof(BOARDIO_I2C_BLOCK) == 120);
static_assert(sizeof(BOARDIO_REGISTER_BLOCK) == 40);
