#include "zun/testing/made_captures.h"

#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::testing {

std::filesystem::path MadeCapture(const std::string& name) {
  static const std::filesystem::path folder = []() -> std::filesystem::path {
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) return {};
    const std::filesystem::path out = ScratchDir() / "made-captures";
    const std::string command =
        "sh '" + TestData("captures/make-captures.sh").string() + "' '" + out.string() + "' >&2";
    return RunCommandStatus(command).status == 0 ? out : std::filesystem::path();
  }();
  if (folder.empty()) return {};
  return folder / name;
}

}  // namespace zun::testing
