// Portwise's exports: each fills the library's block of its property, sends it and
// answers from it.
#include "portwise/portwise.h"

#include <algorithm>
#include <iterator>

#include "ks/board_io.h"
#include "media/guids.h"
#include "portwise/device_finder.h"
#include "property_port.h"
#include "win/export_boundary.h"

namespace {

constexpr const char* kCaptureName = "Quillorex Capture";
constexpr const char* kTsCaptureName = "Quillorex Transport Stream Capture";

// Answer of the LONG exports while io is unbound. The driver's own result can be -1 too, as for an
// enable bit outside the pins, so the value alone does not prove a missing binding.
constexpr LONG kUnboundStatus = -1;
// The dwords of the GPIO block's data area, the same as of the GPIO data window.
constexpr LONG kDataDwords = static_cast<LONG>(std::size(BOARDIO_GPIO_BLOCK{}.Data));
// A register that really holds all ones reads the same.
constexpr ULONG kUnboundValue = 0xFFFFFFFF;

// The two bound filters and one block per property, zero at load; a block keeps what
// earlier calls left in it.
struct Library {
  // Carries the GPIO, I2C and decoder register requests.
  zun::portwise::PropertyPort io;
  // Carries only the requests of READ878AUDIO and WRITE878AUDIO.
  zun::portwise::PropertyPort tsio;
  BOARDIO_GPIO_BLOCK gpio{};
  BOARDIO_I2C_BLOCK i2c{};
  BOARDIO_REGISTER_BLOCK reg{};
  // Kept apart from reg so that traffic on one function leaves the other's offset and values
  // alone.
  BOARDIO_REGISTER_BLOCK ts_reg{};
};

Library& Lib() {
  static Library library;
  return library;
}

int Bind(zun::portwise::PropertyPort& port, const char* name, REFCLSID category) {
  // The old binding goes first, so a repeated INIT call that finds no device leaves the port
  // unbound rather than on the earlier filter.
  port.Release();
  // Finding the device allocates (names, the device list): a failure there is a failure to bind.
  return zun::win::AtExportBoundary(0,
                                    [&] { return port.Bind(zun::portwise::FindDeviceFilter(name, category)) ? 1 : 0; });
}

// GPIO (property 2).
HRESULT GpioSet(ULONG command) {
  Library& lib = Lib();
  lib.gpio.Command = command;
  return lib.io.Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, &lib.gpio, sizeof lib.gpio);
}

// The set delivers the command and the get fetches the block back; the answer is the Result field,
// not the HRESULT of either request.
LONG GpioSetGet(ULONG command) {
  Library& lib = Lib();
  GpioSet(command);
  lib.io.Get(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, &lib.gpio, sizeof lib.gpio);
  return static_cast<LONG>(lib.gpio.Result);
}

HRESULT GpioSetValue(ULONG command, ULONG value) {
  // Checked before the field is written, so a call on an unbound port leaves the block as it was.
  if (!Lib().io.bound()) return E_HANDLE;
  Lib().gpio.Value = value;
  return GpioSet(command);
}

LONG GpioRead(ULONG command) {
  return Lib().io.bound() ? GpioSetGet(command) : kUnboundStatus;
}

LONG GpioBit(ULONG command, LONG bit, ULONG value) {
  if (!Lib().io.bound()) return kUnboundStatus;
  // The pin number is not checked here: -1 travels as 0xFFFFFFFF and the driver judges it.
  Lib().gpio.Bit = static_cast<ULONG>(bit);
  Lib().gpio.Value = value;
  return GpioSetGet(command);
}

HRESULT GpioMask(ULONG command, ULONG mask) {
  if (!Lib().io.bound()) return E_HANDLE;
  Lib().gpio.Mask = mask;
  return GpioSet(command);
}

// The data area holds 64 dwords: a count or offset that reaches outside it is refused
// before anything is copied or sent, with the driver's own answer to such a range.
bool DataRangeValid(const ULONG* dwords, LONG count, LONG offset) {
  // The sum count + offset could overflow, so the offset is subtracted instead, after both are
  // known not to be negative. Count 60 at offset 5 is refused because 60 > 64 - 5 = 59; count 0 at
  // offset 64 passes, since 0 > 0 is false; count 0 at offset 65 fails, since 0 > -1.
  if (count < 0 || offset < 0 || count > kDataDwords - offset) return false;
  // A null buffer is acceptable only when there is nothing to copy.
  return count == 0 || dwords != nullptr;
}
constexpr LONG kRangeRefused = 1;

// Both callers test the binding first; this helper does not.
LONG GpioBits(ULONG command, LONG first_bit, LONG last_bit, ULONG value, LONG offset) {
  BOARDIO_GPIO_BLOCK& gpio = Lib().gpio;
  gpio.FirstBit = static_cast<ULONG>(first_bit);
  gpio.LastBit = static_cast<ULONG>(last_bit);
  // The bits to write travel in Mask, not in Value: 0xABCD for bits 4..19 of dword 2 goes out as
  // FirstBit 4, LastBit 19, Mask 0xABCD, Offset 2.
  gpio.Mask = value;
  gpio.Offset = static_cast<ULONG>(offset);
  return GpioSetGet(command);
}

// I2C (property 4). The driver answers a set in the block it was sent (the status word,
// and the byte of a hardware read); a get performs a byte read of its own and answers
// with that read's status and byte.
HRESULT I2cSet(ULONG command) {
  Library& lib = Lib();
  lib.i2c.Command = command;
  return lib.io.Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_I2C, &lib.i2c, sizeof lib.i2c);
}

HRESULT I2cGet() {
  Library& lib = Lib();
  return lib.io.Get(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_I2C, &lib.i2c, sizeof lib.i2c);
}

LONG I2cStatus() {
  return static_cast<LONG>(Lib().i2c.Status);
}

// Reads the status straight after the set, which works because PropertyPort::Set passes the block
// as property data and the driver writes its answer there.
LONG I2cSetStatus(ULONG command) {
  if (!Lib().io.bound()) return kUnboundStatus;
  I2cSet(command);
  return I2cStatus();
}

// The status returned is the one the get left, which replaces the set's.
LONG I2cSetGetStatus(ULONG command) {
  if (!Lib().io.bound()) return kUnboundStatus;
  I2cSet(command);
  I2cGet();
  return I2cStatus();
}

LONG I2cFrequency(ULONG command, ULONG frequency) {
  // I2cSetStatus checks the binding as well, but only after Frequency would have been overwritten.
  if (!Lib().io.bound()) return kUnboundStatus;
  Lib().i2c.Frequency = frequency;
  return I2cSetStatus(command);
}

// Registers (property 5) of either function.
ULONG RegisterRead(zun::portwise::PropertyPort& port, REFGUID set, BOARDIO_REGISTER_BLOCK& block, ULONG command,
                   USHORT offset) {
  // Port, property set and block must belong together: io goes with reg, tsio with ts_reg.
  if (!port.bound()) return kUnboundValue;
  block.Command = command;
  block.Offset = offset;
  // The set names the register and the get brings its content back in ReadValue, so a read costs
  // two requests where a write costs one.
  port.Set(set, KSPROPERTY_BOARDIO_REGISTER, &block, sizeof block);
  port.Get(set, KSPROPERTY_BOARDIO_REGISTER, &block, sizeof block);
  return block.ReadValue;
}

HRESULT RegisterWrite(zun::portwise::PropertyPort& port, REFGUID set, BOARDIO_REGISTER_BLOCK& block, ULONG command,
                      USHORT offset, ULONG value) {
  if (!port.bound()) return E_HANDLE;
  block.Command = command;
  block.Offset = offset;
  block.WriteValue = value;
  // The HRESULT reaches the caller, so a refused write shows: offset 0x102, which is not a whole
  // register, fails here.
  return port.Set(set, KSPROPERTY_BOARDIO_REGISTER, &block, sizeof block);
}

}  // namespace

extern "C" {

// Must return 1 before the GPIO, I2C and decoder exports can reach the driver; calling it again
// binds afresh.
int INIT_IO(void) {
  return Bind(Lib().io, kCaptureName, CLSID_VideoInputDeviceCategory);
}
// Independent of INIT_IO: this device is looked up in another category and bound to a port of its
// own.
int INIT_TSIO(void) {
  return Bind(Lib().tsio, kTsCaptureName, KSCATEGORY_CAPTURE);
}
// Drops the filter but not the blocks, whose fields survive into the next binding. A second call
// does nothing.
void FREE_IO(void) {
  Lib().io.Release();
}
void FREE_TSIO(void) {
  Lib().tsio.Release();
}

LONG GPIOISINITOK(void) {
  return GpioRead(boardio::kGpioReady);
}
HRESULT SETGPCLKMODE(ULONG value) {
  return GpioSetValue(boardio::kSetClockMode, value);
}
LONG GETGPCLKMODE(void) {
  return GpioRead(boardio::kGetClockMode);
}
HRESULT SETGPIOMODE(ULONG mode) {
  if (!Lib().io.bound()) return E_HANDLE;
  // The mode has its own field, so GpioSetValue, which fills Value, does not fit.
  Lib().gpio.Mode = mode;
  return GpioSet(boardio::kSetGpioMode);
}
LONG GETGPIOMODE(void) {
  return GpioRead(boardio::kGetGpioMode);
}
HRESULT SETGPWEC(ULONG value) {
  return GpioSetValue(boardio::kSetWriteEnable, value);
}
LONG GETGPWEC(void) {
  return GpioRead(boardio::kGetWriteEnable);
}
HRESULT SETGPINTI(ULONG value) {
  return GpioSetValue(boardio::kSetInterruptInvert, value);
}
LONG GETGPINTI(void) {
  return GpioRead(boardio::kGetInterruptInvert);
}
HRESULT SETGPINTC(ULONG value) {
  return GpioSetValue(boardio::kSetInterruptControl, value);
}
LONG GETGPINTC(void) {
  return GpioRead(boardio::kGetInterruptControl);
}

LONG SETGPOEBIT(LONG bit, ULONG value) {
  return GpioBit(boardio::kSetOutputEnableBit, bit, value);
}
HRESULT SETGPOE(ULONG mask) {
  return GpioMask(boardio::kSetOutputEnableMask, mask);
}
LONG GETGPOEBIT(LONG bit) {
  // GpioBit assigns Value in any case; handing it the current content leaves the field unchanged
  // by a read.
  return GpioBit(boardio::kGetOutputEnableBit, bit, Lib().gpio.Value);
}
LONG GETGPOE(void) {
  return GpioRead(boardio::kGetOutputEnableMask);
}
LONG SETGPIEBIT(LONG bit, ULONG value) {
  return GpioBit(boardio::kSetInputEnableBit, bit, value);
}
HRESULT SETGPIE(ULONG mask) {
  return GpioMask(boardio::kSetInputEnableMask, mask);
}
LONG GETGPIEBIT(LONG bit) {
  return GpioBit(boardio::kGetInputEnableBit, bit, Lib().gpio.Value);
}
LONG GETGPIE(void) {
  return GpioRead(boardio::kGetInputEnableMask);
}

LONG SETGPDATA(ULONG* dwords, LONG count, LONG offset) {
  if (!Lib().io.bound()) return kUnboundStatus;
  // The binding is tested first, so a bad range on an unbound port answers -1, not 1.
  if (!DataRangeValid(dwords, count, offset)) return kRangeRefused;
  BOARDIO_GPIO_BLOCK& gpio = Lib().gpio;
  // The dwords fill Data from its start whatever the offset, which only tells the driver where in
  // the window they go: three dwords at offset 61 occupy Data[0..2] and land in window dwords 61
  // to 63.
  std::copy_n(dwords, count, gpio.Data);
  gpio.Count = static_cast<ULONG>(count);
  gpio.Offset = static_cast<ULONG>(offset);
  const LONG status = GpioSetGet(boardio::kWriteData);
  // The caller's array is overwritten with what the block holds after the get, so it must be
  // writable and its old content is not preserved.
  std::copy_n(gpio.Data, count, dwords);
  return status;
}

LONG GETGPDATA(ULONG* dwords, LONG count, LONG offset) {
  if (!Lib().io.bound()) return kUnboundStatus;
  if (!DataRangeValid(dwords, count, offset)) return kRangeRefused;
  BOARDIO_GPIO_BLOCK& gpio = Lib().gpio;
  // A count of 0 is valid: the request is still sent and its status returned, but nothing is
  // copied.
  gpio.Count = static_cast<ULONG>(count);
  gpio.Offset = static_cast<ULONG>(offset);
  const LONG status = GpioSetGet(boardio::kReadData);
  std::copy_n(gpio.Data, count, dwords);
  return status;
}

LONG SETGPDATABITS(LONG first_bit, LONG last_bit, ULONG value, LONG offset) {
  // No local range check, since neither bits nor offset index the block here. The driver refuses
  // misfits, such as value 2 for the single bit 2..2, with status 1.
  if (!Lib().io.bound()) return kUnboundStatus;
  return GpioBits(boardio::kWriteDataBits, first_bit, last_bit, value, offset);
}

LONG GETGPDATABITS(LONG first_bit, LONG last_bit, ULONG* value, LONG offset) {
  if (!Lib().io.bound()) return kUnboundStatus;
  // Mask is passed back to itself because GpioBits always stores it, and a read has no value to
  // send.
  const LONG status = GpioBits(boardio::kReadDataBits, first_bit, last_bit, Lib().gpio.Mask, offset);
  // The bits arrive shifted down to bit 0: with 0x000ABCD0 in the data register, bits 4..19 give
  // 0xABCD. A null pointer asks for the status alone.
  if (value != nullptr) *value = Lib().gpio.BitsRead;
  return status;
}

int I2CISINITOK(void) {
  if (!Lib().io.bound()) return 0;
  // A failed set may leave an earlier call's Status of 0 in the block, which would pass for ready
  // without this test.
  if (FAILED(I2cSet(boardio::kI2cIsReady))) return 0;
  // Turns the driver's convention round: status 0 means ready, and the export answers 1.
  return I2cStatus() == 0 ? 1 : 0;
}
LONG I2CINITHWMODE(ULONG frequency) {
  return I2cFrequency(boardio::kI2cHardwareMode, frequency);
}
LONG I2CINITSWMODE(ULONG frequency) {
  return I2cFrequency(boardio::kI2cSoftwareMode, frequency);
}
HRESULT I2CSETFREQ(ULONG frequency) {
  if (!Lib().io.bound()) return E_HANDLE;
  Lib().i2c.Frequency = frequency;
  // Answers with the HRESULT of the request, unlike the two mode exports, which answer with the
  // block's status.
  return I2cSet(boardio::kI2cSetFrequency);
}
LONG I2CREADDIV(void) {
  return I2cSetGetStatus(boardio::kI2cReadDivider);
}

// The set reads the byte from `address` and answers with it; a get would read again, from
// the address of command 0x11000018.
LONG I2CHWREAD(BYTE address, BYTE* byte) {
  if (!Lib().io.bound()) return kUnboundStatus;
  // The address is the whole first byte on the bus, read bit included: an EEPROM written at 0xA0
  // is read at 0xA1.
  Lib().i2c.Address = address;
  const LONG status = I2cSetStatus(boardio::kI2cHwRead);
  // Stored whatever the status, so the caller has to check the status before using the byte.
  if (byte != nullptr) *byte = Lib().i2c.Data;
  return status;
}
LONG I2CHWWRITE2(BYTE address, BYTE byte) {
  if (!Lib().io.bound()) return kUnboundStatus;
  Lib().i2c.Address = address;
  Lib().i2c.Data = byte;
  return I2cSetStatus(boardio::kI2cHwWrite2);
}
LONG I2CHWWRITE3(BYTE address, BYTE byte1, BYTE byte2) {
  if (!Lib().io.bound()) return kUnboundStatus;
  Lib().i2c.Address = address;
  // The bytes follow the address on the bus in this order: 0xA0, 0x20, 0x77 stores 0x77 at word
  // 0x20 of the EEPROM.
  Lib().i2c.Data = byte1;
  Lib().i2c.Data2 = byte2;
  return I2cSetStatus(boardio::kI2cHwWrite3);
}

LONG I2CSWSTART(void) {
  return I2cSetStatus(boardio::kI2cSwStart);
}
LONG I2CSWSTOP(void) {
  return I2cSetStatus(boardio::kI2cSwStop);
}
LONG I2CSWREAD(BYTE* byte) {
  if (!Lib().io.bound()) return kUnboundStatus;
  // Only stored, not sent by a set: the get that follows carries the command and clocks the byte
  // off the bus itself.
  Lib().i2c.Command = boardio::kI2cSwRead;
  I2cGet();
  if (byte != nullptr) *byte = Lib().i2c.Data;
  return I2cStatus();
}
LONG I2CSWWRITE(BYTE byte) {
  if (!Lib().io.bound()) return kUnboundStatus;
  Lib().i2c.Data = byte;
  return I2cSetStatus(boardio::kI2cSwWrite);
}
LONG I2CSWSENDACK(void) {
  return I2cSetStatus(boardio::kI2cSwAck);
}
LONG I2CSWSENDNACK(void) {
  return I2cSetStatus(boardio::kI2cSwNack);
}
LONG I2CSWSETSCL(ULONG level) {
  if (!Lib().io.bound()) return kUnboundStatus;
  Lib().i2c.Scl = level;
  return I2cSetStatus(boardio::kI2cSwSetScl);
}
LONG I2CSWREADSCL(void) {
  return I2cSetGetStatus(boardio::kI2cSwReadScl);
}
LONG I2CSWSETSDA(ULONG level) {
  if (!Lib().io.bound()) return kUnboundStatus;
  Lib().i2c.Sda = level;
  return I2cSetStatus(boardio::kI2cSwSetSda);
}
LONG I2CSWREADSDA(void) {
  return I2cSetGetStatus(boardio::kI2cSwReadSda);
}
// The set answers with the last error; a get would replace it with a byte read's status
// (and clock a byte off the bus).
LONG I2CGETLASTERROR(void) {
  return I2cSetStatus(boardio::kI2cLastError);
}

ULONG READDECODER(USHORT offset) {
  return RegisterRead(Lib().io, KSPROPSETID_BoardIo, Lib().reg, boardio::kReadRegister, offset);
}
HRESULT WRITEDECODER(USHORT offset, ULONG value) {
  return RegisterWrite(Lib().io, KSPROPSETID_BoardIo, Lib().reg, boardio::kWriteRegister, offset, value);
}
ULONG READ878AUDIO(USHORT offset) {
  // Needs INIT_TSIO, not INIT_IO, and goes out under the transport stream function's property set.
  return RegisterRead(Lib().tsio, KSPROPSETID_TsBoardIo, Lib().ts_reg, boardio::kTsReadRegister, offset);
}
HRESULT WRITE878AUDIO(USHORT offset, ULONG value) {
  return RegisterWrite(Lib().tsio, KSPROPSETID_TsBoardIo, Lib().ts_reg, boardio::kTsWriteRegister, offset, value);
}

}  // extern "C"
