/*
 * Forwards each operation of the tuner port to the matching DVBT_ function of the tunelink library
 * and hands its result back unchanged. The methods add no checks and no locking, so the order of
 * calls, such as setting the channel parameters before the tuning value, is the caller's duty.
 */
#include "tvcore/tuner_port.h"

#include "tunelink/tunelink.h"

namespace zun::tvcore {

int TunelinkPort::ResetTuner() {
  return DVBT_ResetTuner();
}

int TunelinkPort::SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion) {
  return DVBT_SetChannelParams(sampling_offset, if_offset, bandwidth_code, inversion);
}

int TunelinkPort::SetTuningValue(ULONG frequency_khz) {
  return DVBT_SetTuningValue(frequency_khz);
}

// CTuneThread reads the fourth output as its permission to poll: 1 lets it start.
int TunelinkPort::GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth, LONG* lock_or_inversion) {
  return DVBT_GetChannelParams(sampling_offset, if_offset, bandwidth, lock_or_inversion);
}

int TunelinkPort::AcquisitionTask() {
  return DVBT_AcquisitionTask();
}

ULONG TunelinkPort::GetLastLockFrequency() {
  return DVBT_GetLastLockFrequency();
}

int TunelinkPort::GetSN(SHORT* signal, SHORT* second) {
  return DVBT_GetSN(signal, second);
}

int TunelinkPort::GetBer(ULONG* first, ULONG* second, ULONG* third) {
  return DVBT_GetBer(first, second, third);
}

int TunelinkPort::GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority,
                                LONG* code_rate) {
  return DVBT_GetOfdmParams(mode, guard, constellation, hierarchy, priority, code_rate);
}

}  // namespace zun::tvcore
