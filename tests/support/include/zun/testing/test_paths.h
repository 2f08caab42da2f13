// Where tests find the source and build trees, the suite's programs and plug-ins, the
// shipped test data, their scratch folder and the folder they leave pictures in.
#pragma once

#include <filesystem>
#include <string>

namespace zun::testing {

// The scratch directory of the running test case (the test main makes one per case: the
// process's own for its first case, a new one below it for each case after); all are
// removed at exit.
const std::filesystem::path& ScratchDir();

// The source tree and the build tree the tests were built from (the suite's programs and
// plug-ins are in BinaryDir() / "bin", the programs and modules only tests use in
// BinaryDir() / "test-programs"). They are compiled into the test main alone, so the tests' own
// objects do not depend on where the tree is checked out and are shared by the compiler
// cache across checkouts.
const std::filesystem::path& SourceDir();
const std::filesystem::path& BinaryDir();

// A program or plug-in module of the build, e.g. ProgramPath("mpvdec"): a test helper's in
// BinaryDir() / "test-programs", else the suite's in BinaryDir() / "bin".
std::filesystem::path ProgramPath(const std::string& name);

// The folder of the suite's programs and the plug-ins they load (BinaryDir() / "bin").
std::filesystem::path ProgramDir();

// The folder, created on demand, that keeps what a module's tests leave for people to look
// at (screenshots, renderings, tables): BinaryDir() / "test-output" / module.
std::filesystem::path TestOutputDir(const std::string& module);

// A file of the shipped test data, e.g. TestData("streams/sd-mpeg2-mp2.ts").
std::filesystem::path TestData(const std::string& relative);

// True when `program` is on PATH (outside oracles such as ffmpeg are optional locally).
bool HaveProgram(const std::string& program);

}  // namespace zun::testing
