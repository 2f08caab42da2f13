// Running a decoder as its own process from a benchmark and reading what it prints.
#pragma once

#include <filesystem>
#include <string>

namespace zun::bench {

// `path` in single quotes, for a command line run by the shell.
std::string Quote(const std::filesystem::path& path);

// Runs `command` through the shell; true when it exits with status 0.
bool Run(const std::string& command);

// Runs `command` through the shell and returns its standard output and standard error.
std::string Capture(const std::string& command);

// Runs `command` like Capture and returns the wall time of the whole process, from start
// to exit, in seconds.
double TimedCapture(const std::string& command, std::string& output);

// Runs `command` like Capture and returns the CPU time (user and system) its processes
// used, in seconds: every process the shell started and waited for counts, threads too.
double CpuTimedCapture(const std::string& command, std::string& output);

// The number printed right after the last `key` in `text`; -1 when `key` is not there.
double NumberAfter(const std::string& text, const std::string& key);

// The program `name` built next to the running benchmark.
std::filesystem::path SiblingProgram(const std::string& name);

// True when ffmpeg runs; the benchmarks compare against it.
bool HaveFfmpeg();

// True for a smoke run ($ZUN_BENCH_SMOKE set, as CI does): each benchmark runs once on a
// short input, to show that it works; its figures and ratios mean nothing then.
bool SmokeRun();

}  // namespace zun::bench
