/*
 * Formats kernel debug output and hands it to the innermost live capture, or to stderr when there
 * is none. Captures nest through previous_, so they must be destroyed in reverse order of
 * construction. The current capture is process-wide, so it also receives what other threads print.
 */
#include "kernel/debug.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace zun::kernel {
namespace {

std::mutex& CaptureMutex() {
  static std::mutex mutex;
  return mutex;
}

ScopedDebugCapture*& CurrentCapture() {
  static ScopedDebugCapture* capture = nullptr;
  return capture;
}

}  // namespace

ScopedDebugCapture::ScopedDebugCapture() {
  std::lock_guard lock(CaptureMutex());
  previous_ = CurrentCapture();
  CurrentCapture() = this;
}

ScopedDebugCapture::~ScopedDebugCapture() {
  std::lock_guard lock(CaptureMutex());
  CurrentCapture() = previous_;
}

std::string ScopedDebugCapture::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void ScopedDebugCapture::Append(const std::string& text) {
  std::lock_guard lock(mutex_);
  text_ += text;
}

}  // namespace zun::kernel

ULONG DbgPrint(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  // Formatting uses up an argument list, so the length is measured on a copy and the original is
  // kept for the second pass.
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);

  // Held through Append, so the capture cannot be destroyed while text is being added to it.
  std::lock_guard lock(zun::kernel::CaptureMutex());
  if (zun::kernel::ScopedDebugCapture* capture = zun::kernel::CurrentCapture()) {
    capture->Append(text);
  } else {
    std::fputs(text.c_str(), stderr);
  }
  return STATUS_SUCCESS;
}
