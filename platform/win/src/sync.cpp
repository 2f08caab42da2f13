/*
 * Implements mutexes, events and a shared integer over files in the runtime directory, so that
 * processes using one name meet in one object. OpenNamedObject returns a descriptor holding a
 * shared flock, and that lock is what keeps a name alive. Events then map the file and sleep on a
 * futex inside it, while named mutexes take an exclusive flock on a second file.
 * WaitForSingleObject gives the current clock a probe that calls Acquire, which tries, blocks for
 * no longer than it is told, and tries once more. CloseHandle deletes the object, whose destructor
 * closes the descriptors and so gives up the locks.
 */
#include "win/sync.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <thread>

#include "file_store.h"
#include "kernel_object.h"
#include "win/clock.h"
#include "win/paths.h"

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

namespace zun::win {
namespace {

constexpr nanoseconds kPollStep = std::chrono::milliseconds(2);

// "Global\A", "Local\A" and "A" all come out as "A" and so reach the same object. The match is
// case-sensitive and at most one prefix is removed.
std::string_view WithoutNamespace(std::string_view name) {
  for (std::string_view prefix : {"Global\\", "Local\\"})
    if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
  return name;
}

// A file name for an object name: letters, digits, '.', '_' and '-' stay; other bytes
// become %XX. Long names end in a hash so the file name stays short.
std::string EncodeName(std::string_view kind, std::string_view name) {
  std::string encoded(kind);
  encoded += '-';
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      encoded += static_cast<char>(c);
    } else {
      // Room for '%', two hex digits and the closing zero. '/' becomes "%2F", so a name cannot
      // point into another directory, and '%' itself becomes "%25", so an escape cannot be
      // confused with plain text.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded += escape;
    }
  }
  // The hash covers the whole raw name, so names that differ only after the cut still get
  // different suffixes, barring a collision. The result is 140 + 17 = 157 bytes.
  if (encoded.size() > 160) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ull;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "~%016llx", static_cast<unsigned long long>(hash));
    encoded.resize(140);
    encoded += suffix;
  }
  return encoded;
}

// Retries when a signal interrupts the call. It refuses to wait only if the operation includes
// LOCK_NB; on failure errno is left for the caller.
bool LockNow(int fd, int operation) {
  for (;;) {
    if (flock(fd, operation) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// For FUTEX_WAIT `value` is what the word must still hold, for FUTEX_WAKE the number of waiters to
// wake. The operations must stay without the private flag, because waiters may be in other
// processes.
long Futex(std::atomic<std::uint32_t>* word, int operation, std::uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), operation, value, timeout, nullptr, 0);
}

}  // namespace

std::optional<NamedObjectFile> OpenNamedObject(std::string_view kind, std::string_view name, bool create, size_t size,
                                               DWORD& error) {
  const fs::path dir = RuntimeDirectory();
  // One guard for every creation, so that "is anybody holding it" and "take it" happen
  // as one step for all processes.
  const FileLock guard(dir / "objects.lock", true);
  NamedObjectFile object;
  object.path = dir / EncodeName(kind, WithoutNamespace(name));
  object.fd = open(object.path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (object.fd < 0) {
    error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno);
    return std::nullopt;
  }
  // Every holder keeps a shared lock, so the exclusive one is granted only if nobody holds the
  // object. "Created" therefore means "no holder", even when the file was already on disk.
  object.created = LockNow(object.fd, LOCK_EX | LOCK_NB);
  if (object.created && !create) {
    // A file left by holders that are all gone: the object no longer exists.
    close(object.fd);
    error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  // A creator first cuts the file to nothing, so that growing it again yields zero bytes instead
  // of leftovers; for a joiner the same size leaves the contents alone. The last step turns the
  // creator's exclusive lock into a shared one, or gives a joiner its first. The guard has to be
  // held throughout, since that conversion is not atomic.
  if ((object.created && ftruncate(object.fd, 0) != 0) || ftruncate(object.fd, static_cast<off_t>(size)) != 0 ||
      !LockNow(object.fd, LOCK_SH)) {
    // Read errno before close(), which may change it.
    error = ErrorFromErrno(errno);
    close(object.fd);
    return std::nullopt;
  }
  return object;
}

// Sleeps for the shorter of the limit and kPollStep: 500 microseconds stay 500, 30 seconds become
// 2 milliseconds, and no limit also gives 2 milliseconds. A zero or negative limit returns at
// once.
void PollPause(std::optional<nanoseconds> max_block) {
  if (max_block && *max_block <= nanoseconds::zero()) return;
  std::this_thread::sleep_for(max_block ? std::min(*max_block, kPollStep) : kPollStep);
}

namespace {

// The state of an event, in memory shared with the other holders.
struct EventState {
  std::atomic<std::uint32_t> signalled;
  std::atomic<std::uint32_t> manual_reset;
};
// A lock-based atomic would keep its lock outside the mapping, where other processes could not see
// it, and the futex needs the bare 32-bit word.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

class Event final : public KernelObject {
 public:
  // Takes ownership of `fd` (or -1 for an unnamed event).
  static std::unique_ptr<Event> Map(int fd, DWORD& error) {
    // An unnamed event gets anonymous memory, so the rest of the class needs no second case. If
    // mapping fails `fd` is closed here, and the caller must not close it again.
    void* memory = fd >= 0
                       ? mmap(nullptr, sizeof(EventState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : mmap(nullptr, sizeof(EventState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      error = ErrorFromErrno(errno);
      if (fd >= 0) close(fd);
      return nullptr;
    }
    return std::make_unique<Event>(fd, static_cast<EventState*>(memory));
  }

  Event(int fd, EventState* state) : fd_(fd), state_(state) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  ~Event() override {
    munmap(state_, sizeof(EventState));
    if (fd_ >= 0) close(fd_);
  }

  void Initialise(bool manual_reset, bool signalled) {
    state_->manual_reset.store(manual_reset ? 1 : 0);
    state_->signalled.store(signalled ? 1 : 0);
  }

  // The store has to come before the wake: a thread about to sleep then finds the word changed and
  // does not sleep. All waiters wake, but with automatic reset only one wins the exchange in
  // TryTake.
  void Set() {
    state_->signalled.store(1);
    Futex(&state_->signalled, FUTEX_WAKE, INT_MAX, nullptr);
  }

  void Reset() { state_->signalled.store(0); }

  // False does not prove that the time has run out: a wake-up may be spurious or another waiter
  // may have been faster. The caller has to keep its own time and ask again.
  bool Acquire(std::optional<nanoseconds> max_block) override {
    if (TryTake()) return true;
    if (max_block && *max_block <= nanoseconds::zero()) return false;
    timespec timeout{};
    if (max_block) {
      // A relative time-out in two parts: 2.5 seconds become tv_sec 2 and tv_nsec 500000000.
      timeout.tv_sec = static_cast<time_t>(max_block->count() / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(max_block->count() % 1'000'000'000);
    }
    // The kernel sleeps only while the word is still 0, so a Set() after the first TryTake is not
    // missed. The result is ignored because the second TryTake decides.
    Futex(&state_->signalled, FUTEX_WAIT, 0, max_block ? &timeout : nullptr);
    return TryTake();
  }

 private:
  // A manual-reset event stays signalled for everyone. Otherwise the exchange from 1 to 0 tests
  // and consumes the signal in one step, so one Set() releases one taker.
  bool TryTake() {
    if (state_->manual_reset.load() != 0) return state_->signalled.load() != 0;
    std::uint32_t expected = 1;
    return state_->signalled.compare_exchange_strong(expected, 0);
  }

  int fd_;
  EventState* state_;
};

// Ownership has two layers: an flock on the owner file keeps out other holders of the name, while
// owner_ and count_, guarded by mutex_, record which thread of this process has it and how often.
// The owner file is separate because an exclusive lock on the holder file would clash with the
// other holders' shared locks.
class Mutex final : public KernelObject {
 public:
  // `holder_fd` keeps the name alive (-1 for an unnamed mutex); `owner_path` is the file
  // whose exclusive lock is the ownership (empty for an unnamed mutex).
  Mutex(int holder_fd, const fs::path& owner_path) : holder_fd_(holder_fd) {
    if (!owner_path.empty()) owner_fd_ = open(owner_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }

  ~Mutex() override {
    if (owner_fd_ >= 0) close(owner_fd_);
    if (holder_fd_ >= 0) close(holder_fd_);
  }

  bool Acquire(std::optional<nanoseconds> max_block) override {
    if (TryTake()) return true;
    // flock has no timed wait, so a contended mutex is polled: one short pause per call, then
    // another try.
    PollPause(max_block);
    return TryTake();
  }

  // Only the owning thread may release. After two acquisitions the first release merely lowers the
  // count to 1; the second clears the owner and unlocks the file.
  bool Release() {
    std::lock_guard lock(mutex_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--count_ == 0) {
      owner_ = {};
      if (owner_fd_ >= 0) LockNow(owner_fd_, LOCK_UN);
    }
    return true;
  }

 private:
  bool TryTake() {
    std::lock_guard lock(mutex_);
    if (count_ > 0) {
      if (owner_ != std::this_thread::get_id()) return false;
      ++count_;
      return true;
    }
    // Reached only at count 0, so nested acquisitions make no system call. An unnamed mutex skips
    // the file lock; a named one whose owner file could not be opened is never granted.
    if (holder_fd_ >= 0 && (owner_fd_ < 0 || !LockNow(owner_fd_, LOCK_EX | LOCK_NB))) return false;
    owner_ = std::this_thread::get_id();
    count_ = 1;
    return true;
  }

  int holder_fd_;
  int owner_fd_ = -1;
  std::mutex mutex_;
  std::thread::id owner_;
  unsigned count_ = 0;
};

HANDLE MakeMutex(BOOL initial_owner, LPCTSTR name, bool create) {
  if (name == nullptr) {
    if (!create) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto mutex = std::make_unique<Mutex>(-1, fs::path{});
    if (initial_owner) mutex->Acquire(nanoseconds::zero());
    SetLastError(ERROR_SUCCESS);
    return ToHandle(std::move(mutex));
  }
  DWORD error = ERROR_SUCCESS;
  const std::optional<NamedObjectFile> file = OpenNamedObject("mutex", name, create, 0, error);
  if (!file) {
    SetLastError(error);
    return nullptr;
  }
  auto mutex = std::make_unique<Mutex>(file->fd, fs::path(file->path) += ".owner");
  // A caller that joins an existing mutex does not get it, even with `initial_owner` set, and has
  // to wait for it.
  if (file->created && initial_owner) mutex->Acquire(nanoseconds::zero());
  // Both outcomes return a handle, so the last error is how a caller learns whether the object is
  // new.
  SetLastError(file->created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return ToHandle(std::move(mutex));
}

HANDLE MakeEvent(BOOL manual_reset, BOOL initial_state, LPCTSTR name, bool create) {
  DWORD error = ERROR_SUCCESS;
  std::optional<NamedObjectFile> file;
  if (name != nullptr) {
    file = OpenNamedObject("event", name, create, sizeof(EventState), error);
    if (!file) {
      SetLastError(error);
      return nullptr;
    }
  } else if (!create) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Map owns the descriptor from here on, even when it fails, so the error path below closes
  // nothing.
  std::unique_ptr<Event> event = Event::Map(file ? file->fd : -1, error);
  if (!event) {
    SetLastError(error);
    return nullptr;
  }
  const bool created = !file || file->created;
  // Joiners must not initialise, or they would overwrite a state others are using; their
  // `manual_reset` and `initial_state` are ignored.
  if (created) event->Initialise(manual_reset != FALSE, initial_state != FALSE);
  SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return ToHandle(std::move(event));
}

}  // namespace

// Failure is not reported: memory_ stays null, and Load and Store then work on private_value_,
// visible to this object alone. The first holder of a name starts from zero.
SharedInstanceValue::SharedInstanceValue(std::string_view name) {
  DWORD error = ERROR_SUCCESS;
  std::optional<NamedObjectFile> file = OpenNamedObject("value", name, true, sizeof(std::int32_t), error);
  if (!file) return;
  memory_ = mmap(nullptr, sizeof(std::int32_t), PROT_READ | PROT_WRITE, MAP_SHARED, file->fd, 0);
  if (memory_ == MAP_FAILED) {
    memory_ = nullptr;
    close(file->fd);
    return;
  }
  // The mapping would outlive a close, but the descriptor carries the shared lock. Without it the
  // next opener would count as creator and wipe the value.
  fd_ = file->fd;
}

SharedInstanceValue::~SharedInstanceValue() {
  if (memory_ != nullptr) munmap(memory_, sizeof(std::int32_t));
  if (fd_ >= 0) close(fd_);
}

std::int32_t SharedInstanceValue::Load() const {
  if (memory_ == nullptr) return private_value_;
  return std::atomic_ref<std::int32_t>(*static_cast<std::int32_t*>(memory_)).load();
}

void SharedInstanceValue::Store(std::int32_t value) {
  if (memory_ == nullptr) {
    private_value_ = value;
    return;
  }
  std::atomic_ref<std::int32_t>(*static_cast<std::int32_t*>(memory_)).store(value);
}

}  // namespace zun::win

using zun::win::FromHandle;
using zun::win::KernelObject;

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCTSTR name) {
  return zun::win::MakeMutex(initial_owner, name, true);
}

HANDLE OpenMutex(DWORD, BOOL, LPCTSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return zun::win::MakeMutex(FALSE, name, false);
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto* object = FromHandle<zun::win::Mutex>(mutex);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!object->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCTSTR name) {
  return zun::win::MakeEvent(manual_reset, initial_state, name, true);
}

HANDLE OpenEvent(DWORD, BOOL, LPCTSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return zun::win::MakeEvent(FALSE, FALSE, name, false);
}

BOOL SetEvent(HANDLE event) {
  auto* object = FromHandle<zun::win::Event>(event);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto* object = FromHandle<zun::win::Event>(event);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto* object = FromHandle<KernelObject>(handle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // INFINITE has to be singled out before the conversion, or it would become a wait of about 49.7
  // days. Zero milliseconds asks for a look without blocking.
  std::optional<nanoseconds> timeout;
  if (milliseconds != INFINITE) timeout = std::chrono::milliseconds(milliseconds);
  const bool taken = zun::win::CurrentClock().WaitFor(
      timeout, [object](std::optional<nanoseconds> max_block) { return object->Acquire(max_block); });
  return taken ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == zun::win::CurrentThreadPseudoHandle()) return TRUE;  // nothing to close
  auto* object = FromHandle<KernelObject>(handle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // No other thread may still be waiting on this handle, as the wait uses the bare pointer. Other
  // holders of the same name are unaffected.
  delete object;  // a HANDLE is owned by its caller until CloseHandle, as the C contract says
  return TRUE;
}
