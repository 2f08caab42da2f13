// The titles of the top-level windows of every process of this user, kept as files in
// the runtime directory's "windows" folder:
//   p<pid>.lock   held locked by the living process (a lock that can be taken means the
//                 process is gone, and its entries are removed by whoever notices);
//   p<pid>.sock   the process's message socket;
//   w<pid>.<n>    the title of window n of that process.
// The folder is made private to the user (0700) and refused when someone else owns it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zun::ui::detail {

// The "windows" folder of the per-user runtime directory (win/paths.h); made when missing.
// Empty when it cannot be made private to this user.
std::optional<std::filesystem::path> WindowsFolder();

// Makes `dir` (and its missing parents) and checks that it is a directory of this user
// that nobody else can enter; tightens its mode when it is ours but open.
bool MakePrivateFolder(const std::filesystem::path& dir);

class TitleRegistry {
 public:
  // Entries longer than this are not titles and are passed over.
  static constexpr std::uintmax_t kLongestTitle = 64 * 1024;

  struct Entry {
    std::uint32_t process;
    std::uint32_t number;
  };

  explicit TitleRegistry(std::filesystem::path folder);
  ~TitleRegistry();
  TitleRegistry(const TitleRegistry&) = delete;
  TitleRegistry& operator=(const TitleRegistry&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path SocketOf(std::uint32_t process) const;

  // Takes this process's lock (once) and clears what an earlier process of the same id left.
  bool RegisterProcess();
  bool Publish(std::uint32_t number, std::string_view title);
  void Withdraw(std::uint32_t number);
  // Removes every entry of this process and releases its lock (at exit).
  void WithdrawProcess();

  // Windows of other living processes with exactly this title.
  std::vector<Entry> Find(std::string_view title);
  std::optional<std::string> TitleOf(std::uint32_t process, std::uint32_t number);
  bool Alive(std::uint32_t process);

 private:
  void RemoveEntriesOf(std::uint32_t process, bool with_lock);

  std::filesystem::path folder_;
  std::mutex mutex_;
  int lock_fd_ = -1;
  std::uint32_t self_;
};

}  // namespace zun::ui::detail
