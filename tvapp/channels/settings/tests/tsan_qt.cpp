// Qt's libraries are not built for ThreadSanitizer: the pool threads Qt starts while the
// pages are shown (font and icon loading) allocate and free through Qt's reference counts
// and glib's, which the sanitizer cannot see, so the calls made inside those libraries are
// not checked. The scan worker and everything else of ours still is.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n";
}
