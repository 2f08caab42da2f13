// The Tunelink interface: the plain C exports through which the TV program drives the
// tuner and demodulator.
//
// The front part (libTunelink) adds DVBT_InitialTunelink, DVBT_GetCardType and
// DVBT_FreeLibrary, finds the card type and passes the twelve tuning exports to the back
// end of that type, loaded with LoadLibrary, returning its results unchanged. Each back
// end (libTunelinkType1, libTunelinkType2) exports exactly those twelve with these
// signatures. Exports return 1 for success and 0 for failure unless said otherwise; an
// output pointer may be null where the back end says so.
#pragma once

#include "win/types.h"

#define TUNELINK_API extern "C" __attribute__((visibility("default")))

// Bandwidth codes of DVBT_SetChannelParams and DVBT_GetChannelParams (card type 1).
inline constexpr LONG TUNELINK_BANDWIDTH_8MHZ = 0;
inline constexpr LONG TUNELINK_BANDWIDTH_7MHZ = 1;
inline constexpr LONG TUNELINK_BANDWIDTH_6MHZ = 2;
// The inversion argument that leaves the choice to the tuner.
inline constexpr LONG TUNELINK_INVERSION_AUTOMATIC = 9;

// Card types of DVBT_GetCardType.
inline constexpr int TUNELINK_NO_CARD = 0;
inline constexpr int TUNELINK_CARD_TYPE1 = 1;
inline constexpr int TUNELINK_CARD_TYPE2 = 2;

// The front part's own exports.
TUNELINK_API int DVBT_InitialTunelink(void);
TUNELINK_API int DVBT_GetCardType(void);  // 0 no card, 1 or 2
TUNELINK_API int DVBT_FreeLibrary(int stage);

// The twelve tuning exports of the back ends.
TUNELINK_API int DVBT_INIT_IO(void);
TUNELINK_API int DVBT_FREE_IO(void);
TUNELINK_API int DVBT_ResetTuner(void);
TUNELINK_API int DVBT_SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion);
TUNELINK_API int DVBT_SetTuningValue(ULONG frequency_khz);
TUNELINK_API int DVBT_GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth,
                                       LONG* inversion_or_lock);
TUNELINK_API int DVBT_AcquisitionTask(void);
TUNELINK_API int DVBT_SetOfdmParams(LONG mode, LONG unused, LONG constellation, LONG hierarchy, LONG priority,
                                    LONG code_rate);
TUNELINK_API int DVBT_GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority,
                                    LONG* code_rate);
TUNELINK_API ULONG DVBT_GetLastLockFrequency(void);  // kHz
TUNELINK_API int DVBT_GetSN(SHORT* signal, SHORT* second);
TUNELINK_API int DVBT_GetBer(ULONG* first, ULONG* second, ULONG* third);

namespace zun::tunelink {

// The back-end library of each card type, loaded by bare name from the program's folder.
inline constexpr const char* kBackEndType1 = "libTunelinkType1.so";
inline constexpr const char* kBackEndType2 = "libTunelinkType2.so";

// The setting that forces a card type instead of probing the card's I2C bus: DWORD value
// "CardType" (1 or 2; 0 or absent: probe) under HKEY_LOCAL_MACHINE "Software\Quillorex\Tunelink".
inline constexpr const char* kSettingsKey = "Software\\Quillorex\\Tunelink";
inline constexpr const char* kCardTypeValue = "CardType";

// The demodulator of each card type on the I2C bus (8-bit write addresses).
inline constexpr BYTE kType1DemodulatorAddress = 0xE0;
inline constexpr BYTE kType2DemodulatorAddress = 0x1E;

}  // namespace zun::tunelink
