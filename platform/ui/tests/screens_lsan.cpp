// The screenshot program runs a real X connection: the desktop bus library Qt opens there
// keeps blocks until exit, which the leak checker of the sanitizer build must not count.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1\nleak:libfontconfig\n";
}
