// Faults the kernel substitute catches in a driver: what a checked kernel or a driver
// verifier would stop the machine for (a wait at DISPATCH_LEVEL, a spin lock taken twice,
// a pool block freed with the wrong tag). By default a fault is printed and the process
// aborts, like a bug check; a test records them with ScopedFaultRecorder instead, and the
// faulting call then refuses to do the harmful part of its work and returns.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zun::kernel {

enum class FaultKind {
  kIrqlTooHigh,         // a call made above the IRQL it allows (waits, paged pool, registry)
  kIrqlNotLess,         // raising to a lower IRQL or lowering to a higher one
  kSpinLockReacquired,  // a spin lock taken again by the processor that holds it
  kSpinLockNotHeld,     // a spin lock released that is not held by the caller
  kPoolBadFree,         // freeing a block that is not a live pool block, or with another tag
  kPoolLeak,            // blocks still allocated when a leak check is made
  kBadHandle,           // a handle that is not open
  kRequestCompletion,   // a request block completed twice, or one that was never sent
};

struct Fault {
  FaultKind kind;
  std::string text;
};

// Reports a fault to the current recorder, or prints it and aborts when none is active.
void ReportFault(FaultKind kind, std::string text);

// Collects the faults reported while it lives (recorders nest; the innermost collects).
class ScopedFaultRecorder {
 public:
  ScopedFaultRecorder();
  ~ScopedFaultRecorder();
  ScopedFaultRecorder(const ScopedFaultRecorder&) = delete;
  ScopedFaultRecorder& operator=(const ScopedFaultRecorder&) = delete;

  std::vector<Fault> Faults() const;
  bool Caught(FaultKind kind) const;

 private:
  friend void ReportFault(FaultKind kind, std::string text);
  void Add(Fault fault);

  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  ScopedFaultRecorder* previous_;
};

}  // namespace zun::kernel
