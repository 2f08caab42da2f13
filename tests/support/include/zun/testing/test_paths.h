#pragma once

#include <filesystem>
#include <string>

namespace zun::testing {

// The per-process scratch directory the test main created; removed at exit.
const std::filesystem::path& ScratchDir();

// A file of the shipped test data, e.g. TestData("streams/sd-mpeg2-mp2.ts").
std::filesystem::path TestData(const std::string& relative);

// True when `program` is on PATH (outside oracles such as ffmpeg are optional locally).
bool HaveProgram(const std::string& program);

}  // namespace zun::testing
