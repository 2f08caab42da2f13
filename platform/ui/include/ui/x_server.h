// Whether the X server a display name names answers, asked with a deadline before the
// toolkit or the X library connects: they wait for the server's first answer without one,
// so a server that takes connections and never answers would hold a program for ever.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zun::ui {

// Connects to the X server `display` names (DISPLAY's forms: ":N", ":N.S", "unix:N",
// "host:N", "tcp/host:N") as the X library does, sends a connection setup the server
// refuses at once, and waits for its reply or the end of the connection; the connection and
// the answer each get `deadline`. The server never takes the probe for a client (nor resets
// when it leaves), and the toolkit connects afterwards with the user's authorisation. None
// when the server answers; otherwise why not, in words for the user:
//   "no X server answers on DISPLAY :N" (nothing listens),
//   "the X server on DISPLAY :N accepts connections but does not answer within 5 s".
std::optional<std::string> XServerProblem(const std::string& display, std::chrono::milliseconds deadline);

}  // namespace zun::ui
