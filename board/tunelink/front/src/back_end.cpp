/*
 * Binds a tuning library at run time and forwards calls to it through a table of function
 * pointers. Load stores the table only when every export was found, so a non-null module_ implies
 * a complete table and the forwarding methods need no check beyond loaded(). Nothing here locks:
 * exports.cpp holds its mutex around loading, unloading and each forwarded call.
 */
#include "back_end.h"

#include "win/module.h"

namespace zun::tunelink {
namespace {

// Function is deduced from the table field and the cast is unchecked, so a name paired with the
// wrong field can compile and then be called with the wrong signature.
template <class Function>
bool Resolve(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(GetProcAddress(module, name));
  return *function != nullptr;
}

}  // namespace

bool BackEnd::Load(const char* file_name) {
  // Runs before the new library is tried, so a failed Load leaves no back end at all, not the
  // previous one.
  Unload();
  HMODULE module = LoadLibrary(file_name);
  if (module == nullptr) return false;
  // Filled locally, so the members stay cleared if a later export is missing.
  Exports e{};
  const bool complete = Resolve(module, "DVBT_INIT_IO", &e.init_io) && Resolve(module, "DVBT_FREE_IO", &e.free_io) &&
                        Resolve(module, "DVBT_ResetTuner", &e.reset_tuner) &&
                        Resolve(module, "DVBT_SetChannelParams", &e.set_channel_params) &&
                        Resolve(module, "DVBT_SetTuningValue", &e.set_tuning_value) &&
                        Resolve(module, "DVBT_GetChannelParams", &e.get_channel_params) &&
                        Resolve(module, "DVBT_AcquisitionTask", &e.acquisition_task) &&
                        Resolve(module, "DVBT_SetOfdmParams", &e.set_ofdm_params) &&
                        Resolve(module, "DVBT_GetOfdmParams", &e.get_ofdm_params) &&
                        Resolve(module, "DVBT_GetLastLockFrequency", &e.get_last_lock_frequency) &&
                        Resolve(module, "DVBT_GetSN", &e.get_sn) && Resolve(module, "DVBT_GetBer", &e.get_ber);
  if (!complete) {
    FreeLibrary(module);
    return false;
  }
  module_ = module;
  exports_ = e;
  return true;
}

// Clearing module_ makes a second call do nothing and the forwarding methods return 0.
// DVBT_FREE_IO is not called here, so the caller has to free the card first.
void BackEnd::Unload() {
  if (module_ != nullptr) FreeLibrary(module_);
  module_ = nullptr;
  exports_ = {};
}

int BackEnd::InitIo() const {
  return loaded() ? exports_.init_io() : 0;
}
int BackEnd::FreeIo() const {
  return loaded() ? exports_.free_io() : 0;
}
int BackEnd::ResetTuner() const {
  return loaded() ? exports_.reset_tuner() : 0;
}
int BackEnd::SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion) const {
  return loaded() ? exports_.set_channel_params(sampling_offset, if_offset, bandwidth_code, inversion) : 0;
}
int BackEnd::SetTuningValue(ULONG frequency_khz) const {
  return loaded() ? exports_.set_tuning_value(frequency_khz) : 0;
}
int BackEnd::GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth,
                              LONG* inversion_or_lock) const {
  return loaded() ? exports_.get_channel_params(sampling_offset, if_offset, bandwidth, inversion_or_lock) : 0;
}
int BackEnd::AcquisitionTask() const {
  return loaded() ? exports_.acquisition_task() : 0;
}
int BackEnd::SetOfdmParams(LONG mode, LONG unused, LONG constellation, LONG hierarchy, LONG priority,
                           LONG code_rate) const {
  return loaded() ? exports_.set_ofdm_params(mode, unused, constellation, hierarchy, priority, code_rate) : 0;
}
int BackEnd::GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority,
                           LONG* code_rate) const {
  return loaded() ? exports_.get_ofdm_params(mode, guard, constellation, hierarchy, priority, code_rate) : 0;
}
// The fallback 0 is a value in kHz here, not the failure code of the other calls.
ULONG BackEnd::GetLastLockFrequency() const {
  return loaded() ? exports_.get_last_lock_frequency() : 0;
}
// Pointers are passed on unchecked. With nothing loaded the caller's variables keep their old
// values, so the result must be tested before they are read.
int BackEnd::GetSN(SHORT* signal, SHORT* second) const {
  return loaded() ? exports_.get_sn(signal, second) : 0;
}
int BackEnd::GetBer(ULONG* first, ULONG* second, ULONG* third) const {
  return loaded() ? exports_.get_ber(first, second, third) : 0;
}

}  // namespace zun::tunelink
