// The debug output of drivers. Lines go to the current sink: standard error by default,
// or a test's ScopedDebugCapture.
#pragma once

#include <mutex>
#include <string>

#include "kernel/ntdef.h"

ULONG DbgPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define KdPrint(arguments) DbgPrint arguments

namespace zun::kernel {

// Collects the debug output while it lives (captures nest; the innermost collects).
class ScopedDebugCapture {
 public:
  ScopedDebugCapture();
  ~ScopedDebugCapture();
  ScopedDebugCapture(const ScopedDebugCapture&) = delete;
  ScopedDebugCapture& operator=(const ScopedDebugCapture&) = delete;

  std::string Text() const;
  void Append(const std::string& text);

 private:
  mutable std::mutex mutex_;
  std::string text_;
  ScopedDebugCapture* previous_;
};

}  // namespace zun::kernel
