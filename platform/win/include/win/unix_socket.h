// The suite's local sockets between its processes: listening sockets that only their
// owner can reach, connections made only to a peer of the same user (checked on both
// ends), and whole-buffer reads and writes bounded by a deadline; and the connection to a
// local server outside the suite (the X server), bounded the same way.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace zun::win {

using SocketDeadline = std::chrono::steady_clock::time_point;
inline constexpr SocketDeadline kNoDeadline = SocketDeadline::max();

// A listening stream socket at `path`, owner-only (mode 0600 from the moment it exists);
// a socket file left there by a process that died is replaced. -1 with the reason in
// `error` (which may be null).
int ListenOwnerOnly(const std::filesystem::path& path, int backlog, std::string* error);

// A stream socket connected to `path`, or -1 when nothing listens there, the listener
// runs as another user, or the listener took no connection before `deadline` (errno is
// then ETIMEDOUT): a listener whose queue is full holds connect() until it takes one.
int ConnectSocket(const std::filesystem::path& path, SocketDeadline deadline = kNoDeadline);

// A stream socket connected to a local server outside the suite, which may run as any
// user: `name` is a socket file's path, or after a leading '@' a name in the abstract
// namespace. -1 as ConnectSocket gives it (EINVAL for an empty or too long name).
int ConnectAnyUser(const std::string& name, SocketDeadline deadline);

// Whether the peer of a connected socket runs as this process's user.
bool PeerIsSameUser(int fd);

// The process id of a connected socket's peer; -1 when it cannot be read.
pid_t PeerProcess(int fd);

// Receives exactly `length` bytes; false when the peer went away, the deadline passed or
// `stop_fd` (when not -1) became readable.
bool ReceiveAll(int fd, void* buffer, std::size_t length, SocketDeadline deadline = kNoDeadline, int stop_fd = -1);

// Sends the whole buffer; false when the peer went away or the deadline passed. Never
// raises SIGPIPE.
bool SendAll(int fd, const void* buffer, std::size_t length, SocketDeadline deadline = kNoDeadline);

}  // namespace zun::win
