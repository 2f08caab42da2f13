// Qt's libraries are not built for ThreadSanitizer: its own threads (the pool that loads
// fonts and writes pictures) allocate and free through reference counts the sanitizer
// cannot see, so the calls made inside Qt are not checked. Everything of ours still is.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n";
}
