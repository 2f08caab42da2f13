// The boundary of a C export: nothing thrown by the code an export runs crosses it (a C
// caller cannot catch); an exception, out of memory included, becomes the export's
// failure result.
#pragma once

#include <type_traits>
#include <utility>

namespace zun::win {

// Runs `body` and returns what it returns, or `failure` when it throws.
template <class Result, class Body>
Result AtExportBoundary(Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

// For exports that return nothing: a throw leaves the call without effect beyond what
// was done before it.
template <class Body>
void AtExportBoundary(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace zun::win
