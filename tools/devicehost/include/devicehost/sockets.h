// The device host's listening sockets: owner-only from the start (mode 0600 in the
// per-user runtime directory), and served only for peers of the host's own user.
#pragma once

#include <filesystem>
#include <string>

namespace zun::devicehost {

// A listening socket at `path` (a socket left there by a host that died is replaced);
// -1 with the reason in `error`.
int ListenOn(const std::filesystem::path& path, std::string* error);
// Whether the peer of a connected socket runs as the host's user.
bool PeerIsOwner(int fd);

}  // namespace zun::devicehost
