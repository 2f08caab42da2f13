// Fontconfig keeps a few blocks of its configuration until the process ends, and the
// desktop bus library that Qt opens on a real X connection does the same; the leak checker
// of the sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libdbus-1\n";
}
