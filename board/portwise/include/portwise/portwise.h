// Portwise: one plain C export per board-I/O command.
//
// INIT_IO binds the capture filter "Quillorex Capture" (INIT_TSIO the transport-stream
// capture filter "Quillorex Transport Stream Capture") found by its exact friendly name
// through the system device enumerator; COM must be initialised on the calling thread.
// Every other export fills the library's block of its property, sends it through the
// filter's IKsPropertySet (a set, then a get where the command has an answer) and
// returns the set's HRESULT, the status field of the block as the last get left it, or
// the value read, as each export says. A block keeps the values of earlier calls in the
// fields a later call does not set.
//
// Calls are valid between a successful INIT_IO (INIT_TSIO for the audio exports) and the
// matching free; before it or after it the exports send nothing and return E_HANDLE
// (the HRESULT exports), 0 (I2CISINITOK) or -1, all bits set (every other export), as a
// read of an absent device gives.
// The library has no lock and is meant for one thread.
#pragma once

#include "win/types.h"

#if defined(PORTWISE_BUILD)
#define PORTWISE_API __attribute__((visibility("default")))
#else
#define PORTWISE_API
#endif

extern "C" {

// Binding. 1 when bound, 0 when no device has the exact name or it lacks IKsPropertySet.
PORTWISE_API int INIT_IO(void);
PORTWISE_API int INIT_TSIO(void);
PORTWISE_API void FREE_IO(void);
PORTWISE_API void FREE_TSIO(void);

// GPIO (property 2). The SET* exports of commands 1..5, 7 and 9 return the set's HRESULT;
// the others return the status field after the get.
PORTWISE_API LONG GPIOISINITOK(void);
PORTWISE_API HRESULT SETGPCLKMODE(ULONG value);
PORTWISE_API LONG GETGPCLKMODE(void);
PORTWISE_API HRESULT SETGPIOMODE(ULONG mode);
PORTWISE_API LONG GETGPIOMODE(void);
PORTWISE_API HRESULT SETGPWEC(ULONG value);
PORTWISE_API LONG GETGPWEC(void);
PORTWISE_API HRESULT SETGPINTI(ULONG value);
PORTWISE_API LONG GETGPINTI(void);
PORTWISE_API HRESULT SETGPINTC(ULONG value);
PORTWISE_API LONG GETGPINTC(void);
// 0, or 1 when the bit is outside 0..23.
PORTWISE_API LONG SETGPOEBIT(LONG bit, ULONG value);
PORTWISE_API HRESULT SETGPOE(ULONG mask);
// The bit's level, or -1 when the bit is outside 0..23.
PORTWISE_API LONG GETGPOEBIT(LONG bit);
PORTWISE_API LONG GETGPOE(void);
PORTWISE_API LONG SETGPIEBIT(LONG bit, ULONG value);
PORTWISE_API HRESULT SETGPIE(ULONG mask);
PORTWISE_API LONG GETGPIEBIT(LONG bit);
PORTWISE_API LONG GETGPIE(void);
// `count` dwords of `dwords` go to the GPIO data window from dword `offset`; the block's
// data comes back into `dwords` afterwards. 0, or 1 (nothing sent, nothing copied) unless
// 0 <= count, 0 <= offset and count + offset <= 64.
PORTWISE_API LONG SETGPDATA(ULONG* dwords, LONG count, LONG offset);
// `count` dwords of the GPIO data window from dword `offset` into `dwords`; 0, or 1 with
// nothing copied under the conditions of SETGPDATA.
PORTWISE_API LONG GETGPDATA(ULONG* dwords, LONG count, LONG offset);
// Bits first..last of the data dword at `offset` (0..63); 0, or 1 when a bit is outside
// 0..23, last < first, the offset is outside 0..63 or the value does not fit.
PORTWISE_API LONG SETGPDATABITS(LONG first_bit, LONG last_bit, ULONG value, LONG offset);
// The bits-read field of the answer goes through `value` (when not null).
PORTWISE_API LONG GETGPDATABITS(LONG first_bit, LONG last_bit, ULONG* value, LONG offset);

// I2C (property 4). The driver does not answer an I2C set in the caller's block, so the
// status of a set-only export is the one the last get left there.
PORTWISE_API int I2CISINITOK(void);  // 1 when the status is 0
PORTWISE_API LONG I2CINITHWMODE(ULONG frequency);
PORTWISE_API LONG I2CINITSWMODE(ULONG frequency);
PORTWISE_API HRESULT I2CSETFREQ(ULONG frequency);
PORTWISE_API LONG I2CREADDIV(void);
PORTWISE_API LONG I2CHWREAD(BYTE address, BYTE* byte);
PORTWISE_API LONG I2CHWWRITE2(BYTE address, BYTE byte);
PORTWISE_API LONG I2CHWWRITE3(BYTE address, BYTE byte1, BYTE byte2);
PORTWISE_API LONG I2CSWSTART(void);
PORTWISE_API LONG I2CSWSTOP(void);
// A get request only: the driver clocks one byte in and answers with it.
PORTWISE_API LONG I2CSWREAD(BYTE* byte);
PORTWISE_API LONG I2CSWWRITE(BYTE byte);
PORTWISE_API LONG I2CSWSENDACK(void);
PORTWISE_API LONG I2CSWSENDNACK(void);
PORTWISE_API LONG I2CSWSETSCL(ULONG level);
PORTWISE_API LONG I2CSWREADSCL(void);
PORTWISE_API LONG I2CSWSETSDA(ULONG level);
PORTWISE_API LONG I2CSWREADSDA(void);
PORTWISE_API LONG I2CGETLASTERROR(void);

// Chip registers (property 5) of the video function, and of the transport-stream function
// through KSPROPSETID_TsBoardIo and the filter of INIT_TSIO.
PORTWISE_API ULONG READDECODER(USHORT offset);
PORTWISE_API HRESULT WRITEDECODER(USHORT offset, ULONG value);
PORTWISE_API ULONG READ878AUDIO(USHORT offset);
PORTWISE_API HRESULT WRITE878AUDIO(USHORT offset, ULONG value);

}  // extern "C"
