// The board-I/O property protocol: the property sets, the three command blocks and every
// command code, as the capture driver serves them and as Portwise and the Tunelink
// transport send them.
//
// Every request passes one block as both the property buffer and the property data
// buffer, with equal lengths. All fields are little-endian. The first 24 bytes are the
// kernel-streaming property header (set, id, flags); the driver reads everything from the
// data buffer and ignores the header part of it.
#pragma once

#include <cstddef>

#include "com/guid.h"
#include "win/types.h"

// The kernel-streaming property header that opens every block.
struct BoardIoPropertyHeader {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
static_assert(sizeof(BoardIoPropertyHeader) == 24);

inline constexpr GUID KSPROPSETID_BoardIo = zun::com::MakeGuid("{C44A1A10-0A37-11D2-8328-006097BA83AB}");
inline constexpr GUID KSPROPSETID_TsBoardIo = zun::com::MakeGuid("{9693C761-1024-11D2-A94A-006097923D05}");

inline constexpr ULONG KSPROPERTY_BOARDIO_GPIO = 2;
inline constexpr ULONG KSPROPERTY_BOARDIO_I2C = 4;
inline constexpr ULONG KSPROPERTY_BOARDIO_REGISTER = 5;
// The transport-stream function's register property on KSPROPSETID_TsBoardIo.
inline constexpr ULONG KSPROPERTY_TSBOARDIO_REGISTER = 5;

// The flags of the header.
inline constexpr ULONG BOARDIO_FLAG_GET = 1;
inline constexpr ULONG BOARDIO_FLAG_SET = 2;

#pragma pack(push, 1)

struct BOARDIO_GPIO_BLOCK {
  BoardIoPropertyHeader Property;
  ULONG Command;
  ULONG Result;      // status, or the value read
  ULONG Value;       // clock mode, write-enable control, interrupt invert/control, bit value
  ULONG Mode;        // GPIO mode
  ULONG Bit;         // pin 0..23
  ULONG Mask;        // 24-bit mask (7, 9) or bit-field value (11)
  ULONG Count;       // dword count
  ULONG Offset;      // dword offset into the GPIO data window, 0..63
  ULONG FirstBit;
  ULONG LastBit;
  ULONG Reserved;
  ULONG BitsRead;    // bit field read, shifted down to bit 0
  ULONG Data[64];
};

struct BOARDIO_I2C_BLOCK {
  BoardIoPropertyHeader Property;
  ULONG Command;
  ULONG Status;      // 0 done, 1 failed (or the value a command puts there)
  ULONG Frequency;   // bus frequency in Hz
  ULONG Sda;         // SDA level 0 or 1
  ULONG Scl;         // SCL level 0 or 1
  ULONG Reserved1;
  BYTE Address;      // device address, bit 0 = read
  BYTE Reserved2;
  BYTE Data;         // byte to write, or the byte read
  BYTE Data2;        // second byte to write
  BYTE Block[64];
  ULONG BlockLength;
};

struct BOARDIO_REGISTER_BLOCK {
  BoardIoPropertyHeader Property;
  ULONG Command;
  USHORT Offset;     // byte offset into the function's register space
  USHORT Reserved;
  ULONG WriteValue;
  ULONG ReadValue;
};

#pragma pack(pop)

static_assert(sizeof(BOARDIO_GPIO_BLOCK) == 328);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Command) == 24);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Result) == 28);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Value) == 32);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Mode) == 36);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Bit) == 40);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Mask) == 44);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Count) == 48);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Offset) == 52);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, FirstBit) == 56);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, LastBit) == 60);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Reserved) == 64);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, BitsRead) == 68);
static_assert(offsetof(BOARDIO_GPIO_BLOCK, Data) == 72);

static_assert(sizeof(BOARDIO_I2C_BLOCK) == 120);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Command) == 24);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Status) == 28);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Frequency) == 32);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Sda) == 36);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Scl) == 40);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Address) == 48);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Data) == 50);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Data2) == 51);
static_assert(offsetof(BOARDIO_I2C_BLOCK, Block) == 52);
static_assert(offsetof(BOARDIO_I2C_BLOCK, BlockLength) == 116);

static_assert(sizeof(BOARDIO_REGISTER_BLOCK) == 40);
static_assert(offsetof(BOARDIO_REGISTER_BLOCK, Command) == 24);
static_assert(offsetof(BOARDIO_REGISTER_BLOCK, Offset) == 28);
static_assert(offsetof(BOARDIO_REGISTER_BLOCK, WriteValue) == 32);
static_assert(offsetof(BOARDIO_REGISTER_BLOCK, ReadValue) == 36);

// GPIO commands (property 2).
namespace boardio_gpio {
inline constexpr ULONG kSetClockMode = 1;
inline constexpr ULONG kSetGpioMode = 2;
inline constexpr ULONG kSetWriteEnableControl = 3;
inline constexpr ULONG kSetInterruptInvert = 4;
inline constexpr ULONG kSetInterruptControl = 5;
inline constexpr ULONG kSetOutputEnableBit = 6;
inline constexpr ULONG kSetOutputEnableMask = 7;
inline constexpr ULONG kSetInputEnableBit = 8;
inline constexpr ULONG kSetInputEnableMask = 9;
inline constexpr ULONG kWriteData = 10;
inline constexpr ULONG kWriteDataBits = 11;
inline constexpr ULONG kGetClockMode = 0x10000001;
inline constexpr ULONG kGetGpioMode = 0x10000002;
inline constexpr ULONG kGetWriteEnableControl = 0x10000003;
inline constexpr ULONG kGetInterruptInvert = 0x10000004;
inline constexpr ULONG kGetInterruptControl = 0x10000005;
inline constexpr ULONG kGetOutputEnableBit = 0x10000006;
inline constexpr ULONG kGetOutputEnableMask = 0x10000007;
inline constexpr ULONG kGetInputEnableBit = 0x10000008;
inline constexpr ULONG kGetInputEnableMask = 0x10000009;
inline constexpr ULONG kReadData = 0x1000000A;
inline constexpr ULONG kReadDataBits = 0x1000000B;
inline constexpr ULONG kIsInitOk = 0x1000000C;
// The GPIO data window holds 64 dwords.
inline constexpr LONG kDataDwords = 64;
}  // namespace boardio_gpio

// I2C commands (property 4).
namespace boardio_i2c {
inline constexpr ULONG kIsInitOk = 0x11000001;
inline constexpr ULONG kInitHardwareMode = 0x11000002;
inline constexpr ULONG kInitSoftwareMode = 0x11000003;
inline constexpr ULONG kSetFrequency = 0x11000004;
inline constexpr ULONG kReadDivider = 0x11000005;
inline constexpr ULONG kHwRead = 0x11000006;
inline constexpr ULONG kHwWrite2 = 0x11000008;
inline constexpr ULONG kHwWrite3 = 0x11000009;
inline constexpr ULONG kHwWriteBlock = 0x1100000A;
inline constexpr ULONG kSwStart = 0x1100000B;
inline constexpr ULONG kSwStop = 0x1100000C;
inline constexpr ULONG kSwRead = 0x1100000D;
inline constexpr ULONG kSwWrite = 0x1100000E;
inline constexpr ULONG kSwSendAck = 0x1100000F;
inline constexpr ULONG kSwSendNack = 0x11000010;
inline constexpr ULONG kSwSetScl = 0x11000011;
inline constexpr ULONG kSwReadScl = 0x11000012;
inline constexpr ULONG kSwSetSda = 0x11000013;
inline constexpr ULONG kSwReadSda = 0x11000014;
inline constexpr ULONG kGetLastError = 0x11000017;
inline constexpr ULONG kSetReadAddress = 0x11000018;

inline constexpr ULONG kStatusDone = 0;
inline constexpr ULONG kStatusFailed = 1;
}  // namespace boardio_i2c

// Register commands (property 5).
namespace boardio_register {
inline constexpr ULONG kReadDecoder = 0x11000019;
inline constexpr ULONG kWriteDecoder = 0x11000020;
inline constexpr ULONG kReadAudio = 0x11000021;   // on KSPROPSETID_TsBoardIo
inline constexpr ULONG kWriteAudio = 0x11000022;  // on KSPROPSETID_TsBoardIo
}  // namespace boardio_register
