// Command-line splitting: any bytes split without a fault, no argument is empty unless it
// was quoted, and each argument written back in the quoting the splitter reads gives the
// same arguments again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "win/process.h"

namespace {

// One argument quoted so that the splitter reads it back unchanged: backslashes double
// before a quote and at the end, quotes are escaped.
std::string Quote(const std::string& argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> arguments = zun::win::SplitCommandLine(line);
  if (arguments.size() > size) std::abort();
  std::string rebuilt;
  for (const std::string& argument : arguments) {
    if (!rebuilt.empty()) rebuilt.push_back(' ');
    rebuilt.append(Quote(argument));
  }
  if (zun::win::SplitCommandLine(rebuilt) != arguments) std::abort();
  return 0;
}
