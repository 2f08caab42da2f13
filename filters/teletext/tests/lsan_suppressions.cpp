// Fontconfig keeps a few blocks of its configuration until the process ends; the leak
// checker of the sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}
