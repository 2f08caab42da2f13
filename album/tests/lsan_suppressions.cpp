// Leak checking in sanitizer builds passes over the blocks the desktop bus and font
// libraries keep until exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1\nleak:libfontconfig\n";
}
