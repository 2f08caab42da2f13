// A program as a user starts it, for the tests: it finds the card through the device
// enumerator only (no registration of its own), as the tray program and the TV program do.
//   devicehost_card_user <frequency_khz>
// Prints what each library reports, one line each, and exits 0 when every step worked:
//   portwise init_io=<0|1>
//   zundtv hwinit=<0|1> eeprom=<0|1>
//   tunelink initial=<0|1> type=<n> init_io=<0|1> lock=<0|1> if_offset=<kHz> frequency=<kHz>
#include <cstdio>
#include <cstdlib>

#include "portwise/portwise.h"
#include "tunelink/tune_and_lock.h"
#include "tunelink/tunelink.h"
#include "zundtv/zundtv.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto frequency_khz = static_cast<ULONG>(std::strtoul(argv[1], nullptr, 10));

  const int init_io = INIT_IO();
  std::printf("portwise init_io=%d\n", init_io);
  FREE_IO();

  const int hwinit = ZUNDVB_HWInit();
  const int eeprom = hwinit == 1 ? ZUNDVB_IsEEPROMExist() : 0;
  std::printf("zundtv hwinit=%d eeprom=%d\n", hwinit, eeprom);
  ZUNDVB_Free();

  const int initial = DVBT_InitialTunelink();
  const int type = DVBT_GetCardType();
  const int tunelink_init = DVBT_INIT_IO();
  int locked = 0;
  SHORT sampling_offset = 0, if_offset = 0;
  LONG bandwidth = 0, inversion = 9;
  if (tunelink_init == 1) {
    locked = zun::tunelink::TuneAndWaitForLock(frequency_khz) ? 1 : 0;
    DVBT_GetChannelParams(&sampling_offset, &if_offset, &bandwidth, &inversion);
  }
  std::printf("tunelink initial=%d type=%d init_io=%d lock=%d if_offset=%d frequency=%lu\n", initial, type,
              tunelink_init, locked, if_offset, static_cast<unsigned long>(DVBT_GetLastLockFrequency()));
  if (tunelink_init == 1) DVBT_FREE_IO();
  DVBT_FreeLibrary(0);
  DVBT_FreeLibrary(1);
  return init_io == 1 && hwinit == 1 && eeprom == 1 && initial == 1 && tunelink_init == 1 && locked == 1 ? 0 : 1;
}
