// The Tunelink calls a tune makes, behind one interface.
//
// The TV program drives the card through the Tunelink exports (TunelinkPort); tests wrap
// that port to watch the calls on the way to the simulated card, or script the answers.
#pragma once

#include "win/types.h"

namespace zun::tvcore {

class TunerPort {
 public:
  virtual ~TunerPort() = default;
  virtual int ResetTuner() = 0;
  virtual int SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion) = 0;
  virtual int SetTuningValue(ULONG frequency_khz) = 0;
  virtual int GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth, LONG* lock_or_inversion) = 0;
  virtual int AcquisitionTask() = 0;
  virtual ULONG GetLastLockFrequency() = 0;
  virtual int GetSN(SHORT* signal, SHORT* second) = 0;
  virtual int GetBer(ULONG* first, ULONG* second, ULONG* third) = 0;
  virtual int GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority,
                            LONG* code_rate) = 0;
};

// The card through the Tunelink front part's exports.
class TunelinkPort final : public TunerPort {
 public:
  int ResetTuner() override;
  int SetChannelParams(LONG sampling_offset, LONG if_offset, LONG bandwidth_code, LONG inversion) override;
  int SetTuningValue(ULONG frequency_khz) override;
  int GetChannelParams(SHORT* sampling_offset, SHORT* if_offset, LONG* bandwidth, LONG* lock_or_inversion) override;
  int AcquisitionTask() override;
  ULONG GetLastLockFrequency() override;
  int GetSN(SHORT* signal, SHORT* second) override;
  int GetBer(ULONG* first, ULONG* second, ULONG* third) override;
  int GetOfdmParams(LONG* mode, LONG* guard, LONG* constellation, LONG* hierarchy, LONG* priority,
                    LONG* code_rate) override;
};

}  // namespace zun::tvcore
