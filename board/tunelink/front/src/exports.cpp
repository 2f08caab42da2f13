// The front part's exports: the card type found once at start-up, the back end of that
// type loaded, and every tuning call passed to it unchanged.
//
// The calls reach the card in I2C transactions of many requests on one bus, and the
// TV program makes them from two threads: the tuning thread tunes and polls while the
// window's thread reads the signal every 3 s. The front part lets one call at a time
// through, so a reading never breaks into a tune's transaction (the devices on the bus
// would see neither's bytes whole). The lock is recursive: a call that shows a message box
// (a failed start-up) pumps messages, and a reading asked from such a message runs on.
#include <mutex>

#include "back_end.h"
#include "card_detection.h"
#include "tunelink/tunelink.h"
#include "win/export_boundary.h"

namespace {

struct Front {
  int card_type = TUNELINK_NO_CARD;
  zun::tunelink::BackEnd back_end;
  // Held for each call into the back end, and while it is loaded or unloaded.
  std::recursive_mutex calls;
};

Front& TheFront() {
  static Front front;
  return front;
}

// The back end for one call, which holds the front part's lock meanwhile.
class Call {
 public:
  Call() : lock_(TheFront().calls) {}
  zun::tunelink::BackEnd* operator->() { return &TheFront().back_end; }

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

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
    std::lock_guard lock(front.calls);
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
  Call()->Unload();
  return 1;
}

int DVBT_INIT_IO(void) {
  return Call()->InitIo();
}
int DVBT_FREE_IO(void) {
  return Call()->FreeIo();
}
int DVBT_ResetTuner(void) {
  return Call()->ResetTuner();
}
int DVBT_SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion) {
  return Call()->SetChannelParams(sampling_offset, if_offset, bandwidth_code, inversion);
}
int DVBT_SetTuningValue(ULONG frequency_khz) {
  return Call()->SetTuningValue(frequency_khz);
}
int DVBT_GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth, LONG* inversion_or_lock) {
  return Call()->GetChannelParams(sampling_offset, if_offset, bandwidth, inversion_or_lock);
}
int DVBT_AcquisitionTask(void) {
  return Call()->AcquisitionTask();
}
int DVBT_SetOfdmParams(LONG mode, LONG unused, LONG constellation, LONG hierarchy, LONG priority, LONG code_rate) {
  return Call()->SetOfdmParams(mode, unused, constellation, hierarchy, priority, code_rate);
}
int DVBT_GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority, LONG* code_rate) {
  return Call()->GetOfdmParams(mode, guard, constellation, hierarchy, priority, code_rate);
}
ULONG DVBT_GetLastLockFrequency(void) {
  return Call()->GetLastLockFrequency();
}
int DVBT_GetSN(SHORT* signal, SHORT* second) {
  return Call()->GetSN(signal, second);
}
int DVBT_GetBer(ULONG* first, ULONG* second, ULONG* third) {
  return Call()->GetBer(first, second, third);
}
