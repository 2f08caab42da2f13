// What the window test programs share: a checked step printed as a user would judge it,
// and the TV window's program list of numbered programs.
#pragma once

#include <cstdio>
#include <functional>
#include <list>
#include <string>

#include "chanvault/records.h"

namespace zun::guide::testing {

inline bool Check(bool good, const char* what) {
  std::printf("%s: %s\n", what, good ? "yes" : "NO");
  return good;
}

// Programs 1..count named "Program n", TV unless `shape` makes them otherwise, linked.
class TestPrograms {
 public:
  explicit TestPrograms(int count, const std::function<void(FreqProgram&)>& shape = {}) {
    for (int i = 1; i <= count; ++i) {
      FreqProgram program{};
      program.programNumber = i;
      program.videoPid = 0x100;
      std::snprintf(program.name, sizeof program.name, "Program %d", i);
      if (shape) shape(program);
      programs_.push_back(program);
    }
    FreqProgram* previous = nullptr;
    for (FreqProgram& program : programs_) {
      if (previous != nullptr) previous->next = &program;
      previous = &program;
    }
  }
  const FreqProgram* First() const { return &programs_.front(); }
  // The program at a 0-based position of the list; null past its end.
  FreqProgram* At(int index) {
    for (FreqProgram& program : programs_)
      if (index-- == 0) return &program;
    return nullptr;
  }
  const FreqProgram* Find(int number) const {
    for (const FreqProgram& program : programs_)
      if (program.programNumber == number) return &program;
    return nullptr;
  }

 private:
  std::list<FreqProgram> programs_;
};

}  // namespace zun::guide::testing
