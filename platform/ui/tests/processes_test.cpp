// Two programs: the test and a peer program it starts. Titles are found across processes,
// messages posted and sent (with answers and WM_COPYDATA), sends served while waiting, a
// hung peer bounded, a killed peer's title gone, and another program's visible window
// neither moved, shown, drawn into nor made anyone's parent from here.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "handle.h"
#include "peer.h"
#include "title_registry.h"
#include "ui/message_loop.h"
#include "ui/testing/qt_app.h"
#include "ui/user.h"
#include "ui/window.h"
#include "wire.h"
#include "zun/testing/test_paths.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The peer program, its standard output read line by line.
class Peer {
 public:
  Peer(const std::string& title, const std::string& mode) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string program = zun::testing::ProgramPath("ui_test_peer").string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(title.c_str()),
                    const_cast<char*>(mode.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Peer() {
    Kill();
    close(out_);
  }
  pid_t Pid() const { return pid_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The next line the peer wrote, or "" after 10 s.
  std::string Line() {
    std::string line;
    char c = 0;
    for (;;) {
      pollfd watch{out_, POLLIN, 0};
      if (poll(&watch, 1, 10'000) <= 0 || read(out_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class CallbackWindow : public zun::ui::Window {
 public:
  int callbacks = 0;
  ~CallbackWindow() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER + 4) {
      ++callbacks;
      return static_cast<LRESULT>(wParam) * 2;
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

TEST(Processes, FindPostSendCopyDataAndLoseTheTitleWhenKilled) {
  Peer peer("Peer Program", "serve");
  ASSERT_EQ(peer.Line(), "ready");

  const HWND hwnd = FindWindow(nullptr, "Peer Program");
  ASSERT_NE(hwnd, nullptr);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  EXPECT_EQ(process, static_cast<DWORD>(peer.Pid()));
  EXPECT_TRUE(IsWindow(hwnd));
  char title[64];
  EXPECT_EQ(GetWindowText(hwnd, title, sizeof title), 12);
  EXPECT_EQ(FindWindow(nullptr, "Peer"), nullptr);

  ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 7, -9));
  EXPECT_EQ(peer.Line(), "post 7 -9");

  EXPECT_EQ(SendMessage(hwnd, WM_USER + 2, 40, 2), 42);

  CallbackWindow own;
  ASSERT_TRUE(own.Create("Test Program"));
  std::string path = "C:\\ZunTV DVBT\\My Pictures\\001.bmp";
  COPYDATASTRUCT data{0x1234, static_cast<DWORD>(path.size()), path.data()};
  EXPECT_EQ(SendMessage(hwnd, WM_COPYDATA, reinterpret_cast<WPARAM>(own.Handle()), reinterpret_cast<LPARAM>(&data)),
            static_cast<LRESULT>(path.size()));
  EXPECT_EQ(peer.Line(), "copy 4660 " + path + " from sender");

  // The peer sends back to us while we wait for its answer; we serve it meanwhile.
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 3, reinterpret_cast<WPARAM>(own.Handle()), 0), 41);
  EXPECT_EQ(own.callbacks, 1);

  peer.Kill();
  EXPECT_EQ(FindWindow(nullptr, "Peer Program"), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessage(hwnd, WM_USER + 1, 0, 0));
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 2, 1, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Processes, SendToAHungWindowReturnsAtItsBound) {
  Peer peer("Hung Program", "hang");
  ASSERT_EQ(peer.Line(), "ready");
  const HWND hwnd = FindWindow(nullptr, "Hung Program");
  ASSERT_NE(hwnd, nullptr);

  // Posting only needs the peer's message thread, not its window's.
  EXPECT_TRUE(PostMessage(hwnd, WM_USER + 1, 0, 0));

  DWORD_PTR result = 77;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendMessageTimeout(hwnd, WM_USER + 2, 1, 2, SMTO_NORMAL, 300, &result), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(result, 0u);
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);
}

class ProcessesWithWindows : public zun::ui::testing::QtApp {};

TEST_F(ProcessesWithWindows, AnotherProgramsWindowIsNeitherPlacedNorReparentedFromHere) {
  Peer peer("Peer Screen", "visible");
  ASSERT_EQ(peer.Line(), "ready");
  const HWND theirs = FindWindow(nullptr, "Peer Screen");
  ASSERT_NE(theirs, nullptr);
  const LRESULT position = SendMessage(theirs, WM_USER + 5, 0, 0);
  EXPECT_EQ(SendMessage(theirs, WM_USER + 6, 0, 0), TRUE);

  zun::ui::Window ours;
  zun::ui::WindowParams params;
  params.title = "Own Screen";
  params.width = 100;
  params.height = 80;
  ASSERT_TRUE(ours.Create(params));
  zun::ui::Window child;
  zun::ui::WindowParams child_params;
  child_params.style = WS_CHILD | WS_VISIBLE;
  child_params.parent = ours.Handle();
  child_params.width = 10;
  child_params.height = 10;
  ASSERT_TRUE(child.Create(child_params));

  // Every call that would place, show, draw into or adopt their window is refused.
  struct Refusal {
    const char* call;
    bool refused;
  };
  RECT rect{};
  const Refusal refusals[] = {
      {"MoveWindow", MoveWindow(theirs, 300, 300, 50, 50, TRUE) == FALSE},
      {"SetWindowPos", SetWindowPos(theirs, HWND_TOPMOST, 5, 5, 0, 0, SWP_NOSIZE) == FALSE},
      {"ShowWindow", ShowWindow(theirs, SW_HIDE) == FALSE},
      {"GetDC", GetDC(theirs) == nullptr},
      {"InvalidateRect", InvalidateRect(theirs, nullptr, TRUE) == FALSE},
      {"SetWindowRgn", SetWindowRgn(theirs, nullptr, TRUE) == FALSE},
      {"SetParent theirs under ours", SetParent(theirs, ours.Handle()) == nullptr},
      {"SetParent ours under theirs", SetParent(child.Handle(), theirs) == nullptr},
      {"GetClientRect", GetClientRect(theirs, &rect) == FALSE},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.call);
    EXPECT_TRUE(refusal.refused);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // A window of ours cannot be made inside theirs either.
  zun::ui::Window intruder;
  zun::ui::WindowParams intruding = child_params;
  intruding.parent = theirs;
  EXPECT_FALSE(intruder.Create(intruding));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Ours stays ours, theirs stays where and as it was.
  EXPECT_EQ(GetParent(child.Handle()), ours.Handle());
  EXPECT_EQ(SendMessage(theirs, WM_USER + 5, 0, 0), position);
  EXPECT_EQ(SendMessage(theirs, WM_USER + 6, 0, 0), TRUE);
}

// The socket folder is private; even when it is opened up, a caller of another user is
// turned away by the receiving end.
TEST(Processes, ACallerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  CallbackWindow own;
  ASSERT_TRUE(own.Create("Private Program"));
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(std::getenv("ZUN_RUNTIME_DIR")) / "windows";
  const fs::path socket_path = folder / ("p" + std::to_string(getpid()) + ".sock");
  for (fs::path dir = folder; dir != dir.root_path(); dir = dir.parent_path()) chmod(dir.c_str(), 0755);
  chmod(folder.c_str(), 0777);
  chmod(socket_path.c_str(), 0777);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const auto request = zun::ui::wire::EncodeRequest(
      {zun::ui::wire::Kind::Send, zun::ui::detail::HandleNumber(own.Handle()), WM_USER + 4, 1, 0, 0, 0});
  const pid_t child = fork();
  if (child == 0) {
    // Only system calls from here on: another user tries its luck. A receiver that hangs
    // up is a refusal, so a write to the closed socket must not end the child by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(4);
    // The receiver may already have hung up: that is a refusal too, not a broken pipe.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) _exit(0);
    char reply[16];
    _exit(read(fd, reply, sizeof reply) > 0 ? 1 : 0);
  }
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - start < 5s) {
    zun::ui::PumpMessages();
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // connected, but no answer
  zun::ui::PumpMessages();
  EXPECT_EQ(own.callbacks, 0);
}

// Callers that announce large payloads and then send nothing hold no more than the
// server's budget: once it is spent, the next such request is refused before anything is
// allocated for it, while a request without payload is still served.
TEST(Processes, PayloadsInFlightStayWithinTheBudget) {
  namespace wire = zun::ui::wire;
  using zun::ui::detail::PeerServer;
  const auto socket_path = zun::testing::ScratchDir() / "budget.sock";
  PeerServer server(socket_path, [](const wire::Request&, std::vector<BYTE>, const std::function<bool()>&) {
    return wire::Reply{wire::Status::Ok, 7};
  });
  ASSERT_TRUE(server.Listening());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const auto connect_and_send = [&](std::uint32_t payload_size) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const auto header = wire::EncodeRequest({wire::Kind::Send, 1, WM_COPYDATA, 0, 0, 0, payload_size});
    EXPECT_EQ(send(fd, header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
    return fd;
  };
  const auto reply_of = [](int fd) {
    std::array<std::uint8_t, wire::kReplySize> bytes{};
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 5000) != 1 || read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      return std::optional<wire::Reply>();
    }
    return wire::DecodeReply(bytes);
  };
  // The server takes requests in its own time, so a probe can come before every holder
  // has had its bytes; a round where that happened is tried again with fresh holders.
  std::optional<wire::Reply> refused;
  for (int round = 0; round < 10 && !refused; ++round) {
    std::vector<int> holding;
    for (std::size_t held = 0; held + wire::kMaxPayload <= PeerServer::kPayloadBudget; held += wire::kMaxPayload) {
      holding.push_back(connect_and_send(wire::kMaxPayload));
    }
    ASSERT_EQ(holding.size(), 4u);
    const int probe = connect_and_send(wire::kMaxPayload);
    const auto reply = reply_of(probe);
    close(probe);
    if (reply && reply->status == wire::Status::Refused) refused = reply;
    for (int fd : holding) close(fd);
  }
  EXPECT_TRUE(refused.has_value());
  const int small = connect_and_send(0);
  const auto answer = reply_of(small);
  close(small);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, wire::Status::Ok);
  EXPECT_EQ(answer->result, 7);
}

// Title entries are written by other processes: one that is not a title (a pipe, which
// would block a reader, or a file far too long) is passed over.
TEST(TitleFiles, OnlyRegularFilesOfATitlesLengthAreRead) {
  const auto folder = zun::testing::ScratchDir() / "titles";
  std::filesystem::create_directories(folder);
  zun::ui::detail::TitleRegistry registry(folder);
  std::ofstream(folder / "w7.1") << "ZunTV DVB-T";
  ASSERT_EQ(mkfifo((folder / "w7.2").c_str(), 0600), 0);
  std::ofstream(folder / "w7.3") << std::string(zun::ui::detail::TitleRegistry::kLongestTitle + 1, 'x');
  EXPECT_EQ(registry.TitleOf(7, 1), "ZunTV DVB-T");
  EXPECT_EQ(registry.TitleOf(7, 2), std::nullopt);
  EXPECT_EQ(registry.TitleOf(7, 3), std::nullopt);
}

// A title that cannot be written whole (a full disk) is not published and leaves no
// temporary file in the shared folder.
TEST(TitleFiles, AFailedWriteLeavesNoTemporaryFile) {
  const auto folder = zun::testing::ScratchDir() / "full-titles";
  std::filesystem::create_directories(folder);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    zun::ui::detail::TitleRegistry registry(folder);
    const rlimit limit{3, 3};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(registry.Publish(1, "ZunTV DVB-T") ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the title was reported as published";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

}  // namespace
