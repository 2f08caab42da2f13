// What a shell command writes on its standard output: the tests ask outside tools (ffprobe,
// ffmpeg, zvbi, ImageMagick) for the reference they compare the suite's own work with.
#pragma once

#include <cstdio>
#include <string>

namespace zun::testing {

// A command that cannot be started gives a text saying so, which no check takes for output.
inline std::string RunCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run " + command;
  std::string out;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
  ::pclose(pipe);
  return out;
}

}  // namespace zun::testing
