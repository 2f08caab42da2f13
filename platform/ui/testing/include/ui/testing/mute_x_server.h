// An X server that takes connections and never answers, for tests of what a program does on
// such a display: it claims a free display number as an X server does (the display's lock
// file), listens on the display's socket and reads nothing. The kernel completes each
// connection in the listen queue, so a client connects, sends its connection setup and waits
// for an answer that never comes.
#pragma once

#include <string>

namespace zun::ui::testing {

class MuteXServer {
 public:
  // Where it listens: the display's name in the abstract namespace, or its socket file in
  // /tmp/.X11-unix (a client tries the first, then the second).
  enum class Socket { kAbstract, kFile };

  explicit MuteXServer(Socket socket = Socket::kAbstract);
  ~MuteXServer();
  MuteXServer(const MuteXServer&) = delete;
  MuteXServer& operator=(const MuteXServer&) = delete;

  // False when no display number could be claimed.
  bool Listening() const { return listener_ >= 0; }
  // The display's number and name (":N").
  int Number() const { return number_; }
  const std::string& Display() const { return display_; }

 private:
  int number_ = -1;
  std::string display_;
  int listener_ = -1;
  std::string lock_file_;
  std::string socket_file_;
};

}  // namespace zun::ui::testing
