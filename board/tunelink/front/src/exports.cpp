// The front part's exports: the card type found once at start-up, the back end of that
// type loaded, and every tuning call passed to it unchanged.
#include "back_end.h"
#include "card_detection.h"
#include "tunelink/tunelink.h"
#include "win/export_boundary.h"

namespace {

struct Front {
  int card_type = TUNELINK_NO_CARD;
  zun::tunelink::BackEnd back_end;
};

Front& TheFront() {
  static Front front;
  return front;
}

const char* BackEndFile(int card_type) {
  switch (card_type) {
    case TUNELINK_CARD_TYPE1:
      return zun::tunelink::kBackEndType1;
    case TUNELINK_CARD_TYPE2:
      return zun::tunelink::kBackEndType2;
    default:
      return nullptr;
  }
}

}  // namespace

// Finds the card type and loads its back end; 1 when a back end is ready.
int DVBT_InitialTunelink(void) {
  return zun::win::AtExportBoundary(0, [] {
    Front& front = TheFront();
    if (front.back_end.loaded()) return 1;
    front.card_type = zun::tunelink::DetectCardType();
    const char* file = BackEndFile(front.card_type);
    return file != nullptr && front.back_end.Load(file) ? 1 : 0;
  });
}

int DVBT_GetCardType(void) {
  return TheFront().card_type;
}

// Unloads the back end; the TV program calls it twice (0, then 1) and the second call
// finds nothing left to do.
int DVBT_FreeLibrary(int) {
  TheFront().back_end.Unload();
  return 1;
}

int DVBT_INIT_IO(void) {
  return TheFront().back_end.InitIo();
}
int DVBT_FREE_IO(void) {
  return TheFront().back_end.FreeIo();
}
int DVBT_ResetTuner(void) {
  return TheFront().back_end.ResetTuner();
}
int DVBT_SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion) {
  return TheFront().back_end.SetChannelParams(sampling_offset, if_offset, bandwidth_code, inversion);
}
int DVBT_SetTuningValue(ULONG frequency_khz) {
  return TheFront().back_end.SetTuningValue(frequency_khz);
}
int DVBT_GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth, LONG* inversion_or_lock) {
  return TheFront().back_end.GetChannelParams(sampling_offset, if_offset, bandwidth, inversion_or_lock);
}
int DVBT_AcquisitionTask(void) {
  return TheFront().back_end.AcquisitionTask();
}
int DVBT_SetOfdmParams(LONG mode, LONG unused, LONG constellation, LONG hierarchy, LONG priority, LONG code_rate) {
  return TheFront().back_end.SetOfdmParams(mode, unused, constellation, hierarchy, priority, code_rate);
}
int DVBT_GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority, LONG* code_rate) {
  return TheFront().back_end.GetOfdmParams(mode, guard, constellation, hierarchy, priority, code_rate);
}
ULONG DVBT_GetLastLockFrequency(void) {
  return TheFront().back_end.GetLastLockFrequency();
}
int DVBT_GetSN(SHORT* signal, SHORT* second) {
  return TheFront().back_end.GetSN(signal, second);
}
int DVBT_GetBer(ULONG* first, ULONG* second, ULONG* third) {
  return TheFront().back_end.GetBer(first, second, third);
}
