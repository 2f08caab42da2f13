// Captures of a multiplex of several programs, as a user's own recording of the air would
// be, made from the shipped test data by testdata/captures/make-captures.sh.
#pragma once

#include <filesystem>
#include <string>

namespace zun::testing {

// A capture the script makes, made once per test process into its scratch folder, e.g.
// MadeCapture("cut-5s-byte.ts") (the names are those the script writes). Empty when ffmpeg,
// which makes them, is missing or fails.
std::filesystem::path MadeCapture(const std::string& name);

}  // namespace zun::testing
