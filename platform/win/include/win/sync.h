// Kernel objects: named mutexes, events, waits and handles; and the flag shared by all
// running instances of a program.
//
// Named objects live in the per-user runtime folder (win/paths.h RuntimeDirectory), so
// all processes of the user share them. The prefixes "Global\" and "Local\" name the
// same per-user namespace. A named object exists while some process holds a handle to
// it: when the last holder closes it, exits or dies, the name is free again and the next
// CreateMutex/CreateEvent makes a new object. Names are case-sensitive, as on Windows.
//
// Waits go through the process's clock (win/clock.h): on a VirtualClock a wait for an
// object that is not signalled times out at once, and the clock moves by the time-out.
//
// Handles are released with CloseHandle. A mutex may be owned through WaitForSingleObject
// and released with ReleaseMutex; the owner is the thread that waited, and a second wait
// by the same thread through the same handle nests. When a process that owns a mutex
// dies, the mutex is free again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "win/types.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;

// Creates or opens the named mutex (unnamed when `name` is null). When it already
// existed, GetLastError is ERROR_ALREADY_EXISTS and `initial_owner` is ignored; otherwise
// it is ERROR_SUCCESS.
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCTSTR name);
// Opens an existing named mutex; null with ERROR_FILE_NOT_FOUND when none exists.
HANDLE OpenMutex(DWORD access, BOOL inherit, LPCTSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// Creates or opens the named event (unnamed when `name` is null); ERROR_ALREADY_EXISTS
// as for mutexes, in which case the existing event keeps its kind and state.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCTSTR name);
HANDLE OpenEvent(DWORD access, BOOL inherit, LPCTSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits for an event, a mutex or a process (win/process.h). An auto-reset event is reset
// by the wait that sees it signalled.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

namespace zun::win {

// A 32-bit value shared by all running instances of a program, as a variable in a shared
// data section is: it starts at 0 when no instance holds it, and each instance keeps it
// alive while the object lives. Give it a name unique to the program, such as
// "ZunTVDVBT.InstanceFlag".
class SharedInstanceValue {
 public:
  explicit SharedInstanceValue(std::string_view name);
  ~SharedInstanceValue();
  SharedInstanceValue(const SharedInstanceValue&) = delete;
  SharedInstanceValue& operator=(const SharedInstanceValue&) = delete;

  std::int32_t Load() const;
  void Store(std::int32_t value);
  // False when the runtime folder cannot hold the value (it then acts as a private 0).
  bool Shared() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  void* memory_ = nullptr;
  std::int32_t private_value_ = 0;
};

}  // namespace zun::win
