// A shared library for the module tests: one export and a string table of its own.
#include "win/module.h"
#include "win/strings.h"

namespace {

constexpr zun::win::StringResource kStrings[] = {{1, "from the test module"}};
const zun::win::StringTableRegistrar kRegistrar(zun::win::ThisModule(), {{LANG_ENGLISH_US, kStrings}});

}  // namespace

extern "C" int ZunTestAnswer() {
  return 42;
}
