// The back end of one card type, loaded as a shared library, with its twelve tuning
// exports resolved; each call goes to it with its arguments and returns its result.
#pragma once

#include "tunelink/tunelink.h"

namespace zun::tunelink {

class BackEnd {
 public:
  BackEnd() = default;
  ~BackEnd() { Unload(); }
  BackEnd(const BackEnd&) = delete;
  BackEnd& operator=(const BackEnd&) = delete;

  // Loads the library (LoadLibrary semantics: a bare name is looked for beside the
  // program first) and resolves all twelve exports; false, with nothing kept, when the
  // library is missing or lacks one of them.
  bool Load(const char* file_name);
  void Unload();
  bool loaded() const { return module_ != nullptr; }

  // The twelve tuning calls; 0 (outputs untouched) while nothing is loaded.
  int InitIo() const;
  int FreeIo() const;
  int ResetTuner() const;
  int SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion) const;
  int SetTuningValue(ULONG frequency_khz) const;
  int GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth, LONG* inversion_or_lock) const;
  int AcquisitionTask() const;
  int SetOfdmParams(LONG mode, LONG unused, LONG constellation, LONG hierarchy, LONG priority, LONG code_rate) const;
  int GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority,
                    LONG* code_rate) const;
  ULONG GetLastLockFrequency() const;
  int GetSN(SHORT* signal, SHORT* second) const;
  int GetBer(ULONG* first, ULONG* second, ULONG* third) const;

 private:
  struct Exports {
    decltype(&DVBT_INIT_IO) init_io;
    decltype(&DVBT_FREE_IO) free_io;
    decltype(&DVBT_ResetTuner) reset_tuner;
    decltype(&DVBT_SetChannelParams) set_channel_params;
    decltype(&DVBT_SetTuningValue) set_tuning_value;
    decltype(&DVBT_GetChannelParams) get_channel_params;
    decltype(&DVBT_AcquisitionTask) acquisition_task;
    decltype(&DVBT_SetOfdmParams) set_ofdm_params;
    decltype(&DVBT_GetOfdmParams) get_ofdm_params;
    decltype(&DVBT_GetLastLockFrequency) get_last_lock_frequency;
    decltype(&DVBT_GetSN) get_sn;
    decltype(&DVBT_GetBer) get_ber;
  };

  HMODULE module_ = nullptr;
  Exports exports_{};
};

}  // namespace zun::tunelink
