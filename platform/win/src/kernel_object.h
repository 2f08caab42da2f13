// What a HANDLE of this library points at, and the named-object files behind names.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "win/types.h"

namespace zun::win {

// An object that WaitForSingleObject can wait for.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Takes the object when it is signalled (an auto-reset event is reset, a mutex owned),
  // blocking for at most `max_block` of real time (forever when empty). True when taken.
  virtual bool Acquire(std::optional<std::chrono::nanoseconds> max_block) = 0;
};

inline HANDLE ToHandle(std::unique_ptr<KernelObject> object) {
  return object.release();
}

// What GetCurrentThread returns: no object, but "the calling thread" wherever it is used.
inline HANDLE CurrentThreadPseudoHandle() {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

template <typename Object>
Object* FromHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || handle == CurrentThreadPseudoHandle()) return nullptr;
  return dynamic_cast<Object*>(static_cast<KernelObject*>(handle));
}

// A file in the runtime folder that stands for a named object. The holder keeps `fd` open
// with a shared lock; the object is new when no other process held it.
struct NamedObjectFile {
  int fd = -1;
  bool created = false;
  std::filesystem::path path;
};

// Opens (or, with `create`, creates) the file of the object `name` of `kind`, sized to
// `size` bytes that are zero when the object is new. Null with `error` set on failure
// (ERROR_FILE_NOT_FOUND when it does not exist and `create` is false).
std::optional<NamedObjectFile> OpenNamedObject(std::string_view kind, std::string_view name, bool create, size_t size,
                                               DWORD& error);

// Sleeps for at most `max_block` and at most a short polling step.
void PollPause(std::optional<std::chrono::nanoseconds> max_block);

}  // namespace zun::win
