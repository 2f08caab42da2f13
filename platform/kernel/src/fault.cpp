/*
 * Sends a kernel fault to the innermost live recorder, or prints it and aborts the process when
 * there is none. Recorders nest through previous_ and must be destroyed in reverse order of
 * construction. With a recorder in place ReportFault returns, so its callers must be able to go on
 * after the fault.
 */
#include "kernel/fault.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace zun::kernel {
namespace {

std::mutex& RecorderMutex() {
  static std::mutex mutex;
  return mutex;
}

ScopedFaultRecorder*& CurrentRecorder() {
  static ScopedFaultRecorder* recorder = nullptr;
  return recorder;
}

const char* KindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kIrqlTooHigh:
      return "IRQL too high";
    case FaultKind::kIrqlNotLess:
      return "IRQL not less or equal";
    case FaultKind::kSpinLockReacquired:
      return "spin lock already held";
    case FaultKind::kSpinLockNotHeld:
      return "spin lock not held";
    case FaultKind::kPoolBadFree:
      return "bad pool free";
    case FaultKind::kPoolLeak:
      return "pool leak";
    case FaultKind::kBadHandle:
      return "bad handle";
    case FaultKind::kRequestCompletion:
      return "request completion";
  }
  return "fault";
}

}  // namespace

void ReportFault(FaultKind kind, std::string text) {
  {
    // Held across Add, which takes the recorder's own mutex second, so the recorder cannot be
    // destroyed halfway through.
    std::lock_guard lock(RecorderMutex());
    if (ScopedFaultRecorder* recorder = CurrentRecorder()) {
      recorder->Add(Fault{kind, std::move(text)});
      return;
    }
  }
  std::fprintf(stderr, "kernel fault: %s: %s\n", KindName(kind), text.c_str());
  std::abort();
}

ScopedFaultRecorder::ScopedFaultRecorder() {
  std::lock_guard lock(RecorderMutex());
  previous_ = CurrentRecorder();
  CurrentRecorder() = this;
}

ScopedFaultRecorder::~ScopedFaultRecorder() {
  std::lock_guard lock(RecorderMutex());
  CurrentRecorder() = previous_;
}

std::vector<Fault> ScopedFaultRecorder::Faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

// Sees just the faults given to this recorder; those reported while a nested one was live stay
// with the nested one.
bool ScopedFaultRecorder::Caught(FaultKind kind) const {
  std::lock_guard lock(mutex_);
  for (const Fault& fault : faults_) {
    if (fault.kind == kind) return true;
  }
  return false;
}

void ScopedFaultRecorder::Add(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

}  // namespace zun::kernel
